/*
 * Builds dashboard links by joining a cached section base and an encoded id. The constructor fixes
 * the root, base() checks each section on first use, and link() falls back to
 * RevenueEngine::stripeURL when the parts cannot simply be joined.
 */
#include "StripeLinks.h"

#include "RevenueEngine.h"

namespace quillfen {

namespace {

bool isUnreserved(QStringView text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
              u == '_' || u == '.' || u == '~'))
            return false;
    }
    return true;
}

} // namespace

StripeLinks::StripeLinks(const Account &account, const QUrl &dashboard)
    : account_(account), dashboard_(dashboard), root_(dashboard.toString(QUrl::FullyEncoded)) {
    if (!root_.endsWith(QLatin1Char('/')))
        root_ += QLatin1Char('/');
    if (account.stripeAccountId && !account.stripeAccountId->isEmpty())
        root_ += RevenueEngine::pathSegment(*account.stripeAccountId) + QLatin1Char('/');
}

// The reference points into bases_, so it holds only until another section is added; link() uses
// it at once.
const std::optional<QString> &StripeLinks::base(const QString &section) {
    for (const auto &[known, base] : bases_)
        if (known == section)
            return base;
    const QString text = root_ + section;
    const QUrl url(text, QUrl::StrictMode);
    // A query or fragment in the base would take the id into it, and a text the
    // URL would spell otherwise would not be the link's own text.
    const bool shared = url.isValid() && !text.contains(QLatin1Char('?')) && !text.contains(QLatin1Char('#')) &&
                        url.toString(QUrl::FullyEncoded) == text;
    // A rejected section is stored too, as nullopt, so its check is not repeated.
    bases_.emplace_back(section, shared ? std::optional<QString>(text) : std::nullopt);
    return bases_.back().second;
}

DashboardLink StripeLinks::link(const QString &section, const QString &id) {
    // Ids of unreserved characters skip the encoder, which would leave them unchanged; "a/b"
    // becomes "a%2Fb" and stays one segment.
    const QString segment = isUnreserved(id) ? id : RevenueEngine::pathSegment(id);
    // Encoding leaves "." and ".." as they are, and as path segments they mean a directory, not an
    // id.
    if (segment != QLatin1String(".") && segment != QLatin1String(".."))
        if (const std::optional<QString> &shared = base(section))
            return DashboardLink::fromValidParts(*shared, segment);
    return DashboardLink(RevenueEngine::stripeURL(account_, section + segment, dashboard_));
}

} // namespace quillfen
