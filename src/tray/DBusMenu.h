/*
 * Declares the structures of the com.canonical.dbusmenu protocol and the object that answers its
 * calls. Each structure has a pair of stream operators for QtDBus, and the object's properties and
 * scriptable slots form the interface a host sees. A host reads the layout and properties through
 * the slots and reports clicks the same way, which the object turns into the triggered signal for
 * the application.
 */
#pragma once

#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace quillfen::ui {

// One entry of the menu as the menu protocol carries it, with its children.
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

// An item's properties without its children, as GetGroupProperties returns them and
// ItemsPropertiesUpdated carries them.
struct DBusMenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemPropertiesList = QList<DBusMenuItemProperties>;

// Names properties of one item that went back to their defaults, for the second argument of
// ItemsPropertiesUpdated.
struct DBusMenuItemKeys {
    int id = 0;
    QStringList names;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;

// One call of Event packed as a structure, so that EventGroup can take several at once.
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

// QtDBus needs both directions for each registered type. The two operators of a pair must handle
// the same fields in the same order, or messages no longer decode.
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayoutItem &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayoutItem &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemProperties &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemProperties &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemKeys &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemKeys &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuEvent &event);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuEvent &event);

// The tray item's context menu, served at /MenuBar for the host to draw: show
// the panel, quit. The menu never changes, so its layout has one revision.
class DBusMenu : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    // These values are the item ids on the bus, where the protocol fixes 0 as the root. Keep them
    // contiguous with Root first and Quit last, because exists() tests just that range.
    enum Entry { Root = 0, ShowPanel = 1, Quit = 2 };

    explicit DBusMenu(QObject *parent = nullptr);

    // Must run before any of these types crosses the bus; the constructor sees to it.
    static void registerTypes();

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

    // The texts of the entries, also used by the fallback tray's menu.
    static QString label(Entry entry);

public Q_SLOTS:
    // The return value, the layout's revision, is the first output on the bus, and the non-const
    // reference is the second. Parameter types are written with their namespace to match the names
    // registerTypes() gives as aliases.
    Q_SCRIPTABLE uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                quillfen::ui::DBusMenuLayoutItem &layout);
    Q_SCRIPTABLE quillfen::ui::DBusMenuItemPropertiesList GetGroupProperties(const QList<int> &ids,
                                                                          const QStringList &propertyNames);
    Q_SCRIPTABLE QDBusVariant GetProperty(int id, const QString &name);
    Q_SCRIPTABLE void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp);
    Q_SCRIPTABLE QList<int> EventGroup(const quillfen::ui::DBusMenuEventList &events);
    Q_SCRIPTABLE bool AboutToShow(int id);
    Q_SCRIPTABLE QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors);

Q_SIGNALS:
    Q_SCRIPTABLE void ItemsPropertiesUpdated(const quillfen::ui::DBusMenuItemPropertiesList &updated,
                                             const quillfen::ui::DBusMenuItemKeysList &removed);
    Q_SCRIPTABLE void LayoutUpdated(uint revision, int parent);
    Q_SCRIPTABLE void ItemActivationRequested(int id, uint timestamp);

    // Carries ShowPanel or Quit, never Root. Without the scriptable mark, it stays off the bus
    // when only scriptable members are exported.
    void triggered(int entry);

private:
    static QVariantMap propertiesOf(int id, const QStringList &names);
    static bool exists(int id) { return id >= Root && id <= Quit; }
};

} // namespace quillfen::ui

// These lines specialise a Qt template and so must stand outside the namespace.
Q_DECLARE_METATYPE(quillfen::ui::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(quillfen::ui::DBusMenuItemProperties)
Q_DECLARE_METATYPE(quillfen::ui::DBusMenuItemKeys)
Q_DECLARE_METATYPE(quillfen::ui::DBusMenuEvent)
