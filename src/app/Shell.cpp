/*
 * Loads the panel first, then creates the tray item and routes its signals: activations toggle the
 * panel at a point or beside an icon, and menu requests show it or quit.
 */
#include "app/Shell.h"

#include "ui/frame/AppContext.h"

namespace quillfen::ui {

Shell::Shell(AppContext &context, QQmlEngine &qml, QDBusConnection bus, QObject *parent)
    : QObject(parent), context_(context), panel_(nullptr) {
    ready_ = panel_.load(qml);
    tray_ = std::make_unique<TrayItem>(*context.engine(), *context.updateChecker(), std::move(bus));
    connect(tray_.get(), &TrayItem::activated, this, [this](QPoint at) {
        // A null point reaches the panel as nullopt, meaning no position; QPoint counts (0, 0) as
        // null too.
        panel_.toggleAt(at.isNull() ? std::nullopt : std::optional(at));
    });
    connect(tray_.get(), &TrayItem::activatedBeside, this, [this](QRect icon) { panel_.toggleBeside(icon); });
    connect(tray_.get(), &TrayItem::showPanelRequested, this, &Shell::showPanel);
    connect(tray_.get(), &TrayItem::quitRequested, this, &Shell::quit);
}

// The tray goes before the panel whose signals it feeds.
Shell::~Shell() { tray_.reset(); }

void Shell::showPanel() { panel_.showAt(); }

void Shell::quit() {
    panel_.hide();
    context_.quit();
}

} // namespace quillfen::ui
