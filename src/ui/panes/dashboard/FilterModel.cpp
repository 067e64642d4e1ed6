/*
 * Turns the engine's account filter and range preferences into labels, entries and check marks,
 * and turns a user's choice back into engine state. Getters keep no copy: they ask the engine at
 * the call and fall back to a default while there is none. A write goes to the engine, and its
 * change signals, hooked up in setEngine, come back as changed, which makes the bindings read
 * again. Range edits take one path: check canWrite, copy the preferences, alter the copy, pass it
 * to save.
 */
#include "ui/panes/dashboard/FilterModel.h"

#include "ui/kit/EngineLink.h"
#include "ui/frame/AppContext.h"
#include "ui/frame/QmlEnums.h"

#include <QVariantMap>

#include <algorithm>

namespace quillfen::ui {

namespace {

// A position in this list is the number chooseRange takes and rangeChecks compares with
// selectedRange, so the order must stay that of Enums.Range: index 2 is the last 30 days in both.
const QList<TimeRange> ranges = {TimeRange::mtd, TimeRange::last7Days, TimeRange::last30Days,
                                 TimeRange::last90Days, TimeRange::custom};

} // namespace

FilterModel::FilterModel(QObject *parent) : QObject(parent) {}

void FilterModel::setEngine(RevenueEngine *engine) {
    if (engine_ == engine)
        return;
    // Must run before followChanges, which reads engine_ and so needs it to point to the new
    // engine already.
    followEngine(engine_, engine, this, {&RevenueEngine::accountsChanged}, &FilterModel::accountsChanged);
    // The engine's accountsChanged also leads to changed, because the label and the check marks
    // depend on the accounts as well as the entries do.
    followChanges(engine_.data(), this,
                  {&RevenueEngine::accountsChanged, &RevenueEngine::preferencesChanged,
                   &RevenueEngine::selectedAccountFilterChanged, &RevenueEngine::isStartedChanged},
                  &FilterModel::changed);
    Q_EMIT engineChanged();
    Q_EMIT accountsChanged();
    Q_EMIT changed();
}

// The engine's clock comes first, so the day limits follow the same time as the engine; the system
// time stands in while no engine is set.
QDateTime FilterModel::now() const {
    return engine_ ? engine_->clock().now() : QDateTime::currentDateTimeUtc();
}

QString FilterModel::accountLabel() const {
    if (!engine_ || !engine_->selectedAccountFilter())
        return QStringLiteral("All accounts");
    const QUuid &id = *engine_->selectedAccountFilter();
    // Disabled accounts keep their name here, though the menu no longer lists them.
    for (const Account &account : engine_->accounts())
        if (account.id == id)
            return account.name.isEmpty() ? QStringLiteral("Account") : account.name;
    // The filter's id belongs to no account in the list.
    return QStringLiteral("All accounts");
}

bool FilterModel::allAccountsChecked() const {
    return !engine_ || !engine_->selectedAccountFilter();
}

QVariantList FilterModel::accountEntries() const {
    QVariantList entries;
    if (!engine_)
        return entries;
    for (const Account &account : engine_->accounts()) {
        if (!account.enabled)
            continue;
        entries.append(QVariantMap{
            {QStringLiteral("id"), account.id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("text"), account.name.isEmpty() ? QStringLiteral("(unnamed)") : account.name},
        });
    }
    return entries;
}

QString FilterModel::selectedAccountId() const {
    if (!engine_ || !engine_->selectedAccountFilter())
        return {};
    return engine_->selectedAccountFilter()->toString(QUuid::WithoutBraces);
}

// Skips disabled accounts just as accountEntries does; otherwise the marks would shift against the
// entries.
QVariantList FilterModel::accountChecks() const {
    QVariantList checks;
    if (!engine_)
        return checks;
    const std::optional<QUuid> filter = engine_->selectedAccountFilter();
    for (const Account &account : engine_->accounts())
        if (account.enabled)
            checks.append(filter == account.id);
    return checks;
}

QString FilterModel::rangeText(TimeRange range) {
    switch (range) {
    case TimeRange::mtd: return QStringLiteral("This month");
    case TimeRange::last7Days: return QStringLiteral("Last 7 days");
    case TimeRange::last30Days: return QStringLiteral("Last 30 days");
    case TimeRange::last90Days: return QStringLiteral("Last 90 days");
    case TimeRange::custom: return QStringLiteral("Custom range");
    }
    // Reached just for a value outside the enum; the switch has no default, so a compiler can warn
    // about a range without a text.
    return {};
}

QString FilterModel::rangeLabel() const {
    return rangeText(engine_ ? engine_->preferences().selectedRange : TimeRange::mtd);
}

QStringList FilterModel::rangeNames() {
    QStringList names;
    for (const TimeRange range : ranges)
        names.append(rangeText(range));
    return names;
}

int FilterModel::selectedRange() const {
    return int(toQml(engine_ ? engine_->preferences().selectedRange : TimeRange::mtd));
}

QVariantList FilterModel::rangeChecks() const {
    QVariantList checks;
    const int selected = selectedRange();
    for (qsizetype i = 0; i < ranges.size(); ++i)
        checks.append(i == selected);
    return checks;
}

bool FilterModel::customRange() const {
    return engine_ && engine_->preferences().selectedRange == TimeRange::custom;
}

QDateTime FilterModel::customStart() const {
    return engine_ ? engine_->preferences().customRangeStart : QDateTime();
}

QDateTime FilterModel::customEnd() const {
    return engine_ ? engine_->preferences().customRangeEnd : QDateTime();
}

QDateTime FilterModel::startMaximum() const {
    return now();
}

QDateTime FilterModel::endMaximum() const {
    const QDateTime moment = now();
    const QDateTime start = customStart();
    // With a start on 10 May and a clock at 8 May this gives 10 May, so the maximum never falls
    // below the minimum. An invalid start leaves the current time.
    return start.isValid() && start > moment ? start : moment;
}

bool FilterModel::canWrite() const {
    return engine_ && engine_->isStarted();
}

void FilterModel::chooseAllAccounts() {
    if (engine_)
        engine_->setSelectedAccountFilter(std::nullopt);
}

void FilterModel::chooseAccount(const QString &accountId) {
    if (!engine_)
        return;
    // Text that is no UUID becomes a null id, which then has to pass the same lookup as any other.
    const QUuid id = QUuid::fromString(accountId);
    const QList<Account> &accounts = engine_->accounts();
    const bool listed = std::any_of(accounts.cbegin(), accounts.cend(), [&id](const Account &account) {
        return account.enabled && account.id == id;
    });
    if (listed)
        engine_->setSelectedAccountFilter(id);
}

// Callers must have passed canWrite, since engine_ is used unchecked. The engine gets the new
// values before savePreferences, which is handed none itself. Without an AppContext the change
// stays in the engine.
void FilterModel::save(const Preferences &preferences) {
    engine_->setPreferences(preferences);
    if (AppContext *context = AppContext::instance())
        context->savePreferences();
}

void FilterModel::chooseRange(int range) {
    // The bounds are checked first because QList::at requires a valid index.
    if (!canWrite() || range < 0 || range >= ranges.size())
        return;
    Preferences preferences = engine_->preferences();
    preferences.selectedRange = ranges.at(range);
    save(preferences);
}

void FilterModel::pickStart(const QDateTime &start) {
    if (!canWrite() || !start.isValid())
        return;
    Preferences preferences = engine_->preferences();
    preferences.customRangeStart = start.toUTC();
    // A start picked after the end pulls the end along: start 20 May with end 15 May makes both 20
    // May, so the range is never reversed here.
    if (preferences.customRangeEnd < preferences.customRangeStart)
        preferences.customRangeEnd = preferences.customRangeStart;
    save(preferences);
}

void FilterModel::pickEnd(const QDateTime &end) {
    if (!canWrite() || !end.isValid())
        return;
    Preferences preferences = engine_->preferences();
    preferences.customRangeEnd = end.toUTC();
    save(preferences);
}

} // namespace quillfen::ui
