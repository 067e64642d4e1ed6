#include "app/AppContext.h"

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
    if (installed == this)
        installed = nullptr;
}

AppContext *AppContext::instance() { return installed; }

AppContext *AppContext::create(QQmlEngine *, QJSEngine *) {
    Q_ASSERT_X(installed, "AppContext", "install a context before loading QML");
    QQmlEngine::setObjectOwnership(installed, QQmlEngine::CppOwnership);
    return installed;
}

} // namespace quillfen::ui
