#pragma once

#include "CredentialStore.h"

#include <QMap>
#include <QSet>
#include <QStringList>

#include <chrono>

namespace quillfen {

// A credential store in memory, for tests: it can refuse writes, reads or
// removals (all, or for some keys), answer after a delay, and it logs every
// operation in the order it took effect.
class MemoryCredentialStore : public CredentialStore {
public:
    QCoro::Task<CredentialResult> write(QString key, QString secret) override;
    QCoro::Task<CredentialRead> read(QString key) override;
    QCoro::Task<CredentialResult> remove(QString key) override;

    QMap<QString, QString> items;

    bool refuseWrites = false;
    bool refuseReads = false;
    bool refuseRemoves = false;
    QSet<QString> refusedWriteKeys; // refused even while refuseWrites is off

    // Each operation first waits this long on the event loop (zero: answers at once).
    std::chrono::milliseconds delay{0};

    // "write KEY=SECRET", "read KEY", "remove KEY", and "refused write KEY" and the
    // like, in order.
    QStringList log;

private:
    QCoro::Task<void> wait();
};

} // namespace quillfen
