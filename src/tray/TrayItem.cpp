/*
 * Serves the application's tray icon over D-Bus and, when no watcher takes it, shows an XEmbed
 * icon instead. The constructor fills the item through update(), exports it, then lets
 * WatcherRegistration announce it; that object's signals decide when useFallback() and
 * dropFallback() run. update() is where the engine's label and the checker's blocked state reach
 * both kinds of icon. Clicks from either leave as activated() or activatedBeside(), depending on
 * whether a usable place, and for the D-Bus item a bar around it, is known.
 */
#include "tray/TrayItem.h"

#include "tray/DBusMenu.h"
#include "tray/StatusNotifierItem.h"
#include "tray/WatcherRegistration.h"
#include "engine/RevenueEngine.h"
#include "ui/kit/Symbols.h"
#include "update/UpdateChecker.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QIcon>
#include <QLoggingCategory>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

// WatcherRegistration.cpp logs under the same category name, so one logging rule governs both.
// Debug lines stay hidden unless that rule enables them.
Q_LOGGING_CATEGORY(lcTray, "quillfen.tray", QtWarningMsg)

namespace quillfen::ui {

namespace {
// Drawn in the new-revenue green, which reads on light and dark panels alike.
const QColor iconColor = QColor::fromRgbF(0.42f, 0.72f, 0.50f);
const QColor updateIconColor = QColor::fromRgbF(0.95f, 0.60f, 0.20f);
// Each size is drawn separately, so that a tray can pick a close one instead of scaling a single
// image.
constexpr int iconSizes[] = {16, 22, 24, 32, 48};
} // namespace

// The order matters: fill the item, export it, register it, and only then judge whether a fallback
// is needed.
TrayItem::TrayItem(RevenueEngine &engine, UpdateChecker &checker, QDBusConnection bus, QObject *parent)
    : QObject(parent), engine_(&engine), checker_(&checker), bus_(std::move(bus)),
      serviceName_(QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid())),
      item_(std::make_unique<StatusNotifierItem>()), menu_(std::make_unique<DBusMenu>()) {
    connect(&engine, &RevenueEngine::menubarLabelChanged, this, &TrayItem::update);
    connect(&checker, &UpdateChecker::isBlockedChanged, this, &TrayItem::update);
    connect(item_.get(), &StatusNotifierItem::activateRequested, this, [this](QPoint at) {
        // A point of 0,0 is taken as no place given and goes out as a null point.
        if (at == QPoint(0, 0)) {
            Q_EMIT activated(QPoint());
            return;
        }
        // A host's point lies in its bar (or on its icon): where X11 shows that bar,
        // the panel opens clear of it, even when the bar reserves no room.
        const QRect point(at, QSize(1, 1));
        // acrossTheBar() hands its argument back unchanged when it finds no bar, so a differing
        // rectangle means one was found. A click at 1000,10 on a 30 pixel bar along the top edge
        // gives the rectangle at 1000,0 sized 1x30.
        const QRect bar = acrossTheBar(point);
        if (bar != point)
            Q_EMIT activatedBeside(bar);
        else
            Q_EMIT activated(at);
    });
    connect(item_.get(), &StatusNotifierItem::contextMenuRequested, this, &TrayItem::showContextMenu);
    connect(menu_.get(), &DBusMenu::triggered, this, [this](int entry) {
        if (entry == DBusMenu::Quit)
            Q_EMIT quitRequested();
        else
            Q_EMIT showPanelRequested();
    });
    // Must come before the export, so that a host's first read finds the label and icon, and
    // before useFallback(), whose icon() draws the symbol stored here.
    update();

    if (bus_.isConnected() && bus_.interface()) {
        // Only scriptable slots and signals go on the bus; activateRequested and
        // contextMenuRequested are not marked so and stay inside the process.
        constexpr auto exported = QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals |
                                  QDBusConnection::ExportAllProperties;
        // The name is taken last, so whoever sees it appear finds both objects already answering.
        // The first failure stops the chain.
        exported_ = bus_.registerObject(QString::fromLatin1(StatusNotifierItem::objectPath), item_.get(), exported) &&
                    bus_.registerObject(QString::fromLatin1(StatusNotifierItem::menuPath), menu_.get(), exported) &&
                    bus_.registerService(serviceName_);
        if (!exported_)
            qCWarning(lcTray).noquote() << "could not serve the tray item on the session bus:"
                                        << bus_.lastError().message();
    }
    if (exported_) {
        registration_ = new WatcherRegistration(bus_, serviceName_, this);
        // Connecting after construction misses no registered(): it depends on an asynchronous
        // reply, which the event loop delivers later.
        connect(registration_, &WatcherRegistration::registered, this, [this] {
            dropFallback();
            Q_EMIT placed();
        });
        connect(registration_, &WatcherRegistration::watcherGone, this, &TrayItem::useFallback);
        connect(registration_, &WatcherRegistration::refusing, this, &TrayItem::useFallback);
    }
    // Covers a failed export as well as an absent watcher. A watcher that is present but has not
    // accepted the item yet gets no fallback here; refusing() brings it later if need be.
    if (!registration_ || !registration_->hasWatcher())
        useFallback();
}

TrayItem::~TrayItem() {
    if (!exported_)
        return;
    // The reverse of the constructor: the name goes first, while the objects behind it still
    // answer.
    bus_.unregisterService(serviceName_);
    bus_.unregisterObject(QString::fromLatin1(StatusNotifierItem::objectPath));
    bus_.unregisterObject(QString::fromLatin1(StatusNotifierItem::menuPath));
}

// The bar is the top-level window under the icon's centre.
QRect TrayItem::acrossTheBar(QRect icon) {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    QScreen *screen = QGuiApplication::screenAt(icon.center());
    if (!x11 || !x11->connection() || !screen)
        return icon;
    xcb_connection_t *connection = x11->connection();
    // Qt's coordinates are in device-independent pixels, X11's in physical ones. At a ratio of 2,
    // the point 900,15 is asked about as 1800,30, and the geometry that comes back is divided by 2
    // again.
    const qreal ratio = screen->devicePixelRatio();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const QPoint centre = icon.center() * ratio;
    // Translating from the root to itself leaves the point as it is; the call is made for the
    // reply's child field, the root's direct child under that point. It waits for the X server, as
    // does the geometry request below. Replies belong to the caller and are released with free().
    xcb_translate_coordinates_reply_t *under = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, root, root, int16_t(centre.x()), int16_t(centre.y())),
        nullptr);
    const xcb_window_t topLevel = under ? under->child : xcb_window_t(XCB_WINDOW_NONE);
    std::free(under);
    if (topLevel == XCB_WINDOW_NONE)
        return icon;
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, topLevel), nullptr);
    if (!geometry)
        return icon;
    // X11 leaves the border out of width and height, so it is added on both sides. The position is
    // relative to the parent, which for a top-level window is the root.
    const QRect bar(QPointF(geometry->x / ratio, geometry->y / ratio).toPoint(),
                    QSizeF((geometry->width + 2 * geometry->border_width) / ratio,
                           (geometry->height + 2 * geometry->border_width) / ratio)
                        .toSize());
    std::free(geometry);
    // Anything much thicker than the icon, or than bars are, is no bar (a window
    // the icon or point lies over).
    if (!bar.contains(icon.center()))
        return icon;
    // A 22 pixel icon allows a bar up to 66 thick; a 1x1 point falls back to the floor of 64.
    const auto thin = [](int thickness, int iconThickness) {
        return thickness <= std::max(3 * iconThickness, 64);
    };
    // The longer side gives the bar's direction. The result keeps the icon's extent along the bar
    // and takes the bar's across it: a 22x22 icon at 1800,4 in a 1920x30 bar at 0,0 becomes 22x30
    // at 1800,0.
    if (bar.width() >= bar.height())
        return thin(bar.height(), icon.height()) ? QRect(icon.left(), bar.top(), icon.width(), bar.height()) : icon;
    return thin(bar.width(), icon.width()) ? QRect(bar.left(), icon.top(), bar.width(), icon.height()) : icon;
}

QString TrayItem::labelText(bool updateRequired, const QString &menubarLabel) {
    return updateRequired ? QStringLiteral("Update") : menubarLabel;
}

// The two names must differ: update() redraws the icon, its colour and its themed name only when
// the symbol changes.
QString TrayItem::symbolName(bool updateRequired) {
    return updateRequired ? QStringLiteral("arrow.up.circle.fill") : QStringLiteral("chart.line.uptrend.xyaxis");
}

QString TrayItem::iconName(bool updateRequired) {
    // The full-colour icon reads on light and dark panels, which not every host
    // recolours a symbolic one for; where it is not installed, the pixmaps show.
    const QString name = QStringLiteral("quillfen");
    return updateRequired || !StatusNotifierItem::iconThemeHas(name) ? QString() : name;
}

QString TrayItem::label() const { return item_->label(); }

void TrayItem::update() {
    // Both are QPointers and turn null if the engine or checker is destroyed first.
    if (!engine_ || !checker_)
        return;
    const bool blocked = checker_->isBlocked();
    const QString text = labelText(blocked, engine_->menubarLabel());
    item_->setLabel(text);
    const QString symbol = symbolName(blocked);
    // shownSymbol_ starts empty, so the first call draws. Later label changes skip the rendering
    // unless the blocked state flipped.
    if (symbol != shownSymbol_) {
        // Stored before icon() is called below, since icon() draws whatever shownSymbol_ names.
        shownSymbol_ = symbol;
        SniIconPixmaps pixmaps;
        const QColor color = blocked ? updateIconColor : iconColor;
        for (int size : iconSizes)
            pixmaps.append(SniIconPixmap::fromImage(Symbols::image(symbol, size, color)));
        item_->setIcon(iconName(blocked), pixmaps);
        if (fallback_)
            fallback_->setIcon(icon());
    }
    if (fallback_)
        fallback_->setToolTip(QStringLiteral("Quillfen\n") + text);
}

QImage TrayItem::iconImage(const QString &symbol, int size, bool updateRequired) {
    return Symbols::image(symbol, size, updateRequired ? updateIconColor : iconColor);
}

QIcon TrayItem::icon() const {
    QIcon icon;
    const bool blocked = checker_ && checker_->isBlocked();
    for (int size : iconSizes)
        icon.addPixmap(QPixmap::fromImage(iconImage(shownSymbol_, size, blocked)));
    return icon;
}

// May be called repeatedly, on a vanished watcher or a refusing one; an existing fallback is kept.
// It stays until registered() drops it.
void TrayItem::useFallback() {
    if (fallback_)
        return;
    // QSystemTrayIcon is a widget underneath: without a QApplication there is no fallback.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qCWarning(lcTray) << "no tray watcher on the session bus, and no XEmbed tray without widgets";
        return;
    }
    fallback_ = std::make_unique<QSystemTrayIcon>();
    fallback_->setIcon(icon());
    fallback_->setToolTip(QStringLiteral("Quillfen\n") + label());
    // QSystemTrayIcon does not take ownership of the menu, so contextMenu_ outlives a dropped
    // fallback and is reused by the next.
    fallback_->setContextMenu(contextMenu());
    connect(fallback_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as a right click, are ignored here; the menu set above serves that
        // one.
        if (reason != QSystemTrayIcon::Trigger)
            return;
        // Empty (or at 0,0) under some trays: then the last known place stands for it.
        const QRect geometry = fallback_->geometry();
        if (geometry.isEmpty() || geometry.topLeft() == QPoint(0, 0))
            Q_EMIT activated(QPoint());
        else
            Q_EMIT activatedBeside(acrossTheBar(geometry));
    });
    fallback_->show();
    qCDebug(lcTray) << "no tray watcher: showing an XEmbed tray icon";
    Q_EMIT placed();
}

// Run once the watcher has the item, so that two icons do not stand side by side. Without a
// fallback it does nothing.
void TrayItem::dropFallback() { fallback_.reset(); }

// Built on first use and then kept, because a QMenu needs a QApplication and the D-Bus item can
// run without one.
QMenu *TrayItem::contextMenu() {
    if (!contextMenu_) {
        contextMenu_ = std::make_unique<QMenu>();
        connect(contextMenu_->addAction(DBusMenu::label(DBusMenu::ShowPanel)), &QAction::triggered, this,
                &TrayItem::showPanelRequested);
        connect(contextMenu_->addAction(DBusMenu::label(DBusMenu::Quit)), &QAction::triggered, this,
                &TrayItem::quitRequested);
    }
    return contextMenu_.get();
}

void TrayItem::showContextMenu(QPoint at) {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // popup() returns at once, whereas exec() would hold up the host's D-Bus call until the menu
    // closed.
    contextMenu()->popup(at);
}

} // namespace quillfen::ui
