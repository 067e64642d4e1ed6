/*
 * Keeps credentials in memory, with settings that delay or refuse operations. Each operation waits
 * first, then either logs a refusal and leaves the items unchanged, or does its work and logs
 * that.
 */
#include "MemoryCredentialStore.h"

#include <qcoro/qcorotimer.h>

namespace quillfen {

QCoro::Task<void> MemoryCredentialStore::wait() {
    // A zero or negative delay skips the timer, so the operation finishes without going through
    // the event loop.
    if (delay.count() > 0)
        co_await QCoro::sleepFor(delay);
}

QCoro::Task<CredentialResult> MemoryCredentialStore::write(QString key, QString secret) {
    co_await wait();
    // Checked after the wait, so a setting changed during the delay still decides this write.
    if (refuseWrites || refusedWriteKeys.contains(key)) {
        log.append(QStringLiteral("refused write ") + key);
        co_return CredentialResult{false, QStringLiteral("The credential store refused the write.")};
    }
    items.insert(key, secret);
    log.append(QStringLiteral("write ") + key + QLatin1Char('=') + secret);
    co_return CredentialResult{};
}

QCoro::Task<CredentialRead> MemoryCredentialStore::read(QString key) {
    co_await wait();
    if (refuseReads) {
        log.append(QStringLiteral("refused read ") + key);
        co_return CredentialRead{false, std::nullopt, QStringLiteral("The credential store cannot be read.")};
    }
    log.append(QStringLiteral("read ") + key);
    const auto it = items.constFind(key);
    // An absent key is a successful read without a value; only a refusal reports failure.
    co_return CredentialRead{true, it == items.cend() ? std::nullopt : std::optional<QString>(*it), {}};
}

QCoro::Task<CredentialResult> MemoryCredentialStore::remove(QString key) {
    co_await wait();
    if (refuseRemoves) {
        log.append(QStringLiteral("refused remove ") + key);
        co_return CredentialResult{false, QStringLiteral("The credential store refused the removal.")};
    }
    // Removing an absent key changes nothing and still succeeds.
    items.remove(key);
    log.append(QStringLiteral("remove ") + key);
    co_return CredentialResult{};
}

} // namespace quillfen
