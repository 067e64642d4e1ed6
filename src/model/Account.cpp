/*
 * Maps account providers to their stored text and back, and hashes whole accounts. Reading a text
 * back has no table of its own: it tries each provider in the list against the switch, so a new
 * provider needs an entry in both.
 */
#include "Account.h"

#include <QHash>

namespace quillfen {

QString toText(AccountProvider provider) {
    switch (provider) {
    case AccountProvider::stripe: return QStringLiteral("stripe");
    case AccountProvider::paypal: return QStringLiteral("paypal");
    }
    return {};
}

std::optional<AccountProvider> accountProviderFromText(const QString &text) {
    for (const auto provider : allAccountProviders())
        if (toText(provider) == text)
            return provider;
    return std::nullopt;
}

QList<AccountProvider> allAccountProviders() { return {AccountProvider::stripe, AccountProvider::paypal}; }

size_t qHash(const Account &a, size_t seed) {
    // An absent optional hashes apart from a present empty one.
    const auto optHash = [](const std::optional<QString> &text, size_t s) {
        return text ? ::qHash(*text, s) ^ 0x9e3779b9u : s;
    };
    seed = qHashMulti(seed, a.id, a.name, static_cast<int>(a.provider), a.stripeRestrictedKey, a.paypalClientId,
                      a.paypalSecret, a.paypalLive, a.enabled);
    seed = optHash(a.websiteDomain, seed);
    // The has_value() flags go in beside the hashes because an absent text passes the seed through
    // unchanged and adds nothing itself.
    return qHashMulti(seed, static_cast<int>(a.websiteDomain.has_value()), optHash(a.stripeAccountId, seed),
                      static_cast<int>(a.stripeAccountId.has_value()));
}

} // namespace quillfen
