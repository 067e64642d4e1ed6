/*
 * Runs a private X server and the program under test, then inspects them through command-line X
 * clients and D-Bus calls. The XServer has to be up before a QuillfenProcess is made, because the
 * process takes the display name into its environment once, at its start. Window lookups and
 * screenshots all go through XServer::run, and the text or image bytes it returns are parsed here.
 * Waits for clients, bus replies and the program's exit keep the Qt event loop turning, so that a
 * TrayWatcher on the same thread can answer meanwhile.
 */
#include "DesktopRig.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QRegularExpression>
#include <QTest>
#include <QtEndian>

#include <csignal>
#include <sys/types.h>

namespace quillfen::test {

QString quillfenExecutable() {
    // An empty variable counts as unset. The fallback needs a QCoreApplication to exist, as
    // applicationDirPath() depends on it.
    const QString given = qEnvironmentVariable("QUILLFEN_EXECUTABLE");
    return given.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../src/quillfen")
                           : given;
}

XServer::XServer() {
    // -displayfd picks a free display and writes its number once it accepts clients.
    server_.setProgram(QStringLiteral("Xvfb"));
    server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                          QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp")});
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    server_.start();
    // On this and every later failure display_ stays empty, which is what isRunning() tests.
    if (!server_.waitForStarted(10000))
        return;
    QByteArray number;
    QElapsedTimer waited;
    waited.start();
    // The number can arrive in pieces, so only the newline ends it: "9" and then "9\n" give ":99".
    // A server that dies ends the loop early.
    while (!number.contains('\n') && waited.elapsed() < 20000 && server_.state() == QProcess::Running) {
        server_.waitForReadyRead(500);
        number += server_.readAllStandardOutput();
    }
    if (number.contains('\n'))
        display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
}

XServer::~XServer() {
    // Asked politely first, so that the server can remove its lock file and socket; a killed one
    // leaves them behind.
    server_.terminate();
    if (!server_.waitForFinished(5000)) {
        server_.kill();
        server_.waitForFinished();
    }
}

// Empty output is still a result. Only a client that can't start, runs out of time, crashes or
// exits non-zero gives nullopt.
std::optional<QByteArray> XServer::run(const QString &program, const QStringList &arguments,
                                       int patienceMs) const {
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    client.setProcessEnvironment(environment);
    client.start(program, arguments);
    if (!client.waitForStarted(5000))
        return std::nullopt;
    // Not waitForFinished: the rig's own services answer on this thread meanwhile.
    if (!QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, patienceMs)) {
        // Reaped before `client` goes out of scope, since a QProcess must not be destroyed while
        // its program runs.
        client.kill();
        client.waitForFinished();
        return std::nullopt;
    }
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        return std::nullopt;
    return client.readAllStandardOutput();
}

std::optional<XServer::Window> XServer::window(const QString &id) const {
    const auto info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    if (!info)
        return std::nullopt;
    const QString text = QString::fromUtf8(*info);
    // Takes the first match, minus sign included, for windows that start left of or above the
    // screen. A missing field reads as 0. Case matters: "Width" must not match the "Border width"
    // line.
    const auto number = [&](const char *field) {
        const QRegularExpression pattern(QStringLiteral("%1:\\s+(-?\\d+)").arg(QString::fromLatin1(field)));
        return pattern.match(text).captured(1).toInt();
    };
    Window window;
    window.id = id;
    window.geometry = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                            number("Height"));
    window.viewable = text.contains(QStringLiteral("Map State: IsViewable"));
    return window;
}

QList<XServer::Window> XServer::windowsOf(qint64 pid) const {
    QList<Window> windows;
    // xdotool exits 1 when nothing matches.
    const auto ids = run(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid)});
    if (!ids)
        return windows;
    for (const QByteArray &line : ids->split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        // A window can vanish between the search and this query; it is then left out.
        if (const auto found = window(QString::fromLatin1(line.trimmed())))
            windows.append(*found);
    }
    return windows;
}

QImage XServer::screenshot() const {
    const auto bytes = run(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent")});
    return bytes ? imageFromXwd(*bytes) : QImage();
}

QImage imageFromXwd(const QByteArray &bytes) {
    constexpr int headerFields = 25;
    if (bytes.size() < headerFields * 4)
        return {};
    // The header's words are big-endian whatever byte order the pixels have; byteOrder below
    // describes only the pixels.
    quint32 field[headerFields];
    for (int i = 0; i < headerFields; ++i)
        field[i] = qFromBigEndian<quint32>(bytes.constData() + 4 * i);
    const quint32 headerSize = field[0], format = field[2], width = field[4], height = field[5],
                  byteOrder = field[7], bitsPerPixel = field[11], bytesPerLine = field[12],
                  colours = field[19];
    constexpr quint32 zPixmap = 2, lsbFirst = 0;
    // Xvfb packs a 24-bit visual in 24 or 32 bits a pixel, as its pixmap formats say.
    const quint32 pixelBytes = bitsPerPixel / 8;
    // The size limits also keep width * pixelBytes far from overflow: at most 16384 * 4 = 65536. A
    // 1280-pixel row of 32-bit pixels needs bytesPerLine to be 5120 or more.
    if (format != zPixmap || (bitsPerPixel != 24 && bitsPerPixel != 32) || byteOrder != lsbFirst ||
        width == 0 || width > 16384 || height == 0 || height > 16384 || bytesPerLine < width * pixelBytes)
        return {};
    // Pixels follow the header, whose stated size includes the window's name, and a colour table
    // of 12 bytes an entry. The sums are 64-bit so that large header values can't wrap past the
    // length check.
    const qint64 start = qint64(headerSize) + qint64(colours) * 12;
    if (start + qint64(bytesPerLine) * height > bytes.size())
        return {};
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (quint32 y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(int(y)));
        // Rows are bytesPerLine apart, not width * pixelBytes, because they may end in padding.
        const char *from = bytes.constData() + start + qint64(y) * bytesPerLine;
        for (quint32 x = 0; x < width; ++x) {
            const auto *pixel = reinterpret_cast<const uchar *>(from + pixelBytes * x);
            // Least significant byte first means blue, green, red: bytes 10 20 30 become qRgb(30,
            // 20, 10). A fourth byte is ignored.
            line[x] = qRgb(pixel[2], pixel[1], pixel[0]);
        }
    }
    return image;
}

TrayWatcher::TrayWatcher(QDBusConnection bus) : bus_(std::move(bus)) {}

TrayWatcher::~TrayWatcher() {
    stop();
}

bool TrayWatcher::start() {
    // The object goes up before the name, so whoever sees the name appear can call it at once. If
    // the object can't be registered, the name is not claimed.
    started_ =
        bus_.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                            QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllProperties) &&
        bus_.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    return started_;
}

// Clearing started_ makes a second call do nothing, so a test may stop the watcher early and still
// leave the destructor to call this again.
void TrayWatcher::stop() {
    if (!started_)
        return;
    started_ = false;
    bus_.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    bus_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
}

void TrayWatcher::RegisterStatusNotifierItem(const QString &service) {
    // Stored before the signal, so that slots already find the item in the list. Repeated
    // registrations are kept as repeats.
    registered.append(service);
    Q_EMIT itemRegistered();
}

QDBusMessage callOnBus(QDBusConnection bus, const QString &service, const QString &path,
                       const QString &interface, const QString &method, const QVariantList &arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // The call's own 10 seconds run out before the 15 of the wait, so a silent service normally
    // yields an error reply rather than the empty, invalid message.
    QDBusPendingCallWatcher watcher(bus.asyncCall(message, 10000));
    if (!QTest::qWaitFor([&] { return watcher.isFinished(); }, 15000))
        return {};
    return watcher.reply();
}

QDBusArgument &operator<<(QDBusArgument &argument, const MenuEvent &event) {
    argument.beginStructure();
    // The order is the wire format, (isvu); operator>> has to read the fields in the same order.
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, MenuEvent &event) {
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

QVariant menuEventGroup(const QList<MenuEvent> &events) {
    // Qt D-Bus can't marshal either type until it is registered. Registering again on later calls
    // is harmless.
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<QList<MenuEvent>>();
    return QVariant::fromValue(events);
}

QVariant trayProperty(QDBusConnection bus, const QString &service, const char *name) {
    const QDBusMessage reply =
        callOnBus(bus, service, QStringLiteral("/StatusNotifierItem"),
                  QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                  {QStringLiteral("org.kde.StatusNotifierItem"), QString::fromLatin1(name)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get wraps the value in a D-Bus variant, which is taken off here. Errors and timeouts have
    // already returned an invalid QVariant.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QuillfenProcess::QuillfenProcess(const XServer &x, const QString &dataHome,
                                 const QStringList &extraEnvironment) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // As a desktop session starts it: the X display, not the tests' offscreen platform.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("DISPLAY"), x.display());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    // Xvfb has no GL worth the name.
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    for (const QString &entry : extraEnvironment) {
        // Split at the first '=' only, so "A=b=c" sets A to "b=c". Entries come last and override
        // the settings above.
        const qsizetype equals = entry.indexOf(u'=');
        environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(&process_, &QProcess::readyReadStandardError,
                     [this] { errors_ += process_.readAllStandardError(); });
    // Doesn't wait for the start, so the process may still be starting when the constructor
    // returns.
    process_.start(quillfenExecutable(), {});
}

QuillfenProcess::~QuillfenProcess() {
    // Ended here, while errors_ still exists: waiting can deliver last output to the lambda that
    // appends to it.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished();
    }
}

QString QuillfenProcess::errors() {
    // Fetches what the event loop has not delivered yet. Kept as bytes and decoded whole, so a
    // UTF-8 character split between two reads survives.
    errors_ += process_.readAllStandardError();
    return QString::fromUtf8(errors_);
}

bool QuillfenProcess::sendSignal(int number) {
    // Without a running process processId() is 0, and kill(0, ...) would signal the test's own
    // process group.
    return process_.state() == QProcess::Running && ::kill(pid_t(process_.processId()), number) == 0;
}

bool QuillfenProcess::waitForExit(int patienceMs) {
    // A crash counts as an exit too, and a process that has already ended returns true at once.
    return QTest::qWaitFor([&] { return process_.state() == QProcess::NotRunning; }, patienceMs);
}

} // namespace quillfen::test
