// The engine's read side over a large feed: 100,000 events newest first over the
// 95 retained days in a zone with daylight saving time, from two accounts, about
// one in five of a kind that no sum counts. The stored series' rebuild, totals,
// chart days, the filtered feed and the label, each answered from the stored
// series (no filter, a preset range) and from the feed (a filter or a custom
// range); the achievements update and the live figures; and the refresh's merge
// of a 10,000-event load into feeds of growing size.

#include "engine/Clock.h"
#include "engine/EventNotifier.h"
#include "engine/RevenueEngine.h"
#include "model/MemoryCredentialStore.h"
#include "model/Storage.h"
#include "providers/HttpSession.h"
#include "support/StripeBook.h"
#include "support/TestUtil.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimeZone>

#include <memory>
#include <random>

namespace {

using namespace quillfen;

const QDateTime now = QDateTime::fromSecsSinceEpoch(1718884800, Qt::UTC); // 2024-06-20T12:00:00Z
const QUuid firstAccount = QUuid::fromString(QStringLiteral("6f1c1e3a-6b1e-4f5e-9a51-2f8d1f0c4b7a"));
const QUuid secondAccount = QUuid::fromString(QStringLiteral("0b7e54d2-3c55-4c1e-8c2c-7c3f3a1b9e10"));

QList<PaymentEvent> makeFeed(int count, qint64 spanMs, const QString &prefix, quint32 seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> usd(1.0, 400.0);
    const RevenueKind kinds[] = {RevenueKind::new_,      RevenueKind::recurring, RevenueKind::recurring,
                                 RevenueKind::recurring, RevenueKind::new_,      RevenueKind::recurring,
                                 RevenueKind::recurring, RevenueKind::churn,     RevenueKind::failed,
                                 RevenueKind::refund};
    QList<PaymentEvent> feed;
    feed.reserve(count);
    for (int i = 0; i < count; ++i) {
        PaymentEvent event;
        event.id = prefix + QString::number(i);
        event.date = now.addMSecs(-spanMs * (i + 1) / (count + 1));
        event.amount = usd(random);
        event.usdAmount = event.amount;
        event.currency = QStringLiteral("usd");
        event.accountId = i % 2 ? firstAccount : secondAccount;
        event.accountName = QStringLiteral("Shop");
        event.kind = kinds[i % 10];
        event.description = QStringLiteral("Pro plan");
        event.customerEmail = QStringLiteral("buyer@example.com");
        feed.append(std::move(event));
    }
    return feed;
}

class NoNotifier : public EventNotifier {
public:
    void requestAuthorizationIfNeeded() override {}
    void notify(const QList<PaymentEvent> &) override {}
};

// One engine, started from a feed.json of 100,000 events, shared by the benchmarks.
struct Rig {
    QTemporaryDir dir;
    MemoryCredentialStore credentials;
    Storage storage{dir.path(), &credentials};
    HttpSession http;
    ManualClock clock{now, Calendar(QTimeZone("Europe/Berlin"), Qt::Monday)};
    NoNotifier notifier;
    std::unique_ptr<RevenueEngine> engine;

    Rig() {
        storage.saveFeed(makeFeed(100'000, qint64(94) * 86'400'000, QStringLiteral("in_"), 42));
        // Both accounts of the feed are in the list: the account filter applies
        // only while an account has its id.
        Account first = test::stripeAccount(QStringLiteral("First"));
        first.id = firstAccount;
        Account second = test::stripeAccount(QStringLiteral("Second"));
        second.id = secondAccount;
        if (!test::await(storage.saveAccounts({first, second})))
            qFatal("accounts.json not written");
        engine = std::make_unique<RevenueEngine>(
            RevenueEngine::Environment{storage, http, ProviderEndpoints{}, clock, notifier});
        test::await(engine->start(RevenueEngine::StartOptions{false}));
        Preferences preferences = engine->preferences();
        preferences.customRangeStart = now.addDays(-60);
        preferences.customRangeEnd = now.addDays(-1);
        engine->setPreferences(preferences);
    }

    static Rig &shared() {
        static Rig rig;
        return rig;
    }

    // Arg 0: from the stored series; 1: filtered, from the feed; 2: custom range, from the feed.
    RevenueEngine &engineFor(benchmark::State &state) {
        engine->setSelectedAccountFilter(state.range(0) == 1 ? std::optional(firstAccount) : std::nullopt);
        if ((state.range(0) == 1) != engine->effectiveAccountFilter().has_value())
            state.SkipWithError("the account filter is not in effect");
        return *engine;
    }
    static TimeRange rangeFor(benchmark::State &state) {
        return state.range(0) == 2 ? TimeRange::custom : TimeRange::last90Days;
    }
};

void BM_RebuildBuckets(benchmark::State &state) {
    RevenueEngine &engine = Rig::shared().engineFor(state);
    for (auto _ : state)
        engine.rebuildBucketsFromFeed();
    state.SetItemsProcessed(state.iterations() * engine.feed().size());
}
BENCHMARK(BM_RebuildBuckets)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Totals(benchmark::State &state) {
    RevenueEngine &engine = Rig::shared().engineFor(state);
    const TimeRange range = Rig::rangeFor(state);
    for (auto _ : state) {
        Totals totals = engine.totals(range);
        benchmark::DoNotOptimize(totals);
    }
}
BENCHMARK(BM_Totals)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Buckets(benchmark::State &state) {
    RevenueEngine &engine = Rig::shared().engineFor(state);
    const TimeRange range = Rig::rangeFor(state);
    for (auto _ : state) {
        QList<DailyBucket> buckets = engine.buckets(range);
        benchmark::DoNotOptimize(buckets);
    }
}
BENCHMARK(BM_Buckets)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_FilteredFeed(benchmark::State &state) {
    RevenueEngine &engine = Rig::shared().engineFor(state);
    for (auto _ : state) {
        QList<PaymentEvent> events = engine.filteredFeed();
        benchmark::DoNotOptimize(events);
    }
}
BENCHMARK(BM_FilteredFeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MenubarLabel(benchmark::State &state) {
    RevenueEngine &engine = Rig::shared().engineFor(state);
    for (auto _ : state) {
        QString label = engine.menubarLabel();
        benchmark::DoNotOptimize(label);
    }
}
BENCHMARK(BM_MenubarLabel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole update over every account, with the write of achievements.json.
void BM_UpdateAchievements(benchmark::State &state) {
    RevenueEngine &engine = Rig::shared().engineFor(state);
    for (auto _ : state)
        engine.updateAchievements();
    state.SetItemsProcessed(state.iterations() * engine.feed().size());
}
BENCHMARK(BM_UpdateAchievements)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_LiveFigures(benchmark::State &state) {
    RevenueEngine &engine = Rig::shared().engineFor(state);
    for (auto _ : state) {
        double sum = engine.todayRevenueUSD() + engine.thisWeekRevenueUSD() + engine.thisMonthRevenueUSD();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_LiveFigures)->Arg(0)->Unit(benchmark::kMillisecond);

// A load of 10,000 events over the last 30 days, a tenth of them already stored.
void BM_MergeFetched(benchmark::State &state) {
    const int size = int(state.range(0));
    const QList<PaymentEvent> feed = makeFeed(size, qint64(94) * 86'400'000, QStringLiteral("in_"), 42);
    QList<PaymentEvent> fetched = makeFeed(9'000, qint64(30) * 86'400'000, QStringLiteral("new_"), 7);
    fetched += makeFeed(1'000, qint64(30) * 86'400'000, QStringLiteral("in_"), 9);
    const QDateTime cutoff = now.addDays(-95);
    for (auto _ : state) {
        QList<PaymentEvent> merged = RevenueEngine::mergeFetched(feed, fetched, cutoff);
        benchmark::DoNotOptimize(merged);
    }
    state.SetItemsProcessed(state.iterations() * (size + fetched.size()));
    state.SetComplexityN(size);
}
BENCHMARK(BM_MergeFetched)
    ->Arg(25'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Arg(200'000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
