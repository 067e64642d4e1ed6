/*
 * Answers desktop notification calls over D-Bus and keeps what it was sent. After registerOn(),
 * QtDBus delivers method calls to the public slots; those defined here go through record() before
 * they answer. Tests steer the answers through capabilities and refuseNotify, which are read on
 * each call.
 */
#include "NotificationService.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QUuid>

namespace quillfen::test {

namespace {
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
}

// The "u" is needed because a part of a bus name may not start with a digit, as the hex id can.
QString uniqueBusName(const char *stem) {
    return QStringLiteral("org.quillfen.test.%1.u%2")
        .arg(QLatin1String(stem), QUuid::createUuid().toString(QUuid::Id128));
}

NotificationService::~NotificationService() {
    if (bus_) {
        bus_->unregisterService(name_);
        bus_->unregisterObject(objectPath);
    }
}

bool NotificationService::registerOn(QDBusConnection bus, const QString &name) {
    if (!bus.isConnected() ||
        !bus.registerObject(objectPath, this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals))
        return false;
    // The object is exported before the name is taken, so a client that sees the name finds the
    // object.
    if (!bus.registerService(name)) {
        bus.unregisterObject(objectPath);
        return false;
    }
    bus_ = bus;
    name_ = name;
    return true;
}

// Ids keep counting across a reset, and the bus registration stays.
void NotificationService::reset() {
    calls.clear();
    posted.clear();
    capabilities = {QStringLiteral("body"), QStringLiteral("sound")};
    refuseNotify = false;
}

uint NotificationService::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                 const QString &summary, const QString &body, const QStringList &actions,
                                 const QVariantMap &hints, int expireTimeout) {
    record(QStringLiteral("Notify"));
    if (refuseNotify) {
        // Sends the error as the reply; the returned 0 is not sent.
        sendErrorReply(QDBusError::Failed, QStringLiteral("refused by the test"));
        return 0;
    }
    // With ids up to 2 issued, replacing 2 returns 2, while 0 or 9 gets the new id 3.
    const bool replaces = replacesId != 0 && replacesId <= lastId_;
    const uint id = replaces ? replacesId : ++lastId_;
    posted.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id});
    return id;
}

QStringList NotificationService::GetCapabilities() {
    record(QStringLiteral("GetCapabilities"));
    return capabilities;
}

QString NotificationService::GetServerInformation(QString &vendor, QString &version, QString &specVersion) {
    record(QStringLiteral("GetServerInformation"));
    vendor = QStringLiteral("Quillfen tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("test-notifications");
}

void NotificationService::CloseNotification(uint) {
    record(QStringLiteral("CloseNotification"));
}

void NotificationService::record(const QString &method) {
    calls.append(method);
    Q_EMIT called(method);
}

} // namespace quillfen::test
