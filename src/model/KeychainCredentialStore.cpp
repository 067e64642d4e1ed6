#include "model/KeychainCredentialStore.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <qcoro/qcorodbus.h>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace quillfen {

namespace {

enum class Operation { write, read, remove };

enum class Reason { timedOut, locked, refused, unavailable, failed, stillThere };

QString failureText(Operation operation, Reason reason, QString detail, const QString &secret) {
    QString text;
    switch (operation) {
    case Operation::write:
        text = QStringLiteral("Could not save the credential in the system keyring");
        break;
    case Operation::read:
        text = QStringLiteral("Could not read the credential from the system keyring");
        break;
    case Operation::remove:
        text = QStringLiteral("Could not remove the credential from the system keyring");
        break;
    }
    switch (reason) {
    case Reason::timedOut: text += QStringLiteral(": it did not answer in time"); break;
    case Reason::locked: text += QStringLiteral(": it is locked"); break;
    case Reason::refused: text += QStringLiteral(": access was refused"); break;
    case Reason::unavailable: text += QStringLiteral(": no keyring service is available"); break;
    case Reason::stillThere: text += QStringLiteral(": the item is still there"); break;
    case Reason::failed: break;
    }
    // The backend's own words help, but only as long as they cannot carry the secret.
    detail = detail.simplified();
    if (!detail.isEmpty() && detail.size() <= 200 && (secret.isEmpty() || !detail.contains(secret)))
        text += QStringLiteral(" (") + detail + QLatin1Char(')');
    return text + QLatin1Char('.');
}

Reason reasonFor(QKeychain::Error error) {
    switch (error) {
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser: return Reason::refused;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented: return Reason::unavailable;
    default: return Reason::failed;
    }
}

CredentialResult failedResult(QString text) {
    return CredentialResult{false, std::move(text)};
}

CredentialRead failedRead(QString text) {
    return CredentialRead{false, std::nullopt, std::move(text)};
}

CredentialRead timedOutRead() {
    return CredentialRead{false, std::nullopt, failureText(Operation::read, Reason::timedOut, {}, {}), true};
}

// What a job reported, copied out while the job still exists.
struct JobOutcome {
    bool timedOut = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

// Settles once, on the job's end or at the deadline, whichever comes first. A job cannot be
// cancelled, and deleting a running one would leave its backend's callback a dangling pointer:
// a job that times out is left to finish and delete itself whenever its backend answers. By
// then this watch, and its connection to the job, are gone.
class JobWatch : public QObject {
    Q_OBJECT
public:
    JobWatch(QKeychain::Job *job, QDeadlineTimer deadline) {
        connect(job, &QKeychain::Job::finished, this, &JobWatch::jobFinished);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &JobWatch::deadlinePassed);
        m_timer.start(std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)));
    }

    const JobOutcome &outcome() const { return m_outcome; }

Q_SIGNALS:
    void settled();

private:
    void jobFinished(QKeychain::Job *job) {
        if (m_settled)
            return;
        m_outcome.error = job->error();
        m_outcome.errorString = job->errorString();
        auto *readJob = qobject_cast<QKeychain::ReadPasswordJob *>(job);
        if (readJob && job->error() == QKeychain::NoError)
            m_outcome.text = readJob->textData();
        settle();
    }

    void deadlinePassed() {
        if (m_settled)
            return;
        m_outcome.timedOut = true;
        settle();
    }

    // Emitted once only: the awaiting side is queued and would be resumed once per emission.
    void settle() {
        m_settled = true;
        m_timer.stop();
        Q_EMIT settled();
    }

    QTimer m_timer;
    bool m_settled = false;
    JobOutcome m_outcome;
};

// Starts the job, which owns itself from here on, and waits for it until the deadline.
QCoro::Task<JobOutcome> runJob(QKeychain::Job *job, QDeadlineTimer deadline) {
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    JobWatch watch(job, deadline);
    job->start();
    co_await qCoro(&watch, &JobWatch::settled);
    co_return watch.outcome();
}

struct ItemSearch {
    enum class Status { done, noSecretService, timedOut, failed };
    Status status = Status::done;
    qsizetype unlocked = 0;
    qsizetype locked = 0;
    QString error;

    static ItemSearch ended(Status status, QString error = {}) {
        ItemSearch search;
        search.status = status;
        search.error = std::move(error);
        return search;
    }
};

// Asks the Secret Service which items it holds under the key, unlocked and locked. libsecret
// reports an item in a locked collection as absent, and a removal that skipped it as done; this
// is how those two cases are told apart from the real thing.
QCoro::Task<ItemSearch> searchItems(QString service, QString key, QDeadlineTimer deadline) {
    const qint64 remaining = deadline.remainingTime();
    if (remaining <= 0)
        co_return ItemSearch::ended(ItemSearch::Status::timedOut);

    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // A Secret Service that is not running holds nothing; starting one here would be a side effect.
    call.setAutoStartService(false);
    // The attributes QtKeychain files its items under.
    QDBusArgument attributes;
    attributes.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    for (const auto &[name, value] :
         {std::pair{QStringLiteral("user"), key}, std::pair{QStringLiteral("server"), service}}) {
        attributes.beginMapEntry();
        attributes << name << value;
        attributes.endMapEntry();
    }
    attributes.endMap();
    call << QVariant::fromValue(attributes);

    const QDBusPendingCall pending =
        QDBusConnection::sessionBus().asyncCall(call, int(std::min<qint64>(remaining, INT_MAX)));
    const QDBusMessage reply = co_await pending;

    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError error(reply);
        if (error.type() == QDBusError::ServiceUnknown ||
            error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            co_return ItemSearch::ended(ItemSearch::Status::noSecretService);
        if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
            error.type() == QDBusError::TimedOut)
            co_return ItemSearch::ended(ItemSearch::Status::timedOut);
        co_return ItemSearch::ended(ItemSearch::Status::failed, error.message());
    }
    const QList<QVariant> arguments = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage || arguments.size() != 2)
        co_return ItemSearch::ended(ItemSearch::Status::failed);
    ItemSearch found;
    found.unlocked = qdbus_cast<QList<QDBusObjectPath>>(arguments.at(0)).size();
    found.locked = qdbus_cast<QList<QDBusObjectPath>>(arguments.at(1)).size();
    co_return found;
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service)), m_timeout(std::max(timeout, std::chrono::milliseconds::zero())) {}

// The store may be destroyed while an operation waits for the keyring: the operations copy
// what they need before their first suspension and never touch `this` after it.

QCoro::Task<CredentialResult> KeychainCredentialStore::write(QString key, QString secret) {
    const QDeadlineTimer deadline(m_timeout);
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(secret);
    const JobOutcome outcome = co_await runJob(job, deadline);

    if (outcome.timedOut)
        co_return failedResult(failureText(Operation::write, Reason::timedOut, {}, secret));
    if (outcome.error != QKeychain::NoError)
        co_return failedResult(
            failureText(Operation::write, reasonFor(outcome.error), outcome.errorString, secret));
    co_return CredentialResult{};
}

QCoro::Task<CredentialRead> KeychainCredentialStore::read(QString key) {
    const QString service = m_service;
    const QDeadlineTimer deadline(m_timeout);
    auto *job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    const JobOutcome outcome = co_await runJob(job, deadline);

    if (outcome.timedOut)
        co_return timedOutRead();
    if (outcome.error == QKeychain::NoError)
        co_return CredentialRead{true, outcome.text, {}};
    if (outcome.error != QKeychain::EntryNotFound)
        co_return failedRead(failureText(Operation::read, reasonFor(outcome.error), outcome.errorString, {}));

    const ItemSearch search = co_await searchItems(service, key, deadline);
    switch (search.status) {
    case ItemSearch::Status::timedOut:
        co_return timedOutRead();
    case ItemSearch::Status::failed:
        co_return failedRead(failureText(Operation::read, Reason::failed, search.error, {}));
    case ItemSearch::Status::noSecretService:
    case ItemSearch::Status::done: break;
    }
    if (search.locked > 0)
        co_return failedRead(failureText(Operation::read, Reason::locked, {}, {}));
    co_return CredentialRead{true, std::nullopt, {}};
}

QCoro::Task<CredentialResult> KeychainCredentialStore::remove(QString key) {
    const QString service = m_service;
    const QDeadlineTimer deadline(m_timeout);
    auto *job = new QKeychain::DeletePasswordJob(service);
    job->setKey(key);
    const JobOutcome outcome = co_await runJob(job, deadline);

    if (outcome.timedOut)
        co_return failedResult(failureText(Operation::remove, Reason::timedOut, {}, {}));
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        co_return failedResult(
            failureText(Operation::remove, reasonFor(outcome.error), outcome.errorString, {}));

    const ItemSearch search = co_await searchItems(service, key, deadline);
    switch (search.status) {
    case ItemSearch::Status::timedOut:
        co_return failedResult(failureText(Operation::remove, Reason::timedOut, {}, {}));
    case ItemSearch::Status::failed:
        co_return failedResult(failureText(Operation::remove, Reason::failed, search.error, {}));
    case ItemSearch::Status::noSecretService:
    case ItemSearch::Status::done: break;
    }
    if (search.locked > 0)
        co_return failedResult(failureText(Operation::remove, Reason::locked, {}, {}));
    if (search.unlocked > 0)
        co_return failedResult(failureText(Operation::remove, Reason::stillThere, {}, {}));
    co_return CredentialResult{};
}

} // namespace quillfen

#include "KeychainCredentialStore.moc"
