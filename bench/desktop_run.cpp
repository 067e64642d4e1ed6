// The real executable under Xvfb over a feed of COUNT events (100,000 by
// default) that an unreadable account list keeps through the refreshes:
// start-up to the tray item registered, Activate to the panel mapped, resident
// memory with the panel closed, shown and hidden again, then after CYCLES more
// openings and closings (50 by default), and CPU over SECONDS idle with the
// panel closed. The panel draws with Qt Quick's software renderer, as in the
// tests, or with `gl` as the last argument through OpenGL (Mesa's, under Xvfb),
// as on a desktop. Runs inside scripts/with-keyring (it owns the bus's tray
// watcher name):
//   scripts/with-keyring build/bench/desktop_run [COUNT [SECONDS [CYCLES [gl]]]]
// The mapped time is polled with xdotool: it carries up to a poll's delay.

#include "ship/DesktopRig.h"
#include "support/EngineRig.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QDBusVariant>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace quillfen::test;

namespace {

double residentMegabytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').constFirst().toDouble() / 1024.0;
    return -1;
}

double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are the 14th and 15th fields, the 12th and 13th after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

bool panelMapped(const XServer &x, qint64 pid) {
    for (const XServer::Window &window : x.windowsOf(pid))
        if (window.viewable && window.geometry.width() == 440)
            return true;
    return false;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const int cycles = argc > 3 ? std::atoi(argv[3]) : 50;
    const bool gl = argc > 4 && std::strcmp(argv[4], "gl") == 0;
    if (const QString missing =
            missingTools({{"Xvfb", "xvfb"}, {"xwininfo", "x11-utils"}, {"xdotool", "xdotool"}});
        !missing.isEmpty()) {
        std::fprintf(stderr, "desktop_run: %s\n", qPrintable(missing));
        return 1;
    }
    XServer x;
    QTemporaryDir data;
    if (!x.isRunning() || !data.isValid())
        return 1;
    const QString writer = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_panel_show");
    if (count > 0 &&
        QProcess::execute(writer, {QStringLiteral("--write-feed"), data.path(), QString::number(count)}) != 0)
        return 1;
    QDBusConnection bus = QDBusConnection::sessionBus();
    TrayWatcher watcher(bus);
    if (!watcher.start())
        return 1;

    QElapsedTimer clock;
    clock.start();
    QuillfenProcess quillfen(x, data.path(),
                             gl ? QStringList{QStringLiteral("QT_QUICK_BACKEND="), QStringLiteral("QSG_RHI_BACKEND=opengl")}
                                : QStringList{});
    if (!waitUntil([&] { return !watcher.registered.isEmpty(); }, 60000))
        return 1;
    const qint64 registered = clock.elapsed();
    const QString item = watcher.registered.constFirst();
    // The feed is read after the item is up: let the start-up settle first.
    QTest::qWait(15000);
    const double closed = residentMegabytes(quillfen.pid());

    const auto activate = [&] {
        callOnBus(bus, item, QStringLiteral("/StatusNotifierItem"),
                  QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"), {900, 30});
    };
    clock.restart();
    activate();
    if (!waitUntil([&] { return panelMapped(x, quillfen.pid()); }, 60000))
        return 1;
    const qint64 mapped = clock.elapsed();
    QTest::qWait(5000);
    const double shown = residentMegabytes(quillfen.pid());
    activate();
    if (!waitUntil([&] { return !panelMapped(x, quillfen.pid()); }, 60000))
        return 1;
    QTest::qWait(5000);
    const double hidden = residentMegabytes(quillfen.pid());

    double peakShown = shown;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        activate();
        if (!waitUntil([&] { return panelMapped(x, quillfen.pid()); }, 60000))
            return 1;
        QTest::qWait(1000);
        peakShown = std::max(peakShown, residentMegabytes(quillfen.pid()));
        activate();
        if (!waitUntil([&] { return !panelMapped(x, quillfen.pid()); }, 60000))
            return 1;
        QTest::qWait(700);
    }
    QTest::qWait(5000);
    const double hiddenAfterCycles = residentMegabytes(quillfen.pid());

    const double cpuBefore = cpuSeconds(quillfen.pid());
    QTest::qWait(idleSeconds * 1000);
    const double cpu = cpuSeconds(quillfen.pid()) - cpuBefore;

    std::printf("Quillfen under Xvfb, %d feed events kept by an unreadable account list, %s renderer\n", count,
                gl ? "OpenGL" : "software");
    std::printf("  start-up to tray item registered   %6lld ms\n", static_cast<long long>(registered));
    std::printf("  Activate to panel window mapped    %6lld ms\n", static_cast<long long>(mapped));
    std::printf("  resident memory, panel closed      %6.1f MB\n", closed);
    std::printf("  resident memory, after first show  %6.1f MB\n", shown);
    std::printf("  resident memory, hidden again      %6.1f MB\n", hidden);
    std::printf("  resident memory, most while open   %6.1f MB over %d more openings\n", peakShown, cycles);
    std::printf("  resident memory, hidden after them %6.1f MB (%+.1f MB)\n", hiddenAfterCycles,
                hiddenAfterCycles - hidden);
    std::printf("  CPU over %d s idle, panel closed   %6.2f s (%.3f %%)\n", idleSeconds, cpu,
                100.0 * cpu / idleSeconds);

    const QVariant noData = QVariant::fromValue(QDBusVariant(QString()));
    callOnBus(bus, item, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
              QStringLiteral("Event"), {2, QStringLiteral("clicked"), noData, 0u});
    return quillfen.waitForExit() && quillfen.process().exitCode() == 0 ? 0 : 1;
}
