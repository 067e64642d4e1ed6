/*
 * Prepares the achievements pane for QML: live cells, next milestones and the unlocked list, plus
 * the editor for the best records. Engine signals lead to derive(), which rebuilds all three from
 * the engine's current state and announces them together. The editor keeps separate drafts, loaded
 * when editing starts and written to the engine and to storage when it ends. Since derive() never
 * touches the drafts, incoming revenue cannot overwrite what the user is typing. Without an
 * engine, the pane shows zero amounts under default preferences.
 */
#include "ui/panes/achievements/AchievementsViewModel.h"

#include "ui/kit/EngineLink.h"
#include "ui/frame/AppContext.h"
#include "model/CurrencyConverter.h"
#include "ui/panes/achievements/AchievementRecords.h"
#include "ui/kit/MoneyText.h"

#include <QLocale>
#include <QVariantMap>

namespace quillfen::ui {

AchievementsViewModel::AchievementsViewModel(QObject *parent) : QObject(parent) {}

void AchievementsViewModel::setEngine(RevenueEngine *engine) {
    if (engine_ == engine)
        return;
    // These three signals cover what derive() reads: the records, the currency and privacy
    // settings, and the revenue totals.
    followEngine(engine_, engine, this,
                 {&RevenueEngine::achievementsChanged, &RevenueEngine::preferencesChanged,
                  &RevenueEngine::feedChanged},
                 &AchievementsViewModel::derive);
    // The drafts' dates start at the pane's creation, by the engine's clock.
    if (!editing_) {
        // Needs engine_ to be the new engine already, since now() asks its clock. While editing,
        // this is skipped so that dates the user has picked survive a change of engine.
        draftDayDate_ = draftWeekDate_ = draftMonthDate_ = now();
        Q_EMIT draftsChanged();
    }
    derive();
    Q_EMIT engineChanged();
}

QDateTime AchievementsViewModel::now() const {
    // Without an engine the result is an invalid QDateTime, not the system's time.
    return engine_ ? engine_->clock().now() : QDateTime();
}

QString AchievementsViewModel::editLabel() const {
    return editing_ ? QStringLiteral("Save") : QStringLiteral("Edit bests");
}

QString AchievementsViewModel::editSymbol() const {
    return editing_ ? QStringLiteral("checkmark") : QStringLiteral("pencil");
}

QString AchievementsViewModel::currencySymbol() const {
    const QString code = engine_ ? engine_->preferences().dashboardCurrency : QStringLiteral("USD");
    // A currency without a known symbol falls back to the dollar sign.
    return CurrencyConverter::symbol(code.toLower()).value_or(QStringLiteral("$"));
}

QString AchievementsViewModel::money(double usd) const {
    return moneyText(engine_ ? engine_->preferences() : Preferences(), usd);
}

// Rebuilds everything rather than patching what changed, because one preference, such as privacy
// mode, alters the text of cells, milestones and unlocked rows alike.
void AchievementsViewModel::derive() {
    const AchievementsState state = engine_ ? engine_->achievements() : AchievementsState();

    struct Live {
        const char *label;
        double now;
        double best;
    };
    const Live live[] = {
        {"Today", engine_ ? engine_->todayRevenueUSD() : 0.0, state.bestDayUSD},
        {"This week", engine_ ? engine_->thisWeekRevenueUSD() : 0.0, state.bestWeekUSD},
        {"This month", engine_ ? engine_->thisMonthRevenueUSD() : 0.0, state.bestMonthUSD},
    };
    cells_.clear();
    for (const Live &cell : live) {
        const records::CellLine line = records::cellLine(cell.now, cell.best);
        QString lineText;
        switch (line) {
        case records::CellLine::newBest: lineText = QStringLiteral("New best"); break;
        case records::CellLine::firstRecord: lineText = QStringLiteral("First record"); break;
        case records::CellLine::best: lineText = QStringLiteral("Best ") + money(cell.best); break;
        }
        // The line kind crosses to QML as the enum's number: newBest is 0, firstRecord 1, best 2.
        // Reordering CellLine changes what the view receives.
        cells_.append(QVariantMap{{QStringLiteral("label"), QString::fromLatin1(cell.label)},
                                  {QStringLiteral("amount"), money(cell.now)},
                                  {QStringLiteral("line"), int(line)},
                                  {QStringLiteral("lineText"), lineText}});
    }

    nextUp_.clear();
    for (const AchievementPeriod period : allAchievementPeriods()) {
        const std::optional<records::Milestone> next = records::nextMilestone(state, period);
        // A finished ladder adds no entry, so the list can be shorter than the list of periods, or
        // empty.
        if (!next)
            continue;
        // With a best of 750 and a threshold of 1000, progress is 0.75, percent "75%", and the
        // remaining text is made from 250. The amounts go through money(), so privacy mode masks
        // them; progress and percent stay visible.
        nextUp_.append(QVariantMap{
            {QStringLiteral("period"), records::periodWord(period)},
            {QStringLiteral("title"), money(next->threshold) + u' ' + records::periodWord(period)},
            {QStringLiteral("remaining"), money(next->remaining) + QStringLiteral(" to go")},
            {QStringLiteral("progress"), next->progress},
            {QStringLiteral("best"), money(next->best)},
            {QStringLiteral("percent"), QString::number(next->percent) + u'%'},
        });
    }

    QList<UnlockedList::Row> rows;
    const QLocale locale;
    for (const Achievement &achievement : records::sortedUnlocked(state.achievements))
        rows.append({achievement.id(),
                     money(achievement.thresholdUSD) + u' ' + records::periodWord(achievement.period),
                     locale.toString(achievement.achievedAt.toLocalTime(), QStringLiteral("d MMM yyyy"))});
    // The count must be taken before the rows are moved into the list model on the next line.
    unlockedHeader_ = QStringLiteral("Unlocked \u00b7 %1").arg(rows.size());
    unlocked_.replace(std::move(rows));
    Q_EMIT changed();
}

// Drafts are loaded or saved before the flag flips, so a view reacting to editingChanged() finds
// them ready.
void AchievementsViewModel::toggleEditing() {
    if (editing_)
        saveDrafts();
    else
        loadDrafts();
    editing_ = !editing_;
    Q_EMIT editingChanged();
}

void AchievementsViewModel::loadDrafts() {
    const AchievementsState state = engine_ ? engine_->achievements() : AchievementsState();
    const double rate = records::displayRate(engine_ ? engine_->preferences().dashboardCurrency : QString());
    // The local name hides the method, hence this->. One reading serves all three dates, so
    // records without a date start from the same moment.
    const QDateTime now = this->now();
    // Drafts are in the display currency and rounded to whole units; a period without a record
    // starts as an empty field.
    draftDay_ = records::draftText(state.bestDayUSD, rate);
    draftWeek_ = records::draftText(state.bestWeekUSD, rate);
    draftMonth_ = records::draftText(state.bestMonthUSD, rate);
    draftDayDate_ = state.bestDayDate.value_or(now);
    draftWeekDate_ = state.bestWeekStartDate.value_or(now);
    draftMonthDate_ = state.bestMonthStartDate.value_or(now);
    Q_EMIT draftsChanged();
}

void AchievementsViewModel::saveDrafts() {
    // Without an engine there is no state to raise; toggleEditing() still leaves editing mode.
    if (!engine_)
        return;
    const double rate = records::displayRate(engine_->preferences().dashboardCurrency);
    // The rules run on the engine's state as it is now, not as it was when editing began, so a
    // record that grew meanwhile is not lowered by an older draft. toUTC() changes how a date is
    // expressed, not the moment it stands for.
    const AchievementsState edited = records::applyDrafts(
        engine_->achievements(), {draftDay_, draftDayDate_.toUTC()}, {draftWeek_, draftWeekDate_.toUTC()},
        {draftMonth_, draftMonthDate_.toUTC()}, rate);
    engine_->setAchievements(edited);
    // With no context installed, the edit reaches the engine but is not written to storage here.
    if (const AppContext *context = AppContext::instance())
        context->storage().saveAchievements(edited); // a failed write keeps the file as it was
    // Comes after setAchievements() so that the engine's update starts from the edited records,
    // not the earlier ones.
    engine_->updateAchievements();
}

} // namespace quillfen::ui
