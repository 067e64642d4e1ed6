// The panel's window as a window manager sees it on X11: kept out of taskbars
// and pagers, with the application's icon and the class that the desktop entry
// names, and hidden by a press outside it that moves no focus (the bare desktop).
// The real Panel.qml on an Xvfb display of the test's own, managed by openbox,
// read back with xprop and clicked with xdotool.

#include "ui/frame/PanelController.h"
#include "tray/TrayItem.h"
#include "support/TestUtil.h"
#include "support/view/ViewRig.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include <memory>

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

namespace {

pid_t xvfb = 0;

// Starts Xvfb on the first free display and sets DISPLAY to it; before the
// application exists, so without QProcess.
bool startXvfb() {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    xvfb = fork();
    if (xvfb == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1366x768x24", "-nolisten", "tcp",
               static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    char c = 0;
    while (number.find('\n') == std::string::npos && poll(&wait, 1, 20000) > 0 && read(fds[0], &c, 1) == 1)
        number += c;
    close(fds[0]);
    if (number.find('\n') == std::string::npos)
        return false;
    number.pop_back();
    qputenv("DISPLAY", QByteArray(":") + QByteArray::fromStdString(number));
    return true;
}

void stopXvfb() {
    if (xvfb <= 0)
        return;
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
}

QByteArray xprop(const QStringList &arguments) {
    QProcess process;
    process.start(QStringLiteral("xprop"), arguments);
    if (!process.waitForFinished(10000))
        return {};
    return process.readAllStandardOutput();
}

bool xdotool(const QStringList &arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

QByteArray windowProperty(const QWindow &window, const char *name) {
    return xprop({QStringLiteral("-id"), QString::number(window.winId()), QString::fromLatin1(name)});
}

// The StartupWMClass of the desktop entry.
QByteArray desktopEntryClass() {
    QFile entry(QStringLiteral(QUILLFEN_FIXTURES "/../../data/quillfen.desktop"));
    if (!entry.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : entry.readAll().split('\n'))
        if (line.startsWith("StartupWMClass="))
            return line.mid(int(qstrlen("StartupWMClass=")));
    return {};
}

} // namespace

class tst_panel_window : public QObject {
    Q_OBJECT

    QProcess windowManager;
    // One panel for the whole run, as the application has.
    std::unique_ptr<ViewRig> view;
    std::unique_ptr<QQmlEngine> qml;
    std::unique_ptr<PanelController> panelController;

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCoreApplication::setApplicationVersion(QStringLiteral(QUILLFEN_VERSION));
        const QString missing = missingTools(
            {{"Xvfb", "xvfb"}, {"openbox", "openbox"}, {"xprop", "x11-utils"}, {"xdotool", "xdotool"}});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "Xvfb did not start");
        windowManager.start(QStringLiteral("openbox"), {});
        QVERIFY2(windowManager.waitForStarted(10000), "openbox did not start (Debian package openbox)");
        QVERIFY(waitUntil(
            [] {
                return xprop({QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains("window id");
            },
            20000));
        view = std::make_unique<ViewRig>(utc("2024-05-15T12:00:00Z"));
        view->startEngine();
        qml = std::make_unique<QQmlEngine>();
        qml->addImportPath(QStringLiteral("qrc:/"));
        panelController = std::make_unique<PanelController>(nullptr);
        QVERIFY(panelController->load(*qml));
    }
    // The window manager takes a moment to let go of a hidden window; a showing
    // before that loses the focus again to its fallback.
    void cleanup() {
        panelController->hide();
        QVERIFY(waitUntil([&] { return !panelController->window()->isExposed(); }));
        QTest::qWait(800);
    }
    void cleanupTestCase() {
        panelController.reset();
        qml.reset();
        view.reset();
        windowManager.terminate();
        windowManager.waitForFinished(5000);
    }

    // Each mapping, not only the first, carries the states: the window manager
    // drops them when the panel is withdrawn.
    void keptOutOfTaskbarsAndPagers() {
        PanelController &panel = *panelController;
        for (int showing = 0; showing < 2; ++showing) {
            panel.showAt(QPoint(1300, 10));
            QVERIFY(QTest::qWaitForWindowExposed(panel.window()));
            QByteArray states;
            QVERIFY2(waitUntil(
                         [&] {
                             states = windowProperty(*panel.window(), "_NET_WM_STATE");
                             return states.contains("_NET_WM_STATE_SKIP_TASKBAR") &&
                                    states.contains("_NET_WM_STATE_SKIP_PAGER");
                         },
                         5000),
                     states.constData());
            QVERIFY2(states.contains("_NET_WM_STATE_ABOVE"), states.constData());
            cleanup();
        }
    }

    // A surface that the window manager does not manage takes no focus when
    // clicked, as GNOME's desktop and shell do not: only the press tells. (The
    // other buttons on openbox's desktop open its menus or switch desktops.)
    void hidesOnAPressOutside_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("popupsOpen");
        QTest::addColumn<bool>("hides");
        QTest::newRow("on the desktop") << "desktop" << 1 << 0 << true;
        QTest::newRow("on a surface that takes no focus") << "surface" << 1 << 0 << true;
        QTest::newRow("inside the panel") << "panel" << 1 << 0 << false;
        QTest::newRow("on the desktop with a menu of the panel open") << "desktop" << 1 << 1 << false;
    }
    void hidesOnAPressOutside() {
        QFETCH(QString, where);
        QFETCH(int, button);
        QFETCH(int, popupsOpen);
        QFETCH(bool, hides);
        PanelController &panel = *panelController;
        QWindow surface;
        if (where == QLatin1String("surface")) {
            surface.setFlags(Qt::BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
            surface.setGeometry(0, 400, 600, 368);
            surface.show();
            QVERIFY(QTest::qWaitForWindowExposed(&surface));
        }
        panel.showAt(QPoint(1300, 10));
        QVERIFY(QTest::qWaitForWindowExposed(panel.window()));
        QVERIFY(QTest::qWaitForWindowActive(panel.window()));
        for (int i = 0; i < popupsOpen; ++i)
            panel.popupOpened();
        // Inside: on the right margin, where no control answers, of a panel at 926,10 440 wide.
        const QPoint at = where == QLatin1String("panel") ? QPoint(1362, 40) : QPoint(200, 600);
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                         QStringLiteral("click"), QString::number(button)}));
        if (hides)
            QVERIFY(waitUntil([&] { return !panel.isShown(); }, 5000));
        else
            QTest::qWait(500);
        QCOMPARE(!panel.isShown(), hides);
        QCOMPARE(!panel.window()->isVisible(), hides);
    }

    // An XEmbed icon a little thinner than its bar stands for the bar's whole
    // thickness, so that the panel opens clear of it; over anything that is no
    // bar, it stands for itself.
    void iconAcrossTheBar_data() {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QRect>("across");
        QTest::newRow("top bar") << QRect(0, 0, 1366, 24) << QRect(1343, 1, 22, 22) << QRect(1343, 0, 22, 24);
        QTest::newRow("bottom bar") << QRect(0, 740, 1366, 28) << QRect(600, 743, 22, 22)
                                    << QRect(600, 740, 22, 28);
        QTest::newRow("left bar") << QRect(0, 0, 30, 768) << QRect(4, 300, 22, 22) << QRect(0, 300, 30, 22);
        QTest::newRow("a host's point in a top bar")
            << QRect(0, 0, 1366, 28) << QRect(700, 10, 1, 1) << QRect(700, 0, 1, 28);
        QTest::newRow("a host's point over a window")
            << QRect(100, 100, 600, 400) << QRect(300, 300, 1, 1) << QRect(300, 300, 1, 1);
        QTest::newRow("a window, no bar") << QRect(100, 100, 600, 400) << QRect(300, 300, 22, 22)
                                          << QRect(300, 300, 22, 22);
        QTest::newRow("nothing there") << QRect(0, 0, 200, 24) << QRect(900, 500, 22, 22) << QRect(900, 500, 22, 22);
    }
    void iconAcrossTheBar() {
        QFETCH(QRect, window);
        QFETCH(QRect, icon);
        QFETCH(QRect, across);
        QWindow bar;
        bar.setFlags(Qt::BypassWindowManagerHint | Qt::FramelessWindowHint);
        bar.setGeometry(window);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QCOMPARE(TrayItem::acrossTheBar(icon), across);
    }

    void iconAndClass() {
        PanelController &panel = *panelController;
        panel.showAt(QPoint(1300, 10));
        QVERIFY(QTest::qWaitForWindowExposed(panel.window()));

        const QByteArray icon = windowProperty(*panel.window(), "_NET_WM_ICON");
        QVERIFY2(icon.startsWith("_NET_WM_ICON(CARDINAL) = "), icon.left(200).constData());
        // Instance and class; the class is what the desktop entry names.
        const QByteArray wmClass = windowProperty(*panel.window(), "WM_CLASS");
        const QByteArray entryClass = desktopEntryClass();
        QVERIFY(!entryClass.isEmpty());
        QVERIFY2(wmClass.trimmed().endsWith(", \"" + entryClass + "\""), wmClass.constData());
    }
};

int main(int argc, char *argv[]) {
    // The application's class, as the running application has it.
    QCoreApplication::setApplicationName(QStringLiteral("Quillfen"));
    const bool display = startXvfb();
    if (display)
        qputenv("QT_QPA_PLATFORM", "xcb");
    int code = 0;
    {
        QGuiApplication app(argc, argv);
        tst_panel_window test;
        code = QTest::qExec(&test, argc, argv);
    }
    stopXvfb();
    return code;
}

#include "tst_panel_window.moc"
