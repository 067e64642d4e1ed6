#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <optional>

namespace quillfen {

// The user's calendar: the time zone that days, weeks and months follow, and the
// first day of the week. A value, asked for afresh at each use (the user may
// change zone while the app runs). Every moment handed in or out is UTC.
class Calendar {
public:
    Calendar(QTimeZone zone, Qt::DayOfWeek firstDayOfWeek);
    // The system's zone and the locale's first weekday, as they are now.
    static Calendar system();

    const QTimeZone &zone() const { return zone_; }
    Qt::DayOfWeek firstDayOfWeek() const { return firstDay_; }

    // The local date that holds the moment.
    QDate dateOf(const QDateTime &moment) const;
    // The first moment of a local date (a day that starts in a DST gap starts at
    // the first moment that exists).
    QDateTime startOfDay(const QDate &date) const;
    QDateTime startOfDay(const QDateTime &moment) const { return startOfDay(dateOf(moment)); }
    // The moment moved by whole calendar days, keeping its local wall time (the
    // next existing time inside a DST gap). Nothing for a date out of range.
    std::optional<QDateTime> addDays(const QDateTime &moment, qint64 days) const;
    // The start of the week (by the first weekday) and of the month that hold the moment.
    QDateTime startOfWeek(const QDateTime &moment) const;
    // The latest date on or before `date` that falls on the first weekday.
    QDate weekStartDate(const QDate &date) const;
    QDateTime startOfMonth(const QDateTime &moment) const;
    // A local date at a wall time, the next existing time when it falls in a DST gap
    // and the first occurrence when it occurs twice.
    std::optional<QDateTime> at(const QDate &date, const QTime &time) const;

private:
    QTimeZone zone_;
    Qt::DayOfWeek firstDay_;
};

} // namespace quillfen
