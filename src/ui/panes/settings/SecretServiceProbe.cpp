/*
 * Puts two questions to the bus daemon itself: whether the name has an owner now, and whether it
 * is among the names that can be activated. The second is asked only when the first gives no yes,
 * so an error there is not yet an answer. An error or an empty reply to the second gives false.
 */
#include "ui/panes/settings/SecretServiceProbe.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QStringList>

#include <qcoro/qcorosignal.h>

namespace quillfen::ui {

namespace {

// `method` is held by reference but read before the first suspension; the other arguments are
// copies in the coroutine's frame.
QCoro::Task<QDBusMessage> askBus(QDBusConnection bus, const QString &method, QVariantList arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(arguments);
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, 5000));
    // A call that already has its reply or error is not waited for; after 5000 ms without a reply
    // it ends with an error message.
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply();
}

} // namespace

QCoro::Task<bool> SecretServiceProbe::available(QDBusConnection bus) {
    if (!bus.isConnected())
        co_return false;
    const QString name = QString::fromLatin1(serviceName);
    // Named first: g++ 12 mishandles braced temporaries in a co_await's arguments.
    const QVariantList ownerArguments{name};
    const QDBusMessage owned = co_await askBus(bus, QStringLiteral("NameHasOwner"), ownerArguments);
    if (owned.type() == QDBusMessage::ReplyMessage && !owned.arguments().isEmpty() &&
        owned.arguments().constFirst().toBool())
        co_return true;
    const QVariantList noArguments;
    const QDBusMessage startable = co_await askBus(bus, QStringLiteral("ListActivatableNames"), noArguments);
    if (startable.type() != QDBusMessage::ReplyMessage || startable.arguments().isEmpty())
        co_return false;
    co_return startable.arguments().constFirst().toStringList().contains(name);
}

} // namespace quillfen::ui
