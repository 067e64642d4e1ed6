/*
 * Shows the engine's accounts as list rows and carries out adding, editing, switching and
 * deleting. Rows are read from the engine on each call and never cached here, so a changed account
 * list resets the model. Each change goes to a static coroutine that awaits the engine and
 * afterwards checks through guarded pointers what still exists before it reports. At most one
 * editor is current: openEditor() connects its signals, onSaveRequested() starts the store, and
 * the outcome either closes the form or puts an error into it.
 */
#include "ui/panes/settings/AccountsModel.h"

#include "ui/kit/EngineLink.h"
#include "ui/frame/AppContext.h"
#include "engine/RevenueEngine.h"
#include "ui/kit/AccountIcon.h"
#include "ui/kit/AccountIconStore.h"
#include "ui/panes/settings/SecretServiceProbe.h"

namespace quillfen::ui {

namespace {

// Counts one write in flight for as long as it lives.
class WriteInFlight {
public:
    // The context is looked up once and kept, so beginWrite() and endWrite() reach the same
    // object. If it is destroyed in between, the guarded pointer turns null and endWrite() is
    // skipped.
    WriteInFlight() : context_(AppContext::instance()) {
        if (context_)
            context_->beginWrite();
    }
    ~WriteInFlight() {
        if (context_)
            context_->endWrite();
    }
    // A copy would call endWrite() a second time for a single beginWrite().
    WriteInFlight(const WriteInFlight &) = delete;
    WriteInFlight &operator=(const WriteInFlight &) = delete;

private:
    QPointer<AppContext> context_;
};

// The reason is whatever the storage recorded last, so call this right after the failed write.
// Without a context or a reason the prefix stands alone.
QString saveFailureText(const QString &prefix) {
    AppContext *context = AppContext::instance();
    const QString reason = context ? context->storage().lastAccountsSaveError() : QString();
    return reason.isEmpty() ? prefix : prefix + QLatin1Char(' ') + reason;
}

} // namespace

AccountsModel::AccountsModel(QObject *parent) : QAbstractListModel(parent) {
    connect(&AccountIconStore::instance(), &AccountIconStore::changed, this, [this] {
        // With no rows, rowCount() - 1 would be -1 and give an invalid index.
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1), {IconSourceRole, ShowIconRole});
    });
}

AccountsModel::~AccountsModel() = default;

// A QCoro task starts running when called and goes on after its Task object is destroyed, so the
// local variable does not need to outlive this function. The other callers in this file rely on
// the same.
void AccountsModel::componentComplete() { auto probe = probeKeyring(this); }

void AccountsModel::setEngine(RevenueEngine *engine) {
    if (engine == engine_)
        return;
    // rowCount() and data() read through engine_, so the pointer has to change between the begin
    // and the end of the reset.
    beginResetModel();
    // Queued: a row's own switch or button may be what changed the list, and
    // its delegate must not go away while it is still handling the click.
    followEngine(engine_, engine, this, {&RevenueEngine::accountsChanged}, &AccountsModel::accountsChanged,
                 Qt::QueuedConnection);
    followChanges(engine_.data(), this, {&RevenueEngine::missingEventScopeAccountsChanged}, [this] {
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1), {ScopeNoteRole});
    });
    followChanges(engine_.data(), this, {&RevenueEngine::isStartedChanged}, [this] {
        // An editor opened before the engine has started cannot save; this unlocks it as soon as
        // the start is done.
        if (editor_)
            editor_->setWritable(writable());
        Q_EMIT writableChanged();
    });
    endResetModel();
    Q_EMIT engineChanged();
    Q_EMIT countChanged();
    Q_EMIT writableChanged();
}

// The engine's list has already changed when this queued call runs, so nothing is left to do
// between begin and end. An editor for a new account stays open, because editedId_ is empty for
// it.
void AccountsModel::accountsChanged() {
    beginResetModel();
    endResetModel();
    Q_EMIT countChanged();
    // A deleted account's editor has nothing left to save into.
    if (editor_ && editedId_ && !isStored(*editedId_))
        closeEditor();
}

// Without an engine the answer is false, which callers treat as the account being gone.
bool AccountsModel::isStored(const QUuid &accountId) const {
    if (!engine_)
        return false;
    const QList<Account> &accounts = engine_->accounts();
    return std::any_of(accounts.cbegin(), accounts.cend(),
                       [&accountId](const Account &account) { return account.id == accountId; });
}

int AccountsModel::rowCount(const QModelIndex &parent) const {
    if (parent.isValid() || !engine_)
        return 0;
    return int(engine_->accounts().size());
}

QVariant AccountsModel::data(const QModelIndex &index, int role) const {
    // As the reset is queued, a view can briefly ask for a row that the engine has already
    // dropped, hence the upper bound.
    if (!engine_ || !index.isValid() || index.row() >= engine_->accounts().size())
        return {};
    const Account &account = engine_->accounts().at(index.row());
    const bool stripe = account.provider == AccountProvider::stripe;
    const auto shownName = [&account] {
        return account.name.isEmpty() ? QStringLiteral("(unnamed)") : account.name;
    };
    const auto iconSource = [&account] {
        AppContext *context = AppContext::instance();
        return context ? AccountIcon::source(context->storage(), account.id) : QUrl();
    };
    switch (role) {
    case AccountIdRole: return account.id.toString(QUuid::WithoutBraces).toUpper();
    case NameRole: return shownName();
    case ProviderTextRole:
        return account.provider == AccountProvider::stripe ? QStringLiteral("Stripe") : QStringLiteral("PayPal");
    case IsStripeRole: return account.provider == AccountProvider::stripe;
    case ScopeNoteRole: return engine_->missingEventScopeAccounts().contains(account.id);
    case EnabledRole: return account.enabled;
    case IconSourceRole: return iconSource();
    case ShowIconRole: return !iconSource().isEmpty();
    case FallbackSymbolRole:
        return stripe ? QStringLiteral("creditcard.fill") : QStringLiteral("p.circle.fill");
    case FallbackToneRole: return stripe ? QStringLiteral("purple") : QStringLiteral("blue");
    case EnabledHelpRole: return QStringLiteral("Enabled: ") + shownName();
    case EditHelpRole: return QStringLiteral("Edit ") + shownName();
    case DeleteHelpRole: return QStringLiteral("Delete ") + shownName();
    }
    return {};
}

QHash<int, QByteArray> AccountsModel::roleNames() const {
    return {{AccountIdRole, "accountId"},           {NameRole, "name"},
            {ProviderTextRole, "providerText"},     {IsStripeRole, "isStripe"},
            {ScopeNoteRole, "scopeNote"},           {EnabledRole, "accountEnabled"},
            {IconSourceRole, "iconSource"},         {ShowIconRole, "showIcon"},
            {FallbackSymbolRole, "fallbackSymbol"}, {FallbackToneRole, "fallbackTone"},
            {EnabledHelpRole, "enabledHelp"},       {EditHelpRole, "editHelp"},
            {DeleteHelpRole, "deleteHelp"}};
}

bool AccountsModel::writable() const { return engine_ && engine_->isStarted(); }

// Returns a copy, so a caller may alter it or carry it across a suspension without touching the
// engine's list.
std::optional<Account> AccountsModel::storedAt(int row) const {
    if (!engine_ || row < 0 || row >= engine_->accounts().size())
        return std::nullopt;
    return engine_->accounts().at(row);
}

void AccountsModel::edit(int row) {
    if (const auto account = storedAt(row))
        openEditor(*account);
}

void AccountsModel::setAccountEnabled(int row, bool enabled) {
    // The row is turned into an account now, before anything is awaited, since row numbers can
    // shift while a write is under way.
    auto account = storedAt(row);
    if (!account || !writable())
        return;
    account->enabled = enabled;
    auto task = storeSwitched(this, engine_, std::move(*account));
}

void AccountsModel::remove(int row) {
    const auto account = storedAt(row);
    if (!account || !writable())
        return;
    auto task = removeStored(this, engine_, *account);
}

// The id is made here, before anything is stored, so openEditor() finds no match and leaves
// editedId_ empty. The live flag is set for Stripe too, so a switch to PayPal in the form starts
// out live.
Account AccountsModel::newAccount(AccountProvider provider) {
    Account account;
    account.id = QUuid::createUuid();
    account.provider = provider;
    account.paypalLive = true;
    account.enabled = true;
    return account;
}

// With two accounts stored, a new one is offered "Account 3" and a stored one without a name
// "Account 2", whatever its position. A stored one with a name gets that name back, so clearing
// the field and saving keeps the old name.
QString AccountsModel::nextAccountNumberTitle(const QList<Account> &stored, const Account &account) {
    const auto found = std::find_if(stored.cbegin(), stored.cend(),
                                    [&account](const Account &entry) { return entry.id == account.id; });
    if (found == stored.cend())
        return QStringLiteral("Account ") + QString::number(stored.size() + 1);
    if (found->name.isEmpty())
        return QStringLiteral("Account ") + QString::number(stored.size());
    return found->name;
}

QString AccountsModel::keyringMissingText() {
    return QStringLiteral("No Secret Service (such as GNOME Keyring or KWallet) runs on this desktop. "
                          "Quillfen keeps API keys there, so accounts cannot be saved or refreshed until one is "
                          "installed and running.");
}

void AccountsModel::openEditor(const Account &account) {
    if (!engine_)
        return;
    // Must come before editedId_ is set, because closing the previous editor clears it.
    closeEditor();
    if (isStored(account.id))
        editedId_ = account.id;
    AppContext *context = AppContext::instance();
    editor_ = new AccountEditorModel(account, nextAccountNumberTitle(engine_->accounts(), account),
                                     context ? context->webBases() : WebBases{}, this);
    // Set before editorChanged is emitted, so that the form sees the right Save state from the
    // start.
    editor_->setWritable(writable());
    connect(editor_, &AccountEditorModel::saveRequested, this, &AccountsModel::onSaveRequested);
    connect(editor_, &AccountEditorModel::cancelRequested, this, &AccountsModel::closeEditor);
    Q_EMIT editorChanged();
}

void AccountsModel::closeEditor() {
    if (!editor_)
        return;
    // This can run inside the editor's own cancelRequested signal, so the object must not be
    // deleted on the spot. The property turns null and is announced first, which lets bindings let
    // go of the editor before it dies.
    AccountEditorModel *closing = editor_;
    editor_ = nullptr;
    editedId_.reset();
    Q_EMIT editorChanged();
    closing->deleteLater();
}

void AccountsModel::onSaveRequested(const Account &account) {
    if (!engine_ || !editor_ || !writable())
        return;
    // While this is set, canSave() is false, so a second click on Save cannot start another write.
    editor_->setSaving(true);
    auto task = storeEdited(this, engine_, editor_, account);
}

void AccountsModel::setListError(const QString &text) {
    listError_ = text;
    Q_EMIT listErrorChanged();
}

// The account is taken by value because the signal's reference may no longer hold once the
// coroutine suspends. The guarded pointers serve the same end: model, engine and editor can each
// be destroyed during the await.
QCoro::Task<void> AccountsModel::storeEdited(QPointer<AccountsModel> self, QPointer<RevenueEngine> engine,
                                             QPointer<AccountEditorModel> editor, Account account) {
    bool saved = false;
    {
        // Lives only to the end of this block, so the refresh and the form handling below are not
        // counted as part of the write.
        const WriteInFlight write;
        // A refresh may have filled these in since the editor opened; the editor does not show them.
        for (const Account &stored : engine->accounts()) {
            if (stored.id == account.id) {
                account.websiteDomain = stored.websiteDomain;
                account.stripeAccountId = stored.stripeAccountId;
                break;
            }
        }
        saved = co_await engine->upsertAccount(account);
    }
    // Comes before the check on model and editor, so the refresh starts even if the form is gone
    // by now.
    if (saved && engine)
        auto refresh = refreshAfterSave(engine);
    // Another editor may have been opened meanwhile; this save is not its business.
    if (!self || !editor || self->editor_ != editor)
        co_return;
    if (saved) {
        self->setListError({});
        self->closeEditor();
        co_return;
    }
    // Not saved because the account was deleted meanwhile: its row is gone, and so is its form.
    if (self->editedId_ && !self->isStored(*self->editedId_)) {
        // The queued accountsChanged() would close it as well, but may not have run yet.
        self->closeEditor();
        co_return;
    }
    // Makes Save available again; the form still holds what was typed, so the user can retry.
    editor->setSaving(false);
    editor->setSaveError(saveFailureText(QStringLiteral("The account was not saved.")));
}

QCoro::Task<void> AccountsModel::storeSwitched(QPointer<AccountsModel> self, QPointer<RevenueEngine> engine,
                                               Account account) {
    bool saved = false;
    {
        const WriteInFlight write;
        saved = co_await engine->upsertAccount(account);
    }
    if (!self)
        co_return;
    // Dropped because the account was deleted meanwhile: its row is gone, nothing failed.
    if (!saved && !self->isStored(account.id))
        co_return;
    // A success sets an empty text, which removes the message left by an earlier failed change.
    self->setListError(saved ? QString() : saveFailureText(QStringLiteral("The change was not saved.")));
}

QCoro::Task<void> AccountsModel::removeStored(QPointer<AccountsModel> self, QPointer<RevenueEngine> engine,
                                              Account account) {
    bool saved = false;
    {
        const WriteInFlight write;
        // The account can be moved because nothing below needs it, unlike in storeSwitched(),
        // which still looks up its id.
        saved = co_await engine->removeAccount(std::move(account));
    }
    if (self)
        self->setListError(saved ? QString()
                                 : saveFailureText(QStringLiteral("The account was not deleted.")));
}

// A coroutine of its own, so that storeEdited() can close the editor without waiting for the
// refresh to finish.
QCoro::Task<void> AccountsModel::refreshAfterSave(QPointer<RevenueEngine> engine) {
    if (engine)
        co_await engine->refresh();
}

QCoro::Task<void> AccountsModel::probeKeyring(QPointer<AccountsModel> self) {
    const bool available = co_await SecretServiceProbe::available();
    // The model may have been destroyed during the probe. The note is set only when no service was
    // found.
    if (!self || available)
        co_return;
    self->keyringNote_ = keyringMissingText();
    Q_EMIT self->keyringNoteChanged();
}

} // namespace quillfen::ui
