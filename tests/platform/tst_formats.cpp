// The kit's texts of durations, native amounts, dates, relative dates and account
// ids, in pinned locales and zones.

#include "ui/kit/Formats.h"

#include <QTest>

using namespace quillfen::ui;

namespace {
QDateTime utcAt(const char *iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}
const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
} // namespace

class TestFormats : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }

    void duration_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("quarter second") << "en_US" << 0.25 << "250ms";
        QTest::newRow("zero") << "en_US" << 0.0 << "0ms";
        QTest::newRow("just under a second rounds up to 1000ms") << "en_US" << 0.9996 << "1000ms";
        QTest::newRow("half a millisecond to even") << "en_US" << 0.0005 << "0ms";
        QTest::newRow("one second") << "en_US" << 1.0 << "1.0s";
        QTest::newRow("tenths") << "en_US" << 12.34 << "12.3s";
        QTest::newRow("tie of tenths to even") << "en_US" << 1.25 << "1.2s";
        QTest::newRow("just under a minute rounds up to 60.0s") << "en_US" << 59.96 << "60.0s";
        QTest::newRow("one minute") << "en_US" << 60.0 << "1m 0s";
        QTest::newRow("seconds truncated") << "en_US" << 125.7 << "2m 5s";
        QTest::newRow("just under an hour") << "en_US" << 3599.99 << "59m 59s";
        QTest::newRow("hours stay minutes") << "en_US" << 7322.0 << "122m 2s";
        QTest::newRow("German locale keeps the point") << "de_DE" << 12.34 << "12.3s";
    }
    void duration() {
        QFETCH(QString, locale);
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(formatDuration(seconds), expected);
    }

    void native_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole") << "en_US" << 49.0 << "49";
        QTest::newRow("zero") << "en_US" << 0.0 << "0";
        QTest::newRow("half") << "en_US" << 49.5 << "49.50";
        QTest::newRow("fraction rounding to a whole keeps two digits") << "en_US" << 49.999 << "50.00";
        QTest::newRow("tie to even, down") << "en_US" << 0.125 << "0.12";
        QTest::newRow("tie to even, up") << "en_US" << 0.375 << "0.38";
        QTest::newRow("decimal tie to even") << "en_US" << 2.665 << "2.66";
        QTest::newRow("tie as written, not as stored") << "en_US" << 49.995 << "50.00";
        QTest::newRow("grouping") << "en_US" << 1234567.891 << "1,234,567.89";
        QTest::newRow("whole thousand") << "en_US" << 1000.0 << "1,000";
        QTest::newRow("negative") << "en_US" << -12.5 << "-12.50";
        QTest::newRow("beyond 64-bit integers") << "en_US" << 1e20 << "100,000,000,000,000,000,000";
        QTest::newRow("German separators") << "de_DE" << 1234567.891 << "1.234.567,89";
        QTest::newRow("German half") << "de_DE" << 49.5 << "49,50";
        QTest::newRow("German whole thousand") << "de_DE" << 1000.0 << "1.000";
    }
    void native() {
        QFETCH(QString, locale);
        QFETCH(double, amount);
        QFETCH(QString, expected);
        // The user's current locale is the default one.
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(formatNative(amount), expected);
    }

    void datePattern_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QTimeZone>("zone");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected");
        const QDateTime afternoon = utcAt("2024-05-15T14:05:00Z");
        const QTimeZone utc = QTimeZone::utc();
        QTest::newRow("time") << "en_US" << afternoon << utc << "h:mm a" << "2:05 PM";
        QTest::newRow("midnight") << "en_US" << utcAt("2024-05-15T00:00:00Z") << utc << "h:mm a" << "12:00 AM";
        QTest::newRow("date at time") << "en_US" << afternoon << utc << "MMM d 'at' h:mm a" << "May 15 at 2:05 PM";
        QTest::newRow("in the user's zone") << "en_US" << afternoon << berlin << "h:mm a" << "4:05 PM";
        QTest::newRow("next day in the user's zone")
            << "en_US" << utcAt("2024-05-15T23:30:00Z") << berlin << "MMM d 'at' h:mm a" << "May 16 at 1:30 AM";
        QTest::newRow("month and day") << "en_US" << utcAt("2025-03-05T09:00:00Z") << utc << "MMM d" << "Mar 5";
        QTest::newRow("day month year") << "en_US" << utcAt("2025-03-05T09:00:00Z") << utc << "d MMM yyyy"
                                        << "5 Mar 2025";
        QTest::newRow("German month name") << "de_DE" << utcAt("2025-03-05T09:00:00Z") << utc << "d MMM yyyy"
                                           << "5 März 2025";
    }
    void datePattern() {
        QFETCH(QString, locale);
        QFETCH(QDateTime, moment);
        QFETCH(QTimeZone, zone);
        QFETCH(QString, pattern);
        QFETCH(QString, expected);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(formatDatePattern(moment, pattern, zone), expected);
    }

    // The day pickers' form follows the locale, on the day of the given zone.
    void mediumDate_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QTimeZone>("zone");
        QTest::addColumn<QString>("expected");
        QTest::newRow("US") << "en_US" << QTimeZone::utc() << "Mar 5, 2025";
        QTest::newRow("British") << "en_GB" << QTimeZone::utc() << "5 Mar 2025";
        QTest::newRow("German") << "de_DE" << QTimeZone::utc() << "05.03.2025";
        QTest::newRow("next day east of UTC") << "en_US" << QTimeZone("Europe/Berlin") << "Mar 6, 2025";
    }
    void mediumDate() {
        QFETCH(QString, locale);
        QFETCH(QTimeZone, zone);
        QFETCH(QString, expected);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(formatMediumDate(utcAt("2025-03-05T23:30:00Z"), zone), expected);
    }

    void dateSkeleton_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("US order") << "en_US" << "Mar 5";
        QTest::newRow("British order") << "en_GB" << "5 Mar";
        QTest::newRow("German order") << "de_DE" << "5. März";
        QTest::newRow("C locale keeps month names") << "C" << "Mar 5";
    }
    void dateSkeleton() {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(formatDateSkeleton(utcAt("2025-03-05T23:30:00Z"), QStringLiteral("dMMM"), QTimeZone::utc()),
                 expected);
    }

    void relative_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QTimeZone>("zone");
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("expected");
        const QDateTime now = utcAt("2024-05-15T12:00:00Z");
        const QTimeZone utc = QTimeZone::utc();
        QTest::newRow("same moment reads as past") << "en_US" << now << now << utc << false << "0 sec. ago";
        QTest::newRow("under a second ago") << "en_US" << now.addMSecs(-400) << now << utc << false << "0 sec. ago";
        QTest::newRow("seconds") << "en_US" << now.addSecs(-59) << now << utc << false << "59 sec. ago";
        QTest::newRow("minutes") << "en_US" << now.addSecs(-300) << now << utc << false << "5 min. ago";
        QTest::newRow("minutes in full") << "en_US" << now.addSecs(-300) << now << utc << true << "5 minutes ago";
        QTest::newRow("hours counted whole") << "en_US" << now.addSecs(-(3600 + 59 * 60)) << now << utc << false
                                             << "1 hr. ago";
        QTest::newRow("future") << "en_US" << now.addSecs(7200) << now << utc << false << "in 2 hr.";
        QTest::newRow("future in full") << "en_US" << now.addSecs(7200) << now << utc << true << "in 2 hours";
        QTest::newRow("days") << "en_US" << now.addDays(-2) << now << utc << true << "2 days ago";
        QTest::newRow("just under a week") << "en_US" << now.addSecs(-(7 * 86400 - 60)) << now << utc << true
                                           << "6 days ago";
        QTest::newRow("weeks") << "en_US" << now.addDays(-10) << now << utc << false << "1 wk. ago";
        QTest::newRow("months") << "en_US" << now.addDays(-35) << now << utc << false << "1 mo. ago";
        QTest::newRow("years") << "en_US" << now.addDays(-400) << now << utc << false << "1 yr. ago";
        // 23 hours across the switch to summer time are one day in Berlin.
        const QDateTime dayAfterSwitch = utcAt("2024-03-31T10:00:00Z");
        QTest::newRow("calendar day across a clock change")
            << "en_US" << utcAt("2024-03-30T11:00:00Z") << dayAfterSwitch << berlin << true << "1 day ago";
        QTest::newRow("the same instants in UTC")
            << "en_US" << utcAt("2024-03-30T11:00:00Z") << dayAfterSwitch << utc << true << "23 hours ago";
        QTest::newRow("German") << "de_DE" << now.addSecs(-300) << now << utc << false << "vor 5 Min.";
        QTest::newRow("C locale") << "C" << now << now << utc << false << "0 sec. ago";
    }
    void relative() {
        QFETCH(QString, locale);
        QFETCH(QDateTime, date);
        QFETCH(QDateTime, now);
        QFETCH(QTimeZone, zone);
        QFETCH(bool, full);
        QFETCH(QString, expected);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(relativeDateTime(date, now, zone, full ? RelativeUnits::Full : RelativeUnits::Short), expected);
    }

    void accountId_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: refused
        const QString id = QStringLiteral("6F1A2B3C-4D5E-4F60-8172-93A4B5C6D7E8");
        QTest::newRow("upper case") << id << id;
        QTest::newRow("lower case") << id.toLower() << id;
        QTest::newRow("nil") << "00000000-0000-0000-0000-000000000000"
                             << "00000000-0000-0000-0000-000000000000";
        QTest::newRow("braces") << "{" + id + "}" << QString();
        QTest::newRow("short") << id.left(35) << QString();
        QTest::newRow("no hyphens") << QString(id).remove(u'-') << QString();
        QTest::newRow("not hex") << QString(id).replace(0, 1, u'G') << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void accountId() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const std::optional<QUuid> parsed = accountIdFromText(text);
        QCOMPARE(parsed.has_value(), !expected.isEmpty());
        if (parsed)
            QCOMPARE(accountIdText(*parsed), expected);
    }
};

QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
