/*
 * Chooses between mask and compact amount; the mask is made without the amount, so it cannot hint
 * at its size.
 */
#include "ui/kit/MoneyText.h"

#include "model/CurrencyConverter.h"

namespace quillfen::ui {

QString moneyText(const Preferences &preferences, double usdAmount) {
    if (preferences.privacyMode)
        return CurrencyConverter::mask(preferences.dashboardCurrency);
    return CurrencyConverter::formatCompact(usdAmount, preferences.dashboardCurrency);
}

} // namespace quillfen::ui
