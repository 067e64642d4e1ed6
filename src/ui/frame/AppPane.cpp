/*
 * Compares and hashes panes by their kind and the payload that kind carries, and lets the
 * navigator replace its pane as a whole. Equality and hash branch on the same two kinds, so equal
 * panes hash alike.
 */
#include "ui/frame/AppPane.h"

#include "model/ModelJson.h"

namespace quillfen::ui {

namespace {
const char *tabName(Tab tab) {
    switch (tab) {
    case Tab::General:
        return "general";
    case Tab::Accounts:
        return "accounts";
    case Tab::About:
        return "about";
    }
    return "";
}
} // namespace

bool AppPane::operator==(const AppPane &other) const {
    if (kind != other.kind)
        return false;
    if (kind == Pane::Settings)
        return tab == other.tab;
    if (kind == Pane::DrillDown)
        return drillDown == other.drillDown;
    // A stray payload is ignored here: AtRisk with About equals AtRisk with General.
    return true;
}

size_t qHash(const AppPane &pane, size_t seed) {
    seed = ::qHash(int(pane.kind), seed);
    if (pane.kind == Pane::Settings)
        return ::qHash(QLatin1String(tabName(pane.tab)), seed);
    if (pane.kind == Pane::DrillDown)
        return ::qHash(toText(toCore(pane.drillDown)), seed);
    return seed;
}

Navigator::Navigator(QObject *parent) : QObject(parent) {}

void Navigator::setPane(const AppPane &pane) {
    pane_ = pane;
    Q_EMIT paneChanged();
}

} // namespace quillfen::ui
