/*
 * Builds JSON events and answers the engine's event requests with them. A test fills a StripeBook
 * with envelope() results and passes it to serveStripe, whose route picks the answer by the
 * request's `type` parameter; typesAsked later reads that parameter back from the server's log.
 */
#pragma once

// A fake Stripe for the engine: event envelopes and records in the shapes the
// engine's loads read, served per event type from one /v1/events route.

#include "model/Account.h"
#include "support/FakeServer.h"

#include <QMap>
#include <QStringList>

#include <functional>

namespace quillfen::test {

inline const QByteArray stripeEventsPath = "/v1/events";

inline const QString paidType = QStringLiteral("invoice.payment_succeeded");
inline const QString chargeType = QStringLiteral("charge.succeeded");
inline const QString invoicePaymentType = QStringLiteral("invoice_payment.paid");
inline const QString cancelType = QStringLiteral("customer.subscription.deleted");
inline const QString failedType = QStringLiteral("invoice.payment_failed");
inline const QString refundType = QStringLiteral("charge.refunded");

// `created` is the event's own time, apart from the `created` inside `object`; shopBook passes the
// same moment to both.
inline json::OrderedJson envelope(const QString &type, const QString &id, qint64 created,
                                  json::OrderedJson object) {
    return {{"id", id.toStdString()},
            {"object", "event"},
            {"type", type.toStdString()},
            {"created", created},
            {"data", {{"object", std::move(object)}}}};
}

// `created` stays 1 unless the caller overwrites it. Amounts in usd are cents: 4900 is 49 dollars.
inline json::OrderedJson invoice(const char *id, qint64 amountPaid, const char *currency) {
    return {{"id", id},
            {"object", "invoice"},
            {"amount_paid", amountPaid},
            {"currency", currency},
            {"created", 1}};
}

inline json::OrderedJson charge(const char *id, const char *currency) {
    return {{"id", id}, {"object", "charge"}, {"currency", currency}};
}

inline Account stripeAccount(const QString &name, const QString &key = {}) {
    Account account;
    account.name = name;
    account.provider = AccountProvider::stripe;
    // Without a key the name makes one, so accounts of different names differ in key too: `shop`
    // gets `rk_test_shop`.
    account.stripeRestrictedKey = key.isEmpty() ? QStringLiteral("rk_test_") + name : key;
    return account;
}

// What the fake Stripe answers per event type: a list, or one reply for every page.
struct StripeBook {
    QMap<QString, QList<json::OrderedJson>> events;
    // Looked up before `events`, so a type in both maps gets this reply.
    QMap<QString, FakeReply> replies;
    std::function<void()> onRequest; // runs as each request is answered
};

inline void serveStripe(FakeServer &server, StripeBook book) {
    // The handler owns the book: later changes to the caller's copy have no effect on the answers.
    server.on("GET", stripeEventsPath, [book = std::move(book)](const RecordedRequest &request) {
        const QString type = request.queryValue("type").value_or(QString());
        if (book.onRequest)
            book.onRequest();
        if (book.replies.contains(type))
            return book.replies.value(type);
        // A type in neither map gives an empty list here.
        return stripeList(book.events.value(type))(request);
    });
}

inline QStringList typesAsked(const FakeServer &server) {
    QStringList types;
    for (const RecordedRequest &request : server.requestsTo(stripeEventsPath))
        types.append(request.queryValue("type").value_or(QString()));
    return types;
}

} // namespace quillfen::test
