// The day picker's state: the month grid, the latest day, and what a pick keeps.

#include "ui/kit/DateFieldModel.h"

#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>

using namespace quillfen::ui;

namespace {
QDateTime utc(const char *iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}
QVariantMap cell(const DateFieldModel &model, int index) {
    return model.days().at(index).toMap();
}
} // namespace

class tst_date_field : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void grid_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("firstDay"); // day of the month in the first cell
        QTest::addColumn<QString>("firstName");
        // May 2024 begins on a Wednesday.
        QTest::newRow("weeks from Sunday") << "en_US" << 28 << "S";
        QTest::newRow("weeks from Monday") << "de_DE" << 29 << "M";
    }
    void grid() {
        QFETCH(QString, locale);
        QLocale::setDefault(QLocale(locale));
        DateFieldModel model;
        model.setValue(utc("2024-05-15T12:00:00Z"));
        QCOMPARE(model.days().size(), 42);
        QTEST(cell(model, 0).value(QStringLiteral("day")).toInt(), "firstDay");
        QVERIFY(!cell(model, 0).value(QStringLiteral("inMonth")).toBool());
        QTEST(model.weekdayNames().first(), "firstName");
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void latestDayAndPicks() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        DateFieldModel model;
        model.setValue(utc("2024-04-20T08:45:00Z"));
        model.setMaximum(utc("2024-05-15T12:00:00Z"));
        QCOMPARE(model.text(), QStringLiteral("Apr 20, 2024"));
        QCOMPARE(model.monthTitle(), QStringLiteral("April 2024"));
        QVERIFY(model.canShowNextMonth());
        model.showNextMonth();
        QCOMPARE(model.monthTitle(), QStringLiteral("May 2024"));
        QVERIFY(!model.canShowNextMonth());
        model.showNextMonth();
        QCOMPARE(model.monthTitle(), QStringLiteral("May 2024"));

        QSignalSpy picked(&model, &DateFieldModel::picked);
        // Cells 3.. are May 1st..; the 16th is after the latest day.
        QVERIFY(!model.pick(3 + 15));
        QVERIFY(picked.isEmpty());
        QVERIFY(model.pick(3 + 9));
        QCOMPARE(model.value(), utc("2024-05-10T08:45:00Z"));
        QCOMPARE(picked.size(), 1);
        // Today at a time still to come is held at the latest moment.
        model.setValue(utc("2024-05-01T18:00:00Z"));
        QVERIFY(model.pick(3 + 14));
        QCOMPARE(model.value(), utc("2024-05-15T12:00:00Z"));
        QVERIFY(!model.pick(42));
        QVERIFY(!model.pick(-1));
    }

    // The earliest day closes the days before it and the months wholly before
    // it; a pick earlier in that day's clock time is held at the earliest moment.
    void earliestDay() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        DateFieldModel model;
        model.setValue(utc("2024-05-20T08:00:00Z"));
        model.setMinimum(utc("2024-05-12T10:00:00Z"));
        model.setMaximum(utc("2024-05-15T12:00:00Z"));
        // Cells 3.. are May 1st..
        QList<int> open;
        for (int index = 0; index < 42; ++index)
            if (cell(model, index).value(QStringLiteral("enabled")).toBool())
                open.append(index);
        QCOMPARE(open, (QList<int>{3 + 11, 3 + 12, 3 + 13, 3 + 14}));
        QVERIFY(!model.canShowPreviousMonth());
        model.showPreviousMonth();
        QCOMPARE(model.monthTitle(), QStringLiteral("May 2024"));
        QVERIFY(!model.pick(3 + 10));
        QVERIFY(model.pick(3 + 11));
        QCOMPARE(model.value(), utc("2024-05-12T10:00:00Z"));

        // A limit in an earlier month lets the grid go back to that month only.
        model.setMinimum(utc("2024-04-30T10:00:00Z"));
        QVERIFY(model.canShowPreviousMonth());
        model.showPreviousMonth();
        QCOMPARE(model.monthTitle(), QStringLiteral("April 2024"));
        QVERIFY(!model.canShowPreviousMonth());
    }
};

QTEST_MAIN(tst_date_field)
#include "tst_date_field.moc"
