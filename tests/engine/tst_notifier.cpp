/*
 * Runs Notifier, SaleSound and CanberraSoundPlayer against a real session bus and a real sound
 * decoder. A batch passed to notify() travels over the client_ connection to service_, which lives
 * in this process and records calls and posted notifications, and batchHandled tells the test that
 * the batch is over. Sale sounds go from SaleSound through RecordingPlayer to libcanberra, so the
 * log shows both what was tried and how it ended. The bus connections, the service and the players
 * are set up once and shared by the tests, so init() has to clear their records before each one.
 * The static text functions are checked directly from data tables, without the bus.
 */
#include "engine/CanberraSoundPlayer.h"
#include "engine/Notifier.h"
#include "engine/SaleSound.h"
#include "model/Storage.h"
#include "support/NotificationService.h"

#include "support/TestUtil.h"
#include <QDBusServiceWatcher>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

using namespace quillfen;
using quillfen::test::NotificationService;
using quillfen::test::Posted;
using quillfen::test::writeFile;

namespace {

// The real libcanberra player, with a log of what was asked of it and what it did.
// Theme sounds named in `missingThemeSounds` are refused as if the theme lacked them.
class RecordingPlayer final : public SoundPlayer {
public:
    // Keeps a plain pointer and does not take ownership, so the real player has to outlive this
    // one.
    explicit RecordingPlayer(SoundPlayer *real) : real_(real) {}

    // One entry per request, in call order, such as "file sale.wav played" or "theme message
    // refused". Tests compare the whole list, so an extra or reordered attempt fails them.
    QStringList log;
    QStringList missingThemeSounds;

    bool playFile(const QString &path) override {
        const bool played = real_->playFile(path);
        // Only the file name is logged, because the folder is a temporary one whose path changes
        // from run to run.
        log.append(QStringLiteral("file %1 %2").arg(QFileInfo(path).fileName(), outcome(played)));
        return played;
    }

    bool playThemeSound(const QString &eventId) override {
        // The list is checked first: a name in it is refused without reaching the real player,
        // which would otherwise find the sound in the installed theme.
        const bool played = !missingThemeSounds.contains(eventId) && real_->playThemeSound(eventId);
        log.append(QStringLiteral("theme %1 %2").arg(eventId, outcome(played)));
        return played;
    }

private:
    static QString outcome(bool played) {
        return played ? QStringLiteral("played") : QStringLiteral("refused");
    }
    SoundPlayer *real_;
};

// A valid sound: 10 ms of silence, 16-bit mono PCM at 8 kHz, in a WAV container.
QByteArray wavBytes() {
    const quint32 rate = 8000;
    // 80 samples at 8000 per second last 10 ms, and at 2 bytes each they fill 160 bytes.
    const quint32 dataSize = 80 * 2;
    QByteArray bytes;
    // WAV numbers are little-endian, so the low byte goes first whatever the host's byte order:
    // 8000, or 0x1F40, becomes 40 1F 00 00.
    const auto u32 = [&bytes](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.append(char((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [&bytes](quint16 v) {
        bytes.append(char(v & 0xff));
        bytes.append(char(v >> 8));
    };
    bytes.append("RIFF");
    // The RIFF size counts what follows this field: 4 bytes for WAVE, 24 for the format chunk, 8
    // for the data chunk's header and the samples. Here that is 36 + 160 = 196, in a file of 204
    // bytes.
    u32(36 + dataSize);
    bytes.append("WAVEfmt ");
    // Length of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes. Adding a field means
    // changing this number and the 36 above.
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    // Bytes per second, 16000, then the bytes per sample frame and the bits per sample. The three
    // have to agree with the rate and the single 16-bit channel.
    u32(rate * 2);
    u16(2);
    u16(16);
    bytes.append("data");
    u32(dataSize);
    bytes.append(QByteArray(dataSize, '\0'));
    return bytes;
}

// Bytes that no decoder takes for sound.
QByteArray garbageBytes() {
    // 25 characters repeated 8 times give 200 bytes, about the size of the valid WAV, so it is the
    // content and not the length that gets it refused.
    return QByteArray("this is not a sound file\n").repeated(8);
}

// Serves two purposes: initTestCase() takes its presence as proof that the theme is installed, and
// canberraPlayer_data() reads it as a sample of Ogg Vorbis data.
const QString themeSoundFile = QStringLiteral("/usr/share/sounds/freedesktop/stereo/message.oga");

// Builds an event in which only the parts that matter to a test vary. The accountId is new on each
// call, so two events with the same id still differ in it, and the replacement tests show that the
// id alone ties them together. usdAmount repeats amount whatever the currency; no conversion takes
// place.
PaymentEvent paymentEvent(const QString &id, RevenueKind kind, double amount, const QString &currency,
                          const QString &accountName = QStringLiteral("Acme"),
                          const QString &description = QStringLiteral("Pro plan")) {
    PaymentEvent e;
    e.id = id;
    e.date = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    e.amount = amount;
    e.currency = currency;
    e.usdAmount = amount;
    e.accountId = QUuid::createUuid();
    e.accountName = accountName;
    e.kind = kind;
    e.description = description;
    e.customerEmail = QStringLiteral("buyer@example.com");
    return e;
}

// Checks the count before waiting, since signals may have arrived already and wait() reacts only
// to new ones. The 20 seconds apply to each wait, not to the total, so a long series of batches
// does not time out as long as signals keep coming.
bool waitForBatches(QSignalSpy &spy, int count) {
    while (spy.count() < count)
        if (!spy.wait(20'000))
            return false;
    return true;
}

} // namespace

// The macro specializes a template of Qt's, so it has to stand outside any namespace and ahead of
// the addColumn and QFETCH calls that carry these types through the data tables.
Q_DECLARE_METATYPE(RevenueKind)
Q_DECLARE_METATYPE(PaymentEvent)

class NotifierTest : public QObject {
    Q_OBJECT

    NotificationService service_;
    // A name made for this run, used in place of the desktop's own notification service, so that
    // the posts of these tests reach service_ alone.
    QString serviceName_;
    // Held by pointer because QDBusConnection has no default constructor and the connection is
    // only made in initTestCase().
    std::unique_ptr<QDBusConnection> client_;
    std::unique_ptr<CanberraSoundPlayer> canberra_;
    // Points into canberra_. Members are destroyed in reverse order of declaration, so this one
    // has to stay below it.
    std::unique_ptr<RecordingPlayer> player_;

    // A notifier with its own bus connection, so that its calls travel through the bus
    // daemon rather than Qt's shortcut to objects of the same connection.
    std::unique_ptr<Notifier> makeNotifier(SaleSound *sound, const QString &service) {
        // The notifiers share client_, which keeps their calls and replies in one order on the
        // bus; destroyedWhilePosting() depends on that. Tests that do not look at sounds pass a
        // null sound.
        return std::make_unique<Notifier>(*client_, sound, service);
    }

    // Posts one batch and waits until the notifier is done with it.
    void postAndWait(Notifier &notifier, const QList<PaymentEvent> &events) {
        // The spy is in place before notify() so that the signal cannot be missed, and it is new
        // for each call, so batches handled earlier do not count.
        QSignalSpy handled(&notifier, &Notifier::batchHandled);
        notifier.notify(events);
        QVERIFY(waitForBatches(handled, 1));
    }

private Q_SLOTS:
    void initTestCase() {
        // German writes 49,00 and 1.234.567,89. With it as the default locale, amount text that
        // followed the user's locale would differ from the expected point and ungrouped digits.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QDBusConnection bus = QDBusConnection::sessionBus();
        // QtTest runs none of the test functions when initTestCase() fails, so a missing bus or
        // sound theme is reported once, with its remedy, rather than by each test.
        QVERIFY2(bus.isConnected(), "this test needs a session bus: run it through scripts/test, or as "
                                    "scripts/with-keyring tst_notifier");
        serviceName_ = test::uniqueBusName("Notifications");
        QVERIFY(service_.registerOn(bus, serviceName_));
        // connectToBus() hands back an existing connection if the name is already in use, so this
        // name must be used for nothing else. cleanupTestCase() closes the connection by the same
        // name.
        client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("tst_notifier-client")));
        QVERIFY(client_->isConnected());
        // ALSA's "null" device: sounds are decoded and played for real, into nothing.
        canberra_ = std::make_unique<CanberraSoundPlayer>("alsa", "null");
        player_ = std::make_unique<RecordingPlayer>(canberra_.get());
        QVERIFY2(QFileInfo(themeSoundFile).isFile(), "the freedesktop sound theme is missing: scripts/setup "
                                                     "installs it");
    }

    void cleanupTestCase() { QDBusConnection::disconnectFromBus(QStringLiteral("tst_notifier-client")); }

    // QtTest calls this before each data row as well as before each test function, so a row of
    // saleSound() starts with an empty log and no names left over from the row before.
    void init() {
        service_.reset();
        player_->log.clear();
        player_->missingThemeSounds.clear();
    }

    void amountText_data() {
        QTest::addColumn<PaymentEvent>("event");
        QTest::addColumn<QString>("text");
        // Dollars get a leading sign and other currencies a trailing upper-case code. Refund and
        // churn put a minus in front of it all, as in -$12.50, while a failed payment, where no
        // money moved, has none.
        QTest::newRow("dollars") << paymentEvent("a", RevenueKind::new_, 49, "usd") << "$49.00";
        QTest::newRow("dollar refund") << paymentEvent("a", RevenueKind::refund, 12.5, "usd") << "-$12.50";
        QTest::newRow("upper-case code") << paymentEvent("a", RevenueKind::recurring, 7, "USD") << "$7.00";
        QTest::newRow("failed has no sign") << paymentEvent("a", RevenueKind::failed, 3.1, "usd") << "$3.10";
        QTest::newRow("euros") << paymentEvent("a", RevenueKind::recurring, 19.9, "eur") << "19.90 EUR";
        QTest::newRow("churn in pounds") << paymentEvent("a", RevenueKind::churn, 5, "gbp") << "-5.00 GBP";
        QTest::newRow("no grouping, point")
            << paymentEvent("a", RevenueKind::new_, 1234567.891, "eur") << "1234567.89 EUR";
        QTest::newRow("two decimals for yen too")
            << paymentEvent("a", RevenueKind::new_, 1500, "jpy") << "1500.00 JPY";
        // Rounding carries into the whole dollars: 0.996 becomes 1.00 and is not cut to 0.99.
        QTest::newRow("rounds to cents") << paymentEvent("a", RevenueKind::new_, 0.996, "usd") << "$1.00";
        // A floating-point negative zero keeps its sign when printed, which would give -0.00; the
        // expected text has no minus.
        QTest::newRow("negative zero") << paymentEvent("a", RevenueKind::new_, -0.0, "usd") << "$0.00";
    }

    void amountText() {
        QFETCH(PaymentEvent, event);
        QFETCH(QString, text);
        QCOMPARE(Notifier::amountText(event), text);
    }

    void title_data() {
        QTest::addColumn<RevenueKind>("kind");
        // The emoji are given as numbers because the variation selectors are invisible in source
        // text: FE0F asks for the coloured form and FE0E, used for the refund arrow, for the plain
        // text form.
        QTest::addColumn<QList<uint>>("codePoints");
        QTest::addColumn<QString>("text");
        QTest::newRow("new") << RevenueKind::new_ << QList<uint>{0x1F4B0} << " New subscription";
        QTest::newRow("recurring") << RevenueKind::recurring << QList<uint>{0x1F4B0} << " Payment received";
        QTest::newRow("churn") << RevenueKind::churn << QList<uint>{0x26A0, 0xFE0F}
                               << " Canceled subscription";
        QTest::newRow("failed") << RevenueKind::failed << QList<uint>{0x274C} << " Payment failed";
        QTest::newRow("refund") << RevenueKind::refund << QList<uint>{0x21A9, 0xFE0E} << " Refund issued";
    }

    void title() {
        QFETCH(RevenueKind, kind);
        QFETCH(QList<uint>, codePoints);
        QFETCH(QString, text);
        const QString title = Notifier::title(kind);
        // What remains in front of the expected text is the emoji. toUcs4() joins surrogate pairs,
        // so U+1F4B0, two QChars long, compares as one code point.
        const QList<uint> emoji = title.left(title.size() - text.size()).toUcs4();
        QCOMPARE(emoji, codePoints);
        // The cut above goes by length alone, so the wording itself still has to be checked.
        QVERIFY(title.endsWith(text));
    }

    void body_data() {
        QTest::addColumn<PaymentEvent>("event");
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("body");
        QTest::newRow("churn") << paymentEvent("a", RevenueKind::churn, 12.5, "eur", "Acme",
                                               "Canceled subscription")
                               << false << QString::fromUtf8("Acme\n-12.50 EUR \u2014 Canceled subscription");
        QTest::newRow("new in dollars") << paymentEvent("a", RevenueKind::new_, 49, "USD", "Shop", "Pro plan")
                                        << false << QString::fromUtf8("Shop\n$49.00 \u2014 Pro plan");
        // Without an account name the first line disappears together with its line break, so the
        // body does not begin with an empty line.
        QTest::newRow("no account name") << paymentEvent("a", RevenueKind::recurring, 1, "usd", "", "Basic")
                                         << false << QString::fromUtf8("$1.00 \u2014 Basic");
        QTest::newRow("plain service shows text as written")
            << paymentEvent("a", RevenueKind::new_, 2, "usd", "A&B <Ltd>", "<b>Pro</b> & more") << false
            << QString::fromUtf8("A&B <Ltd>\n$2.00 \u2014 <b>Pro</b> & more");
        // Same event as in the row above, now for a service that reads markup: names and
        // descriptions are escaped, so <b>Pro</b> shows up as those characters and not as bold
        // text.
        QTest::newRow("markup service gets it escaped")
            << paymentEvent("a", RevenueKind::new_, 2, "usd", "A&B <Ltd>", "<b>Pro</b> & more") << true
            << QString::fromUtf8("A&amp;B &lt;Ltd&gt;\n$2.00 \u2014 &lt;b&gt;Pro&lt;/b&gt; &amp; more");
    }

    void body() {
        QFETCH(PaymentEvent, event);
        QFETCH(bool, markup);
        QFETCH(QString, body);
        QCOMPARE(Notifier::body(event, markup), body);
    }

    // Two recurring payments and a refund: three notifications in order, two sale sounds.
    void postsEachEventInOrder() {
        QTemporaryDir root;
        // The temporary root has no Quillfen/sounds folder, so each sale falls through to the
        // theme sound, which the log then shows.
        SaleSound sound(root.path(), player_.get());
        const auto notifier = makeNotifier(&sound, serviceName_);
        const QList<PaymentEvent> events{
            paymentEvent("in_1", RevenueKind::recurring, 49, "usd", "Acme", "Pro plan"),
            paymentEvent("refund_ev_2", RevenueKind::refund, 12.5, "eur", "Acme EU", "Refund"),
            paymentEvent("in_3", RevenueKind::recurring, 19.9, "eur", "Acme EU", "Basic plan"),
        };
        postAndWait(*notifier, events);

        // The capabilities are asked for once per batch, ahead of its first post, and not once per
        // event.
        QCOMPARE(service_.calls, (QStringList{"GetCapabilities", "Notify", "Notify", "Notify"}));
        QCOMPARE(service_.posted.size(), 3);
        // The same hint is expected on all three, the refund included; it is separate from the
        // sale sound, which SaleSound plays for the two payments only.
        const QVariantMap hints{{QStringLiteral("sound-name"), QStringLiteral("message-new-instant")}};
        for (int i = 0; i < 3; ++i) {
            const Posted &posted = service_.posted.at(i);
            QCOMPARE(posted.appName, QStringLiteral("Quillfen"));
            // In the notification protocol 0 stands for a new notification that replaces nothing,
            // and the timeout of -1 below leaves the duration to the server.
            QCOMPARE(posted.replacesId, 0u);
            QCOMPARE(posted.appIcon, QStringLiteral("quillfen"));
            QCOMPARE(posted.summary, Notifier::title(events.at(i).kind));
            QCOMPARE(posted.actions, QStringList());
            QCOMPARE(posted.hints, hints);
            QCOMPARE(posted.expireTimeout, -1);
        }
        QCOMPARE(service_.posted.at(0).body, QString::fromUtf8("Acme\n$49.00 \u2014 Pro plan"));
        QCOMPARE(service_.posted.at(1).body, QString::fromUtf8("Acme EU\n-12.50 EUR \u2014 Refund"));
        QCOMPARE(service_.posted.at(2).body, QString::fromUtf8("Acme EU\n19.90 EUR \u2014 Basic plan"));
        QCOMPARE(player_->log,
                 (QStringList{"theme message-new-instant played", "theme message-new-instant played"}));
    }

    void bodyFollowsServiceMarkup_data() {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        // Both rows post the same event; the only difference is that the second service announces
        // body-markup, and that decides whether the text is escaped.
        QTest::newRow("plain") << QStringList{"body"} << QString::fromUtf8("R&D\n$5.00 \u2014 <i>Team</i>");
        QTest::newRow("markup") << QStringList{"body", "body-markup"}
                                << QString::fromUtf8("R&amp;D\n$5.00 \u2014 &lt;i&gt;Team&lt;/i&gt;");
    }

    void bodyFollowsServiceMarkup() {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        service_.capabilities = capabilities;
        const auto notifier = makeNotifier(nullptr, serviceName_);
        postAndWait(*notifier, {paymentEvent("in_1", RevenueKind::failed, 5, "usd", "R&D", "<i>Team</i>")});
        QCOMPARE(service_.posted.size(), 1);
        QCOMPARE(service_.posted.at(0).body, body);
    }

    // An event posted again under its identifier replaces its earlier notification.
    void sameIdentifierReplaces() {
        const auto notifier = makeNotifier(nullptr, serviceName_);
        postAndWait(*notifier, {paymentEvent("in_1", RevenueKind::new_, 10, "usd")});
        // The second batch mixes a new identifier with a known one, so an id has to be remembered
        // per event: in_1 replaces the first notification, and in_2 still finds its own in the
        // third batch.
        postAndWait(*notifier, {paymentEvent("in_2", RevenueKind::new_, 20, "usd"),
                                paymentEvent("in_1", RevenueKind::new_, 11, "usd")});
        postAndWait(*notifier, {paymentEvent("in_2", RevenueKind::new_, 21, "usd")});

        QCOMPARE(service_.posted.size(), 4);
        const uint first = service_.posted.at(0).id;
        const uint second = service_.posted.at(1).id;
        QVERIFY(first != second);
        QCOMPARE(service_.posted.at(1).replacesId, 0u);
        QCOMPARE(service_.posted.at(2).replacesId, first);
        QCOMPARE(service_.posted.at(2).body, QString::fromUtf8("Acme\n$11.00 \u2014 Pro plan"));
        QCOMPARE(service_.posted.at(3).replacesId, second);
    }

    void closedNotificationIsNotReplaced() {
        const auto notifier = makeNotifier(nullptr, serviceName_);
        postAndWait(*notifier, {paymentEvent("in_1", RevenueKind::new_, 10, "usd")});
        service_.close(service_.posted.at(0).id);
        postAndWait(*notifier, {paymentEvent("in_1", RevenueKind::new_, 10, "usd")});
        QCOMPARE(service_.posted.size(), 2);
        // The identical event is posted anew: once the notification is closed its id is forgotten,
        // and passing it on would refer to something no longer on screen.
        QCOMPARE(service_.posted.at(1).replacesId, 0u);
    }

    void restartedServiceIdsAreNotReused() {
        const auto notifier = makeNotifier(nullptr, serviceName_);
        postAndWait(*notifier, {paymentEvent("in_1", RevenueKind::new_, 10, "usd")});
        const uint before = service_.posted.at(0).id;

        // The server restarts: another process takes the name, and its ids start
        // again, one of them already on another application's notification.
        QDBusServiceWatcher watcher(serviceName_, *client_, QDBusServiceWatcher::WatchForOwnerChange);
        QSignalSpy ownerChanged(&watcher, &QDBusServiceWatcher::serviceOwnerChanged);
        // A bus name has one owner at a time, so the first must let go before the second service
        // can register.
        QVERIFY(QDBusConnection::sessionBus().unregisterService(serviceName_));
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                              QStringLiteral("tst_notifier-restarted"));
        {
            NotificationService restarted;
            QVERIFY(restarted.registerOn(other, serviceName_));
            // Called directly, not over the bus. It uses up ids until the one the notifier got
            // from the old server belongs to the other application: if before is 1, one post is
            // enough.
            for (uint i = 0; i < before; ++i)
                restarted.Notify("Other", 0, {}, "Other", "theirs", {}, {}, -1);
            // Two changes: the old owner leaving and the new one arriving. Posting earlier could
            // reach the notifier's state from before the restart.
            QVERIFY(waitForBatches(ownerChanged, 2));

            postAndWait(*notifier, {paymentEvent("in_1", RevenueKind::new_, 10, "usd")});
            QCOMPARE(restarted.posted.size(), int(before) + 1);
            // A remembered id would overwrite the other application's notification here, so the
            // event has to be posted as new.
            QCOMPARE(restarted.posted.last().replacesId, 0u);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("tst_notifier-restarted"));
        // The third change is the restarted service's connection closing. Only then is the name
        // free for registerService(), and later tests need it back with service_.
        QVERIFY(waitForBatches(ownerChanged, 3));
        QVERIFY(QDBusConnection::sessionBus().registerService(serviceName_));
    }

    void rememberedIdsAreBounded() {
        const auto notifier = makeNotifier(nullptr, serviceName_);
        QList<PaymentEvent> many;
        // The <= makes one event more than the limit. If the limit were 3, in_0 to in_3 would be
        // posted and in_0 forgotten.
        for (int i = 0; i <= Notifier::maxRememberedIds; ++i)
            many.append(paymentEvent(QStringLiteral("in_%1").arg(i), RevenueKind::failed, 1, "usd"));
        postAndWait(*notifier, many);
        const uint newest = service_.posted.last().id;
        // The oldest event comes back as new and the newest still replaces its notification. The
        // order matters: remembering the first again pushes out another old entry, not the newest.
        postAndWait(*notifier, {many.first(), many.last()});
        QCOMPARE(service_.posted.at(service_.posted.size() - 2).replacesId, 0u);
        QCOMPARE(service_.posted.last().replacesId, newest);
    }

    // Batches handed over while an earlier one is still being posted follow it in call order.
    void batchesPostInCallOrder() {
        const auto notifier = makeNotifier(nullptr, serviceName_);
        QSignalSpy handled(notifier.get(), &Notifier::batchHandled);
        // Both calls are made before the event loop runs again, so the second batch arrives while
        // the first is still waiting for its first reply.
        notifier->notify({paymentEvent("a", RevenueKind::new_, 1, "usd"),
                          paymentEvent("b", RevenueKind::churn, 2, "usd")});
        notifier->notify({paymentEvent("c", RevenueKind::failed, 3, "usd")});
        QVERIFY(waitForBatches(handled, 2));

        QCOMPARE(service_.calls,
                 (QStringList{"GetCapabilities", "Notify", "Notify", "GetCapabilities", "Notify"}));
        QStringList bodies;
        for (const Posted &posted : std::as_const(service_.posted))
            bodies.append(posted.body.section(QLatin1Char('\n'), 1));
        QCOMPARE(bodies, (QStringList{QString::fromUtf8("$1.00 \u2014 Pro plan"),
                                      QString::fromUtf8("-$2.00 \u2014 Pro plan"),
                                      QString::fromUtf8("$3.00 \u2014 Pro plan")}));
    }

    // The calls of one connection reach the service in order: had the empty list asked
    // anything, it would stand before the next batch's calls.
    void emptyListContactsNothing() {
        QTemporaryDir root;
        SaleSound sound(root.path(), player_.get());
        const auto notifier = makeNotifier(&sound, serviceName_);
        QSignalSpy handled(notifier.get(), &Notifier::batchHandled);
        notifier->notify({});
        notifier->notify({paymentEvent("in_1", RevenueKind::failed, 1, "usd")});
        QVERIFY(waitForBatches(handled, 1));
        // An empty list gives no batchHandled, so a caller must not wait for one. The calls
        // checked next show that this single signal belongs to the second batch.
        QCOMPARE(handled.count(), 1);
        QCOMPARE(service_.calls, (QStringList{"GetCapabilities", "Notify"}));
        QCOMPARE(player_->log, QStringList());
    }

    void withoutServiceNothingIsPosted() {
        QTemporaryDir root;
        SaleSound sound(root.path(), player_.get());
        const auto notifier = makeNotifier(&sound, test::uniqueBusName("Absent"));
        // Both kinds would normally sound a sale. With no service under the name the batch still
        // ends with batchHandled, but silently, unlike a post that the service refuses.
        postAndWait(*notifier, {paymentEvent("in_1", RevenueKind::new_, 1, "usd"),
                                paymentEvent("in_2", RevenueKind::recurring, 2, "usd")});
        QCOMPARE(service_.calls, QStringList());
        QCOMPARE(player_->log, QStringList());
    }

    // A refused notification still sounds the sale; only new and recurring revenue do.
    void refusedPostStillPlaysSaleSound() {
        service_.refuseNotify = true;
        QTemporaryDir root;
        SaleSound sound(root.path(), player_.get());
        const auto notifier = makeNotifier(&sound, serviceName_);
        postAndWait(*notifier, {paymentEvent("in_1", RevenueKind::new_, 1, "usd"),
                                paymentEvent("failed_2", RevenueKind::failed, 2, "usd"),
                                paymentEvent("churn_3", RevenueKind::churn, 3, "usd"),
                                paymentEvent("in_4", RevenueKind::recurring, 4, "usd")});
        // One refusal does not end the batch: all four events are tried.
        QCOMPARE(service_.calls, (QStringList{"GetCapabilities", "Notify", "Notify", "Notify", "Notify"}));
        QCOMPARE(service_.posted.size(), 0);
        QCOMPARE(player_->log,
                 (QStringList{"theme message-new-instant played", "theme message-new-instant played"}));
    }

    // The service answers a notifier that is gone: the rest of its batch is dropped.
    void destroyedWhilePosting() {
        QTemporaryDir root;
        SaleSound sound(root.path(), player_.get());
        auto notifier = makeNotifier(&sound, serviceName_);
        QSignalSpy called(&service_, &NotificationService::called);
        notifier->notify({paymentEvent("in_1", RevenueKind::new_, 1, "usd"),
                          paymentEvent("in_2", RevenueKind::new_, 2, "usd")});
        // Returns at the first call, GetCapabilities, when neither event has been posted yet.
        // Destroying the notifier now must leave out both posts and both sounds.
        QVERIFY(called.wait(20'000));
        notifier.reset();
        // Replies come back over one connection in order: once the later notifier's batch
        // is handled, the earlier reply has been delivered too.
        const auto later = makeNotifier(nullptr, serviceName_);
        postAndWait(*later, {paymentEvent("in_3", RevenueKind::failed, 3, "usd")});
        // The first GetCapabilities is from the destroyed notifier and the other two calls are
        // from the later one. A Notify left over from the first batch would show up here.
        QCOMPARE(service_.calls, (QStringList{"GetCapabilities", "GetCapabilities", "Notify"}));
        QCOMPARE(player_->log, QStringList());
    }

    void authorizationOnlyAsksWhoTheServiceIs() {
        const auto notifier = makeNotifier(nullptr, serviceName_);
        QSignalSpy called(&service_, &NotificationService::called);
        notifier->requestAuthorizationIfNeeded();
        QVERIFY(called.wait(20'000));
        // The whole list is compared, so asking for authorization must not post a notification
        // that the user would see.
        QCOMPARE(service_.calls, QStringList{"GetServerInformation"});
    }

    // Contents of Quillfen/sounds: "name:good" a playable WAV, "name:bad" bytes that do not
    // decode, "name:empty" an empty file, "name:dir" a folder.
    void saleSound_data() {
        QTest::addColumn<bool>("makeFolder");
        QTest::addColumn<QStringList>("contents");
        QTest::addColumn<QStringList>("missingThemeSounds");
        QTest::addColumn<QStringList>("log");
        const QStringList none;
        const QStringList theme{"theme message-new-instant played"};

        // The files are created in the listed order, mp3 first, so the expected wav shows that a
        // fixed order of preference decides and not the order in the folder.
        QTest::newRow("wav before mp3") << true << QStringList{"sale.mp3:good", "sale.wav:good"} << none
                                        << QStringList{"file sale.wav played"};
        QTest::newRow("unreadable aiff passed over for caf")
            << true << QStringList{"sale.aiff:bad", "sale.caf:good"} << none
            << QStringList{"file sale.aiff refused", "file sale.caf played"};
        QTest::newRow("aiff first of all") << true
                                           << QStringList{"sale.m4a:good", "sale.caf:good", "sale.mp3:good",
                                                          "sale.wav:good", "sale.aiff:good"}
                                           << none << QStringList{"file sale.aiff played"};
        QTest::newRow("m4a last") << true << QStringList{"sale.m4a:good"} << none
                                  << QStringList{"file sale.m4a played"};
        // An empty file is handed to the player and refused, which leaves an entry in the log; the
        // folder in the row "a folder is not a file" is skipped before the player is asked and
        // leaves none.
        QTest::newRow("empty file passed over")
            << true << QStringList{"sale.wav:empty", "sale.mp3:good"} << none
            << QStringList{"file sale.wav refused", "file sale.mp3 played"};
        QTest::newRow("a folder is not a file") << true << QStringList{"sale.wav:dir", "sale.caf:good"}
                                                << none << QStringList{"file sale.caf played"};
        QTest::newRow("none decodes: theme sound")
            << true << QStringList{"sale.aiff:bad", "sale.m4a:bad"} << none
            << QStringList{"file sale.aiff refused", "file sale.m4a refused",
                           "theme message-new-instant played"};
        // Names must match exactly, including case. Each of these files would play, so only the
        // name can be what rules them out.
        QTest::newRow("other names are not the sale sound")
            << true
            << QStringList{"Sale.wav:good", "sale.WAV:good", "sale.ogg:good", "sale.wav.bak:good",
                           "cash.wav:good"}
            << none << theme;
        QTest::newRow("empty folder") << true << QStringList{} << none << theme;
        QTest::newRow("no folder") << false << QStringList{} << none << theme;
        QTest::newRow("second theme sound")
            << true << QStringList{} << QStringList{"message-new-instant"}
            << QStringList{"theme message-new-instant refused", "theme message played"};
        // Every fallback fails in turn, and play() still returns normally.
        QTest::newRow("no theme sound: silence")
            << true << QStringList{"sale.wav:bad"} << QStringList{"message-new-instant", "message"}
            << QStringList{"file sale.wav refused", "theme message-new-instant refused",
                           "theme message refused"};
    }

    void saleSound() {
        QFETCH(bool, makeFolder);
        QFETCH(QStringList, contents);
        QFETCH(QStringList, missingThemeSounds);
        QFETCH(QStringList, log);
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("Quillfen/sounds"));
        if (makeFolder)
            QVERIFY(QDir().mkpath(folder));
        // An entry such as "sale.wav:good" splits into the file name and its kind. A kind other
        // than dir, good or bad gives an empty file, which is how "empty" works.
        for (const QString &entry : std::as_const(contents)) {
            const QString path = QDir(folder).filePath(entry.section(QLatin1Char(':'), 0, 0));
            const QString kind = entry.section(QLatin1Char(':'), 1);
            if (kind == QLatin1String("dir"))
                QVERIFY(QDir().mkpath(path));
            else
                writeFile(path, kind == QLatin1String("good")  ? wavBytes()
                                : kind == QLatin1String("bad") ? garbageBytes()
                                                               : QByteArray());
        }
        player_->missingThemeSounds = missingThemeSounds;

        const SaleSound sound(root.path(), player_.get());
        // folder() names the path even when nothing exists there. value_or() turns a missing value
        // into a failed comparison instead of an access to an empty optional.
        QCOMPARE(sound.folder().value_or(QString()), folder);
        sound.play();
        QCOMPARE(player_->log, log);
        // Playing must not create the folders: they exist afterwards only in the rows that made
        // them.
        QCOMPARE(QFileInfo::exists(folder), makeFolder);
        QCOMPARE(QFileInfo::exists(root.filePath(QStringLiteral("Quillfen"))), makeFolder);
    }

    void saleSoundWithoutDataRoot() {
        const SaleSound sound(QString(), player_.get());
        // With no data root there is no folder to search, so play() goes straight to the theme
        // without trying a file.
        QVERIFY(!sound.folder());
        sound.play();
        QCOMPARE(player_->log, QStringList{"theme message-new-instant played"});
    }

    // The real player decides by the data, not the name: it plays what it can decode
    // and refuses the rest at once.
    void canberraPlayer_data() {
        QTest::addColumn<QString>("file");     // a file to play, or empty
        QTest::addColumn<QByteArray>("bytes"); // its content; null for no file at all
        QTest::addColumn<QString>("themeSound");
        QTest::addColumn<bool>("played");
        QTest::newRow("wav") << "sale.wav" << wavBytes() << QString() << true;
        QTest::newRow("wav data under another name") << "sale.caf" << wavBytes() << QString() << true;
        QTest::newRow("ogg vorbis") << "sale.ogg" << test::readFile(themeSoundFile).value_or(QByteArray())
                                    << QString() << true;
        QTest::newRow("undecodable") << "sale.wav" << garbageBytes() << QString() << false;
        // 30 bytes end inside the format chunk, after 12 bytes of RIFF header, 8 of chunk header
        // and 10 of its 16 bytes of fields, so there is no sample data to find.
        QTest::newRow("cut-off wav") << "sale.wav" << wavBytes().left(30) << QString() << false;
        // An empty but non-null array, so the file is created with no content; the
        // default-constructed array in the next row is null and leaves the file missing.
        QTest::newRow("empty") << "sale.aiff" << QByteArray("") << QString() << false;
        QTest::newRow("missing") << "sale.wav" << QByteArray() << QString() << false;
        QTest::newRow("theme message-new-instant")
            << QString() << QByteArray() << "message-new-instant" << true;
        QTest::newRow("theme message") << QString() << QByteArray() << "message" << true;
        QTest::newRow("theme sound that does not exist")
            << QString() << QByteArray() << "quillfen-no-such-sound" << false;
    }

    void canberraPlayer() {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, themeSound);
        QFETCH(bool, played);
        if (!file.isEmpty()) {
            QTemporaryDir dir;
            const QString path = dir.filePath(file);
            if (!bytes.isNull())
                writeFile(path, bytes);
            // Asks the real player directly, past the recording one, so the result is
            // libcanberra's own answer.
            QCOMPARE(canberra_->playFile(path), played);
        } else {
            QCOMPARE(canberra_->playThemeSound(themeSound), played);
        }
    }

    void canberraPlayerWithoutDeviceRefuses() {
        // The same WAV data and theme sound play on the null device in canberraPlayer(), so a
        // refusal here comes from the device that cannot be opened.
        CanberraSoundPlayer player("alsa", "quillfen-no-such-device");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sale.wav"));
        writeFile(path, wavBytes());
        QVERIFY(!player.playFile(path));
        QVERIFY(!player.playThemeSound(QStringLiteral("message")));
    }
};

// A guiless main creates a QCoreApplication: D-Bus replies and signal spies need its event loop,
// but no display is needed. The moc include below is required because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(NotifierTest)
#include "tst_notifier.moc"
