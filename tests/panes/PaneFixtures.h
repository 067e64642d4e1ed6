#pragma once

// Scenes for the panes' view tests and screenshots: a Stripe that lists
// at-risk subscriptions per account and status and answers invoice payments,
// and an engine started with its loops over it.

#include "support/view/ViewRig.h"

#include <QMap>

#include <memory>

namespace quillfen::test {

inline const QByteArray subscriptionsPath = "/v1/subscriptions";
inline const std::chrono::milliseconds atRiskPause = std::chrono::seconds(300);

inline QByteArray payPath(const QString &invoice) {
    return QByteArray("/v1/invoices/") + invoice.toUtf8() + "/pay";
}

// A subscription as Stripe lists it with customer and latest invoice expanded.
inline json::OrderedJson atRiskSubscription(const char *id, qint64 unitAmount, const char *currency,
                                            const char *email, const char *invoice, qint64 nextAttempt,
                                            const char *plan = nullptr) {
    json::OrderedJson price = {{"unit_amount", unitAmount}, {"recurring", {{"interval", "month"}}}};
    if (plan)
        price["nickname"] = plan;
    json::OrderedJson sub = {{"id", id},
                             {"object", "subscription"},
                             {"currency", currency},
                             {"created", 1'700'000'000},
                             {"current_period_end", 1'715'000'000},
                             {"customer", {{"id", "cus_1"}, {"name", "Ann"}}},
                             {"items", {{"data", {{{"quantity", 1}, {"price", price}}}}}}};
    if (email)
        sub["customer"]["email"] = email;
    if (invoice)
        sub["latest_invoice"] = {{"id", invoice}, {"status", "open"}, {"next_payment_attempt", nextAttempt}};
    return sub;
}

// What the fake Stripe lists for "<account name>/<status>"; tests change it between scans.
struct SubscriptionBook {
    QMap<QString, QList<json::OrderedJson>> lists;
};

inline std::shared_ptr<SubscriptionBook> serveSubscriptions(FakeServer &server, SubscriptionBook initial) {
    auto book = std::make_shared<SubscriptionBook>(std::move(initial));
    server.on("GET", subscriptionsPath, [book](const RecordedRequest &request) {
        const QString key =
            stripeKeyOf(request).mid(8) + QLatin1Char('/') + request.queryValue("status").value_or(QString());
        return stripeList(book->lists.value(key))(request);
    });
    return book;
}

inline int atRiskPasses(const EngineRig &rig) {
    return int(rig.pauses.count(atRiskPause));
}

// The engine with its loops, once the first at-risk scan has published, and
// the views' context over it.
inline RevenueEngine &startWithAtRiskScan(ViewRig &view) {
    view.rig.makeEngine();
    await(view.rig.engine->start());
    if (!waitUntil([&view] { return atRiskPasses(view.rig) >= 1; }))
        qFatal("the at-risk scan did not end");
    view.context = std::make_unique<ui::AppContext>(*view.rig.engine, *view.checker, view.rig.storage);
    return *view.rig.engine;
}

} // namespace quillfen::test
