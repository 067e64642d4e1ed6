#pragma once

#include "engine/RevenueEngine.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillfen::ui {

// The metric row's three cards and the at-risk banner as texts and flags,
// derived anew from the engine at each read.
class MetricCardsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillfen::RevenueEngine *engine READ engine WRITE setEngine NOTIFY engineChanged)
    // New, Recurring, Churn: {kind (Enums.Kind), title, value, unavailable, help,
    // color (the kind's), valueTone (a Theme colour's name), accessibleName}.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    // Whether the banner has anything to say; the pane adds its own dismissal.
    Q_PROPERTY(bool atRiskShown READ atRiskShown NOTIFY changed)
    Q_PROPERTY(QString atRiskTitle READ atRiskTitle NOTIFY changed)
    Q_PROPERTY(QString atRiskSubtitle READ atRiskSubtitle NOTIFY changed)

public:
    explicit MetricCardsModel(QObject *parent = nullptr);

    RevenueEngine *engine() const { return engine_; }
    void setEngine(RevenueEngine *engine);

    QVariantList cards() const;
    bool atRiskShown() const;
    QString atRiskTitle() const;
    QString atRiskSubtitle() const;

    // The value line of one card: "—" while its kind could not be loaded, else
    // the prefix and the money text.
    static QString valueText(const Preferences &preferences, double usd, const QString &prefix,
                             bool unavailable);
    // "At risk · 2 subscriptions", singular for one.
    static QString atRiskTitle(qsizetype count);

Q_SIGNALS:
    void engineChanged();
    void changed();

private:
    QPointer<RevenueEngine> engine_;
};

} // namespace quillfen::ui
