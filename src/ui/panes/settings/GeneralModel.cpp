/*
 * Reads the general preferences from the engine and writes single changes back to it. The setters
 * here go through write(), which alters one field, hands the whole set to the engine and has the
 * app context save it. When a change is refused, changed() is still emitted, so that the control
 * returns to the stored value. Currency and refresh interval accept stored values outside what the
 * form offers.
 */
#include "ui/panes/settings/GeneralModel.h"

#include "ui/kit/EngineLink.h"
#include "ui/frame/AppContext.h"
#include "ui/kit/Autostart.h"

#include <algorithm>
#include <limits>

namespace quillfen::ui {

namespace {
struct Currency {
    const char *code;
    const char *label;
};
// The dash in each label is an en dash.
constexpr Currency currencies[] = {
    {"USD", "USD \u2013 US Dollar"},        {"EUR", "EUR \u2013 Euro"},
    {"GBP", "GBP \u2013 British Pound"},    {"INR", "INR \u2013 Indian Rupee"},
    {"CAD", "CAD \u2013 Canadian Dollar"},  {"AUD", "AUD \u2013 Australian Dollar"},
};
} // namespace

void GeneralModel::setEngine(RevenueEngine *engine) {
    if (engine_ == engine)
        return;
    followEngine(engine_, engine, this, {&RevenueEngine::preferencesChanged}, &GeneralModel::changed);
    Q_EMIT engineChanged();
    Q_EMIT changed();
}

// Takes the field as a member pointer, so one body serves them all. The body lives in this file,
// so a field type not instantiated below would fail to link when the header uses it.
template <typename T> void GeneralModel::write(T Preferences::*field, T value) {
    // Before the start-up has read preferences.json, a save would overwrite it.
    if (!engine_ || !engine_->isStarted()) {
        Q_EMIT changed();
        return;
    }
    // Starts from the current set, so the other preferences keep their values.
    Preferences preferences = engine_->preferences();
    preferences.*field = std::move(value);
    engine_->setPreferences(preferences);
    if (AppContext *context = AppContext::instance())
        context->savePreferences();
}

// The inline setters of the header use these.
template void GeneralModel::write<bool>(bool Preferences::*, bool);
template void GeneralModel::write<QString>(QString Preferences::*, QString);
template void GeneralModel::write<qint64>(qint64 Preferences::*, qint64);

void GeneralModel::setStartAtLogin(bool on) {
    // The system's autostart entry changes first, and the preference is written only if that
    // worked. An empty error also clears the text of an earlier failure.
    const QString error = on ? Autostart::enable() : Autostart::disable();
    autostartError_ = error;
    if (!error.isEmpty()) {
        // The switch goes back to the stored value.
        Q_EMIT changed();
        return;
    }
    write(&Preferences::startAtLogin, on);
    // The error text may have changed even when the stored preference did not.
    Q_EMIT changed();
}

QStringList GeneralModel::currencyCodes() {
    QStringList codes;
    for (const Currency &currency : currencies)
        codes.append(QString::fromLatin1(currency.code));
    return codes;
}

QStringList GeneralModel::currencyLabels() {
    QStringList labels;
    for (const Currency &currency : currencies)
        labels.append(QString::fromUtf8(currency.label));
    return labels;
}

// A stored "eur" gives 1; a code missing from the table, such as "JPY", gives -1, and
// currencyText() then shows it as stored.
int GeneralModel::currencyIndex() const {
    return int(currencyCodes().indexOf(read(&Preferences::dashboardCurrency).toUpper()));
}

QString GeneralModel::currencyText() const {
    const int index = currencyIndex();
    return index >= 0 ? currencyLabels().at(index) : read(&Preferences::dashboardCurrency);
}

void GeneralModel::chooseCurrency(int index) {
    const QStringList codes = currencyCodes();
    if (index < 0 || index >= codes.size())
        return;
    write(&Preferences::dashboardCurrency, codes.at(index));
}

qint64 GeneralModel::storedRefresh() const {
    return read(&Preferences::refreshSeconds);
}

int GeneralModel::refreshSeconds() const {
    // Limits the 64-bit value instead of letting it wrap: 3000000000 becomes 2147483647.
    return int(std::clamp<qint64>(storedRefresh(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString GeneralModel::refreshTextFor(qint64 seconds) {
    return QStringLiteral("Every ") + QString::number(seconds) + QStringLiteral(" seconds");
}

// The first clamp keeps the addition from overflowing on extreme stored values. It leaves one step
// of room outside the range, so a value far above the maximum steps down to exactly
// maximumRefresh. The second clamp holds the result within the limits.
qint64 GeneralModel::stepped(qint64 seconds, int direction) {
    const qint64 inRange = std::clamp(seconds, minimumRefresh - refreshStep, maximumRefresh + refreshStep);
    return std::clamp(inRange + (direction < 0 ? -refreshStep : refreshStep), minimumRefresh, maximumRefresh);
}

bool GeneralModel::canDecrement() const {
    // Compared with the unclamped stored value, so one outside the range can be stepped in either
    // direction to bring it back.
    return stepped(storedRefresh(), -1) != storedRefresh();
}

bool GeneralModel::canIncrement() const {
    return stepped(storedRefresh(), +1) != storedRefresh();
}

void GeneralModel::decrement() {
    if (canDecrement())
        write(&Preferences::refreshSeconds, stepped(storedRefresh(), -1));
}

void GeneralModel::increment() {
    if (canIncrement())
        write(&Preferences::refreshSeconds, stepped(storedRefresh(), +1));
}

} // namespace quillfen::ui
