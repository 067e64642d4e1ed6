#pragma once

#include "engine/RevenueEngine.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillfen::ui {

// The dashboard's filter row: the account menu, the range menu and the custom
// range's two days. It reads the engine at each redraw and writes only the
// account filter and the range settings (saving preferences.json at once).
class FilterModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillfen::RevenueEngine *engine READ engine WRITE setEngine NOTIFY engineChanged)

    Q_PROPERTY(QString accountLabel READ accountLabel NOTIFY changed)
    Q_PROPERTY(bool allAccountsChecked READ allAccountsChecked NOTIFY changed)
    // The enabled accounts in their order: {id, text}. Apart from the check
    // marks, so that the menu's entries are remade only when the accounts change.
    Q_PROPERTY(QVariantList accountEntries READ accountEntries NOTIFY accountsChanged)
    // The filtered account's id; empty for none.
    Q_PROPERTY(QString selectedAccountId READ selectedAccountId NOTIFY changed)
    // One check mark per entry of accountEntries, in its order.
    Q_PROPERTY(QVariantList accountChecks READ accountChecks NOTIFY changed)

    Q_PROPERTY(QString rangeLabel READ rangeLabel NOTIFY changed)
    // The five ranges' texts in the order of Enums.Range.
    Q_PROPERTY(QStringList rangeNames READ rangeNames CONSTANT)
    // The selected range as an Enums.Range.
    Q_PROPERTY(int selectedRange READ selectedRange NOTIFY changed)
    // One check mark per entry of rangeNames.
    Q_PROPERTY(QVariantList rangeChecks READ rangeChecks NOTIFY changed)
    Q_PROPERTY(bool customRange READ customRange NOTIFY changed)
    Q_PROPERTY(QDateTime customStart READ customStart NOTIFY changed)
    Q_PROPERTY(QDateTime customEnd READ customEnd NOTIFY changed)
    // The latest day the start may take: today.
    Q_PROPERTY(QDateTime startMaximum READ startMaximum NOTIFY changed)
    // The end's days run from the start's day to today, or to the start's day
    // when a clock set back puts the start after today.
    Q_PROPERTY(QDateTime endMinimum READ customStart NOTIFY changed)
    Q_PROPERTY(QDateTime endMaximum READ endMaximum NOTIFY changed)
    // Before the engine has read its files a save would replace them with defaults.
    Q_PROPERTY(bool canWrite READ canWrite NOTIFY changed)

public:
    explicit FilterModel(QObject *parent = nullptr);

    RevenueEngine *engine() const { return engine_; }
    void setEngine(RevenueEngine *engine);

    QString accountLabel() const;
    bool allAccountsChecked() const;
    QVariantList accountEntries() const;
    QString selectedAccountId() const;
    QVariantList accountChecks() const;
    QString rangeLabel() const;
    static QStringList rangeNames();
    int selectedRange() const;
    QVariantList rangeChecks() const;
    bool customRange() const;
    QDateTime customStart() const;
    QDateTime customEnd() const;
    QDateTime startMaximum() const;
    QDateTime endMaximum() const;
    bool canWrite() const;

    Q_INVOKABLE void chooseAllAccounts();
    // An id that no enabled account has changes nothing.
    Q_INVOKABLE void chooseAccount(const QString &accountId);
    Q_INVOKABLE void chooseRange(int range);
    Q_INVOKABLE void pickStart(const QDateTime &start);
    Q_INVOKABLE void pickEnd(const QDateTime &end);

    static QString rangeText(TimeRange range);

Q_SIGNALS:
    void engineChanged();
    void changed();
    void accountsChanged();

private:
    void save(const Preferences &preferences);
    QDateTime now() const;

    QPointer<RevenueEngine> engine_;
};

} // namespace quillfen::ui
