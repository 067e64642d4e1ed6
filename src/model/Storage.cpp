#include "Storage.h"

#include "ModelJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <exception>

namespace quillfen {

namespace {

constexpr QFile::Permissions ownerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions ownerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;

// The three credentials of an account, each with its field name and the provider that uses it.
struct CredentialField {
    const char *name;
    QString Account::*member;
    AccountProvider provider;
};
constexpr CredentialField credentialFields[] = {
    {"stripeRestrictedKey", &Account::stripeRestrictedKey, AccountProvider::stripe},
    {"paypalClientId", &Account::paypalClientId, AccountProvider::paypal},
    {"paypalSecret", &Account::paypalSecret, AccountProvider::paypal},
};

void ensureFolder(const QString &path) {
    if (QFileInfo(path).isDir())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QDir().mkdir(path, ownerOnlyFolder);
}

template <typename T, typename Decode>
Loaded<T> loadFile(const std::optional<QString> &path, Decode decode, T fallback) {
    if (!path || !QFileInfo::exists(*path))
        return {std::move(fallback), LoadStatus::missing};
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::move(fallback), LoadStatus::unreadable};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {std::move(fallback), LoadStatus::unreadable};
    try {
        return {decode(bytes), LoadStatus::ok};
    } catch (const std::exception &) {
        return {std::move(fallback), LoadStatus::unreadable};
    }
}

} // namespace

Storage::Storage(QString dataRoot, CredentialStore *credentials)
    : root_(std::move(dataRoot)), credentials_(credentials) {}

QString Storage::standardDataRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString Storage::credentialKey(const QUuid &accountId, const QString &field) {
    return modeljson::uuidText(accountId) + QLatin1Char('/') + field;
}

std::optional<QString> Storage::folder() const {
    if (root_.isEmpty())
        return std::nullopt;
    const QString path = QDir(root_).filePath(QString::fromLatin1(folderName));
    ensureFolder(path);
    return path;
}

std::optional<QString> Storage::fileURL() const {
    return location(QString::fromLatin1(accountsFile));
}

std::optional<QString> Storage::location(const QString &fileName) const {
    if (const auto dir = folder())
        return QDir(*dir).filePath(fileName);
    return std::nullopt;
}

std::optional<QString> Storage::iconsDir() const {
    const auto path = location(QString::fromLatin1(iconsFolder));
    if (path)
        ensureFolder(*path);
    return path;
}

bool Storage::writeFile(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The files hold customer e-mail addresses. The folder is 0700 already, so a
    // file system that cannot set the mode still gets its write.
    file.setPermissions(ownerOnlyFile);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool Storage::write(const char *fileName, const std::optional<QByteArray> &bytes) const {
    if (!bytes)
        return false;
    const auto path = location(QString::fromLatin1(fileName));
    return path && writeFile(*path, *bytes);
}

bool Storage::saveSyncState(const SyncState &state) const {
    return write(syncStateFile, modeljson::encodeSyncState(state));
}

Loaded<SyncState> Storage::loadSyncState() const {
    return loadFile(location(QString::fromLatin1(syncStateFile)), modeljson::decodeSyncState, SyncState());
}

bool Storage::savePreferences(const Preferences &preferences) const {
    return write(preferencesFile, modeljson::encodePreferences(preferences));
}

Loaded<Preferences> Storage::loadPreferences(std::optional<Preferences> fallback) const {
    return loadFile(location(QString::fromLatin1(preferencesFile)), modeljson::decodePreferences,
                    fallback ? std::move(*fallback) : Preferences());
}

bool Storage::saveFeed(const QList<PaymentEvent> &feed) const {
    // Streamed into the file: the text of a long feed is tens of megabytes.
    const auto path = location(QString::fromLatin1(feedFile));
    if (!path)
        return false;
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(ownerOnlyFile);
    const bool written = modeljson::writeFeed(feed, [&file](QByteArrayView part) {
        return file.write(part.data(), part.size()) == part.size();
    });
    if (!written) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

Loaded<QList<PaymentEvent>> Storage::loadFeed() const {
    return readFeed(location(QString::fromLatin1(feedFile)));
}

Loaded<QList<PaymentEvent>> Storage::readFeed(const std::optional<QString> &path) {
    return loadFile(path, modeljson::decodeFeed, QList<PaymentEvent>());
}

bool Storage::saveAchievements(const AchievementsState &state) const {
    return write(achievementsFile, modeljson::encodeAchievements(state));
}

Loaded<AchievementsState> Storage::loadAchievements() const {
    return loadFile(location(QString::fromLatin1(achievementsFile)), modeljson::decodeAchievements,
                    AchievementsState());
}

Loaded<QList<Account>> Storage::loadAccountsFile() const {
    return loadFile(fileURL(), modeljson::decodeAccounts, QList<Account>());
}

bool Storage::accountsFileUnreadable() const {
    return loadAccountsFile().status == LoadStatus::unreadable;
}

bool Storage::keepUnreadableAccounts(const QString &path) const {
    if (loadAccountsFile().status != LoadStatus::unreadable)
        return true;
    const QString backup =
        QDir(QFileInfo(path).absolutePath()).filePath(QString::fromLatin1(unreadableAccountsFile));
    // The newest unreadable file replaces an older copy.
    QFile::remove(backup);
    // Copying keeps the file in place should the write that follows fail; a file
    // that cannot be read can still be moved aside.
    if (!QFile::copy(path, backup) && !QFile::rename(path, backup))
        return false;
    QFile::setPermissions(backup, ownerOnlyFile); // it may hold credentials inline
    return true;
}

QCoro::Task<CredentialResult> Storage::storeWrite(QString key, QString secret) {
    if (!credentials_)
        co_return CredentialResult{false, QStringLiteral("No credential store.")};
    try {
        co_return co_await credentials_->write(std::move(key), std::move(secret));
    } catch (const std::exception &) {
        co_return CredentialResult{false, QStringLiteral("The credential store failed.")};
    }
}

QCoro::Task<CredentialRead> Storage::storeRead(QString key) {
    if (!credentials_)
        co_return CredentialRead{false, std::nullopt, QStringLiteral("No credential store.")};
    try {
        co_return co_await credentials_->read(std::move(key));
    } catch (const std::exception &) {
        co_return CredentialRead{false, std::nullopt, QStringLiteral("The credential store failed.")};
    }
}

QCoro::Task<CredentialResult> Storage::storeRemove(QString key) {
    if (!credentials_)
        co_return CredentialResult{false, QStringLiteral("No credential store.")};
    try {
        co_return co_await credentials_->remove(std::move(key));
    } catch (const std::exception &) {
        co_return CredentialResult{false, QStringLiteral("The credential store failed.")};
    }
}

QCoro::Task<AccountsSave> Storage::storeAndWrite(QList<Account> accounts, Secrets toStore,
                                                 QStringList toRemove) {
    const auto path = fileURL();
    const auto bytes = modeljson::encodeAccounts(accounts);
    if (!path || !bytes) {
        lastAccountsSaveError_ = QStringLiteral("The account list could not be written.");
        co_return AccountsSave::notWritten;
    }

    // Every credential goes into the store before the file names its account, so
    // that none lives in memory only.
    for (const auto &[key, secret] : toStore) {
        const CredentialResult stored = co_await storeWrite(key, secret);
        if (!stored.ok) {
            lastAccountsSaveError_ = stored.error;
            co_return AccountsSave::refused;
        }
        unreadKeys_.remove(key);
    }
    if (!keepUnreadableAccounts(*path) || !writeFile(*path, *bytes)) {
        lastAccountsSaveError_ = QStringLiteral("The account list could not be written to ") + *path +
                                 QLatin1Char('.');
        co_return AccountsSave::notWritten;
    }
    lastAccountsSaveError_.clear();

    // Removals come last: should the file not be written, the store still holds
    // every credential that the old file's accounts need. A failed removal
    // leaves a stray item and is ignored.
    for (const QString &key : toRemove)
        co_await storeRemove(key);
    co_return AccountsSave::written;
}

QCoro::Task<QList<Account>> Storage::loadAccounts() {
    const auto turn = co_await accountsQueue_.next();

    Loaded<QList<Account>> file = loadAccountsFile();
    if (file.status != LoadStatus::ok)
        co_return QList<Account>();

    QList<Account> accounts = std::move(file.value);
    Secrets inlineSecrets;
    // A store that does not answer would take its whole time-out for every
    // key; after the first one the rest count as unread at once.
    bool storeAnswers = true;
    for (Account &account : accounts) {
        for (const auto &field : credentialFields) {
            QString &secret = account.*field.member;
            const QString key = credentialKey(account.id, QString::fromLatin1(field.name));
            if (!secret.isEmpty()) {
                inlineSecrets.append({key, secret});
                continue;
            }
            // A field of the other provider is not asked for; as unread, it stays in the store.
            if (field.provider != account.provider || !storeAnswers) {
                unreadKeys_.insert(key);
                continue;
            }
            const CredentialRead read = co_await storeRead(key);
            secret = read.ok && read.secret ? *read.secret : QString();
            if (read.ok) {
                unreadKeys_.remove(key);
            } else {
                unreadKeys_.insert(key);
                storeAnswers = !read.timedOut;
            }
        }
    }

    // The move stores only the inline credentials and removes nothing: an empty
    // credential here may be one that the store failed to read, not one that
    // the user cleared.
    if (!inlineSecrets.isEmpty())
        co_await storeAndWrite(accounts, std::move(inlineSecrets), {});
    co_return accounts;
}

bool Storage::hasUnreadCredentials(const Account &account) const {
    for (const auto &field : credentialFields)
        if (field.provider == account.provider && (account.*field.member).isEmpty() &&
            unreadKeys_.contains(credentialKey(account.id, QString::fromLatin1(field.name))))
            return true;
    return false;
}

QCoro::Task<QList<Account>> Storage::readUnreadCredentials(QList<Account> accounts) {
    const auto turn = co_await accountsQueue_.next();
    for (Account &account : accounts) {
        for (const auto &field : credentialFields) {
            QString &secret = account.*field.member;
            const QString key = credentialKey(account.id, QString::fromLatin1(field.name));
            if (field.provider != account.provider || !secret.isEmpty() || !unreadKeys_.contains(key))
                continue;
            const CredentialRead read = co_await storeRead(key);
            if (read.timedOut)
                co_return accounts;
            if (read.ok) {
                unreadKeys_.remove(key);
                secret = read.secret.value_or(QString());
            }
        }
    }
    co_return accounts;
}

QCoro::Task<bool> Storage::saveAccounts(QList<Account> accounts) {
    co_return co_await saveAccountList(std::move(accounts)) == AccountsSave::written;
}

QCoro::Task<AccountsSave> Storage::saveAccountList(QList<Account> accounts) {
    const auto turn = co_await accountsQueue_.next();

    Secrets toStore;
    QSet<QString> storedKeys;
    QStringList toRemove;
    QSet<QUuid> kept;
    for (const Account &account : accounts) {
        kept.insert(account.id);
        for (const auto &field : credentialFields) {
            const QString key = credentialKey(account.id, QString::fromLatin1(field.name));
            const QString &secret = account.*field.member;
            if (secret.isEmpty()) {
                if (!unreadKeys_.contains(key))
                    toRemove.append(key);
            } else {
                toStore.append({key, secret});
                storedKeys.insert(key);
            }
        }
    }
    QList<QUuid> dropped;
    for (const Account &old : loadAccountsFile().value) {
        if (kept.contains(old.id))
            continue;
        kept.insert(old.id); // an id twice in the old file is removed once
        dropped.append(old.id);
    }
    for (const QUuid &id : std::as_const(storedAccountIds_))
        if (!kept.contains(id)) {
            kept.insert(id);
            dropped.append(id);
        }
    for (const QUuid &id : std::as_const(dropped))
        for (const auto &field : credentialFields)
            toRemove.append(credentialKey(id, QString::fromLatin1(field.name)));
    // Two entries with one id: a credential that one of them stores is not removed for the other.
    toRemove.removeIf([&storedKeys](const QString &key) { return storedKeys.contains(key); });
    toRemove.removeDuplicates();

    // Marked before the writes: a refused or timed-out write may still take effect.
    for (const Account &account : std::as_const(accounts))
        for (const auto &field : credentialFields)
            if (!(account.*field.member).isEmpty())
                storedAccountIds_.insert(account.id);
    const AccountsSave saved =
        co_await storeAndWrite(std::move(accounts), std::move(toStore), std::move(toRemove));
    if (saved == AccountsSave::written)
        for (const QUuid &id : std::as_const(dropped))
            storedAccountIds_.remove(id);
    co_return saved;
}

} // namespace quillfen
