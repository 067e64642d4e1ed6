// The General tab through the real QML offscreen: every control changes the
// engine's preferences and preferences.json at once, survives a restart, and
// start at login writes or removes the desktop's autostart entry.

#include "ui/frame/AppPane.h"
#include "ui/frame/PanelController.h"
#include "ui/kit/Autostart.h"
#include "ui/kit/Theme.h"
#include "ui/panes/settings/GeneralModel.h"
#include "support/view/ViewRig.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStyleHints>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

namespace {

using Field = bool Preferences::*;

struct SwitchCase {
    const char *objectName;
    Field field;
};

const SwitchCase switches[] = {
    {"showCaptured", &Preferences::showCaptured},
    {"showFailed", &Preferences::showFailed},
    {"showRefunds", &Preferences::showRefunds},
    {"showPayouts", &Preferences::showPayouts},
    {"showNewSubscriptions", &Preferences::showNewSubscriptions},
    {"showCanceledSubscriptions", &Preferences::showCanceledSubscriptions},
    {"showNotifications", &Preferences::showNotifications},
    {"darkMode", &Preferences::darkMode},
};

// The autostart folder of a test's own: $XDG_CONFIG_HOME points into a temporary folder.
struct ConfigHome {
    QTemporaryDir dir;
    QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    explicit ConfigHome(const QString &home = {}) {
        qputenv("XDG_CONFIG_HOME", (home.isEmpty() ? dir.path() : home).toUtf8());
    }
    ~ConfigHome() { qputenv("XDG_CONFIG_HOME", saved); }
    QString entry() const { return dir.filePath(QStringLiteral("autostart/quillfen.desktop")); }
};

// The engine with one stored account (so that a refresh would be seen at the
// server) showing the settings panel on its General tab.
struct GeneralRig {
    ViewRig view;
    explicit GeneralRig(const std::function<void(Preferences &)> &stored = {}) {
        view.rig.storeAccounts({stripeAccount("Shop")});
        if (stored) {
            Preferences preferences = Preferences::defaults(view.rig.clock.now(), QTimeZone::utc());
            stored(preferences);
            view.rig.storage.savePreferences(preferences);
        }
        view.startEngine();
        QQuickItem *content = view.show(QStringLiteral("ui/frame/ContentView.qml"));
        content->property("navigator").value<Navigator *>()->setPane(AppPane::settings(Tab::General));
        view.settle();
    }
    RevenueEngine &engine() { return view.engine(); }
    std::optional<Preferences> saved() const {
        if (!view.rig.file("preferences.json"))
            return std::nullopt;
        return view.rig.storage.loadPreferences().value;
    }
    bool checked(const char *name) const { return view.find(QString::fromLatin1(name))->property("checked").toBool(); }
    // The currency menu's list is up. The next click must not count as the second
    // half of a double click on the menu.
    bool menuOpened() const {
        auto *popup = view.find(QStringLiteral("currencyMenu"))->property("popup").value<QObject *>();
        if (!popup || !waitUntil([popup] { return popup->property("opened").toBool(); }))
            return false;
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        return true;
    }
    // Scrolls the item into the settings area's view, then clicks it.
    bool click(const char *name) {
        QQuickItem *item = view.find(QString::fromLatin1(name));
        QQuickItem *scroll = view.find(QStringLiteral("settingsScroll"));
        if (!item || !scroll)
            return false;
        auto *flickable = scroll->property("contentItem").value<QQuickItem *>();
        const QPointF inContent = item->mapToItem(flickable->property("contentItem").value<QQuickItem *>(),
                                                  QPointF(0, item->height() / 2));
        const qreal viewport = flickable->height();
        const qreal bottom = std::max<qreal>(0, flickable->property("contentHeight").toReal() - viewport);
        flickable->setProperty("contentY", std::clamp<qreal>(inContent.y() - viewport / 2, 0, bottom));
        view.settle();
        return view.click(QString::fromLatin1(name));
    }
};

} // namespace

class tst_general : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Each switch shows its field, and a click assigns it, writes the whole file
    // with every other field as it was, and starts no refresh.
    void switchesAssignAndSave_data() {
        QTest::addColumn<int>("row");
        for (int row = 0; row < int(std::size(switches)); ++row)
            QTest::newRow(switches[row].objectName) << row;
    }
    void switchesAssignAndSave() {
        QFETCH(int, row);
        const SwitchCase &control = switches[row];
        GeneralRig general;
        const Preferences before = general.engine().preferences();
        const qsizetype requests = general.view.rig.server.requests().size();
        QCOMPARE(general.checked(control.objectName), before.*control.field);
        QVERIFY(!general.saved());

        QVERIFY(general.click(control.objectName));
        Preferences expected = before;
        expected.*control.field = !(before.*control.field);
        QCOMPARE(general.engine().preferences(), expected);
        QCOMPARE(general.saved(), std::optional<Preferences>(expected));
        QCOMPARE(general.checked(control.objectName), expected.*control.field);

        QVERIFY(general.click(control.objectName));
        QCOMPARE(general.saved(), std::optional<Preferences>(before));
        QCOMPARE(general.checked(control.objectName), before.*control.field);
        QVERIFY(!general.engine().isLoading());
        QCOMPARE(general.view.rig.server.requests().size(), requests);
    }

    // A value changed elsewhere shows at once.
    void switchesFollowTheEngine() {
        GeneralRig general;
        Preferences preferences = general.engine().preferences();
        preferences.showRefunds = true;
        preferences.showCaptured = false;
        general.engine().setPreferences(preferences);
        general.view.settle();
        QVERIFY(general.checked("showRefunds"));
        QVERIFY(!general.checked("showCaptured"));
    }

    void stepper_data() {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<QString>("presses"); // "-" and "+"
        QTest::addColumn<QList<qint64>>("after"); // the value after each press
        QTest::newRow("down to the floor") << qint64(60) << "--" << QList<qint64>{30, 30};
        QTest::newRow("up to the ceiling") << qint64(570) << "++" << QList<qint64>{600, 600};
        QTest::newRow("up and down") << qint64(60) << "++-" << QList<qint64>{90, 120, 90};
        // Stored out of range by hand: shown as stored, brought inside on the first press.
        QTest::newRow("below, up") << qint64(10) << "+" << QList<qint64>{40};
        QTest::newRow("below, down") << qint64(10) << "-" << QList<qint64>{30};
        QTest::newRow("above, down") << qint64(900) << "-" << QList<qint64>{600};
        QTest::newRow("above, up") << qint64(900) << "+" << QList<qint64>{600};
        QTest::newRow("off the grid") << qint64(45) << "-+" << QList<qint64>{30, 60};
    }
    void stepper() {
        QFETCH(qint64, stored);
        QFETCH(QString, presses);
        QFETCH(QList<qint64>, after);
        GeneralRig general([stored](Preferences &p) { p.refreshSeconds = stored; });
        QCOMPARE(general.view.text("refreshText"), GeneralModel::refreshTextFor(stored));
        QCOMPARE(general.view.text("refreshText"), QStringLiteral("Every %1 seconds").arg(stored));
        for (int i = 0; i < presses.size(); ++i) {
            const bool down = presses.at(i) == u'-';
            general.click(down ? "refreshDecrement" : "refreshIncrement");
            QCOMPARE(general.engine().preferences().refreshSeconds, after.at(i));
            QCOMPARE(general.saved()->refreshSeconds, after.at(i));
            QCOMPARE(general.view.text("refreshText"), QStringLiteral("Every %1 seconds").arg(after.at(i)));
        }
        const qint64 last = after.last();
        QCOMPARE(general.view.find("refreshDecrement")->isEnabled(), last > 30);
        QCOMPARE(general.view.find("refreshIncrement")->isEnabled(), last < 600);
    }

    void stepperStartsAtTheDefault() {
        GeneralRig general;
        QCOMPARE(general.view.text("refreshText"), QStringLiteral("Every 60 seconds"));
    }

    // The menu lists the six currencies; choosing one stores its code. While it is
    // open the panel knows a popup of its own is up.
    void currencyMenu() {
        GeneralRig general;
        QQuickItem *menu = general.view.find("currencyMenu");
        QCOMPARE(menu->property("displayText").toString(), QStringLiteral("USD – US Dollar"));
        QCOMPARE(menu->property("model").toStringList(),
                 (QStringList{"USD – US Dollar", "EUR – Euro", "GBP – British Pound", "INR – Indian Rupee",
                              "CAD – Canadian Dollar", "AUD – Australian Dollar"}));
        auto *panel = general.view.qml->singletonInstance<PanelController *>(
            qmlTypeId("Quillfen", 1, 0, "PanelController"));
        QVERIFY(panel);
        const int popups = panel->popupsOpen();

        QVERIFY(general.click("currencyMenu"));
        QVERIFY(general.menuOpened());
        QCOMPARE(panel->popupsOpen(), popups + 1);
        QCOMPARE(general.view.text("currency1"), QStringLiteral("EUR – Euro"));
        QVERIFY(general.view.click("currency1"));
        QVERIFY(waitUntil([&] { return panel->popupsOpen() == popups; }));

        QCOMPARE(general.engine().preferences().dashboardCurrency, QStringLiteral("EUR"));
        QCOMPARE(general.saved()->dashboardCurrency, QStringLiteral("EUR"));
        QCOMPARE(menu->property("displayText").toString(), QStringLiteral("EUR – Euro"));
        QCOMPARE(menu->property("currentIndex").toInt(), 1);

        // The pane goes (the panel hides) with its list open: the count is given back.
        QVERIFY(general.click("currencyMenu"));
        QVERIFY(general.menuOpened());
        QCOMPARE(panel->popupsOpen(), popups + 1);
        general.view.find("contentView")->property("navigator").value<Navigator *>()->setPane(AppPane::dashboard());
        general.view.settle();
        QVERIFY(!general.view.find("generalPane"));
        QCOMPARE(panel->popupsOpen(), popups);
    }

    // A code that is none of the six (written by hand) shows as itself, with no entry chosen.
    void currencyMenuShowsAnUnlistedCode() {
        GeneralRig general([](Preferences &p) { p.dashboardCurrency = "JPY"; });
        QQuickItem *menu = general.view.find("currencyMenu");
        QCOMPARE(menu->property("displayText").toString(), QStringLiteral("JPY"));
        QCOMPARE(menu->property("currentIndex").toInt(), -1);
    }

    // Off follows the desktop's colour scheme, on is dark whatever the desktop says.
    void darkModeSwitchesTheTheme() {
        GeneralRig general;
        auto *theme = general.view.qml->singletonInstance<Theme *>(qmlTypeId("Quillfen", 1, 0, "Theme"));
        QVERIFY(theme);
        theme->setDesktopPrefersDark(false);
        QVERIFY(theme->dark());
        QVERIFY(general.click("darkMode"));
        QVERIFY(!theme->dark());
        theme->setDesktopPrefersDark(true);
        QVERIFY(theme->dark());
        theme->setDesktopPrefersDark(false);
        QVERIFY(general.click("darkMode"));
        QVERIFY(theme->dark());
    }

    // On writes the entry that starts the installed program, off removes it; the flag is saved either way.
    void startAtLoginWritesTheEntry() {
        ConfigHome home;
        GeneralRig general;
        QVERIFY(!general.checked("startAtLogin"));
        QVERIFY(general.click("startAtLogin"));
        QVERIFY(general.checked("startAtLogin"));
        QVERIFY(general.saved()->startAtLogin);
        QCOMPARE(Autostart::entryPath(), home.entry());
        const std::optional<QByteArray> entry = readFile(home.entry());
        QVERIFY(entry);
        QCOMPARE(*entry, Autostart::entry());
        QVERIFY(entry->startsWith("[Desktop Entry]\n"));
        QVERIFY(entry->contains("\nType=Application\n"));
        QVERIFY(entry->contains("\nExec=quillfen\n"));
        QVERIFY(!general.view.shown("autostartError"));

        QVERIFY(general.click("startAtLogin"));
        QVERIFY(!general.checked("startAtLogin"));
        QVERIFY(!general.saved()->startAtLogin);
        QVERIFY(!QFile::exists(home.entry()));
        // Off again with no entry there: nothing to remove, no failure.
        QCOMPARE(Autostart::disable(), QString());
    }

    // A failure shows beside the switch, and the switch and the stored flag stay as they were.
    void startAtLoginFailureLeavesTheSwitch_data() {
        QTest::addColumn<bool>("on");
        QTest::newRow("cannot write") << false;
        QTest::newRow("cannot remove") << true;
    }
    void startAtLoginFailureLeavesTheSwitch() {
        QFETCH(bool, on);
        QTemporaryDir dir;
        QString home = dir.path();
        if (!on) {
            // The configuration folder is a file: no autostart folder can be made in it.
            home = dir.filePath(QStringLiteral("config"));
            writeFile(home, "not a folder");
        } else {
            // The entry is a folder with content: it cannot be removed as a file.
            QVERIFY(QDir(home).mkpath(QStringLiteral("autostart/quillfen.desktop/held")));
        }
        ConfigHome config(home);
        GeneralRig general([on](Preferences &p) { p.startAtLogin = on; });
        QCOMPARE(general.checked("startAtLogin"), on);

        QVERIFY(general.click("startAtLogin"));
        QCOMPARE(general.checked("startAtLogin"), on);
        QCOMPARE(general.engine().preferences().startAtLogin, on);
        QCOMPARE(general.saved()->startAtLogin, on);
        QVERIFY(general.view.shown("autostartError"));
        QVERIFY2(general.view.text("autostartError").startsWith(on ? "Could not remove" : "Could not create"),
                 qPrintable(general.view.text("autostartError")));

        // A later change that works clears the note.
        if (on)
            QVERIFY(QDir(dir.filePath(QStringLiteral("autostart/quillfen.desktop"))).removeRecursively());
        else
            qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("elsewhere")).toUtf8());
        QVERIFY(general.click("startAtLogin"));
        QCOMPARE(general.checked("startAtLogin"), !on);
        QCOMPARE(general.saved()->startAtLogin, !on);
        QVERIFY(!general.view.shown("autostartError"));
    }

    // Every control changed, then the engine made anew over the same folder: all of it is back.
    void everySettingSurvivesARestart() {
        ConfigHome home;
        GeneralRig general;
        for (const SwitchCase &control : switches)
            QVERIFY(general.click(control.objectName));
        QVERIFY(general.click("startAtLogin"));
        QVERIFY(general.click("refreshIncrement"));
        QVERIFY(general.click("currencyMenu"));
        QVERIFY(general.menuOpened());
        QVERIFY(general.view.click("currency3"));
        const Preferences changed = general.engine().preferences();

        general.view.window.reset();
        general.view.rig.engine.reset();
        RevenueEngine &again = general.view.rig.start();
        const Preferences read = again.preferences();
        for (const SwitchCase &control : switches)
            QCOMPARE(read.*control.field, !(Preferences().*control.field));
        QVERIFY(read.startAtLogin);
        QCOMPARE(read.refreshSeconds, 90);
        QCOMPARE(read.dashboardCurrency, QStringLiteral("INR"));
        QCOMPARE(read, changed);
    }

    // "Quit the app" ends the application's event loop.
    void quitEndsTheApplication() {
        GeneralRig general;
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        QTimer::singleShot(0, [&general] { general.click("quitButton"); });
        // A guard against a hang, not a measurement.
        QTimer::singleShot(std::chrono::seconds(30), [] { QCoreApplication::exit(3); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(quitting.size(), 1);
    }
};

QTEST_MAIN(tst_general)
#include "tst_general.moc"
