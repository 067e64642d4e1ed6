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

namespace quillfen {

// The web pages the application links to, beside the APIs: the Stripe web
// dashboard (deep links, the page that creates a restricted key) and PayPal's
// developer dashboard. Settings with the production defaults.
struct WebBases {
    QUrl stripeDashboard = QUrl(QStringLiteral("https://dashboard.stripe.com"));
    QUrl paypalDeveloperDashboard = QUrl(QStringLiteral("https://developer.paypal.com"));

    bool operator==(const WebBases &) const = default;
};

} // namespace quillfen
