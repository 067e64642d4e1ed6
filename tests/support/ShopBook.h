#pragma once

// A small shop for the views: one Stripe account whose month holds new and
// recurring revenue and a cancellation, and subscriptions stuck on a payment.
// The dashboard tests and the screenshot program share it.

#include "support/EngineRig.h"
#include "support/StripeBook.h"

namespace quillfen::test {

inline qint64 secondsOf(const char *iso) {
    return utc(iso).toSecsSinceEpoch();
}

inline json::OrderedJson paidInvoice(const char *id, qint64 cents, const char *reason, const char *iso,
                                     const char *email = nullptr) {
    json::OrderedJson paid = invoice(id, cents, "usd");
    paid["billing_reason"] = reason;
    paid["created"] = secondsOf(iso);
    if (email)
        paid["customer_email"] = email;
    return paid;
}

// Against a clock at 2024-05-15 12:00 UTC: 49 new today, 100 recurring on
// 3 May, 20 recurring on 20 April, and a subscription of 30 a month cancelled today.
inline StripeBook shopBook() {
    StripeBook book;
    book.events[paidType] = {
        envelope(
            paidType, "evt_1", secondsOf("2024-05-15T09:00:00Z"),
            paidInvoice("in_new", 4900, "subscription_create", "2024-05-15T09:00:00Z", "ann@example.com")),
        envelope(
            paidType, "evt_2", secondsOf("2024-05-03T09:00:00Z"),
            paidInvoice("in_may", 10000, "subscription_cycle", "2024-05-03T09:00:00Z", "bob@example.com")),
        envelope(paidType, "evt_3", secondsOf("2024-04-20T09:00:00Z"),
                 paidInvoice("in_apr", 2000, "subscription_cycle", "2024-04-20T09:00:00Z"))};
    json::OrderedJson subscription = {
        {"id", "sub_gone"},
        {"object", "subscription"},
        {"currency", "usd"},
        {"canceled_at", secondsOf("2024-05-15T08:00:00Z")},
        {"items",
         {{"data",
           {{{"quantity", 2},
             {"price", {{"unit_amount", 1500}, {"recurring", {{"interval", "month"}}}}}}}}}}};
    book.events[cancelType] = {
        envelope(cancelType, "evt_x", secondsOf("2024-05-15T08:00:00Z"), subscription)};
    return book;
}

// A subscription as Stripe's list gives it, its latest invoice expanded.
inline json::OrderedJson stuckSubscription(const char *id, qint64 unitAmount, const char *currency = "usd") {
    return {{"id", id},
            {"object", "subscription"},
            {"currency", currency},
            {"created", 1'700'000'000},
            {"current_period_end", 1'716'000'000},
            {"customer", {{"id", "cus_1"}, {"email", "ann@example.com"}}},
            {"latest_invoice", {{"id", "in_open"}, {"status", "open"}}},
            {"items",
             {{"data",
               {{{"quantity", 1},
                 {"price", {{"unit_amount", unitAmount}, {"recurring", {{"interval", "month"}}}}}}}}}}};
}

// Fills the engine's at-risk list with `pastDue` the way the views see it
// happen: a successful invoice retry, after which the engine scans again.
inline void scanAtRisk(EngineRig &rig, const Account &account, QList<json::OrderedJson> pastDue) {
    rig.server.on("POST", "/v1/invoices/in_open/pay", FakeReply::json(200, "{\"paid\":true}"));
    rig.server.on("GET", "/v1/subscriptions", [pastDue](const RecordedRequest &request) {
        const bool past = request.queryValue("status") == QStringLiteral("past_due");
        return stripeList(past ? pastDue : QList<json::OrderedJson>{})(request);
    });
    AtRiskSub sub;
    sub.id = QStringLiteral("sub_known");
    sub.accountId = account.id;
    sub.latestInvoiceId = QStringLiteral("in_open");
    await(rig.engine->retryAtRiskInvoice(sub));
}

} // namespace quillfen::test
