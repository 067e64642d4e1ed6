#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

namespace quillfen::ui {

// One image of an icon as the tray protocol carries it: ARGB32 in network byte order.
struct SniIconPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;

    static SniIconPixmap fromImage(const QImage &image);
};
using SniIconPixmaps = QList<SniIconPixmap>;

struct SniToolTip {
    QString iconName;
    SniIconPixmaps icon;
    QString title;
    QString text;
};

QDBusArgument &operator<<(QDBusArgument &argument, const SniIconPixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &argument, SniIconPixmap &pixmap);
QDBusArgument &operator<<(QDBusArgument &argument, const SniToolTip &toolTip);
const QDBusArgument &operator>>(const QDBusArgument &argument, SniToolTip &toolTip);

// The tray item as the desktop's StatusNotifierItem host sees it, at
// /StatusNotifierItem: icon, title, tooltip and the text label next to the icon.
// What a click asks for goes out as signals; TrayItem decides what it means.
class StatusNotifierItem : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(quillfen::ui::SniIconPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyName)
    Q_PROPERTY(quillfen::ui::SniIconPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyName)
    Q_PROPERTY(quillfen::ui::SniIconPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyName)
    Q_PROPERTY(quillfen::ui::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ label)
    Q_PROPERTY(uint XAyatanaOrderingIndex READ orderingIndex)

public:
    static constexpr const char *objectPath = "/StatusNotifierItem";
    static constexpr const char *menuPath = "/MenuBar";

    explicit StatusNotifierItem(QObject *parent = nullptr);

    // Once, before the first item is exported or read back.
    static void registerTypes();

    // Whether a host looking `name` up in its icon theme finds it: every theme
    // falls back to hicolor, where the package installs the application's icon.
    // A build that is run where it was made has none installed.
    static bool iconThemeHas(const QString &name);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("quillfen"); }
    QString title() const { return QStringLiteral("Quillfen"); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconThemePath() const { return {}; }
    QString iconName() const { return iconName_; }
    SniIconPixmaps iconPixmap() const { return icon_; }
    QString emptyName() const { return {}; }
    SniIconPixmaps noPixmaps() const { return {}; }
    SniToolTip toolTip() const;
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(QString::fromLatin1(menuPath)); }
    QString label() const { return label_; }
    uint orderingIndex() const { return 0; }

    // Each tells the host only when something changed.
    void setLabel(const QString &label);
    // A themed icon by name, which hosts draw in preference to the pixmaps; the
    // pixmaps stand in where the theme lacks it.
    void setIcon(const QString &name, const SniIconPixmaps &icon);

public Q_SLOTS:
    Q_SCRIPTABLE void Activate(int x, int y);
    Q_SCRIPTABLE void SecondaryActivate(int x, int y);
    Q_SCRIPTABLE void ContextMenu(int x, int y);
    Q_SCRIPTABLE void Scroll(int delta, const QString &orientation);

Q_SIGNALS:
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    // Never sent (the item has no overlay or attention icon), but hosts subscribe to them.
    Q_SCRIPTABLE void NewAttentionIcon();
    Q_SCRIPTABLE void NewOverlayIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString &status);
    Q_SCRIPTABLE void XAyatanaNewLabel(const QString &label, const QString &guide);

    void activateRequested(QPoint at);
    void contextMenuRequested(QPoint at);

private:
    QString label_;
    QString iconName_;
    SniIconPixmaps icon_;
};

} // namespace quillfen::ui

Q_DECLARE_METATYPE(quillfen::ui::SniIconPixmap)
Q_DECLARE_METATYPE(quillfen::ui::SniToolTip)
