#include "Calendar.h"

#include <QLocale>

namespace quillfen {

Calendar::Calendar(QTimeZone zone, Qt::DayOfWeek firstDayOfWeek)
    : zone_(zone.isValid() ? std::move(zone) : QTimeZone::utc()), firstDay_(firstDayOfWeek) {}

Calendar Calendar::system() {
    return Calendar(QTimeZone::systemTimeZone(), QLocale().firstDayOfWeek());
}

QDate Calendar::dateOf(const QDateTime &moment) const {
    return moment.toTimeZone(zone_).date();
}

QDateTime Calendar::startOfDay(const QDate &date) const {
    return date.startOfDay(zone_).toUTC();
}

std::optional<QDateTime> Calendar::at(const QDate &date, const QTime &time) const {
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    QDateTime local(date, time, zone_);
    // Inside a DST gap: the first wall time after it that exists.
    for (int minutes = 1; !local.isValid() && minutes <= 24 * 60; ++minutes) {
        const QTime later = time.addSecs(60 * minutes);
        if (later < time) // past midnight: the date has no such time
            return std::nullopt;
        local = QDateTime(date, QTime(later.hour(), later.minute()), zone_);
    }
    if (!local.isValid())
        return std::nullopt;
    // Qt takes the later occurrence of a repeated wall time; the earlier one lies
    // the size of the change before it and shows the same wall time.
    const QDateTime utc = local.toUTC();
    const int change = zone_.offsetFromUtc(utc.addSecs(-6 * 3600)) - zone_.offsetFromUtc(utc);
    if (change > 0) {
        const QDateTime earlier = utc.addSecs(-change);
        const QDateTime shown = earlier.toTimeZone(zone_);
        if (shown.date() == local.date() && shown.time() == local.time())
            return earlier;
    }
    return utc;
}

std::optional<QDateTime> Calendar::addDays(const QDateTime &moment, qint64 days) const {
    const QDateTime local = moment.toTimeZone(zone_);
    const QDate date = local.date().addDays(days);
    return at(date, local.time());
}

QDate Calendar::weekStartDate(const QDate &date) const {
    const int back = (date.dayOfWeek() - firstDay_ + 7) % 7;
    return date.addDays(-back);
}

QDateTime Calendar::startOfWeek(const QDateTime &moment) const {
    return startOfDay(weekStartDate(dateOf(moment)));
}

QDateTime Calendar::startOfMonth(const QDateTime &moment) const {
    const QDate date = dateOf(moment);
    return startOfDay(QDate(date.year(), date.month(), 1));
}

} // namespace quillfen
