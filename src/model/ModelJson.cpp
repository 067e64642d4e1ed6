/*
 * Turns the app's records into JSON bytes and back, with dates, UUIDs, links and enum names held
 * to one strict text form each. Small documents go through an ordered JSON tree: a toJson builds
 * it, a matching FromJson function reads it, and the encode and decode functions wrap the two. The
 * feed takes its own path, as it can be long: FeedWriter writes text straight into a buffer, and
 * FeedEventReader shares repeated texts between events. Both paths have to agree on keys, order
 * and checks. Values with no stored form throw EncodeError, which the encoding functions turn into
 * nullopt or false.
 */
#include "ModelJson.h"

#include <QAnyStringView>
#include <QSet>
#include <QStringDecoder>
#include <QUtf8StringView>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace quillfen::modeljson {

namespace {

using json::OrderedJson;
using json::Reader;

// Both bounds are inclusive. They keep the year within 1 to 9999, which the four-digit year fields
// of isoDateText and FeedWriter::date rely on.
constexpr qint64 earliestMs = -62135596800000;    // 0001-01-01T00:00:00.000Z
constexpr qint64 latestMs = 253402300799999;      // 9999-12-31T23:59:59.999Z
constexpr qint64 referenceEpochMs = 978307200000; // 2001-01-01T00:00:00.000Z

std::string text(const QString &value) {
    return value.toStdString();
}

// The one gate for dates on their way out. The throw ends the encoding of the whole document, so a
// bad date never yields a partly written record.
qint64 storableMs(const QDateTime &date) {
    if (!date.isValid())
        throw EncodeError("an invalid date has no stored form");
    const qint64 ms = date.toMSecsSinceEpoch();
    if (ms < earliestMs || ms > latestMs)
        throw EncodeError("a date outside the years 1 to 9999 has no stored form");
    return ms;
}

// Callers test first whether the link is there at all; an absent link is left out of the record,
// while one that is present but not storable ends the encoding.
QString linkText(const DashboardLink &link) {
    if (!link.isStorable())
        throw EncodeError("a URL that is empty or invalid has no stored form");
    return link.text();
}

// A stored link read and checked on its own (a valid URL in its fully encoded form).
DashboardLink parsedLink(const Reader &value, const QString &encoded) {
    // Strict mode makes Qt refuse malformed text instead of repairing it, so a damaged link is
    // reported rather than silently changed. The empty text is tested by itself to make the
    // refusal explicit.
    const QUrl url(encoded, QUrl::StrictMode);
    if (encoded.isEmpty() || !url.isValid())
        value.fail("dataCorrupted: not a valid URL");
    return DashboardLink(url);
}

// fromText returns an empty optional for a name it does not know. There is no return after fail,
// so this function and the readers below depend on fail not coming back.
template <typename Enum, typename FromText> Enum readEnum(const Reader &value, FromText fromText) {
    if (const auto parsed = fromText(value.string()))
        return *parsed;
    value.fail("dataCorrupted: unknown case");
}

// Reads count ASCII digits, so "07" gives 7. The result -1 marks any other character and cannot
// clash with a real value, as digits alone never give a negative one. The caller must have checked
// that the text reaches from + count.
int digits(QStringView text, qsizetype from, qsizetype count) {
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// The parsed document lives only for this call, so whatever decode returns must own its data and
// keep no Reader or view into it. Nothing is caught here: a failed read goes on to the caller.
template <typename Decode> auto decodeDocument(QByteArrayView bytes, Decode decode) {
    const json::Document root = json::read(bytes);
    return decode(Reader(root));
}

// Building happens inside the try because the EncodeError comes from the nested toJson calls.
// Other exceptions pass through.
template <typename Build> std::optional<QByteArray> encodeDocument(Build build) {
    try {
        return json::dump(build());
    } catch (const EncodeError &) {
        return std::nullopt;
    }
}

} // namespace

QDateTime earliestStorableDate() {
    return QDateTime::fromMSecsSinceEpoch(earliestMs, Qt::UTC);
}
QDateTime latestStorableDate() {
    return QDateTime::fromMSecsSinceEpoch(latestMs, Qt::UTC);
}

// Writes whole seconds in UTC, so milliseconds are lost. For ms = -1 the rounding below gives -((1
// + 999) / 1000) = -1 second, which is 1969-12-31T23:59:59Z; plain division would give 0 and move
// the date into 1970.
QString isoDateText(const QDateTime &date) {
    const qint64 ms = storableMs(date);
    // Floor, not truncation: before 1970 a fraction still belongs to its own second.
    const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const QDateTime whole = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    const QDate day = whole.date();
    const QTime time = whole.time();
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", day.year(), day.month(), day.day(),
                             time.hour(), time.minute(), time.second());
}

// The shortest accepted text is 19 characters of date and time plus a zone letter. Checking for 20
// first makes the fixed positions below, and position 19, safe to index. A text without a zone is
// refused, not taken as local time.
std::optional<QDateTime> isoDateFromText(QStringView text) {
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
    if (text.size() < 20 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-') ||
        (text[10] != QLatin1Char('T') && text[10] != QLatin1Char('t')) || text[13] != QLatin1Char(':') ||
        text[16] != QLatin1Char(':'))
        return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;

    qsizetype at = 19;
    int millisecond = 0;
    if (text[at] == QLatin1Char('.')) {
        const qsizetype first = ++at;
        // Digits past the third are stepped over but not added, so .1239 gives 123 milliseconds:
        // cut, not rounded.
        while (at < text.size() && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9')) {
            if (at - first < 3)
                millisecond = millisecond * 10 + (text[at].unicode() - '0');
            ++at;
        }
        if (at == first)
            return std::nullopt;
        // A short fraction is scaled up to milliseconds: .5 is read as 5, and two passes make it
        // 500.
        for (qsizetype shown = at - first; shown < 3; ++shown)
            millisecond *= 10;
    }
    if (at >= text.size())
        return std::nullopt;

    int offsetSeconds = 0;
    if (text[at] == QLatin1Char('Z') || text[at] == QLatin1Char('z')) {
        ++at;
    } else if (text[at] == QLatin1Char('+') || text[at] == QLatin1Char('-')) {
        // An offset takes six characters, sign included. The length is tested first, so the colon
        // and both digit pairs lie inside the text.
        if (text.size() - at < 6 || text[at + 3] != QLatin1Char(':'))
            return std::nullopt;
        const int offsetHours = digits(text, at + 1, 2), offsetMinutes = digits(text, at + 4, 2);
        if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59)
            return std::nullopt;
        // The sign is read from text[at], so this has to come before at moves past the offset. For
        // -03:30 the result is -(3 * 60 + 30) * 60 = -12600 seconds.
        offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60 * (text[at] == QLatin1Char('-') ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;

    // The digits so far may still name no real moment. QDate refuses such days as 30 February and
    // year 0, and QTime refuses hour 24 and second 60.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millisecond);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The offset is subtracted to reach UTC: 12:00+02:00 becomes 10:00Z. The range is tested after
    // that step, since the offset can push a date out: 0001-01-01T00:00:00+01:00 lies an hour
    // before the earliest date and is refused.
    const qint64 ms = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch() - qint64(offsetSeconds) * 1000;
    if (ms < earliestMs || ms > latestMs)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// Counts seconds from the start of 2001, with milliseconds as the fraction; dates before then are
// negative. The start of 1970 gives -978307200.0. Preferences store their dates this way, while
// the other records use ISO text.
double referenceSeconds(const QDateTime &date) {
    return static_cast<double>(storableMs(date) - referenceEpochMs) / 1000.0;
}

std::optional<QDateTime> dateFromReferenceSeconds(double seconds) {
    if (!std::isfinite(seconds))
        return std::nullopt;
    // Rounding takes back the exact millisecond that the division in referenceSeconds may have
    // blurred.
    const double ms = std::round(seconds * 1000.0);
    // The range is tested while the value is still a double, because casting a double that does
    // not fit in qint64 is undefined. A product that overflowed to infinity is refused here as
    // well.
    if (!(ms >= double(earliestMs - referenceEpochMs) && ms <= double(latestMs - referenceEpochMs)))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms) + referenceEpochMs, Qt::UTC);
}

QString uuidText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Takes the bare 36-character form in either letter case. The shape is checked by hand because
// QUuid::fromString also takes braces and reports failure only as a null UUID, which could not be
// told from a stored one.
std::optional<QUuid> uuidFromText(QStringView text) {
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                         (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (hyphen ? c != QLatin1Char('-') : !hex)
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

QDateTime readIsoDate(const Reader &value) {
    if (const auto date = isoDateFromText(value.string()))
        return *date;
    value.fail("dataCorrupted: not an ISO 8601 date-time");
}

QUuid readUuid(const Reader &value) {
    if (const auto id = uuidFromText(value.string()))
        return *id;
    value.fail("dataCorrupted: not a UUID");
}

// Keys come out in the order they are set here. The fields stripeRestrictedKey, paypalClientId and
// paypalSecret are left out although accountFromJson reads them, so an account that goes through
// both functions comes back with those three empty.
OrderedJson toJson(const Account &a) {
    OrderedJson o = OrderedJson::object();
    o["id"] = text(uuidText(a.id));
    o["name"] = text(a.name);
    o["provider"] = text(toText(a.provider));
    o["paypalLive"] = a.paypalLive;
    o["enabled"] = a.enabled;
    if (a.websiteDomain)
        o["websiteDomain"] = text(*a.websiteDomain);
    if (a.stripeAccountId)
        o["stripeAccountId"] = text(*a.stripeAccountId);
    return o;
}

Account accountFromJson(const Reader &r) {
    Account a;
    a.id = readUuid(r.at("id"));
    a.name = r.string("name");
    a.provider = readEnum<AccountProvider>(r.at("provider"), accountProviderFromText);
    // These three keys may be missing, as they are in what toJson writes; the field is then an
    // empty string.
    a.stripeRestrictedKey = r.optString("stripeRestrictedKey").value_or(QString());
    a.paypalClientId = r.optString("paypalClientId").value_or(QString());
    a.paypalSecret = r.optString("paypalSecret").value_or(QString());
    a.paypalLive = r.boolean("paypalLive");
    a.enabled = r.boolean("enabled");
    a.websiteDomain = r.optString("websiteDomain");
    a.stripeAccountId = r.optString("stripeAccountId");
    return a;
}

OrderedJson toJson(const Preferences &p) {
    OrderedJson o = OrderedJson::object();
    o["showCaptured"] = p.showCaptured;
    o["showFailed"] = p.showFailed;
    o["showRefunds"] = p.showRefunds;
    o["showPayouts"] = p.showPayouts;
    o["showNewSubscriptions"] = p.showNewSubscriptions;
    o["showCanceledSubscriptions"] = p.showCanceledSubscriptions;
    o["showNotifications"] = p.showNotifications;
    o["dashboardCurrency"] = text(p.dashboardCurrency);
    o["darkMode"] = p.darkMode;
    o["startAtLogin"] = p.startAtLogin;
    o["refreshSeconds"] = static_cast<std::int64_t>(p.refreshSeconds);
    o["selectedRange"] = text(toText(p.selectedRange));
    // Throws EncodeError when the date is invalid or out of range, so one bad custom date leaves
    // the preferences as a whole without an encoding.
    o["customRangeStart"] = referenceSeconds(p.customRangeStart);
    o["customRangeEnd"] = referenceSeconds(p.customRangeEnd);
    o["privacyMode"] = p.privacyMode;
    return o;
}

Preferences preferencesFromJson(const Reader &r) {
    const auto readDate = [&r](std::string_view key) {
        const Reader value = r.at(key);
        if (const auto date = dateFromReferenceSeconds(value.number()))
            return *date;
        value.fail("dataCorrupted: date outside the years 1 to 9999");
    };
    // The fixed moment and zone only serve to build a starting object without asking for the
    // current time. Each field that toJson writes is overwritten below, both custom dates
    // included.
    Preferences p = Preferences::defaults(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC), QTimeZone::utc());
    p.showCaptured = r.boolean("showCaptured");
    p.showFailed = r.boolean("showFailed");
    p.showRefunds = r.boolean("showRefunds");
    p.showPayouts = r.boolean("showPayouts");
    p.showNewSubscriptions = r.boolean("showNewSubscriptions");
    p.showCanceledSubscriptions = r.boolean("showCanceledSubscriptions");
    p.showNotifications = r.boolean("showNotifications");
    p.dashboardCurrency = r.string("dashboardCurrency");
    p.darkMode = r.boolean("darkMode");
    p.startAtLogin = r.boolean("startAtLogin");
    p.refreshSeconds = r.int64("refreshSeconds");
    p.selectedRange = readEnum<TimeRange>(r.at("selectedRange"), timeRangeFromText);
    p.customRangeStart = readDate("customRangeStart");
    p.customRangeEnd = readDate("customRangeEnd");
    p.privacyMode = r.boolean("privacyMode");
    return p;
}

// FeedWriter::writeEvent writes the same keys in the same order by hand. A field added here has to
// be added there too, and in both readers, paymentEventFromJson and FeedEventReader::read.
OrderedJson toJson(const PaymentEvent &e) {
    OrderedJson o = OrderedJson::object();
    o["id"] = text(e.id);
    o["date"] = text(isoDateText(e.date));
    o["amount"] = e.amount;
    o["currency"] = text(e.currency);
    o["usdAmount"] = e.usdAmount;
    o["accountId"] = text(uuidText(e.accountId));
    o["accountName"] = text(e.accountName);
    o["kind"] = text(toText(e.kind));
    o["description"] = text(e.description);
    if (e.customerEmail)
        o["customerEmail"] = text(*e.customerEmail);
    if (e.dashboardURL)
        o["dashboardURL"] = text(linkText(e.dashboardURL));
    return o;
}

PaymentEvent paymentEventFromJson(const Reader &r) {
    PaymentEvent e;
    e.id = r.string("id");
    e.date = readIsoDate(r.at("date"));
    e.amount = r.number("amount");
    e.currency = r.string("currency");
    e.usdAmount = r.number("usdAmount");
    e.accountId = readUuid(r.at("accountId"));
    e.accountName = r.string("accountName");
    e.kind = readEnum<RevenueKind>(r.at("kind"), revenueKindFromText);
    e.description = r.string("description");
    e.customerEmail = r.optString("customerEmail");
    // A missing link leaves the event's default link in place, but one that is there and malformed
    // fails the event.
    if (const auto url = r.find("dashboardURL"))
        e.dashboardURL = parsedLink(*url, url->string());
    return e;
}

OrderedJson toJson(const Achievement &a) {
    OrderedJson o = OrderedJson::object();
    o["period"] = text(toText(a.period));
    o["thresholdUSD"] = a.thresholdUSD;
    o["achievedAt"] = text(isoDateText(a.achievedAt));
    return o;
}

Achievement achievementFromJson(const Reader &r) {
    Achievement a;
    a.period = readEnum<AchievementPeriod>(r.at("period"), achievementPeriodFromText);
    a.thresholdUSD = r.number("thresholdUSD");
    a.achievedAt = readIsoDate(r.at("achievedAt"));
    return a;
}

OrderedJson toJson(const AchievementsState &s) {
    OrderedJson o = OrderedJson::object();
    OrderedJson list = OrderedJson::array();
    for (const auto &achievement : s.achievements)
        list.push_back(toJson(achievement));
    o["achievements"] = std::move(list);
    o["bestDayUSD"] = s.bestDayUSD;
    if (s.bestDayDate)
        o["bestDayDate"] = text(isoDateText(*s.bestDayDate));
    o["bestWeekUSD"] = s.bestWeekUSD;
    if (s.bestWeekStartDate)
        o["bestWeekStartDate"] = text(isoDateText(*s.bestWeekStartDate));
    o["bestMonthUSD"] = s.bestMonthUSD;
    if (s.bestMonthStartDate)
        o["bestMonthStartDate"] = text(isoDateText(*s.bestMonthStartDate));
    return o;
}

// The three best dates may each be missing, and that is told apart from a bad one: no key gives
// nullopt, while a key whose text is not a date fails the read.
AchievementsState achievementsStateFromJson(const Reader &r) {
    const auto optDate = [&r](std::string_view key) -> std::optional<QDateTime> {
        if (const auto value = r.find(key))
            return readIsoDate(*value);
        return std::nullopt;
    };
    AchievementsState s;
    r.at("achievements").forEach([&s](const Reader &item) {
        s.achievements.append(achievementFromJson(item));
    });
    s.bestDayUSD = r.number("bestDayUSD");
    s.bestDayDate = optDate("bestDayDate");
    s.bestWeekUSD = r.number("bestWeekUSD");
    s.bestWeekStartDate = optDate("bestWeekStartDate");
    s.bestMonthUSD = r.number("bestMonthUSD");
    s.bestMonthStartDate = optDate("bestMonthStartDate");
    return s;
}

std::optional<QByteArray> encodeAccounts(const QList<Account> &accounts) {
    return encodeDocument([&] {
        OrderedJson list = OrderedJson::array();
        for (const auto &account : accounts)
            list.push_back(toJson(account));
        return list;
    });
}

// The order of the stored list is kept. One account that cannot be read ends the whole read; there
// is no partial list.
QList<Account> decodeAccounts(QByteArrayView bytes) {
    return decodeDocument(bytes, [](const Reader &root) {
        QList<Account> accounts;
        root.forEach([&accounts](const Reader &item) { accounts.append(accountFromJson(item)); });
        return accounts;
    });
}

std::optional<QByteArray> encodePreferences(const Preferences &preferences) {
    return encodeDocument([&] { return toJson(preferences); });
}

Preferences decodePreferences(QByteArrayView bytes) {
    return decodeDocument(bytes, [](const Reader &root) { return preferencesFromJson(root); });
}

namespace {

// The compact text of the feed, written event by event the way one nlohmann
// array document dumps it (keys in field order, its escapes, its shortest
// round-trip numbers), into a buffer that is handed on whenever it fills.
class FeedWriter {
public:
    // The sink is held by reference and has to outlive the writer, as it does in writeFeed. The
    // buffer is tested only after a whole event, so the extra 512 bytes let an event that crosses
    // the limit usually fit without the buffer growing.
    explicit FeedWriter(const FeedSink &sink) : sink_(sink) { buffer_.reserve(capacity + 512); }

    // Stops at the first part the sink refuses. An empty feed still gives the two brackets, handed
    // on by the last flush.
    bool write(const QList<PaymentEvent> &feed) {
        put('[');
        bool first = true;
        for (const PaymentEvent &event : feed) {
            if (!first)
                put(',');
            first = false;
            if (!writeEvent(event))
                return false;
        }
        put(']');
        return flush();
    }

private:
    static constexpr std::size_t capacity = 64 * 1024;

    // The literals carry the quotes around the date and the account id, whose characters need no
    // escaping; string() adds its own quotes, so the literals before it end at the colon.
    bool writeEvent(const PaymentEvent &e) {
        put(R"({"id":)");
        string(e.id);
        put(R"(,"date":")");
        date(e.date);
        put(R"(","amount":)");
        number(e.amount);
        put(R"(,"currency":)");
        string(e.currency);
        put(R"(,"usdAmount":)");
        number(e.usdAmount);
        put(R"(,"accountId":")");
        uuid(e.accountId);
        put(R"(","accountName":)");
        string(e.accountName);
        put(R"(,"kind":)");
        string(toText(e.kind));
        put(R"(,"description":)");
        string(e.description);
        if (e.customerEmail) {
            put(R"(,"customerEmail":)");
            string(*e.customerEmail);
        }
        if (e.dashboardURL) {
            put(R"(,"dashboardURL":)");
            string(linkText(e.dashboardURL));
        }
        put('}');
        // Flushing only between events means that each part but the last holds at least 64 KiB and
        // ends with a complete event.
        return buffer_.size() < capacity || flush();
    }

    void put(char c) { buffer_.push_back(c); }
    void put(std::string_view text) { buffer_.append(text); }

    // Plain ASCII, found by a first scan, is written unit by unit without a UTF-8 copy; one
    // character beyond it sends the whole text through toUtf8.
    void string(const QString &value) {
        put('"');
        const QChar *chars = value.constData();
        const qsizetype size = value.size();
        bool ascii = true;
        for (qsizetype i = 0; i < size && ascii; ++i)
            ascii = chars[i].unicode() < 0x80;
        if (ascii) {
            for (qsizetype i = 0; i < size; ++i)
                escaped(static_cast<unsigned char>(chars[i].unicode()));
        } else {
            // Lone surrogates become U+FFFD here, as in the text nlohmann was given.
            const QByteArray utf8 = value.toUtf8();
            for (const char c : utf8)
                escaped(static_cast<unsigned char>(c));
        }
        put('"');
    }

    // Bytes of valid UTF-8: those of a multi-byte sequence are all 0x80 or more and pass as they are.
    void escaped(unsigned char c) {
        switch (c) {
        case '"': put(R"(\")"); return;
        case '\\': put(R"(\\)"); return;
        case '\b': put(R"(\b)"); return;
        case '\t': put(R"(\t)"); return;
        case '\n': put(R"(\n)"); return;
        case '\f': put(R"(\f)"); return;
        case '\r': put(R"(\r)"); return;
        default: break;
        }
        if (c <= 0x1F) {
            static constexpr char hex[] = "0123456789abcdef";
            const char code[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            put(std::string_view(code, sizeof code));
            return;
        }
        put(static_cast<char>(c));
    }

    // The check comes first because to_chars expects a finite value. Whole numbers keep a
    // fraction, so 5 is written as 5.0.
    void number(double value) {
        if (!std::isfinite(value))
            throw EncodeError("a number that is not finite has no JSON form");
        char text[64];
        char *end = nlohmann::detail::to_chars(text, text + sizeof text, value);
        put(std::string_view(text, std::size_t(end - text)));
    }

    // Fills from the right and pads with zeros: value 7 at width 2 gives 07. The value must not be
    // negative, must fit the width, and the width may be at most 8.
    void digits(qint64 value, int width) {
        char text[8];
        for (int i = width - 1; i >= 0; --i, value /= 10)
            text[i] = char('0' + value % 10);
        put(std::string_view(text, std::size_t(width)));
    }

    // isoDateText without its QString: the civil date of the day count (proleptic Gregorian).
    void date(const QDateTime &date) {
        const qint64 ms = storableMs(date);
        const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        // Rounds down to the day, as the line above does for seconds. One second before 1970 gives
        // day -1 and ofDay = -1 + 86400 = 86399, which is 23:59:59.
        const qint64 days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
        const qint64 ofDay = seconds - days * 86400;
        // Counts in years that begin in March, so a leap day falls at the end of a year, and in
        // eras of 400 years, or 146097 days. For 1970-01-01, days is 0: z = 719468, era = 4, doe =
        // 135080, yoe = 369, doy = 306 and mp = 10. That gives day 306 - 306 + 1 = 1, month 10 - 9
        // = 1 and year 369 + 1600 + 1 = 1970.
        const qint64 z = days + 719468;
        const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
        const qint64 doe = z - era * 146097;
        const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const qint64 mp = (5 * doy + 2) / 153;
        const qint64 day = doy - (153 * mp + 2) / 5 + 1;
        const qint64 month = mp < 10 ? mp + 3 : mp - 9;
        // January and February close the March-based year, so they belong to the next calendar
        // year.
        const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
        digits(year, 4);
        put('-');
        digits(month, 2);
        put('-');
        digits(day, 2);
        put('T');
        digits(ofDay / 3600, 2);
        put(':');
        digits(ofDay / 60 % 60, 2);
        put(':');
        digits(ofDay % 60, 2);
        put('Z');
    }

    // Gives the same text as uuidText without a QString. The 16 bytes make 32 digits, and the
    // hyphens before bytes 4, 6, 8 and 10 fill the 36 places exactly.
    void uuid(const QUuid &id) {
        static constexpr char hex[] = "0123456789ABCDEF";
        const QByteArray bytes = id.toRfc4122();
        char text[36];
        int at = 0;
        for (int i = 0; i < 16; ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10)
                text[at++] = '-';
            const auto byte = static_cast<unsigned char>(bytes[i]);
            text[at++] = hex[byte >> 4];
            text[at++] = hex[byte & 0xF];
        }
        put(std::string_view(text, sizeof text));
    }

    // The buffer is reused after the call, so the sink has to copy what it wants to keep. It is
    // emptied even when the sink refuses, as the write stops then.
    bool flush() {
        if (buffer_.empty())
            return true;
        const bool taken = sink_(QByteArrayView(buffer_.data(), qsizetype(buffer_.size())));
        buffer_.clear();
        return taken;
    }

    const FeedSink &sink_;
    std::string buffer_;
};

} // namespace

// False means either that the sink refused a part or that an event has no stored form. Earlier
// parts may have reached the sink by then, so its output is complete only when this returns true.
bool writeFeed(const QList<PaymentEvent> &feed, const FeedSink &sink) {
    try {
        return FeedWriter(sink).write(feed);
    } catch (const EncodeError &) {
        return false;
    }
}

// This sink accepts each part, so a false result can only come from an event without a stored
// form; the text gathered so far is dropped.
std::optional<QByteArray> encodeFeed(const QList<PaymentEvent> &feed) {
    QByteArray text;
    if (!writeFeed(feed, [&text](QByteArrayView part) {
            text.append(part);
            return true;
        }))
        return std::nullopt;
    return text;
}

namespace {

bool isAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// For ASCII, one byte matches one UTF-16 unit, so a difference in length settles it at once. Other
// text is compared across the two encodings without building a string.
bool sameText(const QString &text, std::string_view utf8) {
    if (isAscii(utf8)) {
        if (text.size() != qsizetype(utf8.size()))
            return false;
        const QChar *chars = text.constData();
        for (std::size_t i = 0; i < utf8.size(); ++i)
            if (chars[i].unicode() != static_cast<unsigned char>(utf8[i]))
                return false;
        return true;
    }
    return QAnyStringView::equal(QStringView(text), QUtf8StringView(utf8.data(), qsizetype(utf8.size())));
}

// A fixed table of recent texts, found by the hash of their bytes and matched in
// full: a feed of distinct customers costs no growing set, and the texts that
// repeat still share, as they come close together in a feed.
class TextTable {
public:
    TextTable() : slots_(size) {}

    // The size is a power of two, so the mask keeps the low 15 bits: hash 40000 gives slot 7232.
    // The slot may be null or hold another text, so the caller has to compare. Its address stays
    // good because the vector does not grow.
    QString *slot(std::string_view utf8) {
        return &slots_[qHash(QByteArrayView(utf8.data(), qsizetype(utf8.size()))) & (size - 1)];
    }

private:
    static constexpr std::size_t size = std::size_t(1) << 15; // 0.75 MB while a feed is read
    std::vector<QString> slots_;
};

// The texts of an event that no earlier event had. They go into blocks shared
// by the events read one after another: each is a string of its own over a part
// of a block (ended by a zero, as every string's text is), so that a feed of
// distinct ids, customers and lines costs neither an allocation nor its header
// per text. Each string keeps its block alive; one that is changed later gets a
// copy of its own, as a shared string does. A block is only written where no
// string lies yet, through the address taken when it was made.
class TextBlocks {
public:
    // Only notes the text; the string is set by build. Until then both the bytes and the target
    // must stay where they are. Empty text is set at once, to an empty but non-null string. The
    // extra unit makes room for the closing zero.
    void add(std::string_view utf8, QString *into) {
        if (utf8.empty()) {
            *into = QStringLiteral("");
            return;
        }
        parts_[count_++] = {utf8, into};
        units_ += qsizetype(utf8.size()) + 1;
    }

    // Forgets the texts added since the last build (of an event that failed).
    void drop() {
        count_ = 0;
        units_ = 0;
    }

    // Makes the strings of the texts added since the last call.
    void build() {
        if (count_ == 0)
            return;
        // UTF-8 never takes fewer bytes than UTF-16 takes units.
        if (block_.isNull() || free_ < units_) {
            // An event larger than a normal block gets one of its own size: 5000 units make a
            // block of 5000, not 4096. What was free in the old block is given up.
            const qsizetype size = std::max(blockUnits, units_);
            block_ = QString(size, Qt::Uninitialized);
            // Taken while no other string shares the block. Once strings lie in it, calling data()
            // again would detach and copy the block, and writes would no longer reach those
            // strings.
            next_ = reinterpret_cast<char16_t *>(block_.data());
            free_ = size;
        }
        for (int i = 0; i < count_; ++i) {
            const std::string_view text = parts_[i].utf8;
            char16_t *const first = next_;
            char16_t *out = next_;
            if (isAscii(text)) {
                for (const char c : text)
                    *out++ = char16_t(static_cast<unsigned char>(c));
            } else {
                // As QString::fromUtf8: a byte order mark is kept as text.
                QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
                out = reinterpret_cast<char16_t *>(
                    decoder.appendToBuffer(reinterpret_cast<QChar *>(out),
                                           QByteArrayView(text.data(), qsizetype(text.size()))));
            }
            *out++ = u'\0';
            // Copying the data pointer adds a reference to the block; moving its start and size
            // then narrows it to this text. For "abc", four units are used and the size is 3,
            // without the zero.
            QString::DataPointer part = block_.data_ptr();
            part.setBegin(first);
            part.size = out - first - 1;
            *parts_[i].into = QString(std::move(part));
            // Subtracts what was really used, which can be less than was counted: a two-byte
            // letter counts as 3 units with its zero but takes 2.
            free_ -= out - next_;
            next_ = out;
        }
        count_ = 0;
        units_ = 0;
    }

private:
    static constexpr qsizetype blockUnits = 4096; // 8 KiB, some fifty events

    struct Part {
        std::string_view utf8;
        QString *into;
    };
    // Bounds how many texts may be added before a build. FeedEventReader::read adds at most six
    // per event: id, currency, account name, description, email and the link's last segment.
    std::array<Part, 8> parts_;
    int count_ = 0;
    qsizetype units_ = 0;
    QString block_;
    char16_t *next_ = nullptr;
    qsizetype free_ = 0;
};

// The reading of one stored event with its texts shared or held in one block;
// it accepts and refuses what paymentEventFromJson does.
class FeedEventReader {
public:
    // Works in steps: the texts are noted, one build makes them all, then the table is filled, and
    // last the email and link are set. The strings noted for the block, e.id among them, are still
    // unset before the build.
    PaymentEvent read(const Reader &r) {
        PaymentEvent e;
        TextBlocks &block = blocks_;
        // An event that failed halfway may have left notes pointing into its own variables, which
        // are gone by now. Both lists are emptied before anything new is added.
        block.drop();
        pending_.clear();
        // One pass over the object finds every key, as an event holds no others.
        const auto [idValue, dateValue, amountValue, currencyValue, usdValue, accountValue, nameValue, kindValue,
                    descriptionValue, emailMember, linkMember] =
            r.members({"id", "date", "amount", "currency", "usdAmount", "accountId", "accountName", "kind",
                        "description", "customerEmail", "dashboardURL"});
        const std::string_view id = idValue.value().utf8();
        block.add(id, &e.id);
        e.date = readIsoDate(dateValue.value());
        e.amount = amountValue.number();
        shared(currencyValue.value().utf8(), &e.currency, block);
        e.usdAmount = usdValue.number();
        e.accountId = accountId(accountValue.value());
        shared(nameValue.value().utf8(), &e.accountName, block);
        e.kind = readEnum<RevenueKind>(kindValue.value(), revenueKindFromText);
        shared(descriptionValue.value().utf8(), &e.description, block);
        QString email;
        const std::optional<Reader> emailValue = emailMember.optValue();
        if (emailValue)
            shared(emailValue->utf8(), &email, block);
        const std::optional<Reader> link = linkMember.optValue();
        QString tail;
        const QString *base = nullptr;
        bool tailIsId = false;
        std::string_view linkText;
        if (link) {
            linkText = link->utf8();
            // Splits after the last slash, so a/b/c1 becomes the base a/b/ and the segment c1.
            // Without a usable base or a plain segment, base stays null and the whole link is
            // parsed below.
            const std::size_t slash = linkText.rfind('/');
            if (slash != std::string_view::npos && slash > 0) {
                const std::string_view segment = linkText.substr(slash + 1);
                if (isPlainSegment(segment) && (base = knownBase(linkText.substr(0, slash + 1)))) {
                    // When the link ends in the event's own id, the id string is reused and the
                    // block holds that text once.
                    tailIsId = segment == id;
                    if (!tailIsId)
                        block.add(segment, &tail);
                }
            }
        }
        block.build();
        // Must follow the build, since only now do the strings exist. If two fields of one event
        // had the same new text, both write the same slot and the later one stays.
        for (auto &[slot, text] : pending_)
            *slot = *text;
        pending_.clear();
        // Must follow the loop above: pending_ may hold the address of email, and moving it
        // earlier would put an emptied string into the table.
        if (emailValue)
            e.customerEmail = std::move(email);
        if (base)
            e.dashboardURL = DashboardLink::fromValidParts(*base, tailIsId ? e.id : std::move(tail));
        else if (link)
            e.dashboardURL = parsedLink(*link, QString::fromUtf8(linkText.data(), qsizetype(linkText.size())));
        return e;
    }

private:
    // The text is taken from the table when a recent event had it; otherwise it
    // goes into the block and, once that is made, into the table.
    void shared(std::string_view utf8, QString *into, TextBlocks &block) {
        // A null slot has not been used yet. A slot holding another text is overwritten after the
        // build, so the newer text wins when two share a place.
        QString *slot = texts_.slot(utf8);
        if (!slot->isNull() && sameText(*slot, utf8)) {
            *into = *slot;
            return;
        }
        block.add(utf8, into);
        pending_.push_back({slot, into});
    }

    // Compares the stored bytes, so an id seen before needs no parse. Only ids that parsed are
    // kept, and after 32 of them new ones are still read correctly, just parsed each time.
    QUuid accountId(const Reader &value) {
        const std::string_view text = value.utf8();
        for (const auto &[known, id] : accounts_)
            if (known == text)
                return id;
        const QUuid id = readUuid(value);
        if (accounts_.size() < 32)
            accounts_.push_back({std::string(text), id});
        return id;
    }

    // The segments . and .. are refused because in a path they mean a step, not a name, and
    // parsing could remove them.
    static bool isPlainSegment(std::string_view segment) {
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        for (const char u : segment) {
            const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                               u == '-' || u == '_' || u == '.' || u == '~';
            if (!plain)
                return false;
        }
        return true;
    }

    // The texts of stored links split where a link's last path segment begins:
    // a base checked once (a valid URL in its fully encoded form, with neither
    // query nor fragment) and shared by every link that starts with it. A last
    // segment of unreserved characters only keeps the whole text as it is when
    // parsed, so such a link needs no parse of its own.
    const QString *knownBase(std::string_view utf8) {
        // Unusable bases are remembered too, so their check is not repeated; links under them go
        // through parsedLink one by one.
        for (const Base &base : bases_)
            if (base.utf8 == utf8)
                return base.good ? &base.text : nullptr;
        if (bases_.size() >= 64)
            return nullptr;
        QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        const QUrl url(text, QUrl::StrictMode);
        // The base has to come back unchanged from its fully encoded form. One that Qt would
        // rewrite, such as a host in capitals, is marked bad, so its links take the full parse and
        // get the same result as elsewhere.
        const bool good = url.isValid() && !url.hasQuery() && !url.hasFragment() && !text.contains(u'?') &&
                          !text.contains(u'#') && url.toString(QUrl::FullyEncoded) == text;
        bases_.push_back({std::string(utf8), std::move(text), good});
        return good ? &bases_.back().text : nullptr;
    }

    struct Base {
        std::string utf8;
        QString text;
        bool good;
    };

    TextTable texts_;
    TextBlocks blocks_;
    std::vector<std::pair<QString *, QString *>> pending_;
    std::vector<std::pair<std::string, QUuid>> accounts_;
    // Few: one or two per account and kind of link. A deque keeps the texts in place.
    std::deque<Base> bases_;
};

} // namespace

QList<PaymentEvent> decodeFeed(QByteArrayView bytes) {
    // Element by element, for the same reason as the encoding; it also keeps the
    // parser's short-lived nodes from interleaving with the events that stay.
    // The events are read in a few runs side by side, each with tables of its own.
    std::vector<std::unique_ptr<FeedEventReader>> runs;
    QList<PaymentEvent> feed;
    PaymentEvent *slots = nullptr;
    const auto start = [&](std::size_t count, int parts) {
        for (int part = 0; part < parts; ++part)
            runs.push_back(std::make_unique<FeedEventReader>());
        // Reserved first: a list grown by resize alone takes the next power of two.
        feed.reserve(qsizetype(count));
        feed.resize(qsizetype(count));
        // Taken after the resize, which may move the elements. Writing through this pointer lets
        // the runs fill different places without going through the list's own access, which may
        // detach.
        slots = feed.data();
    };
    const auto each = [&](int part, std::size_t index, const Reader &item) {
        // The event is read in full before it is moved into its place, so a failed read leaves
        // that place untouched.
        PaymentEvent event = runs[std::size_t(part)]->read(item);
        if (index < std::size_t(feed.size()))
            slots[index] = std::move(event);
        else
            feed.append(std::move(event)); // the streaming reader's one run
    };
    json::forEachElementInParts(bytes, 4, start, each);
    return feed;
}

std::optional<QByteArray> encodeAchievements(const AchievementsState &state) {
    return encodeDocument([&] { return toJson(state); });
}

AchievementsState decodeAchievements(QByteArrayView bytes) {
    return decodeDocument(bytes, [](const Reader &root) { return achievementsStateFromJson(root); });
}

// A QHash has no fixed order, so the entries are sorted by id text; the same state then gives the
// same bytes each time.
std::optional<QByteArray> encodeSyncState(const QHash<QUuid, QDateTime> &state) {
    return encodeDocument([&] {
        QList<std::pair<QString, QString>> entries;
        for (auto it = state.cbegin(); it != state.cend(); ++it)
            entries.append({uuidText(it.key()), isoDateText(it.value())});
        std::sort(entries.begin(), entries.end());
        OrderedJson object = OrderedJson::object();
        for (const auto &[id, date] : entries)
            object[text(id)] = text(date);
        return object;
    });
}

QHash<QUuid, QDateTime> decodeSyncState(QByteArrayView bytes) {
    return decodeDocument(bytes, [](const Reader &root) {
        if (!root.isObject())
            root.fail("typeMismatch: expected an object");
        QHash<QUuid, QDateTime> state;
        // Of a key written twice, only the last value counts (and is checked).
        std::map<std::string_view, Reader> members;
        root.forEachMember(
            [&members](std::string_view key, const Reader &value) { members.insert_or_assign(key, value); });
        for (const auto &[key, value] : members) {
            // Read before the key is checked, so a bad date fails the document even under a key
            // that is not a UUID. With a good date, such a key is just skipped.
            const QDateTime date = readIsoDate(value);
            const auto id = uuidFromText(QString::fromUtf8(key.data(), qsizetype(key.size())));
            if (!id)
                continue;
            const auto existing = state.constFind(*id);
            // Keys that differ only in letter case are separate members but the same UUID. The
            // earlier date is kept: of 10:00 and 09:00 on one day, 09:00 stays, whichever comes
            // first.
            if (existing == state.cend() || date < *existing)
                state.insert(*id, date);
        }
        return state;
    });
}

} // namespace quillfen::modeljson
