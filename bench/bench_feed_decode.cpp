// Reading a stored feed of 100,000 events (the size the load benchmark leaves)
// against a bare parse of the same bytes, and writing it back.

#include "model/ModelJson.h"

#include <benchmark/benchmark.h>

#include <QTimeZone>

namespace {

using namespace quillfen;

QByteArray makeFeed() {
    QList<PaymentEvent> feed;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1718884800, QTimeZone::utc());
    for (int i = 0; i < 100'000; ++i) {
        const int account = i % 10;
        const QString n = QString::number(account) + u'_' + QString::number(i);
        PaymentEvent e;
        e.id = u"in_"_qs + n;
        // Newest first and 25 s apart, so the whole feed spans just under 29 days.
        e.date = start.addSecs(-qint64(i) * 25);
        // Spreads the amounts from 5 to 204.99 without a random generator: i = 3 gives 23757 %
        // 20000 = 3757, so 42.57. The largest product, 99,999 * 7919, still fits a 32-bit int.
        e.amount = 5 + (i * 7919 % 20000) / 100.0;
        e.currency = QStringLiteral("usd");
        e.usdAmount = e.amount;
        // The account's digit completes the last group of twelve, so this works for 0 to 9 only;
        // with a second digit the text would be no valid UUID.
        e.accountId = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964F%1").arg(account));
        e.accountName = QStringLiteral("Shop %1").arg(account);
        e.kind = i % 7 == 0 ? RevenueKind::new_ : RevenueKind::recurring;
        e.description = i % 7 == 0 ? QStringLiteral("New subscription") : QStringLiteral("Subscription renewal");
        e.customerEmail = QStringLiteral("customer%1@example.com").arg(i % 3000);
        e.dashboardURL = QUrl(u"https://dashboard.stripe.com/invoices/in_"_qs + n);
        feed.append(e);
    }
    return *modeljson::encodeFeed(feed);
}

// Encoded once, on the first call, which the benchmarks make before their loops, so building the
// feed is not timed.
const QByteArray &feedBytes() {
    static const QByteArray bytes = makeFeed();
    return bytes;
}

void BM_DecodeFeed(benchmark::State &state) {
    const QByteArray &bytes = feedBytes();
    for (auto _ : state) {
        // The decoded feed is destroyed at the end of each iteration, so that cost is timed too.
        auto feed = modeljson::decodeFeed(bytes);
        benchmark::DoNotOptimize(feed);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["feed_bytes"] = double(bytes.size());
}
BENCHMARK(BM_DecodeFeed)->Unit(benchmark::kMillisecond);

void BM_FeedParseOnly(benchmark::State &state) {
    const QByteArray &bytes = feedBytes();
    for (auto _ : state) {
        auto document = json::read(bytes);
        benchmark::DoNotOptimize(document);
    }
    // The same byte count as in BM_DecodeFeed, so the two rates compare directly.
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_FeedParseOnly)->Unit(benchmark::kMillisecond);

void BM_EncodeFeed(benchmark::State &state) {
    // Decoded ahead of the loop, so the timing covers the encoding alone.
    const QList<PaymentEvent> feed = modeljson::decodeFeed(feedBytes());
    for (auto _ : state) {
        auto bytes = modeljson::encodeFeed(feed);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_EncodeFeed)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
