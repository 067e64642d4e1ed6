/*
 * Formats the engine's totals for the selected range into three card maps, and its at-risk
 * subscriptions into a banner's title and subtitle. A constant table describes the cards, and one
 * loop in cards fills them in, with valueText choosing between the amount and a dash. Nothing is
 * cached: setEngine ties the engine's signals to changed, upon which the properties are read
 * again.
 */
#include "ui/panes/dashboard/MetricCardsModel.h"

#include "ui/frame/QmlEnums.h"
#include "ui/kit/EngineLink.h"
#include "ui/kit/MoneyText.h"
#include "ui/kit/Theme.h"

#include <QVariantMap>

namespace quillfen::ui {

MetricCardsModel::MetricCardsModel(QObject *parent) : QObject(parent) {}

void MetricCardsModel::setEngine(RevenueEngine *engine) {
    if (engine_ == engine)
        return;
    // A getter that starts to read other engine state needs that state's signal in this list, or
    // its text goes stale.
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
    // The prefix is added whatever the sign of the amount, so churn has to arrive as a positive
    // number to read as a single minus.
    return prefix + moneyText(preferences, usd);
}

QVariantList MetricCardsModel::cards() const {
    if (!engine_)
        return {};
    // One row per card. The member pointer picks the card's amount out of Totals, and the colour
    // is a function so that it is asked for at each read, not fixed in the table.
    struct Card {
        RevenueKind kind;
        const char *title;
        double Totals::*value;
        const char *prefix;
        const char *help;
        QColor (*color)();
    };
    static constexpr Card table[] = {
        {RevenueKind::new_, "New", &Totals::newMRR, "", "Click to see customers who paid as new subs",
         &Theme::newColor},
        {RevenueKind::recurring, "Recurring", &Totals::recurringMRR, "", "Click to see customers who renewed",
         &Theme::recurringColor},
        {RevenueKind::churn, "Churn", &Totals::churn, "-", "Click to see canceled subscriptions",
         &Theme::churnColor},
    };
    const Preferences &preferences = engine_->preferences();
    // Fetched once, so the three cards show the same range and the same state.
    const Totals totals = engine_->totals(preferences.selectedRange);
    QVariantList cards;
    for (const Card &card : table) {
        const bool unavailable = engine_->unavailableKinds().contains(card.kind);
        const QString title = QString::fromUtf8(card.title).toUpper();
        const QString value =
            valueText(preferences, totals.*card.value, QString::fromUtf8(card.prefix), unavailable);
        cards.append(QVariantMap{
            {QStringLiteral("kind"), int(toQml(card.kind))},
            {QStringLiteral("title"), title},
            {QStringLiteral("value"), value},
            {QStringLiteral("unavailable"), unavailable},
            {QStringLiteral("help"), QString::fromUtf8(card.help)},
            {QStringLiteral("color"), card.color()},
            // A value that could not be loaded recedes.
            {QStringLiteral("valueTone"),
             unavailable ? QStringLiteral("tertiary") : QStringLiteral("primary")},
            {QStringLiteral("accessibleName"), title + QLatin1Char(' ') + value},
        });
    }
    return cards;
}

bool MetricCardsModel::atRiskShown() const {
    // Tests the money, not the count: subscriptions that add up to zero show no banner.
    return engine_ && engine_->atRiskMonthlyTotalUSD() > 0;
}

QString MetricCardsModel::atRiskTitle(qsizetype count) {
    // Just 1 takes the singular; 0 gives "0 subscriptions".
    return QStringLiteral("At risk · ") + QString::number(count) +
           (count == 1 ? QStringLiteral(" subscription") : QStringLiteral(" subscriptions"));
}

QString MetricCardsModel::atRiskTitle() const {
    return engine_ ? atRiskTitle(engine_->atRiskSubs().size()) : QString();
}

QString MetricCardsModel::atRiskSubtitle() const {
    if (!engine_)
        return {};
    // The same total that atRiskShown tests, so a shown banner has an amount above zero.
    return moneyText(engine_->preferences(), engine_->atRiskMonthlyTotalUSD()) +
           QStringLiteral("/mo potentially recoverable");
}

} // namespace quillfen::ui
