#include "ui/kit/Formats.h"

#include "model/ModelJson.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <QLoggingCategory>

#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

namespace quillfen::ui {

Q_LOGGING_CATEGORY(lcFormats, "quillfen.formats", QtWarningMsg)

namespace {

// Decimal text independent of the process locale (which Qt sets, and which
// printf follows); to_chars rounds as printf does in the C locale.
QString fixed(double value, int digits) {
    std::array<char, 512> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, digits);
    if (result.ec != std::errc())
        return {};
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

icu::Locale icuLocale(const QLocale &locale) {
    // A process started with LANG=C: ICU's own POSIX locale keeps English names,
    // where its root locale would write months as "M12".
    if (locale.language() == QLocale::C)
        return icu::Locale("en_US_POSIX");
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale converted = icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    if (U_FAILURE(status) || converted.isBogus())
        return icu::Locale(locale.name().toLatin1().constData());
    return converted;
}

icu::UnicodeString toIcu(const QString &text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString &text) {
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// ICU is handed the moment's wall time in the zone, as seen from UTC, so that
// the day and hour shown are the ones Qt's calendar computes for that zone.
UDate wallTime(const QDateTime &moment, const QTimeZone &zone) {
    const QDateTime local = moment.toTimeZone(zone);
    return UDate(QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch());
}

// The difference from `from` to the later `to` in the largest calendar unit
// that is at least one, counted whole in the zone (months and days by the
// calendar, so that a month is a month whatever its length).
std::pair<double, URelativeDateTimeUnit> largestUnit(const QDateTime &from, const QDateTime &to,
                                                     const QTimeZone &zone) {
    const QDateTime start = from.toTimeZone(zone);
    const QDateTime end = to.toTimeZone(zone);
    qint64 months = (qint64(end.date().year()) - start.date().year()) * 12 +
                    (end.date().month() - start.date().month());
    while (months > 0 && start.addMonths(int(months)) > end)
        --months;
    if (months >= 12)
        return {double(months / 12), UDAT_REL_UNIT_YEAR};
    if (months > 0)
        return {double(months), UDAT_REL_UNIT_MONTH};
    qint64 days = start.daysTo(end);
    while (days > 0 && start.addDays(days) > end)
        --days;
    if (days >= 7)
        return {double(days / 7), UDAT_REL_UNIT_WEEK};
    if (days > 0)
        return {double(days), UDAT_REL_UNIT_DAY};
    const qint64 seconds = start.secsTo(end);
    if (seconds >= 3600)
        return {double(seconds / 3600), UDAT_REL_UNIT_HOUR};
    if (seconds >= 60)
        return {double(seconds / 60), UDAT_REL_UNIT_MINUTE};
    return {double(seconds), UDAT_REL_UNIT_SECOND};
}

// Formatters are costly to make (ICU loads and parses its locale data for
// each) and cheap to use, and a view asks for the same few over and over: each
// thread keeps the ones it made, by locale and by what they format.
template <typename Formatter> class FormatterCache {
public:
    template <typename Make> Formatter *get(const QLocale &locale, const QString &what, Make make) {
        for (Entry &entry : entries_)
            if (entry.what == what && entry.locale == locale)
                return entry.formatter.get();
        if (entries_.size() >= 32)
            entries_.erase(entries_.begin());
        entries_.push_back({locale, what, make()});
        return entries_.back().formatter.get();
    }

private:
    struct Entry {
        QLocale locale;
        QString what;
        std::unique_ptr<Formatter> formatter; // null when ICU could not make it
    };
    std::vector<Entry> entries_;
};

template <typename Formatter> FormatterCache<Formatter> &formatters() {
    thread_local FormatterCache<Formatter> cache;
    return cache;
}

// A date format that writes the wall time handed to it as it is (see wallTime).
std::unique_ptr<icu::DateFormat> madeInGmt(icu::DateFormat *format, UErrorCode status) {
    std::unique_ptr<icu::DateFormat> made(format);
    if (!made || U_FAILURE(status)) {
        qCWarning(lcFormats) << "no date format:" << u_errorName(status);
        return nullptr;
    }
    made->setTimeZone(*icu::TimeZone::getGMT());
    return made;
}

QString formatCached(icu::DateFormat *format, const QDateTime &moment, const QTimeZone &zone) {
    if (!moment.isValid() || !format)
        return {};
    icu::UnicodeString text;
    format->format(wallTime(moment, zone), text);
    return fromIcu(text);
}

} // namespace

QString formatDuration(double seconds) {
    if (seconds < 1)
        return fixed(seconds * 1000, 0) + QLatin1String("ms");
    if (seconds < 60)
        return fixed(seconds, 1) + QLatin1Char('s');
    return fixed(std::trunc(seconds / 60), 0) + QLatin1String("m ") + fixed(std::trunc(std::fmod(seconds, 60)), 0) +
           QLatin1Char('s');
}

QString formatNative(double amount, const QLocale &locale) {
    namespace number = icu::number;
    const bool whole = std::isfinite(amount) && amount == std::trunc(amount);
    const number::LocalizedNumberFormatter *formatter = formatters<number::LocalizedNumberFormatter>().get(
        locale, whole ? QStringLiteral("whole") : QStringLiteral("cents"), [&] {
            return std::make_unique<number::LocalizedNumberFormatter>(
                number::NumberFormatter::withLocale(icuLocale(locale))
                    .precision(whole ? number::Precision::integer() : number::Precision::fixedFraction(2))
                    .roundingMode(UNUM_ROUND_HALFEVEN));
        });
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = formatter->formatDouble(amount, status).toString(status);
    if (U_FAILURE(status) || text.isEmpty())
        return fixed(amount, 2);
    return fromIcu(text);
}

QString formatDatePattern(const QDateTime &moment, const QString &pattern, const QTimeZone &zone,
                          const QLocale &locale) {
    if (!moment.isValid())
        return {};
    icu::DateFormat *format =
        formatters<icu::DateFormat>().get(locale, QStringLiteral("pattern ") + pattern, [&] {
            UErrorCode status = U_ZERO_ERROR;
            return madeInGmt(new icu::SimpleDateFormat(toIcu(pattern), icuLocale(locale), status), status);
        });
    return formatCached(format, moment, zone);
}

QString formatDateSkeleton(const QDateTime &moment, const QString &skeleton, const QTimeZone &zone,
                           const QLocale &locale) {
    if (!moment.isValid())
        return {};
    icu::DateFormat *format =
        formatters<icu::DateFormat>().get(locale, QStringLiteral("skeleton ") + skeleton, [&] {
            UErrorCode status = U_ZERO_ERROR;
            icu::DateFormat *made =
                icu::DateFormat::createInstanceForSkeleton(toIcu(skeleton), icuLocale(locale), status);
            return madeInGmt(made, status);
        });
    return formatCached(format, moment, zone);
}

QString formatMediumDate(const QDateTime &moment, const QTimeZone &zone, const QLocale &locale) {
    if (!moment.isValid())
        return {};
    icu::DateFormat *format = formatters<icu::DateFormat>().get(locale, QStringLiteral("medium date"), [&] {
        return madeInGmt(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale(locale)),
                         U_ZERO_ERROR);
    });
    return formatCached(format, moment, zone);
}

QString relativeDateTime(const QDateTime &date, const QDateTime &now, const QTimeZone &zone,
                         RelativeUnits units, const QLocale &locale) {
    if (!date.isValid() || !now.isValid())
        return {};
    const bool future = date > now;
    auto [count, unit] = future ? largestUnit(now, date, zone) : largestUnit(date, now, zone);
    // A negative count, zero included, reads as past ("0 sec. ago").
    const double offset = future ? count : -count;
    icu::RelativeDateTimeFormatter *formatter = formatters<icu::RelativeDateTimeFormatter>().get(
        locale, units == RelativeUnits::Short ? QStringLiteral("short") : QStringLiteral("long"), [&] {
            UErrorCode status = U_ZERO_ERROR;
            auto made = std::make_unique<icu::RelativeDateTimeFormatter>(
                icuLocale(locale), nullptr, units == RelativeUnits::Short ? UDAT_STYLE_SHORT : UDAT_STYLE_LONG,
                UDISPCTX_CAPITALIZATION_NONE, status);
            if (U_FAILURE(status)) {
                qCWarning(lcFormats) << "no relative date text:" << u_errorName(status);
                made.reset();
            }
            return made;
        });
    if (!formatter)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text;
    formatter->formatNumeric(offset, unit, text, status);
    if (U_FAILURE(status)) {
        qCWarning(lcFormats) << "no relative date text:" << u_errorName(status);
        return {};
    }
    return fromIcu(text);
}

QString accountIdText(const QUuid &id) { return modeljson::uuidText(id); }

std::optional<QUuid> accountIdFromText(const QString &text) { return modeljson::uuidFromText(text); }

} // namespace quillfen::ui
