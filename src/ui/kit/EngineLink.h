#pragma once

#include "engine/RevenueEngine.h"

#include <QObject>
#include <QPointer>

#include <initializer_list>

namespace quillfen::ui {

// How every view model follows the engine. Its setEngine() points it at the new
// engine with followEngine(); a model whose changes go to more than one slot adds
// them with followChanges() right after.

// Connects each of `changes` of `engine`, if there is one, to `slot` of `model`.
template <typename Model, typename Slot>
void followChanges(RevenueEngine *engine, Model *model, std::initializer_list<void (RevenueEngine::*)()> changes,
                   Slot slot, Qt::ConnectionType type = Qt::AutoConnection) {
    if (!engine)
        return;
    for (auto change : changes)
        QObject::connect(engine, change, model, slot, type);
}

// Points a view model at another engine: drops every connection of the old engine
// to `model` and connects each of `changes` of the new one to `slot`.
template <typename Model, typename Slot>
void followEngine(QPointer<RevenueEngine> &current, RevenueEngine *engine, Model *model,
                  std::initializer_list<void (RevenueEngine::*)()> changes, Slot slot,
                  Qt::ConnectionType type = Qt::AutoConnection) {
    if (current)
        QObject::disconnect(current, nullptr, model, nullptr);
    current = engine;
    followChanges(engine, model, changes, slot, type);
}

} // namespace quillfen::ui
