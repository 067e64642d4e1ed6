// The dashboard shown over a feed whose account has an icon: none, a 128-pixel
// favicon, or a 4000 by 4000 picture such as a site may serve. Each iteration
// builds the real ContentView, waits until the icons are decoded and a frame is
// drawn, and records the time and how much the resident memory grew.
//
//   bench_panel_icons [--benchmark_filter=...]

#include "ui/kit/AccountIconStore.h"
#include "PanelBenchMain.h"
#include "support/view/ViewRig.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <unistd.h>

namespace {

using namespace quillfen;
using namespace quillfen::test;

double residentMb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0)
                             : 0;
}

void BM_DashboardWithIcon(benchmark::State &state) {
    const int side = int(state.range(0));
    constexpr int events = 2000;
    ViewRig view;
    const Account shop = stripeAccount(QStringLiteral("Shop"));
    view.rig.storeAccounts({shop});
    QList<PaymentEvent> feed;
    for (int i = 0; i < events; ++i)
        feed.append(makeEvent(QStringLiteral("evt_%1").arg(i), view.rig.clock.now().addSecs(-600LL * (i + 1)),
                              RevenueKind::recurring, 10, shop.id));
    view.rig.storeFeed(feed);
    if (side > 0) {
        QImage picture(side, side, QImage::Format_Grayscale8);
        picture.fill(90);
        const QString path =
            QDir(*view.rig.storage.iconsDir())
                .filePath(shop.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png"));
        if (!picture.save(path, "PNG")) {
            state.SkipWithError("icon not written");
            return;
        }
    }
    view.startEngine();

    double growth = 0;
    for (auto _ : state) {
        const double before = residentMb();
        QElapsedTimer timer;
        timer.start();
        if (!view.show(QStringLiteral("ui/frame/ContentView.qml"))) {
            state.SkipWithError("the dashboard did not load");
            break;
        }
        while (ui::AccountIconStore::instance().isDecoding())
            view.settle(1);
        view.grab();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        growth = std::max(growth, residentMb() - before);
        view.window.reset();
    }
    state.counters["icon_side"] = side;
    state.counters["rss_growth_mb"] = growth;
}
BENCHMARK(BM_DashboardWithIcon)
    ->Arg(0)
    ->Arg(128)
    ->Arg(4000)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return runPanelBenchmarks(argc, argv);
}
