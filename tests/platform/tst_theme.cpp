// The theme follows the user's dark-mode setting and, while it is off, the
// colour scheme of a desktop portal that this test registers on the private
// session bus, as it changes; light where no portal answers.

#include "ui/kit/Theme.h"
#include "support/EngineRig.h"
#include "support/NotificationService.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace quillfen;
using namespace quillfen::test;
using ui::Theme;

namespace {
// Converted once because both sides need them as QString: Read() compares its arguments with them,
// and the tests send them in calls and signals.
const QString appearance = QString::fromLatin1(Theme::appearanceNamespace);
const QString colorScheme = QString::fromLatin1(Theme::colorSchemeKey);
// Qt keys its connections by this name, so initTestCase() and cleanupTestCase() must use the same
// one.
const QString clientName = QStringLiteral("tst_theme-client");
} // namespace

// The settings interface of the desktop portal, with one setting.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Giving up the name on destruction is what lets portalThatComesAndGoes() take the portal away
    // by resetting its pointer.
    ~FakePortal() override { unregister(); }

    QVariant scheme;    // invalid: the portal lacks the setting
    bool nested = true; // the first version of the interface wraps the value twice
    // Counts each call of Read(), refused ones and those made by roundTrip() included. A test that
    // expects an exact number has to check it before it calls roundTrip().
    int reads = 0;

    // Puts the object on the bus before the name, so that a client that reacts to the name finds
    // something to call. The connection is remembered only when both steps succeed, and
    // unregister() takes that as its sign that there is something to undo.
    bool registerOn(QDBusConnection bus, const QString &name) {
        if (!bus.registerObject(QString::fromLatin1(Theme::portalPath), this,
                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals))
            return false;
        if (!bus.registerService(name))
            return false;
        bus_ = bus;
        name_ = name;
        return true;
    }
    // Works in the reverse order of registerOn(), with the name going first. Clearing bus_ makes a
    // second call do nothing, so the destructor may follow an explicit call.
    void unregister() {
        if (!bus_)
            return;
        bus_->unregisterService(name_);
        bus_->unregisterObject(QString::fromLatin1(Theme::portalPath));
        bus_.reset();
    }
    // Sends the signal without touching `scheme`, so a later Read() still gives the old value. In
    // followsChangesLive() the portal announces 1 while Read() would answer 2, and the theme must
    // go by the value in the signal.
    void change(const QString &nameSpace, const QString &key, const QVariant &value) {
        Q_EMIT SettingChanged(nameSpace, key, QDBusVariant(value));
    }

public Q_SLOTS:
    // Qt exports slots and signals under their C++ names, which is why this one and SettingChanged
    // start with a capital as on the bus.
    QDBusVariant Read(const QString &nameSpace, const QString &key) {
        ++reads;
        if (nameSpace != appearance || key != colorScheme || !scheme.isValid()) {
            // sendErrorReply() answers the caller itself and suppresses the normal reply, so the
            // empty value returned below is not sent.
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("Requested setting not found"));
            return {};
        }
        // With `scheme` at 1 the nested form is a variant that holds a variant that holds 1, and
        // the plain form is a variant that holds 1. The theme has to unwrap both.
        return nested ? QDBusVariant(QVariant::fromValue(QDBusVariant(scheme))) : QDBusVariant(scheme);
    }

Q_SIGNALS:
    void SettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    // Holds a value only while the object and the name are registered.
    std::optional<QDBusConnection> bus_;
    QString name_;
};

// The portal sits on the process's shared session connection and the theme on client_, so calls
// and signals between them really cross the bus although both live in one thread. That is also why
// the tests have to let the event loop run before they look at the theme.
class TestTheme : public QObject {
    Q_OBJECT

    std::unique_ptr<QDBusConnection> client_;
    // Set anew by init() before each test function and each data row, so a theme does not meet the
    // portal of an earlier one.
    QString portalName_;

    // The theme reads the portal over a connection of its own, as in the application.
    std::unique_ptr<Theme> makeTheme(RevenueEngine *engine = nullptr) {
        // Without an engine there is no dark-mode setting, and the theme follows the desktop
        // alone.
        return std::make_unique<Theme>(engine, *client_, portalName_);
    }

    // Every signal the portal sent before this has reached the theme.
    void roundTrip() {
        QDBusMessage call = QDBusMessage::createMethodCall(portalName_, QString::fromLatin1(Theme::portalPath),
                                                           QString::fromLatin1(Theme::portalInterface),
                                                           QStringLiteral("Read"));
        // The bus keeps the order of messages from one sender, so once the portal's reply is here
        // its earlier signals are here too. The reply's content is ignored; with no owner of the
        // name the call ends in an error, which serves as well.
        call << appearance << colorScheme;
        // The portal answers from this thread: wait in an event loop.
        client_->call(call, QDBus::BlockWithGui);
        // The blocking call can return while received signals still wait as posted events, so a
        // few turns of the loop hand them to the theme.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        QVERIFY2(QDBusConnection::sessionBus().isConnected(),
                 "this test needs a session bus: run it through scripts/test, or as scripts/with-keyring tst_theme");
        // connectToBus() opens a second connection under its own name, whereas sessionBus() would
        // return the one the portal uses.
        client_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, clientName));
        QVERIFY(client_->isConnected());
    }
    void cleanupTestCase() {
        // The handle goes first, because Qt keeps a named connection open while a QDBusConnection
        // still refers to it.
        client_.reset();
        QDBusConnection::disconnectFromBus(clientName);
    }
    void init() { portalName_ = uniqueBusName("portal"); }

    void readsTheSchemeAtStart_data() {
        QTest::addColumn<QVariant>("scheme");
        QTest::addColumn<bool>("nested");
        QTest::addColumn<bool>("dark");
        // The value is an unsigned integer: 1 asks for dark, while 2, 0 and anything unknown give
        // light.
        QTest::newRow("prefers dark") << QVariant(1u) << true << true;
        QTest::newRow("prefers light") << QVariant(2u) << true << false;
        QTest::newRow("no preference") << QVariant(0u) << true << false;
        QTest::newRow("value wrapped once") << QVariant(1u) << false << true;
        QTest::newRow("setting missing") << QVariant() << true << false;
        // QVariant could convert this text to 1, so the row makes sure the theme looks at the type
        // and does not just convert.
        QTest::newRow("not a number") << QVariant(QStringLiteral("1")) << true << false;
        QTest::newRow("unknown scheme") << QVariant(7u) << true << false;
    }
    void readsTheSchemeAtStart() {
        QFETCH(QVariant, scheme);
        QFETCH(bool, nested);
        QFETCH(bool, dark);
        FakePortal portal;
        portal.scheme = scheme;
        portal.nested = nested;
        QVERIFY(portal.registerOn(QDBusConnection::sessionBus(), portalName_));
        // The theme's question can only be answered once the event loop runs, so the value set
        // next is in place before the reply. For the rows that expect light this means that even
        // an error reply must actively switch the theme back from dark.
        const auto theme = makeTheme();
        // The opposite first, so that the portal's answer is seen to arrive.
        theme->setDesktopPrefersDark(!dark);
        QTRY_COMPARE(theme->dark(), dark);
        // One question at the start is enough; repeated reads would show here.
        QCOMPARE(portal.reads, 1);
    }

    void followsChangesLive() {
        FakePortal portal;
        portal.scheme = 2u;
        QVERIFY(portal.registerOn(QDBusConnection::sessionBus(), portalName_));
        const auto theme = makeTheme();
        // Waits until the question has reached the portal, and roundTrip() then until its answer
        // has reached the theme. Without both, the late answer 2 could overwrite the change sent
        // below.
        QTRY_COMPARE(portal.reads, 1);
        roundTrip();
        QVERIFY(!theme->dark());
        const QColor lightText = theme->primary();

        // Created after the start has settled, so that it counts live changes only.
        QSignalSpy changed(theme.get(), &Theme::changed);
        portal.change(appearance, colorScheme, QVariant::fromValue(1u));
        QTRY_VERIFY(theme->dark());
        QCOMPARE(changed.count(), 1);
        QVERIFY(theme->primary() != lightText);

        // Other settings of the portal leave the scheme alone.
        portal.change(QStringLiteral("org.gnome.desktop.interface"), colorScheme, QVariant::fromValue(2u));
        // The signal before this has the right key in a foreign namespace, this one a foreign key
        // in the right namespace. Both carry 2, which would turn the theme light if either part of
        // the check were missing.
        portal.change(appearance, QStringLiteral("accent-color"), QVariant::fromValue(2u));
        // That nothing happens cannot be waited for, so the signals are first made to arrive and
        // then the state is compared.
        roundTrip();
        QVERIFY(theme->dark());
        QCOMPARE(changed.count(), 1);

        portal.change(appearance, colorScheme, QVariant::fromValue(0u));
        QTRY_VERIFY(!theme->dark());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(theme->primary(), lightText);
    }

    void portalThatComesAndGoes() {
        const auto theme = makeTheme();
        // Nobody owns the name yet: the light scheme.
        roundTrip();
        QVERIFY(!theme->dark());

        auto portal = std::make_unique<FakePortal>();
        // Set before registering, since the theme reads as soon as the name appears. No signal is
        // sent here, so the theme can only turn dark by noticing the new owner and asking it.
        portal->scheme = 1u;
        QVERIFY(portal->registerOn(QDBusConnection::sessionBus(), portalName_));
        QTRY_VERIFY(theme->dark());

        // The destructor releases the name, and the theme must fall back to light instead of
        // keeping the last answer.
        portal.reset();
        QTRY_VERIFY(!theme->dark());
    }

    void darkModeSettingWins() {
        // Declared before the theme so that it is destroyed after it: the theme holds a pointer to
        // the rig's engine.
        EngineRig rig;
        RevenueEngine &engine = rig.start();
        FakePortal portal;
        // The desktop says light, so a dark theme below can only come from the setting.
        portal.scheme = 2u;
        QVERIFY(portal.registerOn(QDBusConnection::sessionBus(), portalName_));
        const auto theme = makeTheme(&engine);
        QTRY_COMPARE(portal.reads, 1);
        roundTrip();
        // Dark mode is on by default.
        QVERIFY(theme->dark());

        QSignalSpy changed(theme.get(), &Theme::changed);
        Preferences preferences = engine.preferences();
        preferences.darkMode = false;
        engine.setPreferences(preferences);
        // Checked without waiting: a changed preference must reach the theme within
        // setPreferences().
        QVERIFY(!theme->dark());
        QCOMPARE(changed.count(), 1);
        preferences.darkMode = true;
        engine.setPreferences(preferences);
        QVERIFY(theme->dark());
        QCOMPARE(changed.count(), 2);

        // The desktop going dark and light again changes nothing while the setting is on.
        portal.change(appearance, colorScheme, QVariant::fromValue(1u));
        portal.change(appearance, colorScheme, QVariant::fromValue(2u));
        roundTrip();
        QVERIFY(theme->dark());

        // Off again: the desktop's scheme as it is now.
        portal.change(appearance, colorScheme, QVariant::fromValue(1u));
        // The desktop's new scheme has to arrive while the setting still hides it, because the
        // check after switching the setting off does not wait.
        roundTrip();
        preferences.darkMode = false;
        engine.setPreferences(preferences);
        QVERIFY(theme->dark());
        portal.change(appearance, colorScheme, QVariant::fromValue(2u));
        QTRY_VERIFY(!theme->dark());
    }

    // Text ranks by its opacity over one colour that stands out from the
    // background; the series colours are the same in both schemes.
    void textStyles_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void textStyles() {
        QFETCH(bool, dark);
        // An unconnected bus and an empty name leave setDesktopPrefersDark() as the only source of
        // the scheme, so no portal is needed.
        Theme theme(nullptr, QDBusConnection(QString()), QString());
        theme.setDesktopPrefersDark(dark);
        QCOMPARE(theme.dark(), dark);
        const QColor primary = theme.primary(), secondary = theme.secondary(), tertiary = theme.tertiary();
        // rgb() leaves the opacity out, so these two lines compare the colour alone and the next
        // two the opacity.
        QCOMPARE(secondary.rgb(), primary.rgb());
        QCOMPARE(tertiary.rgb(), primary.rgb());
        QVERIFY(primary.alpha() > secondary.alpha());
        QVERIFY(secondary.alpha() > tertiary.alpha());
        // Lightness runs from 0 to 1: text at 0.95 over a background at 0.15 differs by 0.8 and
        // passes, in either direction.
        QVERIFY(std::abs(primary.lightnessF() - theme.background().lightnessF()) > 0.6);
        QCOMPARE(Theme::newColor(), QColor::fromRgbF(0.42f, 0.72f, 0.50f));
        QCOMPARE(Theme::recurringColor(), QColor::fromRgbF(0.78f, 0.65f, 0.30f));
        QCOMPARE(Theme::churnColor(), QColor::fromRgbF(0.82f, 0.42f, 0.42f));
    }

    // Small dark-mode texts stay legible: tertiary over the panel reaches 4.5:1.
    void darkTertiaryContrast() {
        Theme theme(nullptr, QDBusConnection(QString()), QString());
        theme.setDesktopPrefersDark(true);
        const QColor background = theme.background();
        const QColor tertiary = theme.tertiary();
        const double alpha = tertiary.alphaF();
        // Contrast is defined for opaque colours, so the translucent text is first blended with
        // what lies under it. A channel of 1.0 at opacity 0.5 over 0.1 is drawn as 0.55.
        const QColor drawn = QColor::fromRgbF(float(tertiary.redF() * alpha + background.redF() * (1 - alpha)),
                                              float(tertiary.greenF() * alpha + background.greenF() * (1 - alpha)),
                                              float(tertiary.blueF() * alpha + background.blueF() * (1 - alpha)));
        const auto luminance = [](const QColor &color) {
            // Undoes the sRGB curve before the channels are weighted; a stored 0.5 is only about
            // 0.21 of full light.
            const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
            return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
        };
        // The text goes on top because it is the lighter of the two in dark mode; the other way
        // round the ratio would fall below 1. White on black gives 1.05 / 0.05 = 21.
        const double ratio = (luminance(drawn) + 0.05) / (luminance(background) + 0.05);
        QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
    }
};

QTEST_GUILESS_MAIN(TestTheme)
#include "tst_theme.moc"
