/*
 * Turns the engine's current state into the texts and flags of the dashboard's header, refresh
 * status and footer. Apart from the timer and the banner's dismissal nothing is kept here: getters
 * read the engine again at each call, so they need only a signal to be read anew. The engine's
 * signals meet in engineStateChanged, which also starts or stops the timer, while tick announces
 * the elapsed time alone. The getters check for a null engine first, as the guarded pointer clears
 * itself when the engine is destroyed. Actions pass through canWrite or canRefresh, except
 * cancelling, which needs only an engine.
 */
#include "ui/panes/dashboard/DashboardModel.h"

#include "ui/kit/EngineLink.h"
#include "ui/frame/AppContext.h"
#include "ui/kit/Formats.h"
#include "ui/kit/MoneyText.h"

namespace quillfen::ui {

// Sets the timer up without starting it; engineStateChanged does that once a refresh runs.
DashboardModel::DashboardModel(QObject *parent) : QObject(parent) {
    tick_.setInterval(std::chrono::seconds(1));
    connect(&tick_, &QTimer::timeout, this, &DashboardModel::tick);
}

void DashboardModel::setEngine(RevenueEngine *engine) {
    if (engine_ == engine)
        return;
    // One slot serves all these signals, so a getter that comes to read further engine state needs
    // that state's signal in this list, or the view keeps the old value.
    followEngine(engine_, engine, this,
                 {&RevenueEngine::accountsChanged, &RevenueEngine::preferencesChanged,
                  &RevenueEngine::dailyBucketsChanged, &RevenueEngine::feedChanged,
                  &RevenueEngine::isLoadingChanged, &RevenueEngine::lastErrorChanged,
                  &RevenueEngine::lastRefreshedChanged, &RevenueEngine::selectedAccountFilterChanged,
                  &RevenueEngine::atRiskSubsChanged, &RevenueEngine::lastRefreshDurationChanged,
                  &RevenueEngine::refreshProgressChanged, &RevenueEngine::refreshStartTimeChanged,
                  &RevenueEngine::unavailableKindsChanged, &RevenueEngine::isLoadingHistoricalGapChanged,
                  &RevenueEngine::isStartedChanged},
                 &DashboardModel::engineStateChanged);
    Q_EMIT engineChanged();
    // Called by hand because a newly set engine may already be in the middle of a refresh, and a
    // null one has to stop the timer.
    engineStateChanged();
}

void DashboardModel::engineStateChanged() {
    // The tick starts with the refresh, so the first second counts from its start.
    if (refreshing()) {
        // Starting a running QTimer begins its interval again, so signals arriving more than once
        // a second would keep the tick from ever firing.
        if (!tick_.isActive())
            tick_.start();
    } else {
        tick_.stop();
    }
    Q_EMIT changed();
    // The elapsed text listens to this signal only; without it the text would stay on screen after
    // the refresh ends.
    Q_EMIT elapsedChanged();
}

void DashboardModel::tick() {
    Q_EMIT elapsedChanged();
}

QDateTime DashboardModel::now() const {
    return engine_ ? engine_->clock().now() : QDateTime();
}

QString DashboardModel::money(double usd) const {
    return engine_ ? moneyText(engine_->preferences(), usd) : QString();
}

bool DashboardModel::hasAccounts() const {
    return engine_ && !engine_->accounts().isEmpty();
}

bool DashboardModel::rangeHasHistoricalLimit() const {
    if (!engine_)
        return false;
    const Preferences &preferences = engine_->preferences();
    switch (preferences.selectedRange) {
    case TimeRange::mtd:
    case TimeRange::last7Days:
    case TimeRange::last30Days: return false;
    case TimeRange::last90Days: return true;
    case TimeRange::custom: break;
    }
    // Thirty days back from this moment, not from the start of today.
    const QDateTime moment = now();
    // If the calendar gives no result the cutoff is the present moment, so a start in the past
    // then counts as limited.
    const QDateTime cutoff = engine_->clock().calendar().addDays(moment, -30).value_or(moment);
    // At 15:00 on 31 March the cutoff is 15:00 on 1 March: a start at midnight on 1 March is
    // limited, one on 2 March is not.
    return preferences.customRangeStart < cutoff;
}

void DashboardModel::setAtRiskBannerDismissed(bool dismissed) {
    atRiskBannerDismissed_ = dismissed;
    Q_EMIT changed();
}

bool DashboardModel::rangeDataIncomplete() const {
    return engine_ && engine_->isLoadingHistoricalGap() && rangeHasHistoricalLimit();
}

QString DashboardModel::rangeTitle(TimeRange range) {
    switch (range) {
    case TimeRange::mtd: return QStringLiteral("Revenue • Month-to-date");
    case TimeRange::last7Days: return QStringLiteral("Revenue • Last 7 days");
    case TimeRange::last30Days: return QStringLiteral("Revenue • Last 30 days");
    case TimeRange::last90Days: return QStringLiteral("Revenue • Last 90 days");
    case TimeRange::custom: return QStringLiteral("Revenue • Custom range");
    }
    return {};
}

QString DashboardModel::rangeTitle() const {
    return rangeTitle(engine_ ? engine_->preferences().selectedRange : TimeRange::mtd);
}

bool DashboardModel::revenueUnavailable() const {
    // Without any account nothing failed to load: a fresh install shows the zero headline.
    if (!engine_ || rangeDataIncomplete() || !hasAccounts())
        return false;
    const QSet<RevenueKind> &unavailable = engine_->unavailableKinds();
    // Both kinds must be missing; with only one of them missing the headline still shows the sum.
    return unavailable.contains(RevenueKind::new_) && unavailable.contains(RevenueKind::recurring);
}

QString DashboardModel::headline() const {
    if (!engine_ || rangeDataIncomplete() || revenueUnavailable())
        return {};
    const Totals totals = engine_->totals(engine_->preferences().selectedRange);
    // Churn is not subtracted: 100 new, 900 recurring and 50 churn give a headline of 1000, with
    // the 50 left to churnLine.
    return money(totals.newMRR + totals.recurringMRR);
}

QString DashboardModel::churnLine() const {
    if (!engine_ || rangeDataIncomplete() || revenueUnavailable() ||
        engine_->unavailableKinds().contains(RevenueKind::churn))
        return {};
    const Totals totals = engine_->totals(engine_->preferences().selectedRange);
    // Written as a negation so that a NaN total hides the line too, as zero does.
    if (!(totals.churn > 0))
        return {};
    return QStringLiteral("MRR lost from cancellations: -") + money(totals.churn);
}

bool DashboardModel::refreshing() const {
    // Requiring the start time here is what lets elapsedText dereference it without a check of its
    // own.
    return engine_ && engine_->isLoading() && engine_->refreshStartTime().has_value();
}

QString DashboardModel::elapsedText() const {
    if (!refreshing())
        return {};
    const qint64 ms = engine_->refreshStartTime()->msecsTo(now());
    return formatDuration(double(ms) / 1000.0);
}

QString DashboardModel::refreshProgress() const {
    return refreshing() ? engine_->refreshProgress().value_or(QString()) : QString();
}

QString DashboardModel::updatedText() const {
    if (!engine_ || engine_->isLoading() || !engine_->lastRefreshed())
        return {};
    return QStringLiteral("Updated ") +
           relativeText(*engine_->lastRefreshed(), now(), QLocale(), engine_->clock().calendar().zone());
}

QString DashboardModel::tookText() const {
    if (!engine_ || engine_->isLoading() || !engine_->lastRefreshDuration())
        return {};
    return QStringLiteral("Took ") + formatDuration(*engine_->lastRefreshDuration());
}

bool DashboardModel::fillingHistory() const {
    return engine_ && engine_->isLoadingHistoricalGap();
}

// Before the engine has read its files a write would replace them with defaults.
bool DashboardModel::canWrite() const {
    return engine_ && engine_->isStarted();
}

bool DashboardModel::canRefresh() const {
    return canWrite() && !engine_->isLoading();
}

QString DashboardModel::lastError() const {
    return engine_ ? engine_->lastError().value_or(QString()) : QString();
}

bool DashboardModel::hasError() const {
    // Tests for presence, not for text, so an error with an empty message still counts although
    // lastError then looks the same as no error.
    return engine_ && engine_->lastError().has_value();
}

bool DashboardModel::atRiskShown() const {
    return engine_ && engine_->atRiskMonthlyTotalUSD() > 0;
}

QString DashboardModel::atRiskHelp() const {
    if (!engine_)
        return {};
    return QStringLiteral("At risk · ") + QString::number(engine_->atRiskSubs().size()) +
           QStringLiteral(" subscriptions · ") + money(engine_->atRiskMonthlyTotalUSD()) +
           QStringLiteral("/mo recoverable");
}

bool DashboardModel::privacyMode() const {
    return engine_ && engine_->preferences().privacyMode;
}

QString DashboardModel::privacySymbol() const {
    return privacyMode() ? QStringLiteral("eye.slash.fill") : QStringLiteral("eye");
}

QString DashboardModel::privacyHelp() const {
    return privacyMode() ? QStringLiteral("Privacy mode ON — numbers hidden. Click to show.")
                         : QStringLiteral("Privacy mode — hide all $ amounts for screenshots.");
}

void DashboardModel::refresh() {
    // Checked again at the call, since the engine may have begun loading after the view last read
    // canRefresh.
    if (canRefresh())
        engine_->triggerRefresh();
}

void DashboardModel::cancelRefresh() {
    if (engine_)
        engine_->cancelCurrentRefresh();
}

void DashboardModel::togglePrivacy() {
    if (!canWrite())
        return;
    // Works on a copy of the whole settings, so the other preferences go back unchanged with the
    // flipped flag.
    Preferences preferences = engine_->preferences();
    preferences.privacyMode = !preferences.privacyMode;
    engine_->setPreferences(preferences);
    // Without an application context the flip still holds in the engine, but no save is requested
    // here.
    if (AppContext *context = AppContext::instance())
        context->savePreferences();
}

QString DashboardModel::formatDuration(double seconds) {
    // The qualifier is needed: the bare name would find this member and call itself without end.
    return ui::formatDuration(seconds);
}

QString DashboardModel::relativeText(const QDateTime &moment, const QDateTime &now, const QLocale &locale,
                                     const QTimeZone &zone) {
    return relativeDateTime(moment, now, zone, RelativeUnits::Short, locale);
}

} // namespace quillfen::ui
