#pragma once

#include "providers/ProviderEndpoints.h"

#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>

namespace quillfen {

// The provider bases a test (or a developer) points at a local server through
// the environment. Only a base on a loopback address is taken: nothing in a
// user's environment can send their credentials to another host.
struct EndpointOverrides {
    static constexpr const char *stripeApiVariable = "QUILLFEN_STRIPE_API_BASE";
    static constexpr const char *paypalLiveVariable = "QUILLFEN_PAYPAL_LIVE_BASE";
    static constexpr const char *paypalSandboxVariable = "QUILLFEN_PAYPAL_SANDBOX_BASE";

    ProviderEndpoints endpoints;
    // The variables that were set but not taken, by name.
    QStringList ignored;

    static EndpointOverrides fromEnvironment(const QProcessEnvironment &environment,
                                             ProviderEndpoints defaults = {});
    // An http or https origin (a path of "/" at most) whose host is an address
    // literal in 127.0.0.0/8 or ::1. Host names, even "localhost", are refused:
    // what they resolve to is not ours to know.
    static bool isLoopbackBase(const QUrl &url);
};

} // namespace quillfen
