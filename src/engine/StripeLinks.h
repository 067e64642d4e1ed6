#pragma once

#include "model/Account.h"
#include "model/PaymentEvent.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

namespace quillfen {

// The deep links of one account's events into the Stripe web dashboard. The
// base of each section ("payments/", "invoices/") is made and checked once and
// shared by every link of it; a link adds only its id as one path segment. The
// links are those of RevenueEngine::stripeURL, held as text.
class StripeLinks {
public:
    StripeLinks(const Account &account, const QUrl &dashboard);

    // `section` ends with '/'; nothing when the text is no valid URL.
    DashboardLink link(const QString &section, const QString &id);

private:
    // The checked base of a section; none when it cannot stand as a shared,
    // fully encoded prefix (the link is then made as one URL).
    const std::optional<QString> &base(const QString &section);

    Account account_;
    QUrl dashboard_;
    QString root_; // the dashboard, its '/' and the connected account's segment
    std::vector<std::pair<QString, std::optional<QString>>> bases_;
};

} // namespace quillfen
