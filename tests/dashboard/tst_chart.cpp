// The revenue chart: its model's rules as tables, and the real chart on the
// dashboard over stored buckets.

#include "ui/panes/dashboard/ChartModel.h"
#include "support/view/ViewRig.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

namespace {

// Checks the revenue chart in two stages: first the arithmetic of ChartModel alone, then the bars
// and labels that ContentView draws from an engine's stored feed. The static helpers are run
// against tables, where each _data slot supplies the rows that Qt Test feeds to the slot of the
// same name. The layout tests call rebuild() on a local model and read back segments and marks as
// fractions of the plot, so no window is needed. The last test stores accounts and events before
// starting the engine, then builds the buckets and shows the view. The tests share only the
// default locale and the constants below.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
// The buckets are dated at UTC midnight, so a UTC calendar keeps each on the day its text names,
// whatever zone the machine is in.
const Calendar utcCalendar(QTimeZone::utc(), Qt::Monday);

// Churn is passed as a positive amount, like the other two; turning it negative is the chart's
// work.
DailyBucket bucket(const char *day, double newMRR, double recurringMRR, double churn) {
    return {utc(day), newMRR, recurringMRR, churn};
}

// Consecutive days with only new revenue, rising by one: days(3) gives May 1, 2 and 3 with 10, 11
// and 12.
QList<DailyBucket> days(int count, const char *first = "2024-05-01T00:00:00Z") {
    QList<DailyBucket> buckets;
    for (int i = 0; i < count; ++i)
        buckets.append({utc(first).addDays(i), 10.0 + i, 0, 0});
    return buckets;
}

// Keeps the order of the marks. A mark without a label becomes an empty string, so it shows up in
// a comparison instead of vanishing.
QStringList labels(const QVariantList &marks) {
    QStringList texts;
    for (const QVariant &mark : marks)
        texts << mark.toMap().value(QStringLiteral("label")).toString();
    return texts;
}

} // namespace

class tst_chart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Calls to rebuild() that name no locale expect month-first dates such as "May 1", so the
    // default must not come from the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Within a day the order is new (0), recurring (1), churn (2), and churn comes out negated. An
    // amount of zero or below makes no plot at all.
    void plotData_data() {
        QTest::addColumn<QList<DailyBucket>>("buckets");
        QTest::addColumn<QStringList>("plots"); // "series value"
        QTest::newRow("none") << QList<DailyBucket>{} << QStringList{};
        QTest::newRow("all three in order")
            << QList<DailyBucket>{bucket("2024-05-01T00:00:00Z", 10, 20, 5)}
            << QStringList{"0 10", "1 20", "2 -5"};
        QTest::newRow("churn only")
            << QList<DailyBucket>{bucket("2024-05-01T00:00:00Z", 0, 0, 7)} << QStringList{"2 -7"};
        QTest::newRow("recurring without new")
            << QList<DailyBucket>{bucket("2024-05-01T00:00:00Z", 0, 50, 0)} << QStringList{"1 50"};
        QTest::newRow("zero and negative give nothing")
            << QList<DailyBucket>{bucket("2024-05-01T00:00:00Z", -3, 0, -1)} << QStringList{};
        // A bad value drops only itself, not its day: the first bucket keeps its churn of 4 and
        // the second its new revenue of 8.
        QTest::newRow("non-finite values left out")
            << QList<DailyBucket>{bucket("2024-05-01T00:00:00Z", notANumber, infinity, 4),
                                  bucket("2024-05-02T00:00:00Z", 8, -infinity, notANumber)}
            << QStringList{"2 -4", "0 8"};
    }
    void plotData() {
        QFETCH(QList<DailyBucket>, buckets);
        QFETCH(QStringList, plots);
        QStringList made;
        for (const ChartModel::Plot &plot : ChartModel::plotData(buckets))
            made << QStringLiteral("%1 %2").arg(int(plot.series)).arg(plot.value);
        QCOMPARE(made, plots);
    }

    // The stride is a sixth of the day count rounded up, and at least 1. So 30 days give 5 and 31
    // give 6, which holds the axis to six labels: 95 / 6 is 15.8, hence 16, with labels on days 0,
    // 16, 32, 48, 64 and 80.
    void xStride_data() {
        QTest::addColumn<int>("buckets");
        QTest::addColumn<int>("stride");
        QTest::newRow("none") << 0 << 1;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("six") << 6 << 1;
        QTest::newRow("seven") << 7 << 2;
        QTest::newRow("thirty") << 30 << 5;
        QTest::newRow("thirty-one") << 31 << 6;
        QTest::newRow("ninety-five") << 95 << 16;
    }
    void xStride() {
        QFETCH(int, buckets);
        QFETCH(int, stride);
        QCOMPARE(ChartModel::xStride(buckets), stride);
    }

    void formatY_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "$0";
        QTest::newRow("below a thousand") << 999.4 << "$999";
        QTest::newRow("exactly a thousand") << 1000.0 << "$1.0K";
        QTest::newRow("thousands") << 2500.0 << "$2.5K";
        QTest::newRow("exactly a million") << 1000000.0 << "$1.0M";
        // The minus sign follows the dollar sign, and the amount stays whole where +2500 would
        // read "$2.5K".
        QTest::newRow("negative never abbreviated") << -2500.0 << "$-2500";
        QTest::newRow("not a number") << notANumber << "";
        QTest::newRow("infinite") << infinity << "";
    }
    void formatY() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(ChartModel::formatY(value), text);
    }

    // Round values around zero that cover the bars, about four steps.
    void yTicks_data() {
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::addColumn<QList<double>>("ticks");
        QTest::newRow("nothing drawn") << 0.0 << 0.0 << QList<double>{0, 25, 50, 75, 100};
        // A quarter of 149 is about 37, and the ticks stand 50 apart. They run on to 150, so the
        // tallest bar ends below the top line.
        QTest::newRow("up to 149") << 0.0 << 149.0 << QList<double>{0, 50, 100, 150};
        // The low end is rounded outwards as well: -30 needs a tick at -50, and zero stays on the
        // grid.
        QTest::newRow("churn below") << -30.0 << 100.0 << QList<double>{-50, 0, 50, 100};
        QTest::newRow("thousands") << 0.0 << 4000.0 << QList<double>{0, 1000, 2000, 3000, 4000};
        // Bounds that are not finite fall back to the same grid as an empty chart.
        QTest::newRow("not finite") << notANumber << infinity << QList<double>{0, 25, 50, 75, 100};
    }
    void yTicks() {
        QFETCH(double, lo);
        QFETCH(double, hi);
        QFETCH(QList<double>, ticks);
        QCOMPARE(ChartModel::yTicks(lo, hi), ticks);
    }

    // Bars stack from zero: recurring on new, churn below zero; the marks are
    // dated every stride days from the first bucket in the locale's order.
    void layout() {
        ChartModel model;
        model.rebuild({bucket("2024-05-01T00:00:00Z", 50, 50, 0), bucket("2024-05-02T00:00:00Z", 0, 0, 50)}, false,
                      utcCalendar);
        QCOMPARE(model.yValues(), (QList<double>{-50, 0, 50, 100}));
        const QList<ChartModel::Segment> &segments = model.segments();
        QCOMPARE(segments.size(), 3);
        // Heights are fractions measured down from the top of the axis, which runs from 100 to
        // -50. A value v lies at (100 - v) / 150, so 100 is at 0, zero at two thirds and -50 at 1.
        const double zero = 100.0 / 150.0;
        QCOMPARE(segments[0].bottom, zero);
        // New revenue fills 0 to 50 and recurring 50 to 100, so the two must share an edge with no
        // gap or overlap.
        QCOMPARE(segments[0].top, segments[1].bottom);
        // QCOMPARE's tolerance for doubles is relative, so against 0.0 only an exact zero passes.
        QCOMPARE(segments[1].top, 0.0);
        QCOMPARE(segments[2].top, zero);
        QCOMPARE(segments[2].bottom, 1.0);
        QVERIFY(segments[0].x < 0.5 && segments[2].x > 0.5);
        QCOMPARE(labels(model.yMarks()), (QStringList{"$-50", "$0", "$50", "$100"}));
        QCOMPARE(labels(model.xMarks()), (QStringList{"May 1", "May 2"}));

        // The locale given here wins over the default set in initTestCase(), which turns the
        // labels day-first. 31 days have a stride of 6, so the last label falls on the last day.
        model.rebuild(days(31), false, utcCalendar, QLocale(QLocale::English, QLocale::UnitedKingdom));
        QCOMPARE(model.xStride(), 6);
        QCOMPARE(labels(model.xMarks()), (QStringList{"1 May", "7 May", "13 May", "19 May", "25 May", "31 May"}));

        // With privacy on, the amounts become bullets but the dates stay readable.
        model.rebuild(days(3), true, utcCalendar);
        for (const QString &label : labels(model.yMarks()))
            QCOMPARE(label, QStringLiteral("•"));
        QCOMPARE(labels(model.xMarks()), (QStringList{"May 1", "May 2", "May 3"}));
    }

    // The X axis spans the range's days: a bar stands in its own day's slot
    // however few days hold buckets, and the labels run from the range's start.
    void axisSpansTheRangesDays_data() {
        // Each day has a slot of 1/n of the width, and a bar takes the middle 70 percent of it,
        // leaving 0.15 of the slot on each side. May 3 is the third of ten days, so its bar starts
        // at (2 + 0.15) / 10 = 0.215 and is 0.07 wide.
        QTest::addColumn<QList<DailyBucket>>("buckets");
        QTest::addColumn<QDate>("first"); // invalid: no span given
        QTest::addColumn<QDate>("last");
        QTest::addColumn<double>("barX");
        QTest::addColumn<double>("barWidth");
        QTest::addColumn<QStringList>("marks");
        const QList<DailyBucket> third{bucket("2024-05-03T00:00:00Z", 0, 100, 0)};
        QTest::newRow("one day of ten") << third << QDate(2024, 5, 1) << QDate(2024, 5, 10) << 0.215 << 0.07
                                        << QStringList{"May 1", "May 3", "May 5", "May 7", "May 9"};
        QTest::newRow("first day of two") << QList<DailyBucket>{bucket("2024-05-01T00:00:00Z", 40, 0, 0)}
                                          << QDate(2024, 5, 1) << QDate(2024, 5, 2) << 0.075 << 0.35
                                          << QStringList{"May 1", "May 2"};
        // The bucket of May 3 stretches a span of May 4 to 5 into three slots, so the bar starts
        // at 0.15 / 3 = 0.05.
        QTest::newRow("bucket outside the span widens it")
            << third << QDate(2024, 5, 4) << QDate(2024, 5, 5) << 0.05 << 0.7 / 3
            << QStringList{"May 3", "May 4", "May 5"};
        QTest::newRow("without a span, the buckets' days")
            << third << QDate() << QDate() << 0.15 << 0.7 << QStringList{"May 3"};
    }
    void axisSpansTheRangesDays() {
        QFETCH(QList<DailyBucket>, buckets);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        QFETCH(double, barX);
        QFETCH(double, barWidth);
        QFETCH(QStringList, marks);
        ChartModel model;
        // Left empty when the row has no valid first date, which makes rebuild() take the days
        // from the buckets.
        std::optional<ChartModel::Days> span;
        if (first.isValid())
            span = ChartModel::Days{first, last};
        model.rebuild(buckets, false, utcCalendar, QLocale(), span);
        QCOMPARE(model.segments().size(), 1);
        QVERIFY2(std::abs(model.segments().first().x - barX) < 1e-9, qPrintable(QString::number(model.segments().first().x)));
        QVERIFY(std::abs(model.segments().first().width - barWidth) < 1e-9);
        QCOMPARE(labels(model.xMarks()), marks);
    }

    // The stride stays 1 even without days, so it can never be a step of zero.
    void noBucketsShowsTheGridOnly() {
        ChartModel model;
        model.rebuild({}, false, utcCalendar);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.xStride(), 1);
        QVERIFY(model.xMarks().isEmpty());
        QCOMPARE(labels(model.yMarks()), (QStringList{"$0", "$25", "$50", "$75", "$100"}));
    }

    // On the dashboard: one bar per segment of the range's buckets, dollar
    // labels whatever the dashboard currency, bullets in privacy mode.
    void onTheDashboard() {
        ViewRig view;
        const Account account = stripeAccount("Shop");
        view.rig.storeAccounts({account});
        view.rig.storeFeed({makeEvent("a", utc("2024-05-15T09:00:00Z"), RevenueKind::new_, 1500, account.id),
                            makeEvent("b", utc("2024-05-03T09:00:00Z"), RevenueKind::recurring, 100, account.id),
                            makeEvent("c", utc("2024-05-03T10:00:00Z"), RevenueKind::churn, 30, account.id)});
        view.startEngine();
        // The test calls no refresh, so the daily buckets have to be made from the stored events
        // before the chart has something to draw.
        view.engine().rebuildBucketsFromFeed();
        Preferences preferences = view.engine().preferences();
        preferences.dashboardCurrency = QStringLiteral("EUR");
        view.engine().setPreferences(preferences);
        view.show(QStringLiteral("ui/frame/ContentView.qml"));
        QVERIFY(view.shown("revenueChart"));
        // One bar for the new revenue of May 15, and two for May 3, which has both recurring
        // revenue and churn.
        QCOMPARE(view.findAll(QStringLiteral("chartBar")).size(), 3);
        QStringList yTexts;
        for (QQuickItem *label : view.findAll(QStringLiteral("yLabel"))) {
            yTexts << label->property("text").toString();
            QCOMPARE(label->property("textFormat").toInt(), int(Qt::PlainText));
        }
        // The bars reach from -30 to 1500. Ticks 500 apart need one at -500 to take in the small
        // churn bar.
        QCOMPARE(yTexts, (QStringList{"$-500", "$0", "$500", "$1.0K", "$1.5K"}));
        // 15 days of the month: a label every 3 days from the 1st.
        QCOMPARE(view.findAll(QStringLiteral("xLabel")).first()->property("text").toString(), "May 1");
        // The labels fall on May 1, 4, 7, 10 and 13; the next would be May 16, past the last day.
        QCOMPARE(view.findAll(QStringLiteral("xLabel")).size(), 5);

        preferences.privacyMode = true;
        view.engine().setPreferences(preferences);
        view.settle();
        for (QQuickItem *label : view.findAll(QStringLiteral("yLabel")))
            QCOMPARE(label->property("text").toString(), QStringLiteral("•"));
        // Privacy hides the figures only; the shape of the chart remains.
        QCOMPARE(view.findAll(QStringLiteral("chartBar")).size(), 3);
    }
};

// The dashboard test opens a window, so this main creates a GUI application. The moc file is
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_chart)
#include "tst_chart.moc"
