#pragma once

#include "tray/WatcherRegistration.h"

#include <QDBusConnection>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>

class QIcon;
class QImage;
class QMenu;
class QSystemTrayIcon;

namespace quillfen {
class RevenueEngine;
class UpdateChecker;
} // namespace quillfen

namespace quillfen::ui {

class DBusMenu;
class StatusNotifierItem;

// Quillfen's place in the tray: a StatusNotifierItem with its menu, registered
// with the session's org.kde.StatusNotifierWatcher, or, where no watcher runs,
// an XEmbed tray icon (QSystemTrayIcon, which needs a QApplication) with the same
// actions. Its label follows the engine and the update gate.
class TrayItem : public QObject {
    Q_OBJECT

public:
    TrayItem(RevenueEngine &engine, UpdateChecker &checker, QDBusConnection bus, QObject *parent = nullptr);
    ~TrayItem() override;

    // The label's text: "Update" while an update is required, else the engine's label.
    static QString labelText(bool updateRequired, const QString &menubarLabel);
    // The label's symbol, by the same rule.
    static QString symbolName(bool updateRequired);
    // The themed icon the item is shown with (installed with the desktop entry);
    // empty where the icon theme lacks it, and while an update is required, when
    // the drawn symbol says so.
    static QString iconName(bool updateRequired);

    // The tray's bar across its thickness at `icon` (global coordinates; a
    // 1x1 rectangle for a point a host gave): an XEmbed icon is often a little
    // thinner than its bar, a bar may reserve no room, and the panel must open
    // clear of the whole bar. `icon` itself where X11 tells of no bar there.
    static QRect acrossTheBar(QRect icon);

    QString label() const;
    // The item's icon as drawn at `size` pixels: `symbol` in the revenue green,
    // or in orange while an update is required.
    static QImage iconImage(const QString &symbol, int size, bool updateRequired);
    // The well-known name the item is served under on the bus.
    QString serviceName() const { return serviceName_; }
    bool isRegisteredWithWatcher() const { return registration_ && registration_->isRegistered(); }
    bool usesFallback() const { return fallback_ != nullptr; }

Q_SIGNALS:
    // The item was clicked at `at` (global coordinates); a null point when the
    // host gave none, and the last activation's place (else the pointer) stands for it.
    void activated(QPoint at);
    // The item was clicked, and the tray's icon or bar lies across `icon` (global coordinates).
    void activatedBeside(QRect icon);
    void showPanelRequested();
    void quitRequested();
    // The watcher took the item, or the fallback icon stands in for it.
    void placed();

private:
    void update();
    void useFallback();
    void dropFallback();
    void showContextMenu(QPoint at);
    QMenu *contextMenu();
    QIcon icon() const;

    QPointer<RevenueEngine> engine_;
    QPointer<UpdateChecker> checker_;
    QDBusConnection bus_;
    QString serviceName_;
    bool exported_ = false;
    std::unique_ptr<StatusNotifierItem> item_;
    std::unique_ptr<DBusMenu> menu_;
    WatcherRegistration *registration_ = nullptr;
    std::unique_ptr<QSystemTrayIcon> fallback_;
    std::unique_ptr<QMenu> contextMenu_;
    QString shownSymbol_;
};

} // namespace quillfen::ui
