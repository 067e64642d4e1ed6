/*
 * Pins the stored JSON form of accounts, preferences, the payment feed, achievements and sync
 * state, in both directions. Most kinds get the same set of slots: the exact bytes written, a
 * round trip, lenient reading of what is allowed, and rows of documents that must be refused.
 * Decoders throw DecodeError, while the encoders return an empty optional for a value that has no
 * stored form. The bad documents are made by changing one key of a good one, so each failure has a
 * single cause. The feed has further slots for writing in pieces, link handling, shared texts and
 * long input.
 */
#include "model/ModelJson.h"
#include "support/TestUtil.h"

#include <QTest>

#include <clocale>
#include <cmath>
#include <limits>

using namespace quillfen;
using namespace quillfen::modeljson;

namespace {

// The upper-case spelling is the one written to storage. Reading accepts lower case too, which
// several slots check against sampleId.
const QString idUpper = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
const QUuid sampleId = QUuid::fromString(idUpper);

// Builds a UTC moment. QDate has no year 0, so year -1 is the one directly before year 1, which
// the range tests rely on.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// Holds a credential on purpose: the expected bytes of the form test do not contain it, which
// shows that the encoder leaves it out.
Account sampleAccount() {
    Account a;
    a.id = sampleId;
    a.name = "Shop";
    a.provider = AccountProvider::stripe;
    a.stripeRestrictedKey = "rk_live_secret";
    a.paypalLive = false;
    a.enabled = true;
    a.websiteDomain = "shop.example";
    a.stripeAccountId = "acct_1";
    return a;
}

// Filled by position, so the values must follow the order in which PaymentEvent declares its
// fields. The date has no milliseconds, which lets the event survive a round trip unchanged, as
// the stored form keeps whole seconds only.
PaymentEvent sampleEvent() {
    return PaymentEvent{"in_1",
                        utc(2024, 5, 1, 12, 30, 5),
                        12.5,
                        "eur",
                        13.5,
                        sampleId,
                        "Shop",
                        RevenueKind::new_,
                        "New subscription · Pro",
                        QStringLiteral("a@b.com"),
                        QUrl("https://dashboard.stripe.com/acct_1/invoices/in_1")};
}

// The start of the best week is left unset while the day and month dates are set, so the form test
// also shows that an absent date leaves its key out.
AchievementsState sampleState() {
    AchievementsState s;
    s.achievements = {{AchievementPeriod::day, 50, utc(2024, 1, 2, 3, 4, 5)},
                      {AchievementPeriod::month, 1000, utc(2024, 1, 31)}};
    s.bestDayUSD = 75.25;
    s.bestDayDate = utc(2024, 1, 2);
    s.bestWeekUSD = 300;
    s.bestMonthUSD = 1200.5;
    s.bestMonthStartDate = utc(2024, 1, 1);
    return s;
}

// Events that touch every part of the written form: each kind, the optional
// fields present and absent, texts that need escapes, numbers without a short
// decimal form, and dates at the edges of the storable range and before 1970.
QList<PaymentEvent> writtenFeedSample() {
    const QUuid other = QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"));
    QList<PaymentEvent> feed;
    PaymentEvent e = sampleEvent();
    feed.append(e);

    // One event is changed step by step and copied into the list each time. A field that a step
    // does not set keeps its value from the step before, so reordering the steps changes the
    // sample and the bytes expected of it.
    e.id = "ch_3PqLm2Hk7Xz9Qw";
    e.kind = RevenueKind::recurring;
    // The sum is 0.30000000000000004 as a double, so it needs all its digits to read back equal.
    // The dollar amount 1e-7 covers the exponent form.
    e.amount = 0.1 + 0.2;
    e.usdAmount = 1e-7;
    e.date = utc(1969, 12, 31, 23, 59, 59, 999);
    e.customerEmail.reset();
    feed.append(e);

    e.id = "sub_1";
    e.kind = RevenueKind::churn;
    e.amount = -1234567.125;
    // The lowest finite double, one step from what the encoder must refuse as infinite.
    e.usdAmount = -1.7976931348623157e308;
    e.currency = "jpy";
    e.accountId = other;
    e.accountName = QString::fromUtf8("Caf\u00e9 \"Nord\" \\ \u6771\u4eac \U0001F600");
    // The first storable moment here and the last one in the next event cover both ends of the
    // accepted range.
    e.date = earliestStorableDate();
    e.dashboardURL.reset();
    feed.append(e);

    e.id = QString::fromUtf8("in_\u00fc\u00f1\u00ee");
    e.kind = RevenueKind::failed;
    e.amount = 1e21;
    e.usdAmount = 123456789.01;
    e.currency = "usd";
    e.accountId = QUuid();
    e.accountName = "";
    // Mixes characters that JSON must escape, such as the line break and the control byte, with
    // ones it may leave as they are, such as the slash, DEL and the line separator.
    e.description = QString::fromUtf8("line\nbreak\ttab \x01 ctl \x7f del / slash \u2028 sep");
    e.customerEmail = QStringLiteral("o'brien+test@example.co.uk");
    e.dashboardURL = QUrl(QStringLiteral("https://dashboard.stripe.com/acct_1/payments/ch_1?q=a%20b&x=\u00e9#frag"));
    e.date = latestStorableDate();
    feed.append(e);

    e.id = "re_1";
    e.kind = RevenueKind::refund;
    e.amount = 0;
    // Negative zero compares equal to zero, so only the byte comparison can tell whether its sign
    // is written.
    e.usdAmount = -0.0;
    e.currency = "EUR";
    e.accountId = sampleId;
    e.accountName = "Shop";
    e.description = "Refund";
    // Present but empty, unlike the reset() above: the key is written with an empty text instead
    // of being left out.
    e.customerEmail = QString();
    e.dashboardURL = QUrl(QStringLiteral("https://www.paypal.com/activity/payment/5TY05013RG002845M"));
    e.date = utc(2024, 2, 29, 23, 0, 0, 1);
    feed.append(e);
    return feed;
}

// Keys stand in the order in which the encoder writes them, since the text is also compared byte
// for byte. Dates are seconds from the start of 2001 in UTC: 725760000 / 86400 = 8400 days, which
// is 2024-01-01.
const char *preferencesText =
    R"({"showCaptured":true,"showFailed":true,"showRefunds":false,"showPayouts":true,"showNewSubscriptions":true,)"
    R"("showCanceledSubscriptions":true,"showNotifications":true,"dashboardCurrency":"USD","darkMode":true,)"
    R"("startAtLogin":false,"refreshSeconds":60,"selectedRange":"mtd","customRangeStart":1.5,)"
    R"("customRangeEnd":725760000.0,"privacyMode":false})";

// One event in its written form, used both as expected output and as the good document from which
// the bad feeds are made.
const char *eventText =
    R"({"id":"in_1","date":"2024-05-01T12:30:05Z","amount":12.5,"currency":"eur","usdAmount":13.5,)"
    R"("accountId":"6F9619FF-8B86-D011-B42D-00C04FC964FF","accountName":"Shop","kind":"new",)"
    R"("description":"x","customerEmail":"a@b.com","dashboardURL":"https://dashboard.stripe.com/p/ch_1"})";

// A document with one key replaced (or removed when the value is empty).
QByteArray with(const char *document, const char *key, const char *value) {
    // The ordered type keeps the other keys in place; the plain nlohmann type would sort them. A
    // key not there before is added at the end.
    auto json = nlohmann::ordered_json::parse(document);
    // An empty value means removal, so an empty JSON text has to be passed with its quotes. Other
    // values are parsed as JSON, which is why texts are given quoted.
    if (std::string(value).empty())
        json.erase(key);
    else
        json[key] = nlohmann::ordered_json::parse(value);
    return QByteArray::fromStdString(json.dump());
}

// Only DecodeError counts as a refusal. Another exception passes through and fails the test, so a
// crash of a different kind is not mistaken for correct handling.
template <typename F> bool rejects(F decode) {
    try {
        decode();
        return false;
    } catch (const json::DecodeError &) {
        return true;
    }
}

} // namespace

class ModelJsonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An invalid QDateTime in the date column marks a text that must be refused. The accepted form
    // has a full date and time, seconds, and either Z or an offset with minutes.
    void isoDates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("date"); // invalid: rejected
        QTest::newRow("plain") << "2024-05-01T12:30:05Z" << utc(2024, 5, 1, 12, 30, 5);
        QTest::newRow("lower t and z") << "2024-05-01t12:30:05z" << utc(2024, 5, 1, 12, 30, 5);
        QTest::newRow("fraction") << "2024-05-01T12:30:05.25Z" << utc(2024, 5, 1, 12, 30, 5, 250);
        // Digits past the milliseconds are cut, not rounded: .123999 gives 123, not 124.
        QTest::newRow("long fraction") << "2024-05-01T12:30:05.123999Z" << utc(2024, 5, 1, 12, 30, 5, 123);
        // The offset is subtracted to reach UTC: 14:30:05 at +02:00 is 12:30:05, and 00:30:05 at
        // -01:30 is 02:00:05.
        QTest::newRow("offset") << "2024-05-01T14:30:05+02:00" << utc(2024, 5, 1, 12, 30, 5);
        QTest::newRow("negative offset") << "2024-05-01T00:30:05-01:30" << utc(2024, 5, 1, 2, 0, 5);
        QTest::newRow("year 1") << "0001-01-01T00:00:00Z" << utc(1, 1, 1);
        QTest::newRow("year 9999") << "9999-12-31T23:59:59Z" << utc(9999, 12, 31, 23, 59, 59);
        QTest::newRow("leap day") << "2024-02-29T00:00:00Z" << utc(2024, 2, 29);
        QTest::newRow("year 0") << "0000-12-31T23:00:00Z" << QDateTime();
        // The range applies to the moment in UTC, not to the digits: 00:30 at +01:00 is 23:30 on
        // the day before, which lies ahead of year 1.
        QTest::newRow("offset before year 1") << "0001-01-01T00:30:00+01:00" << QDateTime();
        QTest::newRow("no leap day") << "2023-02-29T00:00:00Z" << QDateTime();
        QTest::newRow("hour 24") << "2024-05-01T24:00:00Z" << QDateTime();
        QTest::newRow("leap second") << "2024-06-30T23:59:60Z" << QDateTime();
        QTest::newRow("no zone") << "2024-05-01T12:30:05" << QDateTime();
        QTest::newRow("blank separator") << "2024-05-01 12:30:05Z" << QDateTime();
        QTest::newRow("date only") << "2024-05-01" << QDateTime();
        QTest::newRow("no seconds") << "2024-05-01T12:30Z" << QDateTime();
        QTest::newRow("empty fraction") << "2024-05-01T12:30:05.Z" << QDateTime();
        QTest::newRow("short offset") << "2024-05-01T12:30:05+02" << QDateTime();
        QTest::newRow("offset hours 24") << "2024-05-01T12:30:05+24:00" << QDateTime();
        QTest::newRow("trailing text") << "2024-05-01T12:30:05Zx" << QDateTime();
        QTest::newRow("leading blank") << " 2024-05-01T12:30:05Z" << QDateTime();
        QTest::newRow("five-digit year") << "12024-05-01T12:30:05Z" << QDateTime();
        QTest::newRow("signed year") << "+2024-05-01T12:30:05Z" << QDateTime();
        // Digits outside ASCII count as digits for Unicode-aware checks, so the parser has to
        // accept 0 to 9 only.
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("٢٠٢٤-05-01T12:30:05Z") << QDateTime();
        QTest::newRow("epoch number text") << "1714566605" << QDateTime();
    }
    void isoDates() {
        QFETCH(QString, text);
        QFETCH(QDateTime, date);
        const auto parsed = isoDateFromText(text);
        QCOMPARE(parsed.has_value(), date.isValid());
        if (parsed) {
            QCOMPARE(*parsed, date);
            // QDateTime equality compares moments, so a result still holding its offset would pass
            // the line above. This makes sure that it was turned into UTC.
            QCOMPARE(parsed->timeSpec(), Qt::UTC);
        }
    }

    // Writing keeps whole seconds and drops the fraction downward, and writes years with four
    // digits. Moments outside years 1 to 9999 have no such form and throw, as does an invalid
    // date.
    void isoDateWriting() {
        QCOMPARE(isoDateText(utc(2024, 5, 1, 12, 30, 5, 999)), QStringLiteral("2024-05-01T12:30:05Z"));
        QCOMPARE(isoDateText(utc(1, 1, 1)), QStringLiteral("0001-01-01T00:00:00Z"));
        QCOMPARE(isoDateText(utc(9999, 12, 31, 23, 59, 59, 999)), QStringLiteral("9999-12-31T23:59:59Z"));
        // Before 1970 the fraction still belongs to its own second.
        QCOMPARE(isoDateText(utc(1969, 12, 31, 23, 59, 59, 500)), QStringLiteral("1969-12-31T23:59:59Z"));
        // A moment in another zone is written in UTC.
        const QDateTime offset(QDate(2024, 5, 1), QTime(14, 0), QTimeZone(7200));
        QCOMPARE(isoDateText(offset), QStringLiteral("2024-05-01T12:00:00Z"));
        QVERIFY_THROWS_EXCEPTION(EncodeError, isoDateText(QDateTime()));
        QVERIFY_THROWS_EXCEPTION(EncodeError, isoDateText(utc(10000, 1, 1)));
        // One second before the first storable moment, since QDate goes from year -1 straight to
        // year 1.
        QVERIFY_THROWS_EXCEPTION(EncodeError, isoDateText(utc(-1, 12, 31, 23, 59, 59)));
        QCOMPARE(earliestStorableDate(), utc(1, 1, 1));
        QCOMPARE(latestStorableDate(), utc(9999, 12, 31, 23, 59, 59, 999));
    }

    // Preferences store dates as seconds from 2001-01-01 in UTC, with fractions and with negative
    // numbers before that day. Unlike the text form, this keeps milliseconds.
    void referenceSecondsForm() {
        QCOMPARE(referenceSeconds(utc(2001, 1, 1)), 0.0);
        QCOMPARE(referenceSeconds(utc(2001, 1, 1, 0, 0, 1, 500)), 1.5);
        QCOMPARE(referenceSeconds(utc(2000, 12, 31, 23, 59, 59)), -1.0);
        QCOMPARE(*dateFromReferenceSeconds(725760000), utc(2024, 1, 1));
        // The number is rounded to the nearest millisecond: 0.0004 s is 0.4 ms and goes to 0,
        // 0.0006 s is 0.6 ms and goes to 1.
        QCOMPARE(*dateFromReferenceSeconds(0.0004), utc(2001, 1, 1));
        QCOMPARE(*dateFromReferenceSeconds(0.0006), utc(2001, 1, 1, 0, 0, 0, 1));
        QVERIFY(!dateFromReferenceSeconds(1e300));
        QVERIFY(!dateFromReferenceSeconds(std::nan("")));
        // -63113904000 is the start of year 1, the earliest storable moment. One millisecond
        // earlier is refused, while the bound itself is accepted in the next check.
        QVERIFY(!dateFromReferenceSeconds(-63113904000.001));
        QVERIFY(dateFromReferenceSeconds(-63113904000));
        // Every millisecond moment survives the trip through a double.
        for (qint64 ms :
             {qint64(1718875815123), qint64(-62135596800000), qint64(253402300799999), qint64(1)}) {
            // At the far ends the seconds are near 2.5e11, where neighbouring doubles lie about
            // 0.00003 apart. That is finer than half a millisecond, so rounding finds the same
            // moment again.
            const QDateTime date = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
            QCOMPARE(*dateFromReferenceSeconds(referenceSeconds(date)), date);
        }
    }

    // Only the plain form of 8-4-4-4-12 hex digits passes. QUuid::fromString is more lenient and
    // takes braces, so its success alone would not be enough for these rows.
    void uuids_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("upper") << idUpper << true;
        QTest::newRow("lower") << idUpper.toLower() << true;
        QTest::newRow("nil") << "00000000-0000-0000-0000-000000000000" << true;
        QTest::newRow("braces") << "{" + idUpper + "}" << false;
        // The copy is needed because remove() and replace() change the string they are called on,
        // and idUpper is const.
        QTest::newRow("no hyphens") << QString(idUpper).remove('-') << false;
        QTest::newRow("short") << idUpper.left(35) << false;
        QTest::newRow("not hex") << QString(idUpper).replace(0, 1, "G") << false;
        QTest::newRow("hyphen moved") << "6F9619F-F8B86-D011-B42D-00C04FC964FF" << false;
        QTest::newRow("empty") << "" << false;
    }
    void uuids() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        const auto id = uuidFromText(text);
        QCOMPARE(id.has_value(), ok);
        if (ok)
            QCOMPARE(uuidText(*id), text.toUpper());
    }

    // Fixes the key order and shows that unset optional fields leave no key behind.
    void accountForm() {
        QCOMPARE(
            *encodeAccounts({sampleAccount()}),
            QByteArray(R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Shop","provider":"stripe",)"
                       R"("paypalLive":false,"enabled":true,"websiteDomain":"shop.example",)"
                       R"("stripeAccountId":"acct_1"}])"));
        // Keeps the restricted key of the sample and gains a client id and a secret. None of the
        // three may appear in the bytes below.
        Account bare = sampleAccount();
        bare.websiteDomain.reset();
        bare.stripeAccountId.reset();
        bare.provider = AccountProvider::paypal;
        bare.paypalClientId = "client";
        bare.paypalSecret = "secret";
        QCOMPARE(*encodeAccounts({bare}),
                 QByteArray(R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Shop",)"
                            R"("provider":"paypal","paypalLive":false,"enabled":true}])"));
        QCOMPARE(*encodeAccounts({}), QByteArray("[]"));
    }

    void accountRoundTrip() {
        const Account original = sampleAccount();
        const QList<Account> read = decodeAccounts(*encodeAccounts({original}));
        QCOMPARE(read.size(), 1);
        Account expected = original;
        expected.stripeRestrictedKey.clear(); // credentials never travel in the file
        QCOMPARE(read[0], expected);
    }

    // Credentials are read when a document holds them, although encodeAccounts does not write
    // them. Null counts as absent for optional texts, keys may come in a different order, and the
    // unknown key "future" is ignored along with the object in it.
    void accountReading() {
        const QList<Account> read = decodeAccounts(
            R"([{"stripeAccountId":null,"enabled":false,"paypalLive":true,"provider":"paypal","name":"PP",)"
            R"("id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","websiteDomain":null,"future":{"x":1},)"
            R"("paypalClientId":"cid","paypalSecret":"sec","stripeRestrictedKey":null}])");
        QCOMPARE(read.size(), 1);
        const Account &a = read[0];
        QCOMPARE(a.id, sampleId);
        QCOMPARE(a.name, QStringLiteral("PP"));
        QCOMPARE(a.provider, AccountProvider::paypal);
        QVERIFY(a.paypalLive);
        QVERIFY(!a.enabled);
        QVERIFY(!a.websiteDomain && !a.stripeAccountId);
        QCOMPARE(a.paypalClientId, QStringLiteral("cid"));
        QCOMPARE(a.paypalSecret, QStringLiteral("sec"));
        QVERIFY(a.stripeRestrictedKey.isEmpty());
        // Read in lower case, written back in upper case, null keys left out.
        QVERIFY(encodeAccounts(read)->contains(idUpper.toLatin1()));
        QVERIFY(!encodeAccounts(read)->contains("websiteDomain"));
    }

    // The good document holds only the required keys. Each row spoils one thing in it, so a row
    // that is wrongly accepted points to the one rule that is not kept.
    void badAccounts_data() {
        const char *good = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"S","provider":"stripe",)"
                           R"("paypalLive":false,"enabled":true})";
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("not an array") << QByteArray(good);
        QTest::newRow("missing id") << "[" + with(good, "id", "") + "]";
        // Braces are refused in stored ids as well, in line with the uuids rows.
        QTest::newRow("id with braces")
            << "[" + with(good, "id", R"("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")") + "]";
        QTest::newRow("id not uuid") << "[" + with(good, "id", R"("acct")") + "]";
        QTest::newRow("provider case") << "[" + with(good, "provider", R"("Stripe")") + "]";
        QTest::newRow("provider unknown") << "[" + with(good, "provider", R"("square")") + "]";
        QTest::newRow("missing enabled") << "[" + with(good, "enabled", "") + "]";
        QTest::newRow("enabled as text") << "[" + with(good, "enabled", R"("true")") + "]";
        QTest::newRow("name null") << "[" + with(good, "name", "null") + "]";
        QTest::newRow("domain number") << "[" + with(good, "websiteDomain", "5") + "]";
        QTest::newRow("inline key number") << "[" + with(good, "stripeRestrictedKey", "5") + "]";
        // One faulty account refuses the whole list instead of being dropped, and the number 0
        // does not stand in for false.
        QTest::newRow("one bad of two") << "[" + QByteArray(good) + "," + with(good, "paypalLive", "0") + "]";
        QTest::newRow("element not object") << QByteArray("[1]");
        QTest::newRow("empty bytes") << QByteArray();
        QTest::newRow("truncated") << QByteArray("[{\"id\":");
    }
    void badAccounts() {
        QFETCH(QByteArray, document);
        QVERIFY(rejects([&] { decodeAccounts(document); }));
    }

    // Defaults are built from a fixed moment and zone, so the text does not depend on the day of
    // the run. The start of the range is then set to one and a half seconds into 2001, which gives
    // the 1.5 in the text.
    void preferencesForm() {
        Preferences p = Preferences::defaults(utc(2024, 1, 1), QTimeZone::utc());
        p.customRangeStart = utc(2001, 1, 1, 0, 0, 1, 500);
        QCOMPARE(*encodePreferences(p), QByteArray(preferencesText));
        QCOMPARE(decodePreferences(preferencesText), p);
    }

    void preferencesRoundTrip() {
        // The following lines move the fields away from the defaults shown in preferencesText, so
        // a field that the encoder or decoder forgot would come back as its default and differ.
        Preferences p = Preferences::defaults(utc(2024, 6, 20, 9, 30, 15, 123), QTimeZone::utc());
        p.showCaptured = false;
        p.showRefunds = true;
        p.showPayouts = false;
        p.showNotifications = false;
        p.dashboardCurrency = "INR";
        p.darkMode = false;
        p.startAtLogin = true;
        p.refreshSeconds = 5;
        p.selectedRange = TimeRange::custom;
        // Before 2001 and before 1970, with a single millisecond: the stored number is negative
        // and has a fraction, and both must survive.
        p.customRangeStart = utc(1969, 7, 20, 20, 17, 40, 1);
        p.privacyMode = true;
        QCOMPARE(decodePreferences(*encodePreferences(p)), p);
        const Preferences fresh; // the clock's milliseconds survive too
        QCOMPARE(decodePreferences(*encodePreferences(fresh)), fresh);
    }

    void preferencesReading() {
        // Any key order, unknown keys ignored, whole numbers for the dates.
        const Preferences p = decodePreferences(
            R"({"privacyMode":true,"customRangeEnd":10,"customRangeStart":-10,"selectedRange":"last90Days",)"
            R"("refreshSeconds":5.0,"startAtLogin":true,"darkMode":false,"dashboardCurrency":"eur",)"
            R"("showNotifications":false,"showCanceledSubscriptions":false,"showNewSubscriptions":false,)"
            R"("showPayouts":false,"showRefunds":true,"showFailed":false,"showCaptured":false,"version":3})");
        // 5.0 is accepted for a whole-number field because its value is whole; 60.5 is refused in
        // the bad rows.
        QCOMPARE(p.refreshSeconds, 5);
        QCOMPARE(p.selectedRange, TimeRange::last90Days);
        // The code comes back as it was stored; reading does not change its case.
        QCOMPARE(p.dashboardCurrency, QStringLiteral("eur"));
        // Ten seconds before the start of 2001, which shows that negative numbers count backward.
        QCOMPARE(p.customRangeStart, utc(2000, 12, 31, 23, 59, 50));
        QCOMPARE(p.customRangeEnd, utc(2001, 1, 1, 0, 0, 10));
        QVERIFY(p.privacyMode && p.startAtLogin && p.showRefunds);
        QVERIFY(!p.showCaptured && !p.showFailed && !p.showPayouts && !p.darkMode);
    }

    // All fifteen keys are required, so each is tried both missing and null. There is no filling
    // in from defaults, and a document without one of them is refused whole.
    void badPreferences_data() {
        QTest::addColumn<QByteArray>("document");
        const char *keys[] = {"showCaptured",      "showFailed",           "showRefunds",
                              "showPayouts",       "showNewSubscriptions", "showCanceledSubscriptions",
                              "showNotifications", "dashboardCurrency",    "darkMode",
                              "startAtLogin",      "refreshSeconds",       "selectedRange",
                              "customRangeStart",  "customRangeEnd",       "privacyMode"};
        for (const char *key : keys) {
            QTest::addRow("missing %s", key) << with(preferencesText, key, "");
            QTest::addRow("null %s", key) << with(preferencesText, key, "null");
        }
        QTest::newRow("range case") << with(preferencesText, "selectedRange", R"("MTD")");
        QTest::newRow("range unknown") << with(preferencesText, "selectedRange", R"("last365Days")");
        QTest::newRow("refresh text") << with(preferencesText, "refreshSeconds", R"("60")");
        QTest::newRow("refresh fraction") << with(preferencesText, "refreshSeconds", "60.5");
        QTest::newRow("bool as number") << with(preferencesText, "darkMode", "1");
        QTest::newRow("currency number") << with(preferencesText, "dashboardCurrency", "840");
        QTest::newRow("date text") << with(preferencesText, "customRangeStart", R"("2024-01-01T00:00:00Z")");
        QTest::newRow("date too late") << with(preferencesText, "customRangeEnd", "1e300");
        // One second below the earliest storable moment. Both limits of the date range apply to
        // numbers just as they do to texts.
        QTest::newRow("date before year 1") << with(preferencesText, "customRangeEnd", "-63113904001");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("not json") << QByteArray("showCaptured=true");
    }
    void badPreferences() {
        QFETCH(QByteArray, document);
        QVERIFY(rejects([&] { decodePreferences(document); }));
    }

    // The first comparison pins the full form. The second resets the two optional fields and shows
    // that their keys vanish instead of being written as null.
    void eventForm() {
        PaymentEvent e = sampleEvent();
        e.description = "x";
        e.dashboardURL = QUrl("https://dashboard.stripe.com/p/ch_1");
        QCOMPARE(*encodeFeed({e}), "[" + QByteArray(eventText) + "]");
        e.customerEmail.reset();
        e.dashboardURL.reset();
        e.kind = RevenueKind::refund;
        QCOMPARE(*encodeFeed({e}),
                 QByteArray(R"([{"id":"in_1","date":"2024-05-01T12:30:05Z","amount":12.5,"currency":"eur",)"
                            R"("usdAmount":13.5,"accountId":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
                            R"("accountName":"Shop","kind":"refund","description":"x"}])"));
    }

    // Each kind makes the trip once, and the changes below add an absent email, an absent link, a
    // nil account id and text that needs escapes.
    void feedRoundTrip() {
        QList<PaymentEvent> feed;
        for (const auto kind : {RevenueKind::new_, RevenueKind::recurring, RevenueKind::churn,
                                RevenueKind::failed, RevenueKind::refund}) {
            PaymentEvent e = sampleEvent();
            e.id = "evt_" + toText(kind);
            e.kind = kind;
            e.amount = 0.1 + 0.2; // not a short decimal
            e.usdAmount = 1e-7;
            feed.append(e);
        }
        feed[1].customerEmail.reset();
        feed[2].dashboardURL.reset();
        feed[3].accountId = QUuid();
        feed[4].description = QString::fromUtf8("Ünïcödé \"quoted\" \\ line\nbreak 👍");
        QCOMPARE(decodeFeed(*encodeFeed(feed)), feed);
        QCOMPARE(decodeFeed("[]"), QList<PaymentEvent>());
    }

    // The feed's written form, byte for byte as an earlier build wrote it: a
    // change of JSON library must leave files and their readers as they were.
    void writtenFeedKeepsItsBytes() {
        // The path is joined at compile time from a macro given by the build, so the fixture is
        // found whatever directory the test runs in. The optional is checked before its bytes are
        // used.
        const auto stored = test::readFile(QStringLiteral(QUILLFEN_FIXTURES "/stored/feed_written.json"));
        QVERIFY(stored);
        QCOMPARE(*encodeFeed(writtenFeedSample()), *stored);

        // What the stored bytes can give back differs from the sample in two ways, so the same two
        // changes are made to a copy before comparing: whole seconds, and links in their encoded
        // form.
        QList<PaymentEvent> whole = writtenFeedSample();
        for (PaymentEvent &e : whole) {
            const qint64 ms = e.date.toMSecsSinceEpoch();
            // Takes off the milliseconds downward also before 1970. For -1 the remainder is -1,
            // adding 1000 gives 999, and -1 - 999 = -1000, the start of that second. A plain
            // remainder would leave 0, which is the second after.
            e.date = QDateTime::fromMSecsSinceEpoch(ms - ((ms % 1000) + 1000) % 1000, QTimeZone::utc());
            // Links are written percent-encoded, so the one holding an accented letter is parsed
            // again from that spelling to be equal to what is read.
            if (e.dashboardURL)
                e.dashboardURL = QUrl(e.dashboardURL->toString(QUrl::FullyEncoded), QUrl::StrictMode);
        }
        const QList<PaymentEvent> read = decodeFeed(*stored);
        QCOMPARE(read, whole);
        // Reading and writing again must give the same bytes, so a file does not change merely by
        // being loaded and saved.
        QCOMPARE(*encodeFeed(read), *stored);
    }

    // The writer hands the text over in bounded pieces that join to the same bytes.
    void feedWrittenInPieces() {
        // 400 rounds of five events make 2000, enough for the text to need more than two pieces.
        QList<PaymentEvent> feed;
        for (int round = 0; round < 400; ++round)
            feed += writtenFeedSample();
        const QByteArray whole = *encodeFeed(feed);
        QByteArray joined;
        int pieces = 0;
        QVERIFY(writeFeed(feed, [&](QByteArrayView part) {
            ++pieces;
            // Returning false refuses the piece and ends the writing, so a piece over 80 KiB makes
            // the call itself fail.
            if (part.size() > 80 * 1024)
                return false;
            joined.append(part);
            return true;
        }));
        QVERIFY(pieces > 2);
        QCOMPARE(joined, whole);
        QCOMPARE(decodeFeed(joined).size(), feed.size());

        int calls = 0;
        // Accepts the first piece and refuses the second, so the counter must stop at 2.
        QVERIFY(!writeFeed(feed, [&](QByteArrayView) { return ++calls < 2; }));
        QCOMPARE(calls, 2); // nothing more is handed over after a refusal
        // The fault sits in the middle of the feed, at the first event of round 201. The callback
        // below accepts everything, so a false result can only come from the NaN.
        feed[1000].usdAmount = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(!writeFeed(feed, [](QByteArrayView) { return true; }));
        QVERIFY(!encodeFeed(feed));
    }

    // A stored link reads back as the URL its text parses to, whether it is
    // split off a checked base or parsed whole.
    void feedLinksReadAsParsed_data() {
        // The rows cover links where splitting the last part from its base could change the
        // result: escapes, a dot segment, an upper-case host, a query, and a link that ends at the
        // slash.
        QTest::addColumn<QString>("link");
        QTest::newRow("plain id") << "https://dashboard.stripe.com/acct_1/payments/ch_1";
        QTest::newRow("the event's id") << "https://dashboard.stripe.com/invoices/in_1";
        QTest::newRow("escaped id") << "https://dashboard.stripe.com/payments/a%20b%2F";
        QTest::newRow("dot segment") << "https://dashboard.stripe.com/payments/..";
        QTest::newRow("base in upper case") << "HTTPS://Dashboard.Stripe.com/payments/ch_1";
        QTest::newRow("query") << "https://dashboard.stripe.com/payments/ch_1?x=1";
        QTest::newRow("root") << "https://dashboard.stripe.com/";
        QTest::newRow("escaped base") << "https://dashboard.stripe.com/a%2fb/ch_1";
    }
    void feedLinksReadAsParsed() {
        QFETCH(QString, link);
        // Two events share the base; each reads its own link.
        const QByteArray one = with(eventText, "dashboardURL", ('"' + link.toUtf8() + '"').constData());
        // The nested call changes the id first and the link second. The pointers from constData()
        // stay valid because the temporaries live until the end of the full expression. Putting
        // plain quotes around the link works because no row contains a quote or a backslash.
        const QByteArray other = with(with(eventText, "id", R"("ch_2")").constData(), "dashboardURL",
                                      ('"' + link.toUtf8() + '"').constData());
        const QList<PaymentEvent> feed = decodeFeed("[" + one + "," + other + "]");
        const QUrl expected(link, QUrl::StrictMode);
        for (const PaymentEvent &event : feed) {
            // The link is compared as a whole, through url() and through text(), so a split link
            // must act like the parsed one in each view of it.
            QCOMPARE(event.dashboardURL, std::optional<QUrl>(expected));
            QCOMPARE(event.dashboardURL.url(), expected);
            QCOMPARE(event.dashboardURL.text(), expected.toString(QUrl::FullyEncoded));
        }
        QCOMPARE(decodeFeed(*encodeFeed(feed)), feed);
    }

    // The texts an event reads (one block for those no earlier event had, shared
    // ones for repeats) are ordinary strings: each ends with a zero, and a change
    // to one leaves the others as they were.
    void feedTextsStandAlone() {
        QList<PaymentEvent> feed;
        // The literal is split after the three bytes because a hex escape takes all hex digits
        // that follow, and the B of BOM would be read as part of the last one.
        const QStringList descriptions = {QString::fromUtf8("\xEF\xBB\xBF" "BOM first"), QString(),
                                          QString::fromUtf8("Ünïcödé 👍"), QStringLiteral("Renewal"),
                                          QString(5000, u'd')};
        // Twelve events over five descriptions make each text come up at least twice, so both
        // first readings and repeats are covered.
        for (int i = 0; i < 12; ++i) {
            PaymentEvent e = sampleEvent();
            e.id = QStringLiteral("in_%1").arg(i);
            e.description = descriptions.at(i % descriptions.size());
            // Events 0, 3, 6 and 9 have an address, and i % 2 makes just two different ones, each
            // used twice. The others hold an empty text, not an absent one.
            e.customerEmail = i % 3 == 0 ? std::optional<QString>(QString::fromUtf8("zoë%1@example.com").arg(i % 2))
                                         : std::optional<QString>(QString());
            e.dashboardURL = QUrl(QStringLiteral("https://dashboard.stripe.com/payments/ch_%1").arg(i));
            feed.append(e);
        }
        QList<PaymentEvent> read = decodeFeed(*encodeFeed(feed));
        QCOMPARE(read, feed);
        // Code that takes the raw UTF-16 pointer depends on the closing zero, which a text that is
        // merely a slice of a larger block would not have.
        for (const PaymentEvent &e : std::as_const(read))
            for (const QString &text : {e.id, e.currency, e.accountName, e.description, *e.customerEmail,
                                        e.dashboardURL.tail()})
                QCOMPARE(text.utf16()[text.size()], u'\0');
        // Changes three texts of each event in place. If a repeated text were shared without
        // copying on write, the change would also show in another event, and the loop below would
        // find it.
        for (PaymentEvent &e : read) {
            e.id.append(u'x');
            e.description.append(u'#');
            e.customerEmail->prepend(u'>');
        }
        // Each changed text must carry exactly one mark, and the untouched link and account name
        // must equal the originals.
        for (qsizetype i = 0; i < read.size(); ++i) {
            QCOMPARE(read[i].id, feed[i].id + u'x');
            QCOMPARE(read[i].dashboardURL, feed[i].dashboardURL);
            QCOMPARE(*read[i].customerEmail, u'>' + *feed[i].customerEmail);
            QCOMPARE(read[i].description, feed[i].description + u'#');
            QCOMPARE(read[i].accountName, feed[i].accountName);
        }
    }

    // A long feed is read in runs side by side: it reads as one, in order, and
    // of two faults the earlier is the one told.
    void longFeedReadInRuns() {
        // Each event has its own id and link, so runs joined in the wrong order, or an event lost
        // or doubled at a seam, make the comparison fail.
        QList<PaymentEvent> feed;
        for (int i = 0; i < 30'000; ++i) {
            PaymentEvent e = sampleEvent();
            e.id = QStringLiteral("in_%1").arg(i);
            e.dashboardURL = QUrl(QStringLiteral("https://dashboard.stripe.com/invoices/") + e.id);
            feed.append(e);
        }
        const QByteArray bytes = *encodeFeed(feed);
        QCOMPARE(decodeFeed(bytes), feed);

        // Built by hand because the encoder cannot write an unknown kind. The two faults are 12000
        // events apart, so that separate runs may each meet one.
        QByteArray broken = "[";
        for (int i = 0; i < 30'000; ++i) {
            if (i > 0)
                broken += ',';
            broken += i == 14'000 || i == 26'000 ? with(eventText, "kind", R"("x")") : QByteArray(eventText);
        }
        broken += ']';
        try {
            decodeFeed(broken);
            QFAIL("a bad kind was read");
        } catch (const json::DecodeError &error) {
            // The index must count from the start of the whole feed, not of a run, and the fault
            // at 26000 must not win even if it is found first.
            QVERIFY2(QByteArray(error.what()).contains("[14000]"), error.what());
        }
    }

    // 12:30:05.750 comes back as 12:30:05, cut and not rounded. Comparing a stored event with a
    // live one has to allow for this.
    void feedDropsFractionOfSecond() {
        PaymentEvent e = sampleEvent();
        e.date = utc(2024, 5, 1, 12, 30, 5, 750);
        QCOMPARE(decodeFeed(*encodeFeed({e}))[0].date, utc(2024, 5, 1, 12, 30, 5));
    }

    // Null is accepted for the two optional fields and is not written back. Ids in lower case,
    // dates with an offset and whole numbers for amounts are accepted as well.
    void eventReading() {
        const QList<PaymentEvent> feed = decodeFeed("[" + with(eventText, "customerEmail", "null") + "]");
        QVERIFY(!feed[0].customerEmail);
        QVERIFY(!encodeFeed(feed)->contains("customerEmail"));
        QCOMPARE(decodeFeed("[" + with(eventText, "dashboardURL", "null") + "]")[0].dashboardURL,
                 std::nullopt);
        QCOMPARE(decodeFeed("[" + with(eventText, "accountId", R"("6f9619ff-8b86-d011-b42d-00c04fc964ff")") +
                            "]")[0]
                     .accountId,
                 sampleId);
        QCOMPARE(decodeFeed("[" + with(eventText, "date", R"("2024-05-01T14:30:05+02:00")") + "]")[0].date,
                 utc(2024, 5, 1, 12, 30, 5));
        QCOMPARE(decodeFeed("[" + with(eventText, "amount", "12") + "]")[0].amount, 12.0);
    }

    // The email and the link are not in the list of required keys, because an event without them
    // is valid. If they are there, they must have the right type, which later rows check.
    void badFeeds_data() {
        QTest::addColumn<QByteArray>("document");
        const char *required[] = {"id",        "date",        "amount", "currency",   "usdAmount",
                                  "accountId", "accountName", "kind",   "description"};
        for (const char *key : required)
            QTest::addRow("missing %s", key) << "[" + with(eventText, key, "") + "]";
        QTest::newRow("kind case") << "[" + with(eventText, "kind", R"("New")") + "]";
        QTest::newRow("kind unknown") << "[" + with(eventText, "kind", R"("payout")") + "]";
        QTest::newRow("amount as text") << "[" + with(eventText, "amount", R"("12.5")") + "]";
        QTest::newRow("usd as text") << "[" + with(eventText, "usdAmount", R"("13.5")") + "]";
        QTest::newRow("date no zone") << "[" + with(eventText, "date", R"("2024-05-01T12:30:05")") + "]";
        QTest::newRow("date number") << "[" + with(eventText, "date", "736000000") + "]";
        QTest::newRow("account id not uuid") << "[" + with(eventText, "accountId", R"("acct_1")") + "]";
        QTest::newRow("url invalid") << "[" + with(eventText, "dashboardURL", "\"http://[::1\"") + "]";
        QTest::newRow("url with blank")
            << "[" + with(eventText, "dashboardURL", "\"https://a b.com/\"") + "]";
        // The value is an empty JSON text. An empty C string would make with() remove the key, and
        // the document would then be valid.
        QTest::newRow("url empty") << "[" + with(eventText, "dashboardURL", R"("")") + "]";
        QTest::newRow("url number") << "[" + with(eventText, "dashboardURL", "1") + "]";
        QTest::newRow("email number") << "[" + with(eventText, "customerEmail", "1") + "]";
        QTest::newRow("one bad of two")
            << "[" + QByteArray(eventText) + "," + with(eventText, "kind", R"("x")") + "]";
        // The top level must be an array holding the event objects directly, so an object, a
        // nested array or a stray number fails even when good events are in it.
        QTest::newRow("object") << QByteArray(eventText);
        QTest::newRow("object holding events") << "{\"a\":" + QByteArray(eventText) + "}";
        QTest::newRow("event inside an array") << "[[" + QByteArray(eventText) + "]]";
        QTest::newRow("number among events") << "[" + QByteArray(eventText) + ",1]";
        // The event before the cut is complete and readable, yet the call must still throw instead
        // of returning a partial feed.
        QTest::newRow("cut after an event") << "[" + QByteArray(eventText) + ",";
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("bad utf-8") << QByteArray::fromHex("5b22ff225d"); // a string of one byte 0xff
    }
    void badFeeds() {
        QFETCH(QByteArray, document);
        QVERIFY(rejects([&] { decodeFeed(document); }));
    }

    // Even an empty state writes its array and the three amounts, and whole amounts are written
    // with .0. Only the dates may be left out.
    void achievementsForm() {
        QCOMPARE(*encodeAchievements(AchievementsState()),
                 QByteArray(R"({"achievements":[],"bestDayUSD":0.0,"bestWeekUSD":0.0,"bestMonthUSD":0.0})"));
        QCOMPARE(
            *encodeAchievements(sampleState()),
            QByteArray(R"({"achievements":[{"period":"day","thresholdUSD":50.0,"achievedAt":)"
                       R"("2024-01-02T03:04:05Z"},{"period":"month","thresholdUSD":1000.0,"achievedAt":)"
                       R"("2024-01-31T00:00:00Z"}],"bestDayUSD":75.25,"bestDayDate":"2024-01-02T00:00:00Z",)"
                       R"("bestWeekUSD":300.0,"bestMonthUSD":1200.5,"bestMonthStartDate":)"
                       R"("2024-01-01T00:00:00Z"})"));
    }

    void achievementsRoundTrip() {
        QCOMPARE(decodeAchievements(*encodeAchievements(AchievementsState())), AchievementsState());
        QCOMPARE(decodeAchievements(*encodeAchievements(sampleState())), sampleState());
        // Null counts as an absent date, and the unknown key "x" is ignored although it holds an
        // array.
        const AchievementsState nulls = decodeAchievements(
            R"({"bestMonthUSD":1,"bestWeekUSD":2,"bestDayUSD":3,"achievements":[],"bestDayDate":null,"x":[]})");
        QVERIFY(!nulls.bestDayDate);
        QCOMPARE(nulls.bestDayUSD, 3.0);
    }

    // The amounts and the array are required. Each entry in the array needs a known period in
    // lower case, a number as threshold and a date.
    void badAchievements_data() {
        const char *good =
            R"({"achievements":[{"period":"day","thresholdUSD":50,"achievedAt":"2024-01-02T03:04:05Z"}],)"
            R"("bestDayUSD":0,"bestWeekUSD":0,"bestMonthUSD":0})";
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("missing achievements") << with(good, "achievements", "");
        QTest::newRow("achievements null") << with(good, "achievements", "null");
        QTest::newRow("missing bestDayUSD") << with(good, "bestDayUSD", "");
        QTest::newRow("missing bestWeekUSD") << with(good, "bestWeekUSD", "");
        QTest::newRow("missing bestMonthUSD") << with(good, "bestMonthUSD", "");
        QTest::newRow("best as text") << with(good, "bestDayUSD", R"("0")");
        // This date may be absent, but a text that is there and is not a date is refused, not
        // treated as missing.
        QTest::newRow("best date bad") << with(good, "bestWeekStartDate", R"("last week")");
        QTest::newRow("period case") << with(
            good, "achievements",
            R"([{"period":"Day","thresholdUSD":50,"achievedAt":"2024-01-02T03:04:05Z"}])");
        QTest::newRow("period unknown")
            << with(good, "achievements",
                    R"([{"period":"year","thresholdUSD":50,"achievedAt":"2024-01-02T03:04:05Z"}])");
        QTest::newRow("missing achievedAt")
            << with(good, "achievements", R"([{"period":"day","thresholdUSD":50}])");
        QTest::newRow("threshold text")
            << with(good, "achievements",
                    R"([{"period":"day","thresholdUSD":"50","achievedAt":"2024-01-02T03:04:05Z"}])");
        QTest::newRow("array") << QByteArray("[]");
    }
    void badAchievements() {
        QFETCH(QByteArray, document);
        QVERIFY(rejects([&] { decodeAchievements(document); }));
    }

    // A QHash has no fixed order, so the encoder has to sort its keys for the bytes to be the same
    // each time. Here the id that begins with zeros comes first, although sampleId was listed
    // first.
    void syncStateForm() {
        QCOMPARE(*encodeSyncState({}), QByteArray("{}"));
        const QUuid low = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-00000000000A"));
        const QHash<QUuid, QDateTime> state{{sampleId, utc(2024, 5, 1, 1, 2, 3, 400)},
                                            {low, utc(2024, 4, 1)}};
        QCOMPARE(*encodeSyncState(state),
                 QByteArray(R"({"00000000-0000-0000-0000-00000000000A":"2024-04-01T00:00:00Z",)"
                            R"("6F9619FF-8B86-D011-B42D-00C04FC964FF":"2024-05-01T01:02:03Z"})"));
        // Expected result of the round trip: the 400 milliseconds are lost in the text form, so
        // the original map would not compare equal.
        QHash<QUuid, QDateTime> whole = state;
        whole[sampleId] = utc(2024, 5, 1, 1, 2, 3);
        QCOMPARE(decodeSyncState(*encodeSyncState(state)), whole);
    }

    void syncStateReading() {
        const QHash<QUuid, QDateTime> expected{{sampleId, utc(2024, 5, 1)}};
        // A key that is not a UUID is passed over and the rest is still read, unlike a faulty
        // value, which refuses the document.
        const QByteArray skipsKey = R"({"not-a-uuid":"2024-05-01T00:00:00Z",)"
                                    R"("6f9619ff-8b86-d011-b42d-00c04fc964ff":"2024-05-01T00:00:00Z"})";
        QCOMPARE(decodeSyncState(skipsKey), expected);
        // The same id in two letter cases: the earlier moment wins, in either order.
        const QByteArray lowerFirst = R"({"6f9619ff-8b86-d011-b42d-00c04fc964ff":"2024-05-01T00:00:00Z",)"
                                      R"("6F9619FF-8B86-D011-B42D-00C04FC964FF":"2024-06-01T00:00:00Z"})";
        QCOMPARE(decodeSyncState(lowerFirst), expected);
        const QByteArray upperFirst = R"({"6F9619FF-8B86-D011-B42D-00C04FC964FF":"2024-06-01T00:00:00Z",)"
                                      R"("6f9619ff-8b86-d011-b42d-00c04fc964ff":"2024-05-01T00:00:00Z"})";
        QCOMPARE(decodeSyncState(upperFirst), expected);
        QVERIFY(rejects([] {
            decodeSyncState(R"({"6F9619FF-8B86-D011-B42D-00C04FC964FF":"2024-05-01T00:00:00Z",)"
                            R"("00000000-0000-0000-0000-00000000000A":"yesterday"})");
        }));
        // The key would be skipped, but its value is checked all the same, so a number there is an
        // error.
        QVERIFY(rejects([] { decodeSyncState(R"({"not-a-uuid":5})"); }));
        QVERIFY(rejects([] { decodeSyncState(R"({"6F9619FF-8B86-D011-B42D-00C04FC964FF":null})"); }));
        QVERIFY(rejects([] { decodeSyncState("[]"); }));
        QVERIFY(rejects([] { decodeSyncState("nope"); }));
    }

    // Values without a stored form give an empty optional instead of a partial document. The
    // sample is taken afresh between groups so that one fault does not hide whether the next is
    // noticed.
    void encodingFailures() {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        PaymentEvent e = sampleEvent();
        e.amount = nan;
        // A good event comes first, to show that one bad event further on fails the whole feed.
        QVERIFY(!encodeFeed({sampleEvent(), e}));
        e = sampleEvent();
        e.usdAmount = -inf;
        QVERIFY(!encodeFeed({e}));
        e = sampleEvent();
        e.date = utc(10000, 1, 1);
        QVERIFY(!encodeFeed({e}));
        e.date = QDateTime();
        QVERIFY(!encodeFeed({e}));
        e = sampleEvent();
        // A link that is present but empty is refused, while an absent one is just left out.
        // Written out, it would be an empty text, which decodeFeed does not accept.
        e.dashboardURL = QUrl();
        QVERIFY(!encodeFeed({e}));
        e.dashboardURL = QUrl("http://[::1");
        QVERIFY(!encodeFeed({e}));

        AchievementsState s = sampleState();
        s.achievements[1].thresholdUSD = inf;
        QVERIFY(!encodeAchievements(s));
        s = sampleState();
        s.bestWeekUSD = nan;
        QVERIFY(!encodeAchievements(s));
        s = sampleState();
        // A date outside years 1 to 9999 fails the state even though this field is optional.
        s.bestWeekStartDate = utc(-5, 1, 1);
        QVERIFY(!encodeAchievements(s));

        // Preferences store dates as numbers, which could hold the year 12000, but the same range
        // applies, so that what is written can also be read.
        Preferences p = Preferences::defaults(utc(2024, 1, 1), QTimeZone::utc());
        p.customRangeEnd = utc(12000, 1, 1);
        QVERIFY(!encodePreferences(p));
        p.customRangeEnd = QDateTime();
        QVERIFY(!encodePreferences(p));

        QVERIFY(!encodeSyncState({{sampleId, utc(10000, 1, 1)}}));
        QVERIFY(!encodeSyncState({{sampleId, QDateTime()}}));
    }

    // Number texts come from nlohmann's own formatter and parser, never from the C locale.
    void numbersIgnoreLocale() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const char *previous = std::setlocale(LC_NUMERIC, nullptr);
        // A copy, since the text behind the pointer may change with the next setlocale call.
        const std::string saved = previous ? previous : "C";
        const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        PaymentEvent e = sampleEvent();
        e.amount = 1234.5;
        const QByteArray bytes = *encodeFeed({e});
        // The comma in the searched text shows that the number ends there. A German decimal comma
        // would give 1234,5 and a group mark 1.234,5, and neither would match.
        QVERIFY(bytes.contains("\"amount\":1234.5,"));
        QCOMPARE(decodeFeed(bytes)[0].amount, 1234.5);
        // Set back before the possible skip below, because QSKIP returns at once and later slots
        // would otherwise run under the German locale.
        std::setlocale(LC_NUMERIC, saved.c_str());
        QLocale::setDefault(QLocale::c());
        if (!german)
            QSKIP("no German C locale here; only Qt's default locale was changed");
    }
};

QTEST_GUILESS_MAIN(ModelJsonTest)
#include "tst_modeljson.moc"
