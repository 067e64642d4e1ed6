// The five stored files from any bytes. Each input is read as accounts.json,
// preferences.json, feed.json, sync_state.json and achievements.json. A file
// either decodes or fails with json::DecodeError; whatever decodes can be
// written back, the written bytes decode again to the same values (less what
// the stored form drops on purpose: inline credentials and fractions of a
// second), and writing those values again gives the same bytes. The texts the
// views derive from stored values are produced for anything a file can hold.

#include "FuzzCheck.h"

#include "model/CurrencyConverter.h"
#include "model/Json.h"
#include "model/ModelJson.h"
#include "model/Storage.h"

#include <QByteArray>
#include <QUrl>

using namespace quillfen;

namespace {

QDateTime wholeSeconds(const QDateTime &date) {
    const qint64 ms = date.toMSecsSinceEpoch();
    const qint64 floored = ms - ((ms % 1000) + 1000) % 1000;
    return QDateTime::fromMSecsSinceEpoch(floored, Qt::UTC);
}

std::optional<QDateTime> wholeSeconds(const std::optional<QDateTime> &date) {
    return date ? std::optional(wholeSeconds(*date)) : std::nullopt;
}

// What a value becomes once written: the form each file keeps.
QList<Account> written(QList<Account> accounts) {
    for (Account &account : accounts) {
        account.stripeRestrictedKey.clear();
        account.paypalClientId.clear();
        account.paypalSecret.clear();
    }
    return accounts;
}

Preferences written(Preferences preferences) {
    return preferences;
}

QList<PaymentEvent> written(QList<PaymentEvent> feed) {
    for (PaymentEvent &event : feed) {
        event.date = wholeSeconds(event.date);
        // Compared by the text that is stored for it.
        if (event.dashboardURL)
            event.dashboardURL = QUrl(event.dashboardURL->toString(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    return feed;
}

SyncState written(SyncState state) {
    for (auto it = state.begin(); it != state.end(); ++it)
        it.value() = wholeSeconds(it.value());
    return state;
}

AchievementsState written(AchievementsState state) {
    for (Achievement &achievement : state.achievements)
        achievement.achievedAt = wholeSeconds(achievement.achievedAt);
    state.bestDayDate = wholeSeconds(state.bestDayDate);
    state.bestWeekStartDate = wholeSeconds(state.bestWeekStartDate);
    state.bestMonthStartDate = wholeSeconds(state.bestMonthStartDate);
    return state;
}

void derive(const QList<PaymentEvent> &feed) {
    for (const PaymentEvent &event : feed) {
        FUZZ_CHECK(!CurrencyConverter::formatCompact(event.usdAmount, event.currency).isEmpty());
        FUZZ_CHECK(!CurrencyConverter::mask(event.currency).isEmpty());
        if (event.customerEmail)
            FUZZ_CHECK(!CurrencyConverter::maskEmail(*event.customerEmail).isEmpty());
    }
}

void derive(const AchievementsState &state) {
    for (const Achievement &achievement : state.achievements)
        FUZZ_CHECK(!achievement.id().isEmpty());
    FUZZ_CHECK(!CurrencyConverter::formatCompact(state.bestDayUSD, QStringLiteral("usd")).isEmpty());
}

void derive(const Preferences &preferences) {
    FUZZ_CHECK(!CurrencyConverter::formatCompact(1234.5, preferences.dashboardCurrency).isEmpty());
}

template <typename Value> void derive(const Value &) {}

template <typename Value>
void roundTrip(QByteArrayView bytes, Value (*decode)(QByteArrayView),
               std::optional<QByteArray> (*encode)(const Value &)) {
    std::optional<Value> read;
    try {
        read = decode(bytes);
    } catch (const json::DecodeError &) {
        return;
    }
    derive(*read);

    const std::optional<QByteArray> bytesWritten = encode(*read);
    FUZZ_CHECK(bytesWritten);
    std::optional<Value> reread;
    try {
        reread = decode(*bytesWritten);
    } catch (const json::DecodeError &) {
    }
    FUZZ_CHECK(reread);
    FUZZ_CHECK(*reread == written(*read));
    const std::optional<QByteArray> rewritten = encode(*reread);
    FUZZ_CHECK(rewritten && *rewritten == *bytesWritten);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArrayView bytes(data, qsizetype(size));
    roundTrip<QList<Account>>(bytes, modeljson::decodeAccounts, modeljson::encodeAccounts);
    roundTrip<Preferences>(bytes, modeljson::decodePreferences, modeljson::encodePreferences);
    roundTrip<QList<PaymentEvent>>(bytes, modeljson::decodeFeed, modeljson::encodeFeed);
    roundTrip<SyncState>(bytes, modeljson::decodeSyncState, modeljson::encodeSyncState);
    roundTrip<AchievementsState>(bytes, modeljson::decodeAchievements, modeljson::encodeAchievements);
    return 0;
}
