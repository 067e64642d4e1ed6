#pragma once

#include "ui/frame/PanelController.h"
#include "tray/TrayItem.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>

class QQmlEngine;

namespace quillfen {
class RevenueEngine;
class UpdateChecker;
} // namespace quillfen

namespace quillfen::ui {

class AppContext;

// What the user sees of the running application: the tray item and the panel it
// opens, wired to each other and to quitting.
class Shell : public QObject {
    Q_OBJECT

public:
    // The panel is made from `qml`; check isReady() before going on.
    Shell(AppContext &context, QQmlEngine &qml, QDBusConnection bus, QObject *parent = nullptr);
    ~Shell() override;

    bool isReady() const { return ready_; }
    PanelController &panel() { return panel_; }
    TrayItem &tray() { return *tray_; }

    // Shows the panel where the tray was last activated, else at the pointer (another
    // launch asked for it, or the tray's menu).
    void showPanel();
    // The one way out, for the tray's menu and for termination signals alike:
    // hides the panel and quits once the writes in flight have landed.
    void quit();

private:
    AppContext &context_;
    PanelController panel_;
    std::unique_ptr<TrayItem> tray_;
    bool ready_ = false;
};

} // namespace quillfen::ui
