#pragma once

#include "ui/frame/QmlEnums.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillfen::ui {

// The settings panel's tabs, in the order the tab bar lists them, with their
// stored names, titles and symbols.
QList<Tab> allSettingsPanes();
QString rawValue(Tab tab);
// The tab whose stored name is exactly `text`.
std::optional<Tab> settingsPaneFromRawValue(const QString &text);
QString title(Tab tab);
QString symbolName(Tab tab);

} // namespace quillfen::ui
