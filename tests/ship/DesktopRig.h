#pragma once

// The real quillfen executable on a real X server, as a desktop session runs it:
// a throw-away Xvfb display, the session bus of scripts/with-keyring with a
// StatusNotifierWatcher and a notification service of the rig's own, and X
// tools (xdotool, xwininfo, xwd) to find, click and photograph its windows.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quillfen::test {

// The build's executable, beside the tests' folder (or QUILLFEN_EXECUTABLE).
QString quillfenExecutable();

// An X server of its own, on the first free display.
class XServer {
public:
    XServer();
    ~XServer();
    bool isRunning() const { return !display_.isEmpty(); }
    const QString &display() const { return display_; }

    // Runs an X client on this display to its end; its standard output, or
    // nothing when it failed.
    std::optional<QByteArray> run(const QString &program, const QStringList &arguments,
                                  int patienceMs = 20000) const;

    struct Window {
        QString id;
        QRect geometry; // on the root window
        bool viewable = false;
    };
    // Every window that names `pid` as its owner (_NET_WM_PID), mapped or not.
    QList<Window> windowsOf(qint64 pid) const;
    std::optional<Window> window(const QString &id) const;
    // The whole screen, taken with xwd.
    QImage screenshot() const;

private:
    QProcess server_;
    QString display_;
};

// Reads what xwd writes of a 24-bit TrueColor screen (ZPixmap, least significant byte first).
QImage imageFromXwd(const QByteArray &bytes);

// The desktop's registry of tray items.
class TrayWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit TrayWatcher(QDBusConnection bus);
    ~TrayWatcher() override;
    bool start();
    void stop();

    QStringList items() const { return registered; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

    QStringList registered;

public Q_SLOTS:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString &service);
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString &) {}

Q_SIGNALS:
    void itemRegistered();

private:
    QDBusConnection bus_;
    bool started_ = false;
};

// A call made the way a tray host makes it, waited for with the event loop running.
QDBusMessage callOnBus(QDBusConnection bus, const QString &service, const QString &path,
                       const QString &interface, const QString &method, const QVariantList &arguments = {});

// One event of the menu's EventGroup (a(isvu)), as GTK hosts send a click.
struct MenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
// The events as one argument of an EventGroup call.
QVariant menuEventGroup(const QList<MenuEvent> &events);

// The tray item's property `name`, read by a host.
QVariant trayProperty(QDBusConnection bus, const QString &service, const char *name);

// One quillfen process on the rig's display and bus.
class QuillfenProcess {
public:
    QuillfenProcess(const XServer &x, const QString &dataHome, const QStringList &extraEnvironment = {});
    ~QuillfenProcess();
    QProcess &process() { return process_; }
    qint64 pid() const { return process_.processId(); }
    // What it wrote to standard error so far.
    QString errors();
    bool waitForExit(int patienceMs = 30000);
    // Sends the process a signal, as the session's end, `kill` or a terminal does.
    bool sendSignal(int number);

private:
    QProcess process_;
    QByteArray errors_;
};

} // namespace quillfen::test

Q_DECLARE_METATYPE(quillfen::test::MenuEvent)
