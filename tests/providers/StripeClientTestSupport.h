/*
 * Builds Stripe-shaped JSON for a FakeServer to serve and drives StripeClient through one entry
 * point. Objects go into a page directly or wrapped in an event envelope, and the page becomes a
 * 200 reply for a route. run() then performs the operation an enum value names and reduces its
 * result to a list of ids, so a test can go through allOperations() with the same checks for each.
 * The retry uses one fixed invoice id, which run() and the routes of answerEverythingEmpty() must
 * share.
 */
#pragma once

// Shared by the StripeClient tests: accounts, dates, event envelopes, fixture
// pages and one way to run any of the client's operations.

#include "providers/StripeClient.h"
#include "support/FakeServer.h"
#include "support/TestUtil.h"

#include <QMap>
#include <QMetaType>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace quillfen::test::stripe {

inline Account account(const QString &key = QStringLiteral("rk_test_51Quillfen")) {
    Account account;
    account.name = QStringLiteral("Fernleaf Labs");
    account.provider = AccountProvider::stripe;
    account.stripeRestrictedKey = key;
    return account;
}

// Fixed to UTC so that the dates do not depend on the time zone of the machine; utc(0) is midnight
// on 1 January 1970.
inline QDateTime utc(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// A missing file throws, so that a wrong name is not mistaken for an empty reply.
inline QByteArray fixture(const QString &name) {
    const auto bytes = readFile(QStringLiteral(QUILLFEN_FIXTURES "/stripe/") + name);
    if (!bytes)
        throw std::runtime_error("missing fixture " + name.toStdString());
    return *bytes;
}

// The `data` items of a fixture page.
inline QList<json::OrderedJson> fixtureItems(const QString &name) {
    QList<json::OrderedJson> items;
    // at() throws when the page has no `data`, so a fixture of another shape fails here and does
    // not yield an empty list.
    const json::OrderedJson document = json::OrderedJson::parse(fixture(name).toStdString());
    for (const auto &item : document.at("data"))
        items.append(item);
    return items;
}

// An event envelope around `object`; without one the envelope has no `data`.
inline json::OrderedJson envelope(const QString &id, qint64 created, const QString &type,
                                  const std::optional<json::OrderedJson> &object) {
    json::OrderedJson event;
    event["id"] = id.toStdString();
    event["object"] = "event";
    event["created"] = created;
    // The inner braces are a key and its value, the outer ones the object around them: the result
    // is {"object": ...}, as events carry it.
    if (object)
        event["data"] = json::OrderedJson{{"object", *object}};
    event["type"] = type.toStdString();
    return event;
}

inline json::OrderedJson page(const QList<json::OrderedJson> &items, bool hasMore) {
    json::OrderedJson body;
    body["object"] = "list";
    // Set to an array explicitly, so that a page without items has `data` as [] and not as null.
    body["data"] = json::OrderedJson::array();
    for (const auto &item : items)
        body["data"].push_back(item);
    body["has_more"] = hasMore;
    return body;
}

inline FakeReply pageReply(const QList<json::OrderedJson> &items, bool hasMore) {
    return FakeReply::jsonDocument(200, page(items, hasMore));
}

// A paid charge of 15.00 dollars, given in cents. The invoice and payment intent keys are left out
// entirely when not passed, which differs from being present as null.
inline json::OrderedJson charge(const QString &id, const std::optional<QString> &invoice = std::nullopt,
                                const std::optional<QString> &paymentIntent = std::nullopt) {
    json::OrderedJson object;
    object["id"] = id.toStdString();
    object["object"] = "charge";
    object["amount"] = 1500;
    object["currency"] = "usd";
    object["status"] = "succeeded";
    object["paid"] = true;
    if (invoice)
        object["invoice"] = invoice->toStdString();
    if (paymentIntent)
        object["payment_intent"] = paymentIntent->toStdString();
    return object;
}

// Answers the events route by the request's "type", each type from its own list.
inline Handler eventsByType(QMap<QString, Handler> handlers) {
    // The map moves into the handler, which may be called long after this function has returned.
    return [handlers = std::move(handlers)](const RecordedRequest &request) {
        // value() gives an empty handler for a type that is not in the map, and a request without
        // a type is looked up as the empty string. Unless the map has an entry for it, the client
        // gets a 400, so an unplanned query shows up as an error.
        const Handler handler =
            handlers.value(request.queryValue(QStringLiteral("type")).value_or(QString()));
        return handler ? handler(request) : FakeReply::text(400, "unexpected event type");
    };
}

// A new operation also needs a row in allOperations() and a case in run(); without the row, tests
// that loop over the list pass it by.
enum class Operation {
    paidInvoices,
    standaloneCharges,
    cancellations,
    failedPayments,
    refunds,
    historicalCharges,
    subscriptions,
    retryInvoice,
    accountInfo,
};

inline QList<std::pair<const char *, Operation>> allOperations() {
    return {
        {"paid invoices", Operation::paidInvoices},
        {"standalone charges", Operation::standaloneCharges},
        {"cancellations", Operation::cancellations},
        {"failed payments", Operation::failedPayments},
        {"refunds", Operation::refunds},
        {"historical charges", Operation::historicalCharges},
        {"subscriptions", Operation::subscriptions},
        {"invoice retry", Operation::retryInvoice},
        {"account info", Operation::accountInfo},
    };
}

// Runs one operation with `since` (and `until`) where it takes dates, and
// gives the ids of what it returned: invoice ids for paid invoices, event ids
// for the other event fetches, object ids for the lists, "true" for a retry,
// the account id (or "") for the account.
inline QCoro::Task<QStringList> run(const StripeClient &client, Operation operation, QDateTime since,
                                    std::optional<QDateTime> until = std::nullopt, CancelToken cancel = {}) {
    // The dates and the token are taken by value because the coroutine can outlive the caller's
    // arguments. The client is only referred to and must live until the task has finished.
    QStringList ids;
    switch (operation) {
    case Operation::paidInvoices:
        for (const RawInvoice &invoice : co_await client.fetchPaidInvoices(since, cancel))
            ids.append(invoice.id);
        break;
    case Operation::standaloneCharges:
        for (const SucceededChargeEvent &event : co_await client.fetchStandaloneCharges(since, cancel))
            ids.append(event.eventId);
        break;
    case Operation::cancellations:
        for (const SubscriptionCancellation &event :
             co_await client.fetchSubscriptionCancellations(since, cancel))
            ids.append(event.eventId);
        break;
    case Operation::failedPayments:
        for (const FailedPaymentEvent &event : co_await client.fetchFailedPayments(since, cancel))
            ids.append(event.eventId);
        break;
    case Operation::refunds:
        for (const RefundEvent &event : co_await client.fetchRefunds(since, cancel))
            ids.append(event.eventId);
        break;
    case Operation::historicalCharges:
        // The one operation that takes `until`; the others ignore it.
        for (const RawCharge &charge : co_await client.fetchSucceededChargesHistorical(since, until, cancel))
            ids.append(charge.id);
        break;
    case Operation::subscriptions:
        // Takes no dates, and asks for a single status.
        for (const ExpandedSubscription &subscription :
             co_await client.fetchSubscriptionsByStatus(QStringLiteral("past_due"), cancel))
            ids.append(subscription.id);
        break;
    case Operation::retryInvoice:
        // A retry that reports false adds nothing, so an empty list means that it did not succeed.
        if (co_await client.retryInvoice(QStringLiteral("in_1RbXk4Hk7Xz9Qw03Inv0001"), cancel))
            ids.append(QStringLiteral("true"));
        break;
    case Operation::accountInfo:
        // Adds an entry even without an id: an empty account gives a list with one empty string,
        // where the other operations give an empty list.
        ids.append((co_await client.fetchAccountInfo(cancel)).id.value_or(QString()));
        break;
    }
    co_return ids;
}

// Routes that answer every operation with an empty result.
inline void answerEverythingEmpty(FakeServer &server) {
    for (const char *path : {"/v1/events", "/v1/charges", "/v1/subscriptions"})
        server.on("GET", path, pageReply({}, false));
    // The id in this path is the one run() retries; change both together.
    server.on("POST", "/v1/invoices/in_1RbXk4Hk7Xz9Qw03Inv0001/pay", FakeReply::json(200, "{}"));
    server.on("GET", "/v1/account", FakeReply::json(200, "{}"));
}

// The StripeError a task ends with, or nothing when it ends otherwise.
template <typename T> std::optional<StripeClient::StripeError> stripeErrorOf(QCoro::Task<T> task) {
    // Waits for the task and keeps only a StripeError. Other exceptions are swallowed, so an empty
    // result does not prove that the task succeeded.
    try {
        await(std::move(task));
    } catch (const StripeClient::StripeError &error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace quillfen::test::stripe

// Lets an Operation be a column of test data. The macro has to stand outside the namespaces, hence
// the full name.
Q_DECLARE_METATYPE(quillfen::test::stripe::Operation)
