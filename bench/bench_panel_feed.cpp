// The dashboard's content over a feed of 100,000 events spread over 95 days,
// offscreen with Qt Quick's software renderer unless the environment chooses
// otherwise: the dashboard pane from its creation to its first frame, the feed
// model's reset after a refresh, frame times while the feed scrolls from top to
// bottom, the chart model's rebuild, and a drill-down's grouping (again over
// the same feed, and first in a model made anew).
//
//   bench_panel_feed [--benchmark_filter=...]

#include "ui/frame/AppPane.h"
#include "ui/panes/dashboard/ChartModel.h"
#include "ui/panes/dashboard/DrillDownModel.h"
#include "ui/panes/dashboard/FeedModel.h"
#include "PanelBenchMain.h"
#include "support/view/ViewRig.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace {

using namespace quillfen;
using namespace quillfen::test;

// QUILLFEN_BENCH_EVENTS overrides the size, to compare.
const int feedSize = qEnvironmentVariableIsSet("QUILLFEN_BENCH_EVENTS") ? qEnvironmentVariableIntValue("QUILLFEN_BENCH_EVENTS") : 100000;

QList<PaymentEvent> feedOf(int count, const QDateTime &now, const QUuid &account) {
    static const RevenueKind kinds[] = {RevenueKind::new_, RevenueKind::recurring, RevenueKind::recurring,
                                        RevenueKind::churn, RevenueKind::failed, RevenueKind::refund};
    QList<PaymentEvent> feed;
    feed.reserve(count);
    // Just inside the feed's 95 days, so that the start-up keeps every event.
    const qint64 span = 95LL * 86'400 - 3600;
    for (int i = 0; i < count; ++i) {
        PaymentEvent event = makeEvent(QStringLiteral("evt_%1").arg(i), now.addSecs(-(span * i) / count),
                                       kinds[i % 6], 10.0 + (i % 997) / 10.0, account);
        event.customerEmail = QStringLiteral("customer%1@example.com").arg(i % 5000);
        event.description = QStringLiteral("Pro plan \u00b7 seat %1").arg(i % 40);
        if (i % 3 == 0)
            event.currency = QStringLiteral("eur");
        event.dashboardURL = QUrl(QStringLiteral("https://dashboard.stripe.com/payments/ch_%1").arg(i));
        feed.append(event);
    }
    return feed;
}

// One engine over the big feed, shared by every benchmark of the run.
ViewRig &shop() {
    static ViewRig *view = [] {
        auto *rig = new ViewRig;
        const Account account = stripeAccount("Shop");
        rig->rig.storeAccounts({account});
        rig->rig.storeFeed(feedOf(feedSize, rig->rig.clock.now(), account.id));
        rig->startEngine();
        rig->engine().rebuildBucketsFromFeed();
        Preferences preferences = rig->engine().preferences();
        preferences.selectedRange = TimeRange::last90Days;
        rig->engine().setPreferences(preferences);
        rig->show(QStringLiteral("ui/frame/ContentView.qml"));
        return rig;
    }();
    return *view;
}

ui::Navigator *navigatorOf(ViewRig &view) {
    return view.root()->property("navigator").value<ui::Navigator *>();
}

// Runs `change` and waits for the frame that follows; the time in nanoseconds,
// or -1 when no frame came.
qint64 timeToFrame(QQuickWindow *window, const std::function<void()> &change) {
    QEventLoop loop;
    bool swapped = false;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
        swapped = true;
        loop.quit();
    });
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    change();
    window->update();
    if (!swapped)
        loop.exec();
    const qint64 elapsed = timer.nsecsElapsed();
    QObject::disconnect(connection);
    return swapped ? elapsed : -1;
}

void BM_DashboardFirstFrame(benchmark::State &state) {
    ViewRig &view = shop();
    ui::Navigator *navigator = navigatorOf(view);
    for (auto _ : state) {
        navigator->setPane(ui::AppPane::atRisk());
        view.settle();
        const qint64 elapsed = timeToFrame(view.window.get(), [&] { navigator->setPane(ui::AppPane::dashboard()); });
        if (elapsed < 0 || !view.find(QStringLiteral("feedRow"))) {
            state.SkipWithError("no frame of the feed");
            break;
        }
        state.SetIterationTime(double(elapsed) / 1e9);
    }
    state.counters["feed_events"] = feedSize;
}
BENCHMARK(BM_DashboardFirstFrame)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FeedModelReset(benchmark::State &state) {
    ViewRig &view = shop();
    ui::FeedModel model;
    for (auto _ : state) {
        state.PauseTiming();
        model.setEngine(nullptr);
        state.ResumeTiming();
        // What a refresh's new feed costs: the split anew and the reset.
        model.setEngine(&view.engine());
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_FeedModelReset)->Unit(benchmark::kMillisecond);

qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The feed's list scrolled from its top towards its bottom a step at a time
// (to the bottom, or for 15,000 steps at most, which at a wheel's step is a
// seventh of 100,000 events); each step's time to its frame is one sample.
// Reports the mean, the 99th percentile, the longest frame and how many took
// longer than a 60 Hz frame, by the clock and by the main thread's CPU time
// (the software renderer draws on that thread too), which a loaded machine
// does not stretch.
void BM_FeedScrollFrames(benchmark::State &state) {
    ViewRig &view = shop();
    navigatorOf(view)->setPane(ui::AppPane::dashboard());
    view.settle();
    QQuickItem *list = view.find(QStringLiteral("feedList"));
    if (!list) {
        state.SkipWithError("no feed list");
        return;
    }
    const int step = int(state.range(0));
    constexpr qsizetype maxSteps = 15'000;
    QList<double> frames;
    QList<double> cpu;
    for (auto _ : state) {
        frames.clear();
        cpu.clear();
        list->setProperty("contentY", 0);
        view.settle();
        while (!list->property("atYEnd").toBool() && frames.size() < maxSteps) {
            const double y = list->property("contentY").toDouble() + step;
            const qint64 cpuBefore = threadCpuNs();
            const qint64 elapsed = timeToFrame(view.window.get(), [&] { list->setProperty("contentY", y); });
            if (elapsed < 0) {
                state.SkipWithError("no frame");
                return;
            }
            frames.append(double(elapsed) / 1e6);
            cpu.append(double(threadCpuNs() - cpuBefore) / 1e6);
        }
    }
    const auto report = [&state](QList<double> &samples, const std::string &prefix) {
        std::sort(samples.begin(), samples.end());
        double sum = 0;
        for (const double f : samples)
            sum += f;
        state.counters[prefix + "mean_ms"] = samples.isEmpty() ? 0 : sum / samples.size();
        state.counters[prefix + "p99_ms"] = samples.isEmpty() ? 0 : samples.at(qsizetype(samples.size() * 0.99));
        state.counters[prefix + "max_ms"] = samples.isEmpty() ? 0 : samples.last();
        state.counters[prefix + "over_16ms"] =
            double(std::count_if(samples.cbegin(), samples.cend(), [](double f) { return f > 16; }));
    };
    state.counters["frames"] = double(frames.size());
    report(frames, "");
    report(cpu, "cpu_");
    state.counters["target_max_ms"] = 16;
}
// 340 points: a page per frame (every row new); 40: a wheel's step.
BENCHMARK(BM_FeedScrollFrames)->Arg(340)->Arg(40)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ChartRebuild(benchmark::State &state) {
    ViewRig &view = shop();
    ui::ChartModel model;
    model.setEngine(&view.engine());
    for (auto _ : state) {
        model.rebuild();
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["segments"] = model.rowCount();
}
BENCHMARK(BM_ChartRebuild)->Unit(benchmark::kMicrosecond);

void BM_DrillDownGrouping(benchmark::State &state) {
    ViewRig &view = shop();
    ui::DrillDownModel model;
    model.setKind(ui::Kind::Recurring);
    model.setEngine(&view.engine());
    for (auto _ : state) {
        model.rebuild();
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["groups"] = model.rowCount();
    state.counters["target_ms"] = 10;
}
BENCHMARK(BM_DrillDownGrouping)->Unit(benchmark::kMillisecond);

// The pane's first grouping: a model made anew over the feed, as when the
// drill-down opens, so that nothing is kept from an earlier rebuild; then every
// role of the rows a first frame shows with its cache buffer (a row's texts are
// made when the row is read).
void BM_DrillDownFirstGrouping(benchmark::State &state) {
    ViewRig &view = shop();
    constexpr int shownRows = 20;
    qsizetype groups = 0;
    for (auto _ : state) {
        ui::DrillDownModel model;
        model.setKind(ui::Kind::Recurring);
        model.setEngine(&view.engine());
        groups = model.rowCount();
        const QList<int> roles = model.roleNames().keys();
        for (int row = 0; row < std::min(model.rowCount(), shownRows); ++row)
            for (const int role : roles)
                benchmark::DoNotOptimize(model.data(model.index(row), role));
    }
    state.counters["groups"] = double(groups);
    state.counters["target_ms"] = 10;
}
BENCHMARK(BM_DrillDownFirstGrouping)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    qputenv("TZ", "UTC");
    return runPanelBenchmarks(argc, argv);
}
