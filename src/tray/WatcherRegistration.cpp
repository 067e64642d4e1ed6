/*
 * Announces the item to the tray watcher and confirms that it was taken, without blocking the
 * event loop. watcherChanged() starts a fresh round for each new owner of the watcher's name;
 * attempt() sends the registration, checkListed() reads the watcher's list back, and retry()
 * schedules the next attempt through the pause_ timer. Each reply carries the round it was asked
 * in and is dropped if round_ has moved on.
 */
#include "tray/WatcherRegistration.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcWatcher, "quillfen.tray", QtWarningMsg)

namespace quillfen::ui {

namespace {
// A watcher that keeps refusing is named again only now and then.
constexpr int failuresBetweenWarnings = 30;
} // namespace

WatcherRegistration::WatcherRegistration(QDBusConnection bus, QString service, QObject *parent)
    : QObject(parent), bus_(std::move(bus)), service_(std::move(service)), pause_(new QTimer(this)) {
    pause_->setSingleShot(true);
    connect(pause_, &QTimer::timeout, this, &WatcherRegistration::attempt);
    if (!bus_.isConnected() || !bus_.interface())
        return;
    nameWatcher_ = new QDBusServiceWatcher(QString::fromLatin1(watcherService), bus_,
                                           QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(nameWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) { watcherChanged(newOwner); });
    // The name watcher reports changes only, so one that already runs has to be asked for.
    // Watching starts first, which leaves no gap between the two. With no owner the reply is
    // invalid and hasWatcher_ stays false, with no signal sent.
    const auto owner = bus_.interface()->serviceOwner(QString::fromLatin1(watcherService));
    if (owner.isValid())
        watcherChanged(owner.value());
}

bool WatcherRegistration::lists(const QStringList &registered, const QString &service,
                                const QString &uniqueName) {
    for (const QString &entry : registered) {
        // Cuts off an object path: ":1.42/StatusNotifierItem" becomes ":1.42". An entry that is
        // only a path leaves an empty name, which the check below keeps from matching an empty
        // unique name.
        const QString name = entry.section(u'/', 0, 0);
        if (name == service || (!uniqueName.isEmpty() && name == uniqueName))
            return true;
    }
    return false;
}

void WatcherRegistration::watcherChanged(const QString &owner) {
    // Outdates replies still on their way, while stopping the timer cancels a waiting attempt. The
    // new watcher starts again from the shortest pause.
    ++round_;
    pause_->stop();
    nextPause_ = firstPause;
    failures_ = 0;
    registered_ = false;
    hasWatcher_ = !owner.isEmpty();
    if (!hasWatcher_) {
        Q_EMIT watcherGone();
        return;
    }
    attempt();
}

void WatcherRegistration::attempt() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(watcherService), QString::fromLatin1(watcherPath),
        QString::fromLatin1(watcherService), QStringLiteral("RegisterStatusNotifierItem"));
    call << service_;
    const quint64 round = round_;
    auto *pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, round](QDBusPendingCallWatcher *watcher) {
                watcher->deleteLater();
                if (round != round_)
                    return;
                if (watcher->isError()) {
                    const QDBusError error = watcher->error();
                    // failures_ is raised in retry(), after this check, so the 1st, 31st and 61st
                    // failures are the ones logged. Unlisted replies count towards it too.
                    if (failures_ % failuresBetweenWarnings == 0)
                        qCWarning(lcWatcher).noquote().nospace()
                            << "the tray watcher refused the item (" << error.name() << ": "
                            << error.message() << "); trying again";
                    retry(round);
                    return;
                }
                // A reply without an error does not settle it; the item counts as registered only
                // after this second step.
                checkListed(round);
            });
}

void WatcherRegistration::checkListed(quint64 round) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString::fromLatin1(watcherService), QString::fromLatin1(watcherPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(watcherService) << QStringLiteral("RegisteredStatusNotifierItems");
    auto *pending = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, round](QDBusPendingCallWatcher *watcher) {
                watcher->deleteLater();
                if (round != round_)
                    return;
                const QDBusMessage reply = watcher->reply();
                // A watcher that cannot say what it lists is taken at its word.
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                    // Properties.Get wraps its value in a variant, hence the unwrapping before the
                    // string list.
                    const QStringList items =
                        reply.arguments().constFirst().value<QDBusVariant>().variant().toStringList();
                    if (!lists(items, service_, bus_.baseService())) {
                        qCDebug(lcWatcher) << "the tray watcher took the item but does not list it:" << items;
                        // Goes back to sending the registration again, not just to reading the
                        // list.
                        retry(round);
                        return;
                    }
                }
                registered_ = true;
                failures_ = 0;
                qCDebug(lcWatcher) << "registered with the tray watcher as" << service_;
                Q_EMIT registered();
            });
}

// Pauses run 50, 100, 200, 400, 800, 1600 and then 2000 ms for as long as the watcher refuses.
void WatcherRegistration::retry(quint64 round) {
    if (round != round_)
        return;
    ++failures_;
    pause_->start(nextPause_);
    const bool wasShorter = nextPause_ < longestPause;
    nextPause_ = std::min(nextPause_ * 2, longestPause);
    // True just once per round, when the doubling first reaches the limit: at the sixth failure
    // 1600 becomes 3200, capped to 2000. By then 1550 ms of pauses have passed, besides the time
    // the calls took. The timer is already running, so attempts continue while the listener shows
    // its fallback.
    if (wasShorter && nextPause_ == longestPause)
        Q_EMIT refusing();
}

} // namespace quillfen::ui
