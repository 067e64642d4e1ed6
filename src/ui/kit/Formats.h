#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace quillfen::ui {

// A duration in seconds as a short text: "250ms" below a second, "12.3s" below a
// minute, else whole minutes and seconds, "2m 5s".
QString formatDuration(double seconds);

// An amount in its own currency, without a currency sign: the locale's decimal
// and grouping separators, no fraction digits for a whole number, else exactly
// two, rounded half to even.
QString formatNative(double amount, const QLocale &locale = QLocale());

// A moment as a date with a fixed pattern ("MMM d 'at' h:mm a"), in the given
// zone; month and day names in the locale's language.
QString formatDatePattern(const QDateTime &moment, const QString &pattern, const QTimeZone &zone,
                          const QLocale &locale = QLocale());

// A moment by a skeleton of fields ("dMMM": day of the month and abbreviated
// month), laid out in the locale's own order.
QString formatDateSkeleton(const QDateTime &moment, const QString &skeleton, const QTimeZone &zone,
                           const QLocale &locale = QLocale());

// A day in the locale's medium date form ("May 1, 2024" in en_US, "1 May 2024"
// in en_GB), in the given zone.
QString formatMediumDate(const QDateTime &moment, const QTimeZone &zone, const QLocale &locale = QLocale());

// Units style of a relative date-time text.
enum class RelativeUnits {
    Short, // "5 min. ago", "in 2 hr."
    Full,  // "5 minutes ago", "in 2 hours"
};

// `date` relative to `now` in the largest calendar unit (seconds, minutes, hours,
// days, weeks, months, years) that fits the difference, counted whole: "3 days
// ago", "in 2 hr.". A date at or before now reads as past.
QString relativeDateTime(const QDateTime &date, const QDateTime &now, const QTimeZone &zone,
                         RelativeUnits units, const QLocale &locale = QLocale());

// An account id as every view and file writes it: 36 characters, upper case.
QString accountIdText(const QUuid &id);
// The id of such a text, in either letter case; nothing for any other text.
std::optional<QUuid> accountIdFromText(const QString &text);

} // namespace quillfen::ui
