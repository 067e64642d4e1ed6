#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quillfen {

// Outcome of one credential-store operation. A store that is missing, locked
// or too slow reports a failure; it never pretends to have succeeded.
struct CredentialResult {
    bool ok = true;
    QString error; // user-facing reason when !ok; never contains a secret
};

struct CredentialRead {
    bool ok = true;                // false: the store could not be asked
    std::optional<QString> secret; // nothing: no item under that key
    QString error;
    bool timedOut = false; // the store did not answer in time
};

// Where the account credentials live: a secret text per key. Keys are made by
// Storage from the account id and the field name.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    virtual QCoro::Task<CredentialResult> write(QString key, QString secret) = 0;
    virtual QCoro::Task<CredentialRead> read(QString key) = 0;
    // Removing a key that has no item succeeds.
    virtual QCoro::Task<CredentialResult> remove(QString key) = 0;
};

} // namespace quillfen
