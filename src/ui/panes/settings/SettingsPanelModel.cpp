/*
 * Holds the selected tab and builds the tab bar's entries from the functions of SettingsPane.h, so
 * order and texts are decided there.
 */
#include "ui/panes/settings/SettingsPanelModel.h"

#include "ui/panes/settings/SettingsPane.h"

#include <QCoreApplication>
#include <QVariantMap>

namespace quillfen::ui {

void SettingsPanelModel::setActiveTab(Tab tab) {
    // Writing the tab already shown emits nothing, which keeps bindings from firing again.
    if (tab == activeTab_)
        return;
    activeTab_ = tab;
    Q_EMIT activeTabChanged();
}

// The tab is stored as a plain int, and General's object name becomes "generalTab".
QVariantList SettingsPanelModel::tabs() {
    QVariantList list;
    for (Tab tab : allSettingsPanes())
        list.append(QVariantMap{{QStringLiteral("tab"), int(tab)},
                                {QStringLiteral("title"), title(tab)},
                                {QStringLiteral("symbol"), symbolName(tab)},
                                {QStringLiteral("objectName"), rawValue(tab) + QStringLiteral("Tab")}});
    return list;
}

QString SettingsPanelModel::versionText() {
    const QString version = QCoreApplication::applicationVersion();
    // Without an application version the text is "v0.0.0".
    return QStringLiteral("v") + (version.isEmpty() ? QStringLiteral("0.0.0") : version);
}

} // namespace quillfen::ui
