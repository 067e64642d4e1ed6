#pragma once

#include "engine/RevenueEngine.h"

#include <QObject>
#include <QPointer>

#include <initializer_list>

namespace quillfen::ui {

// Points a view model at another engine: drops the old engine's connections
// and connects each of `changes` of the new one to `slot`.
template <typename Model, typename Slot>
void followEngine(QPointer<RevenueEngine> &current, RevenueEngine *engine, Model *model,
                  std::initializer_list<void (RevenueEngine::*)()> changes, Slot slot) {
    if (current)
        QObject::disconnect(current, nullptr, model, nullptr);
    current = engine;
    if (current) {
        for (auto change : changes)
            QObject::connect(current, change, model, slot);
    }
}

} // namespace quillfen::ui
