/*
 * Publishes one context object to QML and delays quitting while writes are pending. The
 * constructor stores the object in a file-wide pointer, so it must run before QML calls create.
 * beginWrite and endWrite keep the count that quit waits on.
 */
#include "app/AppContext.h"

#include "model/Storage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQmlEngine>

namespace quillfen::ui {

namespace {
AppContext *installed = nullptr;
}

AppContext::AppContext(RevenueEngine &engine, UpdateChecker &updateChecker, Storage &storage,
                       QObject *parent)
    : QObject(parent), engine_(&engine), updateChecker_(&updateChecker), storage_(storage) {
    installed = this;
}

AppContext::~AppContext() {
    // A newer context may have taken the pointer since, and it must stay reachable.
    if (installed == this)
        installed = nullptr;
}

AppContext *AppContext::instance() { return installed; }

AppContext *AppContext::create(QQmlEngine *, QJSEngine *) {
    Q_ASSERT_X(installed, "AppContext", "install a context before loading QML");
    // Otherwise the QML engine would own the singleton and delete it with itself.
    QQmlEngine::setObjectOwnership(installed, QQmlEngine::CppOwnership);
    return installed;
}

void AppContext::beginWrite() {
    ++writesInFlight_;
    Q_EMIT writesInFlightChanged();
}

void AppContext::endWrite() {
    // An unmatched call stays at 0; at -1 the next beginWrite would give 0 and quit would not wait
    // for it.
    writesInFlight_ = std::max(0, writesInFlight_ - 1);
    Q_EMIT writesInFlightChanged();
}

void AppContext::savePreferences() const {
    if (engine_)
        storage_.savePreferences(engine_->preferences());
}

void AppContext::quit() {
    // A credential write cut short would leave an account without its secret.
    const QDeadlineTimer deadline(std::chrono::seconds(5));
    while (writesInFlight_ > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::quit();
}

} // namespace quillfen::ui
