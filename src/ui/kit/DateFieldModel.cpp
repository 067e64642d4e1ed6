/*
 * Keeps a picked moment and a shown month, and derives the calendar grid from them on each read.
 * Setters and month steps change one field and then emit; monthChanged also stands for changes of
 * limits or selection, because the grid's cells depend on those too. Picking maps a cell back to a
 * day through the same first cell that laid out the grid, so both agree while month and locale
 * stay the same.
 */
#include "ui/kit/DateFieldModel.h"

#include "ui/kit/Formats.h"

#include <QLocale>
#include <QVariantMap>

namespace quillfen::ui {

DateFieldModel::DateFieldModel(QObject *parent) : QObject(parent) {
    value_ = QDateTime::currentDateTime();
    showPickedMonth();
}

void DateFieldModel::setValue(const QDateTime &value) {
    value_ = value;
    Q_EMIT valueChanged();
    showPickedMonth();
}

// Only the limit moves: a value already beyond it stays until the next pick or assignment.
void DateFieldModel::setMaximum(const QDateTime &maximum) {
    maximum_ = maximum;
    Q_EMIT maximumChanged();
    Q_EMIT monthChanged();
}

void DateFieldModel::setMinimum(const QDateTime &minimum) {
    minimum_ = minimum;
    Q_EMIT minimumChanged();
    Q_EMIT monthChanged();
}

QDate DateFieldModel::localDay(const QDateTime &moment) const {
    return moment.toLocalTime().date();
}

// Limits count by whole local day: with a maximum of Mar 5 10:00, all of Mar 5 can be picked, and
// pick() then trims the time.
bool DateFieldModel::allowed(const QDate &day) const {
    return day.isValid() && (!maximum_.isValid() || day <= localDay(maximum_)) &&
           (!minimum_.isValid() || day >= localDay(minimum_));
}

QString DateFieldModel::format(const QDateTime &moment) {
    if (!moment.isValid())
        return {};
    return formatMediumDate(moment, QTimeZone::systemTimeZone());
}

QString DateFieldModel::text() const {
    return format(value_);
}

QString DateFieldModel::monthTitle() const {
    return QLocale().toString(month_, QStringLiteral("MMMM yyyy"));
}

QStringList DateFieldModel::weekdayNames() const {
    const QLocale locale;
    QStringList names;
    const int first = int(locale.firstDayOfWeek());
    // Qt numbers days from Monday = 1 to Sunday = 7. With Sunday first, i = 0 gives 6 % 7 + 1 = 7
    // and i = 1 gives 7 % 7 + 1 = 1.
    for (int i = 0; i < 7; ++i)
        names.append(locale.dayName((first - 1 + i) % 7 + 1, QLocale::NarrowFormat));
    return names;
}

QDate DateFieldModel::firstCell() const {
    const int first = int(QLocale().firstDayOfWeek());
    // Adding 7 keeps the remainder from going negative: a month starting on Wednesday (3) in a
    // Sunday-first (7) locale gives (3 - 7 + 7) % 7 = 3 days back.
    const int back = (month_.dayOfWeek() - first + 7) % 7;
    return month_.addDays(-back);
}

QVariantList DateFieldModel::days() const {
    QVariantList cells;
    const QDate start = firstCell();
    const QDate picked = localDay(value_);
    for (int i = 0; i < 42; ++i) {
        const QDate day = start.addDays(i);
        cells.append(QVariantMap{{QStringLiteral("day"), day.day()},
                                 {QStringLiteral("inMonth"), day.month() == month_.month()},
                                 {QStringLiteral("enabled"), allowed(day)},
                                 {QStringLiteral("selected"), day == picked}});
    }
    return cells;
}

bool DateFieldModel::canShowNextMonth() const {
    const QDate next = month_.addMonths(1);
    return next.isValid() && (!maximum_.isValid() || next <= localDay(maximum_));
}

bool DateFieldModel::canShowPreviousMonth() const {
    const QDate previous = month_.addMonths(-1);
    // previous plus one month is the first of the shown month. It must lie after the minimum's
    // day: with Mar 1 shown, a minimum of Feb 28 allows the step and one of Mar 1 does not.
    return previous.isValid() && (!minimum_.isValid() || previous.addMonths(1) > localDay(minimum_));
}

void DateFieldModel::showPickedMonth() {
    const QDate day = value_.isValid() ? localDay(value_) : QDate::currentDate();
    month_ = QDate(day.year(), day.month(), 1);
    Q_EMIT monthChanged();
}

void DateFieldModel::showPreviousMonth() {
    if (!canShowPreviousMonth())
        return;
    month_ = month_.addMonths(-1);
    Q_EMIT monthChanged();
}

void DateFieldModel::showNextMonth() {
    if (!canShowNextMonth())
        return;
    month_ = month_.addMonths(1);
    Q_EMIT monthChanged();
}

bool DateFieldModel::pick(int cell) {
    if (cell < 0 || cell >= 42)
        return false;
    const QDate day = firstCell().addDays(cell);
    if (!allowed(day))
        return false;
    const QDateTime local = value_.isValid() ? value_.toLocalTime() : QDateTime::currentDateTime();
    QDateTime moment(day, local.time());
    // A time of day that the day lacks (a clock change) moves to the day's start.
    if (!moment.isValid())
        moment = day.startOfDay();
    // The day passed by date alone, so the kept time may still overshoot: 15:00 on a day whose
    // maximum is 10:00 becomes 10:00.
    if (maximum_.isValid() && moment > maximum_)
        moment = maximum_;
    if (minimum_.isValid() && moment < minimum_)
        moment = minimum_;
    value_ = moment.toUTC();
    Q_EMIT valueChanged();
    // The selected cell moved, so the grid must be read again; month_ stays, even when the day
    // belongs to a neighbouring month.
    Q_EMIT monthChanged();
    Q_EMIT picked(value_);
    return true;
}

} // namespace quillfen::ui
