#pragma once

// A D-Bus session bus of one test's own, so that tests run side by side each
// have their own watcher and well-known names.

#include "TestUtil.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace quillfen::test {

class PrivateBus {
public:
    PrivateBus() {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted() || !daemon_.waitForReadyRead(10000))
            qFatal("no private dbus-daemon: %s", qPrintable(missingTools({{"dbus-daemon", "dbus"}})));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (const QString &name : std::as_const(names_))
            QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished();
    }
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    const QString &address() const { return address_; }

    // A new connection to the bus, as another client would have.
    QDBusConnection connect() {
        static int made = 0;
        const QString name = QStringLiteral("private-bus-%1").arg(++made);
        names_.append(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

} // namespace quillfen::test
