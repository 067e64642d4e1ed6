#pragma once

#include "engine/RevenueEngine.h"
#include "ui/panes/atrisk/AtRiskRows.h"
#include "ui/kit/EmailCopier.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillfen::ui {

// The at-risk pane's state: the summary card's texts and the rows, derived
// anew from the engine at each of its changes, and the one piece of view state
// of its own, the address copied last.
class AtRiskViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillfen::RevenueEngine *engine READ engine WRITE setEngine NOTIFY engineChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(quillfen::ui::AtRiskRows *rows READ rows CONSTANT)
    Q_PROPERTY(QString copiedEmail READ copiedEmail NOTIFY changed)

public:
    explicit AtRiskViewModel(QObject *parent = nullptr);

    RevenueEngine *engine() const { return engine_; }
    void setEngine(RevenueEngine *engine);

    QString totalText() const { return totalText_; }
    QString countText() const { return countText_; }
    bool scanning() const { return scanning_; }
    bool empty() const { return empty_; }
    AtRiskRows *rows() { return &rows_; }
    QString copiedEmail() const { return copier_.copiedEmail(); }

    // Asks the engine to pay the row's invoice again, for the subscription as
    // the row shows it; returns at once.
    Q_INVOKABLE void retry(int row);
    // Opens the row's subscription in the Stripe dashboard (https only).
    Q_INVOKABLE bool openInStripe(int row);
    // Puts the row's full address on the clipboard and shows "Copied!" for a while.
    Q_INVOKABLE void copyEmail(int row);

Q_SIGNALS:
    void engineChanged();
    void changed();

private:
    void derive();
    QUrl iconUrl(const AtRiskSub &sub) const;

    QPointer<RevenueEngine> engine_;
    AtRiskRows rows_;
    QString totalText_;
    QString countText_;
    bool scanning_ = false;
    bool empty_ = true;
    EmailCopier copier_;
};

} // namespace quillfen::ui
