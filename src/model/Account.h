#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillfen {

enum class AccountProvider { stripe, paypal };

// The stored text of a provider, and the provider for an exact text.
QString toText(AccountProvider provider);
std::optional<AccountProvider> accountProviderFromText(const QString &text);
QList<AccountProvider> allAccountProviders();

// One connected payment account. The three credentials live in the credential
// store, never in accounts.json.
struct Account {
    QUuid id = QUuid::createUuid();
    QString name;
    AccountProvider provider = AccountProvider::stripe;
    QString stripeRestrictedKey;
    QString paypalClientId;
    QString paypalSecret;
    bool paypalLive = false;
    bool enabled = true;
    std::optional<QString> websiteDomain;
    std::optional<QString> stripeAccountId;

    bool operator==(const Account &) const = default;
};

size_t qHash(const Account &account, size_t seed = 0);

} // namespace quillfen
