// Achievements over a large feed: 100,000 events newest first in a zone with
// daylight saving time, spread over a given number of days, about one in five
// of a kind that does not count. The achievements update and the three live
// figures, and the bests over the same feed shuffled (the slow path: one zone
// conversion per event).

#include "engine/AchievementRules.h"

#include <benchmark/benchmark.h>

#include <QTimeZone>

#include <algorithm>
#include <random>

namespace {

using namespace quillfen;

// One fixed moment is both the feed's newest edge and the time given to the rules, so day, week
// and month boundaries fall on the same events in every run.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1718884800, Qt::UTC); // 2024-06-20T12:00:00Z

QList<PaymentEvent> makeFeed(int count, int days) {
    std::mt19937 random(42);
    std::uniform_real_distribution<double> usd(1.0, 400.0);
    // Picked by i % 10, so ten events in a row hold two new, five recurring and one each of churn,
    // failed and refund.
    const RevenueKind kinds[] = {RevenueKind::new_,      RevenueKind::recurring, RevenueKind::recurring,
                                 RevenueKind::recurring, RevenueKind::new_,      RevenueKind::recurring,
                                 RevenueKind::recurring, RevenueKind::churn,     RevenueKind::failed,
                                 RevenueKind::refund};
    const QUuid account = QUuid::fromString(QStringLiteral("6f1c1e3a-6b1e-4f5e-9a51-2f8d1f0c4b7a"));
    // Widened before the multiplication: 3,650 days are 315,360,000,000 ms, far past a 32-bit int.
    const qint64 spanMs = qint64(days) * 86'400'000;
    QList<PaymentEvent> feed;
    feed.reserve(count);
    for (int i = 0; i < count; ++i) {
        PaymentEvent event;
        event.id = QStringLiteral("in_%1").arg(i);
        // Multiplying before dividing avoids adding up a rounded step. 100,000 events over 95 days
        // lie about 82 s apart, the first that long before now and the last that far short of the
        // full span.
        event.date = now.addMSecs(-spanMs * (i + 1) / (count + 1));
        event.amount = usd(random);
        event.usdAmount = event.amount;
        event.currency = QStringLiteral("usd");
        event.accountId = account;
        event.accountName = QStringLiteral("Shop");
        event.kind = kinds[i % 10];
        event.description = QStringLiteral("Pro plan");
        feed.append(std::move(event));
    }
    return feed;
}

// Made on the first call and shared from then on, so the loops do not look the zone up at each
// call.
const Calendar &berlin() {
    static const Calendar calendar(QTimeZone("Europe/Berlin"), Qt::Monday);
    return calendar;
}

void BM_UpdateAchievements(benchmark::State &state) {
    const auto feed = makeFeed(int(state.range(0)), int(state.range(1)));
    // Stays in its default state: each iteration starts from it and drops the result, so none
    // builds on the one before.
    const AchievementsState stored;
    for (auto _ : state) {
        auto next = AchievementRules::updated(stored, feed, berlin(), now);
        benchmark::DoNotOptimize(next);
    }
    state.SetItemsProcessed(state.iterations() * feed.size());
}
// The event count is the same while the days grow, so a day holds about 1,053, 137 and 27 events
// in turn.
BENCHMARK(BM_UpdateAchievements)
    ->Args({100'000, 95})
    ->Args({100'000, 730})
    ->Args({100'000, 3650})
    ->Unit(benchmark::kMillisecond);

void BM_LiveFigures(benchmark::State &state) {
    const auto feed = makeFeed(int(state.range(0)), 730);
    for (auto _ : state) {
        double sum = AchievementRules::todayRevenueUSD(feed, berlin(), now) +
                     AchievementRules::thisWeekRevenueUSD(feed, berlin(), now) +
                     AchievementRules::thisMonthRevenueUSD(feed, berlin(), now);
        benchmark::DoNotOptimize(sum);
    }
    // The feed counts three times, once for each figure in the sum.
    state.SetItemsProcessed(state.iterations() * feed.size() * 3);
}
BENCHMARK(BM_LiveFigures)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_BestsShuffled(benchmark::State &state) {
    auto feed = makeFeed(int(state.range(0)), 730);
    // Shuffled once, before the timing, with a fixed seed, so each iteration meets the same order.
    std::shuffle(feed.begin(), feed.end(), std::mt19937(7));
    for (auto _ : state) {
        auto bests = AchievementRules::computeBests(feed, berlin());
        benchmark::DoNotOptimize(bests);
    }
    state.SetItemsProcessed(state.iterations() * feed.size());
}
BENCHMARK(BM_BestsShuffled)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
