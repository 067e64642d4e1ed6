#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace quillfen {

// The dashboard's time ranges; the text of a case is its stored form.
enum class TimeRange { mtd, last7Days, last30Days, last90Days, custom };

QString toText(TimeRange range);
std::optional<TimeRange> timeRangeFromText(const QString &text);
// In the order of the dashboard's range menu.
QList<TimeRange> allTimeRanges();

// Every setting of the user, the content of preferences.json.
struct Preferences {
    bool showCaptured = true;
    bool showFailed = true;
    bool showRefunds = false;
    bool showPayouts = true; // stored and edited only
    bool showNewSubscriptions = true;
    bool showCanceledSubscriptions = true;
    bool showNotifications = true;
    QString dashboardCurrency = QStringLiteral("USD");
    bool darkMode = true;
    bool startAtLogin = false; // stored and edited only
    qint64 refreshSeconds = 60;
    TimeRange selectedRange = TimeRange::mtd;
    QDateTime customRangeStart; // UTC
    QDateTime customRangeEnd;   // UTC
    bool privacyMode = false;

    // The defaults, with the custom range ending now and starting 14 calendar
    // days earlier in the system time zone.
    Preferences();

    // The defaults for a given moment and calendar zone: the custom range ends
    // at `now` and starts 14 calendar days earlier in `zone` (at `now` itself
    // when that day forms no date).
    static Preferences defaults(const QDateTime &now, const QTimeZone &zone);

    bool operator==(const Preferences &) const = default;

private:
    Preferences(const QDateTime &now, const QTimeZone &zone);
};

} // namespace quillfen
