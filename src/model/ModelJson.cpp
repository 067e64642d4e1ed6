#include "ModelJson.h"

#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace quillfen::modeljson {

namespace {

using json::OrderedJson;
using json::Reader;

constexpr qint64 earliestMs = -62135596800000;    // 0001-01-01T00:00:00.000Z
constexpr qint64 latestMs = 253402300799999;      // 9999-12-31T23:59:59.999Z
constexpr qint64 referenceEpochMs = 978307200000; // 2001-01-01T00:00:00.000Z

std::string text(const QString &value) {
    return value.toStdString();
}

qint64 storableMs(const QDateTime &date) {
    if (!date.isValid())
        throw EncodeError("an invalid date has no stored form");
    const qint64 ms = date.toMSecsSinceEpoch();
    if (ms < earliestMs || ms > latestMs)
        throw EncodeError("a date outside the years 1 to 9999 has no stored form");
    return ms;
}

QString urlText(const QUrl &url) {
    const QString encoded = url.toString(QUrl::FullyEncoded);
    if (url.isEmpty() || !url.isValid() || !QUrl(encoded, QUrl::StrictMode).isValid())
        throw EncodeError("a URL that is empty or invalid has no stored form");
    return encoded;
}

QUrl readUrl(const Reader &value) {
    const QString encoded = value.string();
    const QUrl url(encoded, QUrl::StrictMode);
    if (encoded.isEmpty() || !url.isValid())
        value.fail("dataCorrupted: not a valid URL");
    return url;
}

template <typename Enum, typename FromText> Enum readEnum(const Reader &value, FromText fromText) {
    if (const auto parsed = fromText(value.string()))
        return *parsed;
    value.fail("dataCorrupted: unknown case");
}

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

template <typename Decode> auto decodeDocument(QByteArrayView bytes, Decode decode) {
    const json::Document root = json::read(bytes);
    return decode(Reader(root));
}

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
        while (at < text.size() && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9')) {
            if (at - first < 3)
                millisecond = millisecond * 10 + (text[at].unicode() - '0');
            ++at;
        }
        if (at == first)
            return std::nullopt;
        for (qsizetype shown = at - first; shown < 3; ++shown)
            millisecond *= 10;
    }
    if (at >= text.size())
        return std::nullopt;

    int offsetSeconds = 0;
    if (text[at] == QLatin1Char('Z') || text[at] == QLatin1Char('z')) {
        ++at;
    } else if (text[at] == QLatin1Char('+') || text[at] == QLatin1Char('-')) {
        if (text.size() - at < 6 || text[at + 3] != QLatin1Char(':'))
            return std::nullopt;
        const int offsetHours = digits(text, at + 1, 2), offsetMinutes = digits(text, at + 4, 2);
        if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60 * (text[at] == QLatin1Char('-') ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;

    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millisecond);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const qint64 ms = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch() - qint64(offsetSeconds) * 1000;
    if (ms < earliestMs || ms > latestMs)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

double referenceSeconds(const QDateTime &date) {
    return static_cast<double>(storableMs(date) - referenceEpochMs) / 1000.0;
}

std::optional<QDateTime> dateFromReferenceSeconds(double seconds) {
    if (!std::isfinite(seconds))
        return std::nullopt;
    const double ms = std::round(seconds * 1000.0);
    if (!(ms >= double(earliestMs - referenceEpochMs) && ms <= double(latestMs - referenceEpochMs)))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms) + referenceEpochMs, Qt::UTC);
}

QString uuidText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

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
        o["dashboardURL"] = text(urlText(*e.dashboardURL));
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
    if (const auto url = r.find("dashboardURL"))
        e.dashboardURL = readUrl(*url);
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

std::optional<QByteArray> encodeFeed(const QList<PaymentEvent> &feed) {
    // Event by event, into the same compact text that one array document gives:
    // a document of the whole feed would hold several times the file's size in
    // memory while it is written.
    QByteArray text = "[";
    for (const auto &event : feed) {
        const std::optional<QByteArray> one = encodeDocument([&] { return toJson(event); });
        if (!one)
            return std::nullopt;
        if (text.size() > 1)
            text += ',';
        text += *one;
    }
    text += ']';
    return text;
}

QList<PaymentEvent> decodeFeed(QByteArrayView bytes) {
    // Element by element, for the same reason as the encoding; it also keeps the
    // parser's short-lived nodes from interleaving with the events that stay.
    // The texts that repeat from event to event (account name, currency,
    // description, customer) are held once and shared by all the events that
    // carry them: a long feed holds each only a few times over.
    QSet<QString> texts;
    const auto shared = [&texts](QString &text) {
        const auto known = texts.constFind(text);
        if (known != texts.cend())
            text = *known;
        else
            texts.insert(text);
    };
    QList<PaymentEvent> feed;
    json::forEachElement(bytes, [&](const Reader &item) {
        PaymentEvent event = paymentEventFromJson(item);
        shared(event.currency);
        shared(event.accountName);
        shared(event.description);
        if (event.customerEmail)
            shared(*event.customerEmail);
        feed.append(std::move(event));
    });
    feed.squeeze(); // the list stays as long as it is; the growth room would stay with it
    return feed;
}

std::optional<QByteArray> encodeAchievements(const AchievementsState &state) {
    return encodeDocument([&] { return toJson(state); });
}

AchievementsState decodeAchievements(QByteArrayView bytes) {
    return decodeDocument(bytes, [](const Reader &root) { return achievementsStateFromJson(root); });
}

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
            const QDateTime date = readIsoDate(value);
            const auto id = uuidFromText(QString::fromUtf8(key.data(), qsizetype(key.size())));
            if (!id)
                continue;
            const auto existing = state.constFind(*id);
            if (existing == state.cend() || date < *existing)
                state.insert(*id, date);
        }
        return state;
    });
}

} // namespace quillfen::modeljson
