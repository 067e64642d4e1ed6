#pragma once

#include "model/Account.h"
#include "ui/panes/settings/AccountEditorModel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quillfen {
class RevenueEngine;
}

namespace quillfen::ui {

// The Accounts tab's view model: the engine's accounts as rows, in stored
// order, and the one account being added or edited. Every change goes through
// the engine; each write counts as a write in flight, so that quitting waits
// for it. Nothing writes before the engine has read its files.
class AccountsModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(quillfen::RevenueEngine *engine READ engine WRITE setEngine NOTIFY engineChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The editor while an account is being added or edited; null while the list shows.
    Q_PROPERTY(quillfen::ui::AccountEditorModel *editor READ editor NOTIFY editorChanged)
    Q_PROPERTY(bool writable READ writable NOTIFY writableChanged)
    // Set when the desktop has no Secret Service to keep credentials in.
    Q_PROPERTY(QString keyringNote READ keyringNote NOTIFY keyringNoteChanged)
    // Why the last switch or delete was not saved; empty otherwise.
    Q_PROPERTY(QString listError READ listError NOTIFY listErrorChanged)

public:
    enum Role {
        AccountIdRole = Qt::UserRole + 1,
        NameRole,
        ProviderTextRole,
        IsStripeRole,
        ScopeNoteRole,
        EnabledRole,
        IconSourceRole,
        // The stored icon when there is one, else the provider's symbol in its colour.
        ShowIconRole,
        FallbackSymbolRole,
        FallbackToneRole, // a Theme colour's name
        // The row's controls' names, which carry the account's.
        EnabledHelpRole,
        EditHelpRole,
        DeleteHelpRole,
    };
    Q_ENUM(Role)

    explicit AccountsModel(QObject *parent = nullptr);
    ~AccountsModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void classBegin() override {}
    void componentComplete() override;

    RevenueEngine *engine() const { return engine_; }
    void setEngine(RevenueEngine *engine);
    int count() const { return rowCount(); }
    AccountEditorModel *editor() const { return editor_; }
    bool writable() const;
    QString keyringNote() const { return keyringNote_; }
    QString listError() const { return listError_; }

    Q_INVOKABLE void addStripeAccount() { openEditor(newAccount(AccountProvider::stripe)); }
    Q_INVOKABLE void addPayPalAccount() { openEditor(newAccount(AccountProvider::paypal)); }
    Q_INVOKABLE void edit(int row);
    Q_INVOKABLE void setAccountEnabled(int row, bool enabled);
    Q_INVOKABLE void remove(int row);

    // A new account of the provider, as the Add menu makes it.
    static Account newAccount(AccountProvider provider);
    // The default display name handed to the editor, from the stored accounts.
    static QString nextAccountNumberTitle(const QList<Account> &stored, const Account &account);
    static QString keyringMissingText();

Q_SIGNALS:
    void engineChanged();
    void countChanged();
    void editorChanged();
    void writableChanged();
    void keyringNoteChanged();
    void listErrorChanged();

private:
    void openEditor(const Account &account);
    void closeEditor();
    void accountsChanged();
    void onSaveRequested(const Account &account);
    void setListError(const QString &text);
    std::optional<Account> storedAt(int row) const;
    bool isStored(const QUuid &accountId) const;

    static QCoro::Task<void> storeEdited(QPointer<AccountsModel> self, QPointer<RevenueEngine> engine,
                                         QPointer<AccountEditorModel> editor, Account account);
    static QCoro::Task<void> storeSwitched(QPointer<AccountsModel> self, QPointer<RevenueEngine> engine, Account account);
    static QCoro::Task<void> removeStored(QPointer<AccountsModel> self, QPointer<RevenueEngine> engine, Account account);
    static QCoro::Task<void> refreshAfterSave(QPointer<RevenueEngine> engine);
    static QCoro::Task<void> probeKeyring(QPointer<AccountsModel> self);

    QPointer<RevenueEngine> engine_;
    QPointer<AccountEditorModel> editor_;
    // The stored account that the editor edits; none while it adds a new one.
    std::optional<QUuid> editedId_;
    QString keyringNote_;
    QString listError_;
};

} // namespace quillfen::ui
