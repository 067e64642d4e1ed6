#include "ui/frame/AppContext.h"

#include "model/Storage.h"
#include "ui/kit/AccountIcon.h"
#include "ui/kit/Theme.h"

#include <QCoreApplication>
#include <QTimer>
#include <QQmlEngine>

namespace quillfen::ui {

namespace {
AppContext *installed = nullptr;
}

AppContext::AppContext(RevenueEngine &engine, UpdateChecker &updateChecker, Storage &storage,
                       QObject *parent)
    : QObject(parent), engine_(&engine), updateChecker_(&updateChecker), storage_(storage) {
    installed = this;
    // The icons are decoded while the panel is closed, so that it opens with them.
    const auto decodeIcons = [this] {
        if (engine_)
            for (const Account &account : engine_->accounts())
                AccountIcon::source(storage_, account.id);
    };
    connect(&engine, &RevenueEngine::accountsChanged, this, decodeIcons);
    decodeIcons();
}

AppContext::~AppContext() {
    if (installed == this)
        installed = nullptr;
}

AppContext *AppContext::instance() { return installed; }

Theme *Theme::create(QQmlEngine *qmlEngine, QJSEngine *) {
    return new Theme(installed ? installed->engine() : nullptr, qmlEngine);
}

AppContext *AppContext::create(QQmlEngine *qmlEngine, QJSEngine *) {
    Q_ASSERT_X(installed, "AppContext", "install a context before loading QML");
    QQmlEngine::setObjectOwnership(installed, QQmlEngine::CppOwnership);
    // Every view reaches the engine through this singleton before it shows an account icon.
    if (qmlEngine)
        AccountIcon::install(*qmlEngine);
    return installed;
}

void AppContext::beginWrite() {
    ++writesInFlight_;
    Q_EMIT writesInFlightChanged();
}

void AppContext::endWrite() {
    writesInFlight_ = std::max(0, writesInFlight_ - 1);
    Q_EMIT writesInFlightChanged();
    if (quitRequested_ && writesInFlight_ == 0)
        finishQuit();
}

void AppContext::savePreferences() const {
    if (engine_)
        storage_.savePreferences(engine_->preferences());
}

void AppContext::quit() {
    if (quitRequested_)
        return;
    quitRequested_ = true;
    if (writesInFlight_ == 0) {
        finishQuit();
        return;
    }
    // A credential write cut short would leave an account without its secret; a
    // write that hangs must not keep the application alive, though.
    QTimer::singleShot(quitPatience, this, &AppContext::finishQuit);
}

void AppContext::finishQuit() {
    if (quitting_)
        return;
    quitting_ = true;
    Q_EMIT quitting();
    QCoreApplication::quit();
}

} // namespace quillfen::ui
