/*
 * Maps time ranges to their stored text and back through one shared mapping, and fills in the
 * default custom range from a moment and a zone.
 */
#include "Preferences.h"

namespace quillfen {

QString toText(TimeRange range) {
    switch (range) {
    case TimeRange::mtd: return QStringLiteral("mtd");
    case TimeRange::last7Days: return QStringLiteral("last7Days");
    case TimeRange::last30Days: return QStringLiteral("last30Days");
    case TimeRange::last90Days: return QStringLiteral("last90Days");
    case TimeRange::custom: return QStringLiteral("custom");
    }
    return {};
}

// Matching is exact and case-sensitive, so "MTD" gives nothing. A range left out of
// allTimeRanges() could be written but not read back.
std::optional<TimeRange> timeRangeFromText(const QString &text) {
    for (const auto range : allTimeRanges())
        if (toText(range) == text)
            return range;
    return std::nullopt;
}

QList<TimeRange> allTimeRanges() {
    return {TimeRange::mtd, TimeRange::last7Days, TimeRange::last30Days, TimeRange::last90Days,
            TimeRange::custom};
}

Preferences::Preferences() : Preferences(QDateTime::currentDateTimeUtc(), QTimeZone::systemTimeZone()) {}

Preferences::Preferences(const QDateTime &now, const QTimeZone &zone) {
    const QDateTime end = now.toUTC();
    // Calendar days: the same wall-clock time two weeks back in the user's zone,
    // which is not always 14 × 24 hours (daylight-saving changes).
    const QDateTime start = now.toTimeZone(zone.isValid() ? zone : QTimeZone::utc()).addDays(-14);
    customRangeEnd = end;
    // In Berlin, 10:00 UTC on 7 April is 12:00 local; 14 days back, in winter time, 12:00 local is
    // 11:00 UTC, so the range spans 335 hours.
    customRangeStart = start.isValid() ? start.toUTC() : end;
}

Preferences Preferences::defaults(const QDateTime &now, const QTimeZone &zone) {
    return Preferences(now, zone);
}

} // namespace quillfen
