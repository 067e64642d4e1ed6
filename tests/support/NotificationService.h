#pragma once

// A notification service (org.freedesktop.Notifications) for tests, on the
// private session bus that scripts/test starts: it records every call and
// answers as a real server does, reusing the id of a replaced notification.
//
//   NotificationService service;
//   QVERIFY(service.registerOn(QDBusConnection::sessionBus(), uniqueBusName("Notifications")));
//   Notifier notifier(otherConnection, nullptr, service.busName());

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace quillfen::test {

// What the service was handed by one Notify call.
struct Posted {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
    uint id = 0; // the id the service answered with
};

// A bus name of this run alone: test binaries share the session bus, and each
// name has one owner.
QString uniqueBusName(const char *stem);

class NotificationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    ~NotificationService() override;

    QStringList calls;
    QList<Posted> posted;
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("sound")};
    bool refuseNotify = false;

    // Exports the service on `bus` under `name`; false when the bus refuses.
    bool registerOn(QDBusConnection bus, const QString &name);
    const QString &busName() const { return name_; }

    void reset();

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);
    void CloseNotification(uint id);

    // What a server sends when the user closes a notification (reason 2).
    void close(uint id, uint reason = 2) { Q_EMIT NotificationClosed(id, reason); }

Q_SIGNALS:
    void called(const QString &method);
    void NotificationClosed(uint id, uint reason);

private:
    void record(const QString &method);

    uint lastId_ = 0;
    std::optional<QDBusConnection> bus_;
    QString name_;
};

} // namespace quillfen::test
