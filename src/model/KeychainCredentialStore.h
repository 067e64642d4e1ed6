#pragma once

#include "model/CredentialStore.h"

#include <QString>

#include <chrono>

namespace quillfen {

// The credential store of the desktop: QtKeychain over the Secret Service (GNOME Keyring,
// KWallet), one item per key under `service`. Never the plaintext fallback.
//
// Every operation ends within `timeout`: a keyring that is missing, locked or does not answer
// is a failure. An operation that timed out has still been handed to the keyring and may take
// effect once it answers; operations take effect in the order they were issued.
class KeychainCredentialStore final : public CredentialStore {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{5000};

    explicit KeychainCredentialStore(QString service = QStringLiteral("Quillfen"),
                                     std::chrono::milliseconds timeout = defaultTimeout);

    QCoro::Task<CredentialResult> write(QString key, QString secret) override;
    QCoro::Task<CredentialRead> read(QString key) override;
    QCoro::Task<CredentialResult> remove(QString key) override;

private:
    QString m_service;
    std::chrono::milliseconds m_timeout;
};

} // namespace quillfen
