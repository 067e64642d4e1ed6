// Decoding one full page of provider records against a bare simdjson DOM parse
// of the same bytes, measured side by side in each iteration: the decode's time
// is the benchmark's time, and `ratio` is its share of the bare parse's
// (simdjson's own parser, kept across iterations, nothing of ours around it),
// beside `target_ratio`.
//
// The Stripe page holds 100 paid-invoice events of about 4.6 KB each, most of it
// keys that the records ignore; its counters also give the figure before the
// reader moved to simdjson (5.5 ms, 83 MB/s) and the earlier target (0.5 ms).
// The PayPal page is a transaction search page of 100 transactions as the fake
// server sends them; both go through the same reader.
//
// The parse alone (bare and through the reader's own parser), nlohmann's parse
// and the record walk over an already-parsed document show where the time goes.

#include "providers/PayPalRecords.h"
#include "providers/StripeRecords.h"
#include "support/FakeServer.h"
#include "support/TestUtil.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using quillfen::PaidInvoiceEventListResponse;
using quillfen::PPListResp;
using Clock = std::chrono::steady_clock;

constexpr double targetRatio = 1.5;

QByteArray makeStripePage() {
    const auto fixture = quillfen::test::readFile(
        QStringLiteral(QUILLFEN_FIXTURES "/stripe/events_invoice_payment_succeeded_2024-06-20.json"));
    if (!fixture)
        qFatal("missing fixture");
    const auto source = nlohmann::json::parse(fixture->begin(), fixture->end());
    nlohmann::json page = source;
    page["data"] = nlohmann::json::array();
    for (int i = 0; i < 100; ++i) {
        nlohmann::json event = source["data"][i % 2];
        const std::string n = std::to_string(1000 + i);
        event["id"] = "evt_1PqLm3Hk7Xz9Qw" + n + "Paid";
        event["created"] = event["created"].get<qint64>() - i * 3600;
        event["data"]["object"]["id"] = "in_1PqLm2Hk7Xz9Qw" + n + "Inv";
        event["data"]["object"]["charge"] = "ch_3PqLm2Hk7Xz9Qw" + n + "Chg";
        page["data"].push_back(std::move(event));
    }
    page["has_more"] = true;
    return QByteArray::fromStdString(page.dump());
}

QByteArray makePayPalPage() {
    quillfen::json::OrderedJson page;
    page["transaction_details"] = quillfen::json::OrderedJson::array();
    for (int i = 0; i < 100; ++i) {
        const QString id = QStringLiteral("9RX%1").arg(10000 + i);
        const QString date =
            QStringLiteral("2024-06-%1T09:15:00+0000").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        page["transaction_details"].push_back(quillfen::test::paypalTransaction(
            id, date, QStringLiteral("USD"), QStringLiteral("%1.99").arg(5 + i % 40),
            i % 3 == 0 ? std::nullopt : std::optional<QString>(QStringLiteral("Monthly plan"))));
    }
    page["account_number"] = "XZXSPECPDZHZU";
    page["start_date"] = "2024-06-01T00:00:00+0000";
    page["end_date"] = "2024-06-30T00:00:00+0000";
    page["last_refreshed_datetime"] = "2024-06-30T06:59:59+0000";
    page["page"] = 1;
    page["total_items"] = 250;
    page["total_pages"] = 3;
    return QByteArray::fromStdString(page.dump());
}

const QByteArray &stripePage() {
    static const QByteArray bytes = makeStripePage();
    return bytes;
}

const QByteArray &payPalPage() {
    static const QByteArray bytes = makePayPalPage();
    return bytes;
}

PaidInvoiceEventListResponse decodeStripe(const QByteArray &bytes) {
    return PaidInvoiceEventListResponse::fromBody(bytes);
}

// As PayPalClient reads a search page.
PPListResp decodePayPal(const QByteArray &bytes) {
    const quillfen::json::Document document = quillfen::json::read(bytes);
    return PPListResp::decode(quillfen::json::Reader(document));
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Each iteration parses the bytes bare, then decodes them; the decoded page is
// destroyed inside its timing, as a caller pays for that too.
template <typename Decode>
void decodeAgainstBareParse(benchmark::State &state, const QByteArray &bytes, Decode decode) {
    simdjson::dom::parser parser;
    double bareSeconds = 0;
    double decodeSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        {
            simdjson::dom::element root;
            if (parser.parse(bytes.constData(), std::size_t(bytes.size())).get(root)) {
                state.SkipWithError("simdjson refused the page");
                break;
            }
            benchmark::DoNotOptimize(root);
        }
        const Clock::time_point parsed = Clock::now();
        {
            auto page = decode(bytes);
            benchmark::DoNotOptimize(page);
        }
        const Clock::time_point decoded = Clock::now();
        bareSeconds += secondsBetween(start, parsed);
        decodeSeconds += secondsBetween(parsed, decoded);
        state.SetIterationTime(secondsBetween(parsed, decoded));
    }
    const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["page_bytes"] = double(bytes.size());
    state.counters["bare_parse_us"] = bareSeconds * 1e6 / iterations;
    state.counters["ratio"] = bareSeconds > 0 ? decodeSeconds / bareSeconds : 0;
    state.counters["target_ratio"] = targetRatio;
}

void BM_DecodePaidInvoicePage(benchmark::State &state) {
    decodeAgainstBareParse(state, stripePage(), decodeStripe);
    state.counters["before_us"] = 5500;
    state.counters["target_us"] = 500;
}
BENCHMARK(BM_DecodePaidInvoicePage)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_DecodePayPalPage(benchmark::State &state) {
    decodeAgainstBareParse(state, payPalPage(), decodePayPal);
}
BENCHMARK(BM_DecodePayPalPage)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SimdjsonParseOnly(benchmark::State &state) {
    const QByteArray &bytes = stripePage();
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(bytes.constData(), std::size_t(bytes.size())).get(root)) {
            state.SkipWithError("simdjson refused the page");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_SimdjsonParseOnly)->Unit(benchmark::kMicrosecond);

// The reader's own parse: its per-thread parser and kept document.
void BM_ReaderParseOnly(benchmark::State &state) {
    const QByteArray &bytes = stripePage();
    for (auto _ : state) {
        auto document = quillfen::json::read(bytes);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ReaderParseOnly)->Unit(benchmark::kMicrosecond);

void BM_ParseOnly(benchmark::State &state) {
    const QByteArray &bytes = stripePage();
    for (auto _ : state) {
        auto document = nlohmann::json::parse(bytes.begin(), bytes.end());
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMicrosecond);

void BM_RecordWalkOnly(benchmark::State &state) {
    const auto document = quillfen::json::read(stripePage());
    for (auto _ : state) {
        auto page = PaidInvoiceEventListResponse::decode(quillfen::json::Reader(document));
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_RecordWalkOnly)->Unit(benchmark::kMicrosecond);

void BM_PayPalRecordWalkOnly(benchmark::State &state) {
    const auto document = quillfen::json::read(payPalPage());
    for (auto _ : state) {
        auto page = PPListResp::decode(quillfen::json::Reader(document));
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_PayPalRecordWalkOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
