#pragma once

#include "model/Preferences.h"

#include <QString>

namespace quillfen::ui {

// A US-dollar amount as every view shows money: the privacy mask of the
// dashboard currency while privacy mode is on, else the compact text in that
// currency. Both settings are read from `preferences` at each call.
QString moneyText(const Preferences &preferences, double usdAmount);

} // namespace quillfen::ui
