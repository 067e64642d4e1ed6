#include "RevenueEngine.h"

namespace quillfen {

namespace {
const QString dashboardBase = QStringLiteral("https://dashboard.stripe.com/");
}

QString RevenueEngine::pathSegment(const QString &id) {
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

std::optional<QUrl> RevenueEngine::stripeURL(const Account &account, const QString &path) {
    QString text = dashboardBase;
    if (account.stripeAccountId && !account.stripeAccountId->isEmpty())
        text += pathSegment(*account.stripeAccountId) + QLatin1Char('/');
    text += path;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QCoro::Task<RevenueEngine::StripeLoad> RevenueEngine::loadFromStripe(Account account, QDateTime since,
                                                                     CancelToken cancel) {
    Q_UNUSED(account);
    Q_UNUSED(since);
    Q_UNUSED(cancel);
    throw std::runtime_error("Stripe accounts cannot be loaded yet.");
    co_return StripeLoad{};
}

} // namespace quillfen
