#pragma once

// An engine over real parts for the engine tests: a temporary data folder with
// Storage and an in-memory credential store, a loopback server that plays the
// providers, a pinned clock and calendar, and a notifier that records what it
// is handed.

#include "engine/Clock.h"
#include "engine/EventNotifier.h"
#include "engine/RevenueEngine.h"
#include "model/MemoryCredentialStore.h"
#include "model/ModelJson.h"
#include "model/Storage.h"
#include "providers/HttpSession.h"
#include "support/FakeServer.h"
#include "support/StripeBook.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <functional>
#include <memory>

namespace quillfen::test {

inline QDateTime utc(const char *iso) {
    QDateTime moment = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    return moment.toUTC();
}

class RecordingNotifier : public EventNotifier {
public:
    void requestAuthorizationIfNeeded() override { ++authorizationRequests; }
    void notify(const QList<PaymentEvent> &newEvents) override { batches.append(newEvents); }

    int authorizationRequests = 0;
    QList<QList<PaymentEvent>> batches;
};

// What the fake PayPal answers for one client id.
struct PayPalBook {
    // Two constructors, not a defaulted optional: GCC 12 with the sanitizers
    // warns that moving a defaulted empty optional reads it uninitialized.
    PayPalBook(QList<json::OrderedJson> transactions = {}) : transactions(std::move(transactions)) {}
    PayPalBook(QList<json::OrderedJson> transactions, std::optional<QString> lastRefreshed)
        : transactions(std::move(transactions)), lastRefreshed(std::move(lastRefreshed)) {}

    QList<json::OrderedJson> transactions;
    std::optional<QString> lastRefreshed;
    std::optional<FakeReply> tokenReply;  // instead of a token
    std::optional<FakeReply> searchReply; // instead of the transactions
    std::function<void()> onSearch;       // runs as the search is answered
};

inline Account paypalAccount(const QString &name, const QString &clientId = {}) {
    Account account;
    account.name = name;
    account.provider = AccountProvider::paypal;
    account.paypalClientId = clientId.isEmpty() ? name : clientId;
    account.paypalSecret = QStringLiteral("secret");
    return account;
}

// The restricted key that a Stripe request was sent with, or empty.
inline QString stripeKeyOf(const RecordedRequest &request) {
    const QByteArray authorization = request.header("Authorization").value_or(QByteArray());
    if (!authorization.startsWith("Basic "))
        return {};
    return QString::fromUtf8(QByteArray::fromBase64(authorization.mid(6))).section(u':', 0, 0);
}

inline const QByteArray &eventsPath = stripeEventsPath;

inline PaymentEvent makeEvent(const QString &id, const QDateTime &date, RevenueKind kind, double usd,
                              const QUuid &accountId = {}) {
    PaymentEvent e;
    e.id = id;
    e.date = date;
    e.amount = usd;
    e.currency = QStringLiteral("usd");
    e.usdAmount = usd;
    e.accountId = accountId;
    e.accountName = QStringLiteral("Shop");
    e.kind = kind;
    e.description = QStringLiteral("Payment");
    return e;
}

// Runs the event loop until the condition holds; false when it did not within
// the patience (a guard against a hang, not a measurement).
inline bool waitUntil(const std::function<bool()> &condition, int patienceMs = 20000) {
    return QTest::qWaitFor(condition, patienceMs);
}

class EngineRig {
public:
    // 2024-05-15 14:00 in Berlin (summer time), a Wednesday.
    // Long session limits unless given: a request that ends early was ended by a
    // cancellation. The credentials go to `store` when one is given, else to `credentials`.
    explicit EngineRig(QDateTime now = utc("2024-05-15T12:00:00Z"),
                       QTimeZone zone = QTimeZone(QByteArrayLiteral("Europe/Berlin")),
                       HttpSession::Limits limits = {std::chrono::minutes(10), std::chrono::minutes(10)},
                       CredentialStore *store = nullptr)
        : storage(dir.path(), store ? store : &credentials), http(limits),
          clock(now, Calendar(zone, Qt::Monday)) {
        if (!dir.isValid())
            qFatal("no temporary folder");
    }

    // The engine goes first; the tasks it leaves (loops woken by its end, a
    // back-fill about to start) get a few turns of the event loop to finish, so
    // that none is left suspended when the process exits.
    ~EngineRig() {
        engine.reset();
        for (int turn = 0; turn < 10; ++turn)
            QCoreApplication::processEvents();
    }
    EngineRig(const EngineRig &) = delete;
    EngineRig &operator=(const EngineRig &) = delete;

    QTemporaryDir dir;
    MemoryCredentialStore credentials;
    Storage storage;
    FakeServer server;
    HttpSession http;
    ManualClock clock;
    RecordingNotifier notifier;
    // Where the engine sends notifications: the recorder unless a test sets another.
    EventNotifier *eventNotifier = &notifier;
    // Pauses the engine asks for, in order. A pause returns at once when `passes`
    // says so, else it lasts until its token is cancelled or releasePauses() ends it.
    QList<std::chrono::milliseconds> pauses;
    std::function<bool(std::chrono::milliseconds)> passes;
    std::unique_ptr<RevenueEngine> engine;

    QString path(const char *file) const {
        return QDir(dir.path()).filePath(QStringLiteral("Quillfen/") + file);
    }
    std::optional<QByteArray> file(const char *name) const { return readFile(path(name)); }

    ProviderEndpoints endpoints() const {
        ProviderEndpoints endpoints;
        endpoints.stripeApi = server.baseUrl();
        endpoints.paypalLive = server.baseUrl();
        endpoints.paypalSandbox = server.baseUrl();
        return endpoints;
    }

    // Both favicon services and every account's own site are the loopback server.
    IconSources iconSources() const {
        IconSources sources;
        sources.firstService = server.baseUrl();
        sources.secondService = server.baseUrl();
        sources.siteOrigin = [base = server.baseUrl()](const QString &) { return base; };
        return sources;
    }

    void storeAccounts(const QList<Account> &accounts) {
        if (!await(storage.saveAccounts(accounts)))
            qFatal("accounts.json not written");
    }
    void storeFeed(const QList<PaymentEvent> &feed) {
        if (!storage.saveFeed(feed))
            qFatal("feed.json not written");
    }
    void storeSyncState(const SyncState &state) {
        if (!storage.saveSyncState(state))
            qFatal("sync_state.json not written");
    }
    SyncState storedSyncState() const { return storage.loadSyncState().value; }
    QList<PaymentEvent> storedFeed() const { return storage.loadFeed().value; }

    // Serves PayPal's token and search for each client id of `books`.
    void servePayPal(QMap<QString, PayPalBook> books) {
        auto shared = std::make_shared<QMap<QString, PayPalBook>>(std::move(books));
        server.on("POST", "/v1/oauth2/token", [shared](const RecordedRequest &request) {
            const QByteArray basic = request.header("Authorization").value_or(QByteArray()).mid(6);
            const QString clientId = QString::fromUtf8(QByteArray::fromBase64(basic)).section(u':', 0, 0);
            const auto book = shared->constFind(clientId);
            if (book == shared->cend())
                return FakeReply::json(401, "{\"error\":\"invalid_client\"}");
            if (book->tokenReply)
                return *book->tokenReply;
            return paypalToken(QStringLiteral("tok-") + clientId);
        });
        server.on("GET", "/v1/reporting/transactions", [shared](const RecordedRequest &request) {
            const QByteArray bearer = request.header("Authorization").value_or(QByteArray()).mid(7);
            const QString clientId = QString::fromUtf8(bearer).mid(4);
            const auto book = shared->constFind(clientId);
            if (book == shared->cend())
                return FakeReply::json(401, "{\"error\":\"invalid_token\"}");
            if (book->onSearch)
                book->onSearch();
            if (book->searchReply)
                return *book->searchReply;
            return paypalSearch(book->transactions, book->lastRefreshed)(request);
        });
    }

    RevenueEngine &makeEngine() {
        RevenueEngine::Environment environment{
            storage,
            http,
            endpoints(),
            clock,
            *eventNotifier,
            [this](std::chrono::milliseconds pause, CancelToken stop) { return this->pause(pause, stop); },
            iconSources()};
        engine = std::make_unique<RevenueEngine>(environment);
        return *engine;
    }

    // Makes the engine and runs its start-up without loops.
    RevenueEngine &start() {
        makeEngine();
        await(engine->start(RevenueEngine::StartOptions{false}));
        return *engine;
    }

    void refresh() { await(engine->refresh()); }

    // Ends every pause of that length that is waiting now; returns how many.
    int releasePauses(std::chrono::milliseconds length) {
        int released = 0;
        for (const auto &[held, timer] : std::as_const(*held_)) {
            if (held == length) {
                timer->start(0);
                ++released;
            }
        }
        return released;
    }
    int heldPauses() const { return int(held_->size()); }

private:
    using Held = QList<std::pair<std::chrono::milliseconds, QTimer *>>;

    QCoro::Task<void> pause(std::chrono::milliseconds length, CancelToken stop) {
        pauses.append(length);
        if (passes && passes(length))
            co_return;
        // Only the token or the shared list ends this wait: the rig itself may be
        // gone when it resumes.
        const std::shared_ptr<Held> held = held_;
        QTimer timer;
        timer.setSingleShot(true);
        const auto registration = stop.onCancel([&timer] { timer.start(0); });
        if (!stop.isCancelled()) {
            held->append({length, &timer});
            timer.start(std::chrono::hours(24));
            co_await timer;
            held->removeIf([&timer](const auto &entry) { return entry.second == &timer; });
        }
    }

    std::shared_ptr<Held> held_ = std::make_shared<Held>();
};

} // namespace quillfen::test
