// The panel from the tray's click to its first frame, over a feed of 100,000
// events (and an empty one, for comparison): the real Panel.qml with its update
// gate and panes, offscreen with Qt Quick's software renderer unless the
// environment chooses another platform or backend. Each iteration shows the
// panel, waits for the frame to be swapped, and hides it again (which drops the
// scene, as closing the panel does).
//
//   bench_panel_show [--benchmark_filter=...]
//   bench_panel_show --write-feed DATA_ROOT COUNT   writes DATA_ROOT/Quillfen/feed.json
//                                                   with COUNT events of the last 90 days
//                                                   and an unreadable accounts.json beside
//                                                   it (for bench/idle.sh, desktop_run)

#include "ui/frame/PanelController.h"
#include "model/MemoryCredentialStore.h"
#include "model/Storage.h"
#include "PanelBenchMain.h"
#include "support/view/ViewRig.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using namespace quillfen;
using namespace quillfen::test;

QList<PaymentEvent> feedOf(int count, const QDateTime &now) {
    static const RevenueKind kinds[] = {RevenueKind::new_, RevenueKind::recurring, RevenueKind::recurring,
                                        RevenueKind::churn, RevenueKind::failed, RevenueKind::refund};
    QList<PaymentEvent> feed;
    feed.reserve(count);
    const qint64 span = 90LL * 86'400;
    for (int i = 0; i < count; ++i) {
        PaymentEvent event = makeEvent(QStringLiteral("evt_%1").arg(i), now.addSecs(-(span * i) / std::max(1, count)),
                                       kinds[i % 6], 10.0 + (i % 997) / 10.0);
        event.customerEmail = QStringLiteral("customer%1@example.com").arg(i % 5000);
        feed.append(event);
    }
    return feed;
}

bool hasItem(QQuickItem *item, const QString &name) {
    if (item->objectName() == name)
        return true;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.begin(), children.end(), [&](QQuickItem *child) { return hasItem(child, name); });
}

void BM_PanelShownToFirstFrame(benchmark::State &state) {
    const int events = int(state.range(0));
    ViewRig view;
    // An account, so that the dashboard sums the feed instead of showing its empty state.
    view.rig.storeAccounts({stripeAccount("Shop")});
    if (events > 0)
        view.rig.storeFeed(feedOf(events, view.rig.clock.now()));
    view.startEngine();
    if (view.engine().feed().size() != events) {
        state.SkipWithError("the start-up did not read the stored feed");
        return;
    }
    QQmlEngine qml;
    qml.addImportPath(QStringLiteral("qrc:/"));
    ui::PanelController panel(nullptr);
    if (!panel.load(qml)) {
        state.SkipWithError("the panel did not load");
        return;
    }
    QQuickWindow *window = panel.window();
    double firstMs = -1;
    for (auto _ : state) {
        QEventLoop loop;
        bool swapped = false;
        const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
            swapped = true;
            loop.quit();
        });
        QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        panel.showAt(QPoint(400, 20));
        if (!swapped)
            loop.exec();
        const qint64 elapsed = timer.nsecsElapsed();
        QObject::disconnect(connection);
        if (!swapped) {
            state.SkipWithError("no frame within 10 s");
            break;
        }
        // The frame must be of the panes, not of an empty window.
        if (!hasItem(window->contentItem(), QStringLiteral("headline"))) {
            state.SkipWithError("the first frame came before the panes");
            break;
        }
        state.SetIterationTime(double(elapsed) / 1e9);
        if (firstMs < 0)
            firstMs = double(elapsed) / 1e6;
        panel.hide();
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }
    state.counters["feed_events"] = double(events);
    state.counters["first_show_ms"] = firstMs;
}
BENCHMARK(BM_PanelShownToFirstFrame)->Arg(0)->Arg(100'000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

int writeFeed(const char *root, int count) {
    MemoryCredentialStore credentials;
    Storage storage(QString::fromLocal8Bit(root), &credentials);
    if (!storage.saveFeed(feedOf(count, QDateTime::currentDateTimeUtc()))) {
        std::fprintf(stderr, "feed.json not written under %s\n", root);
        return 1;
    }
    // With no account list to read, the application keeps the stored feed
    // through its refreshes (an empty list would empty it at the first one), and
    // nothing is fetched: the runs measure the application over COUNT events.
    const auto accounts = storage.location(QString::fromLatin1(Storage::accountsFile));
    if (count > 0 && (!accounts || !Storage::writeFile(*accounts, QByteArrayLiteral("unreadable, kept")))) {
        std::fprintf(stderr, "accounts.json not written under %s\n", root);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--write-feed") == 0) {
        QCoreApplication app(argc, argv);
        return writeFeed(argv[2], std::atoi(argv[3]));
    }
    return runPanelBenchmarks(argc, argv);
}
