#pragma once

// The real QML views offscreen over a real engine: the engine rig's temporary
// data folder and loopback provider server, an update checker, the application
// context, and one window that shows the QML file under test. Items are found by
// objectName, clicked at their centre and read back.

#include "ui/frame/AppContext.h"
#include "support/EngineRig.h"
#include "update/UpdateChecker.h"

#include <QImage>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>

#include <memory>

namespace quillfen::test {

class ViewRig {
public:
    // The clock is pinned at `now` in UTC with weeks starting on Monday; the
    // update checker makes no checks unless `updateBase` is given. The
    // credentials go to `store` when one is given, else to the rig's in-memory one.
    explicit ViewRig(QDateTime now = utc("2024-05-15T12:00:00Z"), QUrl updateBase = {},
                     CredentialStore *store = nullptr);
    ~ViewRig();
    ViewRig(const ViewRig &) = delete;
    ViewRig &operator=(const ViewRig &) = delete;

    EngineRig rig;
    std::unique_ptr<UpdateChecker> checker;
    std::unique_ptr<ui::AppContext> context;
    std::unique_ptr<QQmlEngine> qml;
    std::unique_ptr<QQuickWindow> window;

    RevenueEngine &engine() { return *rig.engine; }

    // Makes the engine and runs its start-up without loops (the views need a started engine).
    RevenueEngine &startEngine();

    // Shows the module's QML file (a path such as "ui/frame/ContentView.qml") in the
    // window, 440 wide and as tall as the item wants; fails the test when it does not load.
    QQuickItem *show(const QString &qmlFile, const QVariantMap &properties = {});
    QQuickItem *root() const { return root_; }

    // The item named `name` anywhere under the root, visible or not; null when none.
    QQuickItem *find(const QString &name) const;
    // Every item named `name`, in tree order.
    QList<QQuickItem *> findAll(const QString &name) const;
    // Whether the item exists and is visible on screen (its ancestors too).
    bool shown(const QString &name) const;
    // The `text` property of the named item; empty when none.
    QString text(const QString &name) const;
    // A left click at the centre of the named item; false when it is not shown.
    bool click(const QString &name);
    void clickItem(QQuickItem *item);
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Lets bindings, loaders and queued signals settle.
    void settle(int turns = 5);
    // The window's pixels, after a settle.
    QImage grab();

private:
    QQuickItem *root_ = nullptr;
};

} // namespace quillfen::test
