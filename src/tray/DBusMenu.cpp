/*
 * Builds the replies to a menu host's D-Bus calls and converts the menu structures to and from
 * D-Bus messages. The constructor registers the types, after which QtDBus runs the stream
 * operators whenever a message carries one of them. GetLayout, GetGroupProperties and GetProperty
 * take their values from propertiesOf, so they agree with each other. Clicks come in through Event
 * or EventGroup and leave as the triggered signal. The menu stores nothing between calls.
 */
#include "tray/DBusMenu.h"

#include <QDBusMetaType>

namespace quillfen::ui {

// Goes out as (ia{sv}av). A D-Bus signature cannot refer to itself, so the nesting has to be
// hidden inside variants; wrapping a child runs this operator again for the level below.
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayoutItem &item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    // The children travel as variants, each holding a layout item of its own.
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const DBusMenuLayoutItem &child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

// Reads the fields in the order the writer above sends them. The old children are cleared first,
// since the caller may pass an item that is already filled.
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayoutItem &item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    item.children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // The cast calls this operator again for the child, and the recursion ends at an item
        // whose array is empty.
        item.children.append(qdbus_cast<DBusMenuLayoutItem>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemProperties &item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemProperties &item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

// Goes out as (ias), an id and the names of its properties without their values.
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemKeys &item) {
    argument.beginStructure();
    argument << item.id << item.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemKeys &item) {
    argument.beginStructure();
    argument >> item.id >> item.names;
    argument.endStructure();
    return argument;
}

// Goes out as (isvu); the reader below must keep the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuEvent &event) {
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuEvent &event) {
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

DBusMenu::DBusMenu(QObject *parent) : QObject(parent) { registerTypes(); }

// A struct and a list of it are separate types to QtDBus, so both are registered. Repeating a
// registration does no harm, which lets each new menu call this.
void DBusMenu::registerTypes() {
    qDBusRegisterMetaType<DBusMenuLayoutItem>();
    qDBusRegisterMetaType<DBusMenuItemProperties>();
    qDBusRegisterMetaType<DBusMenuItemPropertiesList>();
    qDBusRegisterMetaType<DBusMenuItemKeys>();
    qDBusRegisterMetaType<DBusMenuItemKeysList>();
    qDBusRegisterMetaType<DBusMenuEvent>();
    qDBusRegisterMetaType<DBusMenuEventList>();
    qDBusRegisterMetaType<QList<int>>();
    // Introspection and the dispatch of calls look a slot's parameter types up by
    // the names written in its signature: without these aliases, EventGroup and
    // ItemsPropertiesUpdated are left off the bus.
    qRegisterMetaType<DBusMenuItemPropertiesList>("quillfen::ui::DBusMenuItemPropertiesList");
    qRegisterMetaType<DBusMenuItemKeysList>("quillfen::ui::DBusMenuItemKeysList");
    qRegisterMetaType<DBusMenuEventList>("quillfen::ui::DBusMenuEventList");
}

QString DBusMenu::label(Entry entry) {
    switch (entry) {
    case ShowPanel:
        return QStringLiteral("Show Panel");
    case Quit:
        return QStringLiteral("Quit Quillfen");
    case Root:
        break;
    }
    return {};
}

// An empty list of names asks for every property. Otherwise names the item lacks are dropped, not
// returned empty: asking entry 1 for "label" and "enabled" gives just the label "Show Panel".
QVariantMap DBusMenu::propertiesOf(int id, const QStringList &names) {
    QVariantMap all;
    if (id == Root)
        all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    else
        all.insert(QStringLiteral("label"), label(Entry(id)));
    if (names.isEmpty())
        return all;
    QVariantMap wanted;
    for (const QString &name : names) {
        if (all.contains(name))
            wanted.insert(name, all.value(name));
    }
    return wanted;
}

uint DBusMenu::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                         DBusMenuLayoutItem &layout) {
    layout = DBusMenuLayoutItem{parentId, propertiesOf(parentId, propertyNames), {}};
    // Only the root has children, one level deep, so depth 1 and the unlimited depth -1 give the
    // same two entries, while depth 0 gives the root alone.
    if (parentId == Root && recursionDepth != 0) {
        for (int id : {int(ShowPanel), int(Quit)})
            layout.children.append({id, propertiesOf(id, propertyNames), {}});
    }
    return 1;
}

// Ids outside the menu are skipped, so the reply can be shorter than the request and must be
// matched by id, not by position.
DBusMenuItemPropertiesList DBusMenu::GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames) {
    DBusMenuItemPropertiesList result;
    for (int id : ids) {
        if (exists(id))
            result.append({id, propertiesOf(id, propertyNames)});
    }
    return result;
}

QDBusVariant DBusMenu::GetProperty(int id, const QString &name) {
    // A D-Bus variant must hold a value, so a property the item lacks is answered with an empty
    // string instead of an invalid QVariant.
    return QDBusVariant(propertiesOf(id, {}).value(name, QString()));
}

void DBusMenu::Event(int id, const QString &eventId, const QDBusVariant &, uint) {
    // Hosts also report hovering and opening; these, and clicks on the root, are ignored.
    if (eventId == QLatin1String("clicked") && (id == ShowPanel || id == Quit))
        Q_EMIT triggered(id);
}

// An unknown id does not stop the rest: clicks on 1 and 7 trigger entry 1 and return [7]. A known
// id with an ignored event is not an error.
QList<int> DBusMenu::EventGroup(const DBusMenuEventList &events) {
    QList<int> idErrors;
    for (const DBusMenuEvent &event : events) {
        if (exists(event.id))
            Event(event.id, event.eventId, event.data, event.timestamp);
        else
            idErrors.append(event.id);
    }
    return idErrors;
}

// False tells the host that the layout it already holds is still good to show.
bool DBusMenu::AboutToShow(int) { return false; }

QList<int> DBusMenu::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors) {
    idErrors.clear();
    for (int id : ids) {
        if (!exists(id))
            idErrors.append(id);
    }
    // The returned list names the items that need a fresh layout, and none ever do; unknown ids go
    // back through idErrors.
    return {};
}

} // namespace quillfen::ui
