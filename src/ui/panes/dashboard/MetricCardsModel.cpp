#include "ui/panes/dashboard/MetricCardsModel.h"

#include "ui/kit/EngineLink.h"
#include "ui/frame/QmlEnums.h"
#include "ui/kit/MoneyText.h"

#include <QVariantMap>

namespace quillfen::ui {

MetricCardsModel::MetricCardsModel(QObject *parent) : QObject(parent) {}

void MetricCardsModel::setEngine(RevenueEngine *engine) {
    if (engine_ == engine)
        return;
    followEngine(engine_, engine, this,
                 {&RevenueEngine::accountsChanged, &RevenueEngine::preferencesChanged,
                  &RevenueEngine::dailyBucketsChanged, &RevenueEngine::feedChanged,
                  &RevenueEngine::selectedAccountFilterChanged, &RevenueEngine::unavailableKindsChanged,
                  &RevenueEngine::atRiskSubsChanged},
                 &MetricCardsModel::changed);
    Q_EMIT engineChanged();
    Q_EMIT changed();
}

QString MetricCardsModel::valueText(const Preferences &preferences, double usd, const QString &prefix,
                                    bool unavailable) {
    if (unavailable)
        return QStringLiteral("—");
    return prefix + moneyText(preferences, usd);
}

QVariantList MetricCardsModel::cards() const {
    if (!engine_)
        return {};
    struct Card {
        RevenueKind kind;
        const char *title;
        double Totals::*value;
        const char *prefix;
        const char *help;
    };
    static constexpr Card table[] = {
        {RevenueKind::new_, "New", &Totals::newMRR, "", "Click to see customers who paid as new subs"},
        {RevenueKind::recurring, "Recurring", &Totals::recurringMRR, "", "Click to see customers who renewed"},
        {RevenueKind::churn, "Churn", &Totals::churn, "-", "Click to see canceled subscriptions"},
    };
    const Preferences &preferences = engine_->preferences();
    const Totals totals = engine_->totals(preferences.selectedRange);
    QVariantList cards;
    for (const Card &card : table) {
        const bool unavailable = engine_->unavailableKinds().contains(card.kind);
        cards.append(QVariantMap{
            {QStringLiteral("kind"), int(toQml(card.kind))},
            {QStringLiteral("title"), QString::fromUtf8(card.title).toUpper()},
            {QStringLiteral("value"),
             valueText(preferences, totals.*card.value, QString::fromUtf8(card.prefix), unavailable)},
            {QStringLiteral("unavailable"), unavailable},
            {QStringLiteral("help"), QString::fromUtf8(card.help)},
        });
    }
    return cards;
}

bool MetricCardsModel::atRiskShown() const {
    return engine_ && engine_->atRiskMonthlyTotalUSD() > 0;
}

QString MetricCardsModel::atRiskTitle(qsizetype count) {
    return QStringLiteral("At risk · ") + QString::number(count) +
           (count == 1 ? QStringLiteral(" subscription") : QStringLiteral(" subscriptions"));
}

QString MetricCardsModel::atRiskTitle() const {
    return engine_ ? atRiskTitle(engine_->atRiskSubs().size()) : QString();
}

QString MetricCardsModel::atRiskSubtitle() const {
    if (!engine_)
        return {};
    return moneyText(engine_->preferences(), engine_->atRiskMonthlyTotalUSD()) +
           QStringLiteral("/mo potentially recoverable");
}

} // namespace quillfen::ui
