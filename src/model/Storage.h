#pragma once

#include "Account.h"
#include "Achievements.h"
#include "CredentialStore.h"
#include "PaymentEvent.h"
#include "Preferences.h"
#include "SerialQueue.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace quillfen {

// Each account's moment of its last successful load.
using SyncState = QHash<QUuid, QDateTime>;

enum class LoadStatus {
    missing,    // no such file, or no location at all
    ok,         // read and decoded
    unreadable, // the file exists but could not be read or decoded
};

// What a load gives: the stored value, or the default when the status is not ok.
template <typename T> struct Loaded {
    T value;
    LoadStatus status = LoadStatus::missing;
};

// How a save of the account list ended.
enum class AccountsSave {
    written,
    // The credential store refused a credential: the file was not written and nothing was removed.
    refused,
    // The credentials are stored, but accounts.json was not written (no location, a failed write).
    notWritten,
};

// The folder Quillfen in the data root and every file in it. Each file's read and
// write rule lives here: reads give the default for a missing or bad file; writes
// replace the file atomically with mode 0600, and leave it as it was when some of
// the content has no stored form; write errors are reported by the returned
// bool only. The account credentials live in the credential store, never in a file.
//
// Storage holds no file content in memory (only which credentials it could not read). It must outlive the
// tasks it returns.
class Storage {
public:
    static constexpr const char *folderName = "Quillfen";
    static constexpr const char *accountsFile = "accounts.json";
    static constexpr const char *preferencesFile = "preferences.json";
    static constexpr const char *feedFile = "feed.json";
    static constexpr const char *syncStateFile = "sync_state.json";
    static constexpr const char *achievementsFile = "achievements.json";
    static constexpr const char *iconsFolder = "icons";
    // Where an accounts.json that could not be decoded is kept before it is overwritten.
    static constexpr const char *unreadableAccountsFile = "accounts.json.unreadable";

    // `dataRoot` is the folder that holds Quillfen/; an empty root means that no
    // location can be resolved: readers give defaults and writers skip.
    Storage(QString dataRoot, CredentialStore *credentials);

    // The production root: the XDG data folder (~/.local/share); empty when unknown.
    static QString standardDataRoot();

    // The path of accounts.json. Creates the folder Quillfen (mode 0700, with any
    // missing parents) when it does not exist, on each call; a failure is ignored.
    std::optional<QString> fileURL() const;
    // A file beside accounts.json.
    std::optional<QString> location(const QString &fileName) const;
    // The folder of the account icons, created when missing (failure ignored).
    std::optional<QString> iconsDir() const;

    bool saveSyncState(const SyncState &state) const;
    Loaded<SyncState> loadSyncState() const;

    bool savePreferences(const Preferences &preferences) const;
    // `fallback` is the default for a missing or bad file (Preferences() when not given).
    Loaded<Preferences> loadPreferences(std::optional<Preferences> fallback = std::nullopt) const;

    bool saveFeed(const QList<PaymentEvent> &feed) const;
    Loaded<QList<PaymentEvent>> loadFeed() const;
    // loadFeed of the file at `path` (none: missing); it touches no Storage, so
    // any thread may call it.
    static Loaded<QList<PaymentEvent>> readFeed(const std::optional<QString> &path);

    bool saveAchievements(const AchievementsState &state) const;
    Loaded<AchievementsState> loadAchievements() const;

    // The account list of accounts.json with each account's credentials from the
    // store; an empty list for a missing or bad file. Credentials still written
    // inline in the file are moved into the store by an immediate save, which
    // rewrites the file without them (the file stays as it was when that save
    // does not write it).
    QCoro::Task<QList<Account>> loadAccounts();
    // Stores every non-empty credential, then writes accounts.json, then removes
    // the emptied credentials and those of accounts that the file held and the
    // list no longer does. A refused credential stops the save before the file
    // is written or anything is removed. True when the file was written.
    //
    // Account loads and saves run one at a time in call order: a later call's
    // store and file operations never interleave with an earlier one's.
    QCoro::Task<bool> saveAccounts(QList<Account> accounts);
    // The same save, telling a refused credential from a file that was not written.
    QCoro::Task<AccountsSave> saveAccountList(QList<Account> accounts);

    // Whether a credential that the account's provider uses could not be read
    // from the store (it may be locked or not answering) and is still empty.
    bool hasUnreadCredentials(const Account &account) const;
    // Asks the store again for the credentials of hasUnreadCredentials() and
    // gives the accounts with what it could read filled in. Runs in turn with
    // the loads and saves; after a time-out the store is asked nothing more.
    QCoro::Task<QList<Account>> readUnreadCredentials(QList<Account> accounts);

    // Why the last account save that returned false failed, in words for the
    // user (never a secret); empty after a save that succeeded.
    const QString &lastAccountsSaveError() const { return lastAccountsSaveError_; }

    // accounts.json exists but cannot be read or decoded (its account list is
    // lost to this run until the user restores it).
    bool accountsFileUnreadable() const;

    // The store key of one credential: "<UPPER-CASE UUID>/<field name>".
    static QString credentialKey(const QUuid &accountId, const QString &field);

    // Writes bytes by the write rule: atomically, mode 0600. False on any error.
    static bool writeFile(const QString &path, const QByteArray &bytes);

private:
    using Secrets = QList<std::pair<QString, QString>>; // key, secret

    std::optional<QString> folder() const;
    bool write(const char *fileName, const std::optional<QByteArray> &bytes) const;
    Loaded<QList<Account>> loadAccountsFile() const;
    bool keepUnreadableAccounts(const QString &path) const;

    QCoro::Task<AccountsSave> storeAndWrite(QList<Account> accounts, Secrets toStore, QStringList toRemove);
    QCoro::Task<CredentialResult> storeWrite(QString key, QString secret);
    QCoro::Task<CredentialRead> storeRead(QString key);
    QCoro::Task<CredentialResult> storeRemove(QString key);

    QString root_;
    CredentialStore *credentials_;
    SerialQueue accountsQueue_;
    // Keys whose read failed at load (a locked or absent store): their accounts
    // hold an empty credential that the user never cleared, so a save must not
    // remove the stored item until a new secret is written under the key.
    QSet<QString> unreadKeys_;
    // Accounts whose credentials a save handed to the store in this run, also
    // those that accounts.json never came to name: a save that drops one
    // removes its credentials as it does for an account of the file.
    QSet<QUuid> storedAccountIds_;
    QString lastAccountsSaveError_;
};

} // namespace quillfen
