/*
 * Switches start at login on and off by writing or deleting one desktop entry, whose presence is
 * the only state kept here. The path is worked out anew in each call, so enabling, disabling and
 * asking agree only while the environment stays the same.
 */
#include "ui/kit/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace quillfen::ui {

QString Autostart::entryPath() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("autostart/") + QString::fromLatin1(entryName));
}

// isFile() follows links, so a link to a regular file counts as enabled and a dangling one does
// not; the content is not looked at.
bool Autostart::isEnabled() {
    return QFileInfo(entryPath()).isFile();
}

QByteArray Autostart::entry() {
    // By name, as the package installs it: a moved build tree must not leave a
    // stale path behind, and TryExec makes the session skip the entry once the
    // program is uninstalled.
    return QByteArrayLiteral("[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Quillfen\n"
                             "Comment=Revenue of your Stripe and PayPal accounts in the tray\n"
                             "TryExec=quillfen\n"
                             "Exec=quillfen\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n");
}

QString Autostart::enable() {
    const QString path = entryPath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("Could not create %1.").arg(folder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entry()) != entry().size() || !file.commit())
        return QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
    return {};
}

QString Autostart::disable() {
    const QString path = entryPath();
    QFile file(path);
    // An entry that is already gone counts as success. exists() follows links and reports a
    // dangling one as absent, hence the extra test, which lets such a link be removed.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return {};
    if (!file.remove())
        return QStringLiteral("Could not remove %1: %2").arg(path, file.errorString());
    return {};
}

} // namespace quillfen::ui
