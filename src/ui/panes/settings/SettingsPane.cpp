/*
 * Describes the tabs through switches, one per property. The lookup by stored name has no table of
 * its own: it walks allSettingsPanes(), so a tab left out of that list is never found.
 */
#include "ui/panes/settings/SettingsPane.h"

namespace quillfen::ui {

QList<Tab> allSettingsPanes() { return {Tab::General, Tab::Accounts, Tab::About}; }

QString rawValue(Tab tab) {
    switch (tab) {
    case Tab::General: return QStringLiteral("general");
    case Tab::Accounts: return QStringLiteral("accounts");
    case Tab::About: return QStringLiteral("about");
    }
    // A value without a case gives an empty string; with no default label, compilers can warn
    // about an enumerator not handled.
    return {};
}

std::optional<Tab> settingsPaneFromRawValue(const QString &text) {
    // The comparison is case-sensitive: "about" gives Tab::About, "About" gives nothing.
    for (Tab tab : allSettingsPanes())
        if (rawValue(tab) == text)
            return tab;
    return std::nullopt;
}

QString title(Tab tab) {
    switch (tab) {
    case Tab::General: return QStringLiteral("General");
    case Tab::Accounts: return QStringLiteral("Accounts");
    case Tab::About: return QStringLiteral("About");
    }
    return {};
}

QString symbolName(Tab tab) {
    switch (tab) {
    case Tab::General: return QStringLiteral("slider.horizontal.3");
    case Tab::Accounts: return QStringLiteral("key.fill");
    case Tab::About: return QStringLiteral("info.circle");
    }
    return {};
}

} // namespace quillfen::ui
