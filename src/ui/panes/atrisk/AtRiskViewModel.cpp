/*
 * Rebuilds the whole at-risk pane from the engine whenever one of its inputs changes. Engine
 * signals, the copied address and the icon store all lead to derive, which computes the summary
 * texts and a complete list of rows and passes that list to the row model. The actions retry,
 * openInStripe and copyEmail go the other way: they look up the drawn row by number and act on
 * what it holds. None of them edits a row; a visible result comes back through derive.
 */
#include "ui/panes/atrisk/AtRiskViewModel.h"

#include "ui/kit/EngineLink.h"
#include "ui/frame/AppContext.h"
#include "ui/panes/atrisk/AtRiskText.h"
#include "ui/kit/AccountIcon.h"
#include "ui/kit/AccountIconStore.h"
#include "ui/kit/LinkOpener.h"
#include "ui/kit/MoneyText.h"

namespace quillfen::ui {

AtRiskViewModel::AtRiskViewModel(QObject *parent) : QObject(parent) {
    // derive reads both the copied address and the icons, neither of which comes from the engine,
    // so their signals are connected once here and not in setEngine.
    connect(&copier_, &EmailCopier::copiedEmailChanged, this, &AtRiskViewModel::derive);
    connect(&AccountIconStore::instance(), &AccountIconStore::changed, this, &AtRiskViewModel::derive);
}

void AtRiskViewModel::setEngine(RevenueEngine *engine) {
    if (engine_ == engine)
        return;
    // derive reads engine_, which nothing else in this class sets, so the switch must come first.
    // engineChanged follows last, when the texts and rows already belong to the new engine.
    followEngine(engine_, engine, this,
                 {&RevenueEngine::atRiskSubsChanged, &RevenueEngine::isLoadingAtRiskChanged,
                  &RevenueEngine::preferencesChanged, &RevenueEngine::retryResultsChanged,
                  &RevenueEngine::retryingInvoiceIdsChanged, &RevenueEngine::accountsChanged},
                 &AtRiskViewModel::derive);
    derive();
    Q_EMIT engineChanged();
}

// Without an application context the URL is empty, and the row falls back to the account's letter.
QUrl AtRiskViewModel::iconUrl(const AtRiskSub &sub) const {
    const AppContext *context = AppContext::instance();
    return context ? AccountIcon::source(context->storage(), sub.accountId) : QUrl();
}

// Without an engine each input takes an empty default, so the pane shows a zero total, no rows and
// no scan.
void AtRiskViewModel::derive() {
    const QList<AtRiskSub> subs = engine_ ? engine_->atRiskSubs() : QList<AtRiskSub>();
    const Preferences preferences = engine_ ? engine_->preferences() : Preferences();
    const QDateTime now = engine_ ? engine_->clock().now() : QDateTime();

    totalText_ =
        moneyText(preferences, engine_ ? engine_->atRiskMonthlyTotalUSD() : 0.0) + QStringLiteral("/mo");
    countText_ = atrisk::countText(subs.size());
    scanning_ = engine_ && engine_->isLoadingAtRisk();
    empty_ = subs.isEmpty();

    const QHash<QString, RetryResult> results =
        engine_ ? engine_->retryResults() : QHash<QString, RetryResult>();
    const QSet<QString> inFlightIds = engine_ ? engine_->retryingInvoiceIds() : QSet<QString>();
    QList<AtRiskRow> rows;
    rows.reserve(subs.size());
    // The order of the kinds sets the order of the sections. A kind without subscriptions adds no
    // row and therefore no header.
    for (const AtRiskKind kind : allAtRiskKinds()) {
        // Points into subs, which is const and outlives the loop, so the subscriptions are not
        // copied just to be grouped.
        QList<const AtRiskSub *> group;
        double sum = 0;
        for (const AtRiskSub &sub : subs) {
            if (sub.kind == kind) {
                group.append(&sub);
                sum += sub.monthlyUSD;
            }
        }
        for (qsizetype i = 0; i < group.size(); ++i) {
            const AtRiskSub &sub = *group.at(i);
            AtRiskRow row;
            row.sub = sub;
            row.firstInSection = i == 0;
            row.lastInSection = i == group.size() - 1;
            // Only the opening row carries the header texts. The sum is complete by now, because
            // the group was gathered before any of its rows is built.
            if (row.firstInSection) {
                row.sectionTitle = atrisk::sectionTitle(kind);
                row.sectionSummary = atrisk::sectionSummary(group.size(), sum, preferences);
            }
            row.email = sub.customerEmail.value_or(QString());
            // Matched by address, so two subscriptions of one customer are both marked. The empty
            // test keeps rows without an address from matching when nothing has been copied.
            row.copied = !row.email.isEmpty() && copier_.copiedEmail() == row.email;
            row.since = atrisk::sinceLabel(sub, now);
            row.codeLine = atrisk::currencyCodeLine(sub);
            row.amountLine = atrisk::nativeAmountLine(sub);
            row.iconUrl = iconUrl(sub);
            row.letter = sub.accountName.isEmpty() ? QString() : sub.accountName.left(1).toUpper();

            // Outcomes are keyed by subscription id, running requests by invoice id. A
            // subscription without an invoice can thus never count as in flight.
            const auto found = results.constFind(sub.id);
            const bool inFlight = sub.latestInvoiceId && inFlightIds.contains(*sub.latestInvoiceId);
            const atrisk::ActionRow action =
                atrisk::actionRow(sub, found == results.cend() ? nullptr : &*found, inFlight);
            row.showRetry = action.showRetry;
            row.needsNewCard = action.needsNewCard;
            row.retryState = action.retryState;
            row.showOpen = action.showOpen;
            row.errorText = action.errorText;
            rows.append(std::move(row));
        }
    }
    // The row model is updated before changed is emitted, so listeners find rows and summary texts
    // in step.
    rows_.replace(std::move(rows));
    Q_EMIT changed();
}

void AtRiskViewModel::retry(int row) {
    const AtRiskRow *shown = rows_.at(row);
    if (!engine_ || !shown)
        return;
    // Not awaited: the engine publishes the outcome, which redraws the row.
    auto task = engine_->retryAtRiskInvoice(shown->sub);
}

// Returns false when the row does not exist or has no dashboard URL, otherwise what the opener
// reports.
bool AtRiskViewModel::openInStripe(int row) {
    const AtRiskRow *shown = rows_.at(row);
    if (!shown || !shown->sub.dashboardURL)
        return false;
    return LinkOpener::open(*shown->sub.dashboardURL);
}

// The copier's signal runs derive again, which moves the copied mark to the matching rows.
void AtRiskViewModel::copyEmail(int row) {
    if (const AtRiskRow *shown = rows_.at(row))
        copier_.copy(shown->email);
}

} // namespace quillfen::ui
