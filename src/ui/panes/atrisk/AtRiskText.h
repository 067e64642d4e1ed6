#pragma once

// The at-risk pane's texts and rules, apart from the view so that each can be
// checked on its own: amount lines, age texts, section and count lines, and
// what a failed invoice retry means for the row.

#include "engine/RetryResult.h"
#include "model/AtRiskSub.h"
#include "model/Preferences.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace quillfen::ui::atrisk {

// The amount column: "$ 49/mo" for US dollars (one line, no code line), else
// the upper-cased code above "49/mo".
QString nativeAmountLine(const AtRiskSub &sub, const QLocale &locale = QLocale());
QString currencyCodeLine(const AtRiskSub &sub);

// "Next retry in 2d", "Stripe stopped retrying 3d ago", ...
QString sinceLabel(const AtRiskSub &sub, const QDateTime &now);

QString sectionTitle(AtRiskKind kind);
// "· 3 · $420/mo"
QString sectionSummary(qsizetype count, double monthlyUSD, const Preferences &preferences);
// "Across 2 subscriptions"
QString countText(qsizetype count);

// The Stripe codes after which a retry will not help until the customer acts.
const QStringList &permanentDeclineCodes();
// The stored outcome is a failure whose text names one of those codes.
bool isPermanentDecline(const RetryResult *result);
// The sentence shown under a row whose retry failed.
QString retryErrorMessage(const RetryResult &failure);

// What a row's action row offers and shows.
struct ActionRow {
    bool showRetry = false;
    bool needsNewCard = false;
    int retryState = 0; // AtRiskRows::RetryState
    bool showOpen = false;
    QString errorText; // empty: none
};
// `result` is the subscription's stored retry outcome (null: none), `inFlight`
// whether its invoice's retry request is out.
ActionRow actionRow(const AtRiskSub &sub, const RetryResult *result, bool inFlight);

// The fixed advice for a key without the right to pay invoices.
QString missingScopeText();

} // namespace quillfen::ui::atrisk
