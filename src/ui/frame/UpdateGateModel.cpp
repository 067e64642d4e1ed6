/*
 * Picks the screen to show from an engine and a checker, either of which may be null. Each setter
 * moves the signal connection to the new object and emits changed, so that bindings read the
 * screen again.
 */
#include "ui/frame/UpdateGateModel.h"

namespace quillfen::ui {

void UpdateGateModel::setEngine(RevenueEngine *engine) {
    if (engine_ == engine)
        return;
    if (engine_)
        disconnect(engine_, nullptr, this, nullptr);
    engine_ = engine;
    if (engine_)
        connect(engine_, &RevenueEngine::isStartedChanged, this, &UpdateGateModel::changed);
    Q_EMIT changed();
}

void UpdateGateModel::setChecker(UpdateChecker *checker) {
    if (checker_ == checker)
        return;
    if (checker_)
        disconnect(checker_, nullptr, this, nullptr);
    checker_ = checker;
    if (checker_)
        connect(checker_, &UpdateChecker::isBlockedChanged, this, &UpdateGateModel::changed);
    Q_EMIT changed();
}

UpdateGateModel::Screen UpdateGateModel::screen() const {
    if (!engine_ || !engine_->isStarted())
        return Loading;
    // Without a checker a started engine gives Content.
    return checker_ && checker_->isBlocked() ? UpdateRequired : Content;
}

} // namespace quillfen::ui
