/*
 * Supplies a tray host with the item's icon, label and tooltip, and passes the host's calls on as
 * Qt signals. The setters store a value first and then announce it, so a host that reads the
 * property on the signal gets the new one. Images are turned into the byte layout the host
 * expects, and the stream operators carry them and the tooltip over D-Bus.
 */
#include "tray/StatusNotifierItem.h"

#include <QDBusMetaType>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>

namespace quillfen::ui {

// Hosts expect each pixel as the bytes A, R, G, B, whatever the machine's byte order, so every
// 32-bit value is stored big-endian. A 22 by 22 image gives 22 * 22 * 4 = 1936 bytes; a null image
// gives size 0 and no bytes.
SniIconPixmap SniIconPixmap::fromImage(const QImage &image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    SniIconPixmap pixmap;
    pixmap.width = argb.width();
    pixmap.height = argb.height();
    // Widening the first factor makes the whole product qsizetype, so a large image does not
    // overflow int.
    pixmap.bytes.resize(qsizetype(argb.width()) * argb.height() * 4);
    auto *out = reinterpret_cast<quint32 *>(pixmap.bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
        // Going by scan line avoids assuming that the rows lie back to back in memory.
        const auto *line = reinterpret_cast<const quint32 *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            *out++ = qToBigEndian(line[x]);
    }
    return pixmap;
}

QDBusArgument &operator<<(QDBusArgument &argument, const SniIconPixmap &pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SniIconPixmap &pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

// The protocol fixes this order: icon name, pixmaps, title, text.
QDBusArgument &operator<<(QDBusArgument &argument, const SniToolTip &toolTip) {
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.icon << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SniToolTip &toolTip) {
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.icon >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}

StatusNotifierItem::StatusNotifierItem(QObject *parent) : QObject(parent) { registerTypes(); }

void StatusNotifierItem::registerTypes() {
    qDBusRegisterMetaType<SniIconPixmap>();
    qDBusRegisterMetaType<SniIconPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
}

// Looks for name, given without suffix, under apps in each size folder, such as
// 48x48/apps/name.png. Nothing is cached, so an icon installed later is found by the next call.
bool StatusNotifierItem::iconThemeHas(const QString &name) {
    QStringList roots = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons/hicolor"),
                                                  QStandardPaths::LocateDirectory);
    // This folder may not exist; its listing is then empty and the loop passes over it.
    roots.append(QDir::homePath() + QStringLiteral("/.icons/hicolor"));
    for (const QString &root : std::as_const(roots)) {
        const QDir theme(root);
        for (const QString &size : theme.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            for (const char *suffix : {".svg", ".png"}) {
                if (QFileInfo::exists(theme.filePath(size + QStringLiteral("/apps/") + name + QLatin1String(suffix))))
                    return true;
            }
        }
    }
    return false;
}

// The icon fields stay empty, and the label serves as the text below the title.
SniToolTip StatusNotifierItem::toolTip() const { return {QString(), {}, title(), label_}; }

void StatusNotifierItem::setLabel(const QString &label) {
    if (label == label_)
        return;
    label_ = label;
    // The second argument is the guide, a sample text by which a host reserves width; the label
    // stands for itself here. The tooltip shows the label too, hence the second signal.
    Q_EMIT XAyatanaNewLabel(label_, label_);
    Q_EMIT NewToolTip();
}

// Unlike setLabel, this does not compare with the old value, so every call makes the host fetch
// the icon again.
void StatusNotifierItem::setIcon(const QString &name, const SniIconPixmaps &icon) {
    iconName_ = name;
    icon_ = icon;
    Q_EMIT NewIcon();
}

// The host passes the position of the click, which goes on as a hint for placing a window.
void StatusNotifierItem::Activate(int x, int y) { Q_EMIT activateRequested(QPoint(x, y)); }

// A middle click and the wheel have no meaning here.
void StatusNotifierItem::SecondaryActivate(int, int) {}
void StatusNotifierItem::Scroll(int, const QString &) {}

void StatusNotifierItem::ContextMenu(int x, int y) { Q_EMIT contextMenuRequested(QPoint(x, y)); }

} // namespace quillfen::ui
