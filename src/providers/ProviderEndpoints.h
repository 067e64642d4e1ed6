#pragma once

#include <QUrl>

namespace quillfen {

// Origins of the provider APIs. Production uses the defaults; tests point them
// at a local server.
struct ProviderEndpoints {
    QUrl stripeApi = QUrl(QStringLiteral("https://api.stripe.com"));
    QUrl paypalLive = QUrl(QStringLiteral("https://api-m.paypal.com"));
    QUrl paypalSandbox = QUrl(QStringLiteral("https://api-m.sandbox.paypal.com"));

    bool operator==(const ProviderEndpoints &) const = default;
};

} // namespace quillfen
