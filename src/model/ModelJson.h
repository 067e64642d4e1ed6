#pragma once

// The JSON forms of the stored records, all in one place. Writers build ordered
// objects with the keys in field order and leave absent optionals out; readers
// go through json::Reader, so any key order is accepted, unknown keys are
// ignored, a null optional is absent and one bad value fails the whole document.

#include "Account.h"
#include "Achievements.h"
#include "Json.h"
#include "PaymentEvent.h"
#include "Preferences.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <functional>
#include <optional>
#include <stdexcept>

namespace quillfen::modeljson {

// A value that has no form its own reader would accept (a date outside the
// years 1 to 9999, an invalid date, an empty or invalid URL).
class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Moments are held to the millisecond; these are the first and last a file can carry.
QDateTime earliestStorableDate(); // 0001-01-01T00:00:00Z
QDateTime latestStorableDate();   // 9999-12-31T23:59:59.999Z

// ISO 8601 internet date-time in UTC with whole seconds and "Z"; the fraction of
// a second is dropped. Throws EncodeError for a date outside the storable range.
QString isoDateText(const QDateTime &date);
// RFC 3339 date-time: "Z" or a numeric offset, an optional fraction of a second
// (kept to the millisecond), "T" and "Z" in either letter case. Nothing for any
// other text or a moment outside the storable range.
std::optional<QDateTime> isoDateFromText(QStringView text);

// Seconds since 2001-01-01T00:00:00Z, the date form of preferences.json.
double referenceSeconds(const QDateTime &date); // throws EncodeError
std::optional<QDateTime> dateFromReferenceSeconds(double seconds);

// The 36-character UUID text in upper case; read in either case, never with braces.
QString uuidText(const QUuid &id);
std::optional<QUuid> uuidFromText(QStringView text);

// Typed reads of single values; each fails like any json::Reader read.
QDateTime readIsoDate(const json::Reader &value);
QUuid readUuid(const json::Reader &value);

// Records. toJson throws EncodeError; the readers throw json::DecodeError.
json::OrderedJson toJson(const Account &account); // without the three credentials
// The credentials are those written inline in the entry (files of an earlier
// version), empty when absent.
Account accountFromJson(const json::Reader &value);
json::OrderedJson toJson(const Preferences &preferences);
Preferences preferencesFromJson(const json::Reader &value);
json::OrderedJson toJson(const PaymentEvent &event);
PaymentEvent paymentEventFromJson(const json::Reader &value);
json::OrderedJson toJson(const Achievement &achievement);
Achievement achievementFromJson(const json::Reader &value);
json::OrderedJson toJson(const AchievementsState &state);
AchievementsState achievementsStateFromJson(const json::Reader &value);

// Whole documents: the encoders give the compact bytes, or nothing when any value
// has no JSON form; the decoders throw json::DecodeError.
std::optional<QByteArray> encodeAccounts(const QList<Account> &accounts);
QList<Account> decodeAccounts(QByteArrayView bytes);
std::optional<QByteArray> encodePreferences(const Preferences &preferences);
Preferences decodePreferences(QByteArrayView bytes);
std::optional<QByteArray> encodeFeed(const QList<PaymentEvent> &feed);
// The bytes of encodeFeed handed to `sink` in pieces of some tens of KiB, never
// the whole text at once. False when an event has no stored form or the sink
// returns false; what the sink took until then is then to be thrown away.
using FeedSink = std::function<bool(QByteArrayView part)>;
bool writeFeed(const QList<PaymentEvent> &feed, const FeedSink &sink);
QList<PaymentEvent> decodeFeed(QByteArrayView bytes);
std::optional<QByteArray> encodeAchievements(const AchievementsState &state);
AchievementsState decodeAchievements(QByteArrayView bytes);
// sync_state.json: keys in upper-case UUID order. The decoder skips keys that are
// no UUID but fails on any value that is no date; when one id appears twice (in
// two letter cases) the earlier moment wins, so the next refresh fetches more
// rather than less.
std::optional<QByteArray> encodeSyncState(const QHash<QUuid, QDateTime> &state);
QHash<QUuid, QDateTime> decodeSyncState(QByteArrayView bytes);

} // namespace quillfen::modeljson
