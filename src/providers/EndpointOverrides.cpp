/*
 * Replaces provider base URLs with those found in the environment, provided each passes
 * isLoopbackBase(). A variable that is absent leaves its default in place, while one that is set
 * but fails the check, even an empty one, keeps the default and is listed in ignored.
 */
#include "providers/EndpointOverrides.h"

#include <QHostAddress>

namespace quillfen {

bool EndpointOverrides::isLoopbackBase(const QUrl &url) {
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        return false;
    // Parses address literals without a name lookup, so "localhost" fails here.
    QHostAddress address;
    if (!address.setAddress(url.host()))
        return false;
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return (address.toIPv4Address() >> 24) == 127;
    return address == QHostAddress(QHostAddress::LocalHostIPv6);
}

EndpointOverrides EndpointOverrides::fromEnvironment(const QProcessEnvironment &environment,
                                                     ProviderEndpoints defaults) {
    EndpointOverrides result{std::move(defaults), {}};
    const auto take = [&](const char *variable, QUrl &base) {
        const QString name = QString::fromLatin1(variable);
        if (!environment.contains(name))
            return;
        const QUrl url(environment.value(name), QUrl::StrictMode);
        if (isLoopbackBase(url)) {
            base = url;
            base.setPath(QString());
        } else
            result.ignored.append(name);
    };
    take(stripeApiVariable, result.endpoints.stripeApi);
    take(paypalLiveVariable, result.endpoints.paypalLive);
    take(paypalSandboxVariable, result.endpoints.paypalSandbox);
    return result;
}

} // namespace quillfen
