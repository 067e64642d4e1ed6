/*
 * Checks that calendar arithmetic follows local wall time in a named time zone, with inputs and
 * expected results both written in UTC. Berlin and São Paulo supply a 23-hour day, missing times
 * and a repeated one, where adding fixed spans of 24 hours would go wrong. Each test builds its
 * own Calendar from a zone and a first weekday, so the tests share nothing but constants.
 */
#include "engine/Calendar.h"

#include <QTest>

using namespace quillfen;

namespace {
QDateTime utc(const char *iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}
const QTimeZone berlin("Europe/Berlin");
const QTimeZone saoPaulo("America/Sao_Paulo"); // its 2018 DST began at midnight: no 00:00 that day
} // namespace

class CalendarTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startOfDay_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QDateTime>("start");
        QTest::newRow("berlin winter")
            << QByteArray("Europe/Berlin") << utc("2024-01-10T22:59:59Z") << utc("2024-01-09T23:00:00Z");
        // 23:00Z is 00:00 in Berlin, and midnight already belongs to the new day.
        QTest::newRow("berlin after midnight")
            << QByteArray("Europe/Berlin") << utc("2024-01-10T23:00:00Z") << utc("2024-01-10T23:00:00Z");
        // Clocks went from 00:00 to 01:00 that day, so it starts at 01:00 local time, UTC-2, which
        // is 03:00Z.
        QTest::newRow("midnight in a gap")
            << QByteArray("America/Sao_Paulo") << utc("2018-11-04T12:00:00Z") << utc("2018-11-04T03:00:00Z");
    }
    void startOfDay() {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, moment);
        QFETCH(QDateTime, start);
        const Calendar calendar(QTimeZone(zone), Qt::Monday);
        QCOMPARE(calendar.startOfDay(moment), start);
    }

    void addDaysKeepsWallTimeAcrossDst() {
        const Calendar calendar(berlin, Qt::Monday);
        // Midnight before the spring change, moved a day: midnight again, 23 hours later.
        const auto next = calendar.addDays(utc("2024-03-29T23:00:00Z"), 1);
        QCOMPARE(*next, utc("2024-03-30T23:00:00Z"));
        const auto after = calendar.addDays(*next, 1);
        QCOMPARE(*after, utc("2024-03-31T22:00:00Z"));
        // 02:30 does not exist on the day of the change: the next time that does.
        const auto gap = calendar.addDays(utc("2024-03-30T01:30:00Z"), 1);
        QCOMPARE(*gap, utc("2024-03-31T01:00:00Z"));
        // From 1 April 00:00 back to 30 March 00:00 is 47 hours, not 48.
        QCOMPARE(*calendar.addDays(utc("2024-03-31T22:00:00Z"), -2), utc("2024-03-29T23:00:00Z"));
    }

    void weekAndMonth() {
        const Calendar monday(berlin, Qt::Monday);
        const Calendar sunday(berlin, Qt::Sunday);
        const QDateTime wednesday = utc("2024-05-15T10:00:00Z");
        QCOMPARE(monday.startOfWeek(wednesday), utc("2024-05-12T22:00:00Z"));
        QCOMPARE(sunday.startOfWeek(wednesday), utc("2024-05-11T22:00:00Z"));
        QCOMPARE(monday.startOfMonth(wednesday), utc("2024-04-30T22:00:00Z"));
        const Calendar paulo(saoPaulo, Qt::Sunday);
        // November began at UTC-3, before the change on the 4th, so the offset of the 20th, UTC-2,
        // must not be used for its start.
        QCOMPARE(paulo.startOfMonth(utc("2018-11-20T12:00:00Z")), utc("2018-11-01T03:00:00Z"));
    }

    void repeatedWallTimeTakesTheFirst() {
        const Calendar calendar(berlin, Qt::Monday);
        // 02:30 comes twice that night, at 00:30Z in summer time and at 01:30Z in winter time.
        QCOMPARE(*calendar.at(QDate(2024, 10, 27), QTime(2, 30)), utc("2024-10-27T00:30:00Z"));
        QCOMPARE(*calendar.at(QDate(2024, 3, 31), QTime(2, 30)), utc("2024-03-31T01:00:00Z"));
    }
};

QTEST_GUILESS_MAIN(CalendarTest)
#include "tst_calendar.moc"
