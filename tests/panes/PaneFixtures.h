#pragma once

// Scenes for the panes' view tests and screenshots: a Stripe that lists
// at-risk subscriptions per account and status and answers invoice payments,
// an engine started with its loops over it, and a week of sales against
// stored best records.

#include "ui/panes/atrisk/AtRiskViewModel.h"
#include "support/view/ViewRig.h"

#include <QMap>
#include <QTest>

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

// The shown pane is 440 wide and a full pane tall; its picture goes to
// $QUILLFEN_SCREENSHOT_DIR, when set, as <prefix><the test row's tag>.png for review.
inline void checkPanePicture(ViewRig &view, const QString &prefix) {
    const QImage image = view.grab();
    QCOMPARE(image.width(), 440);
    QVERIFY(image.height() > 600);
    const QString folder = qEnvironmentVariable("QUILLFEN_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        QVERIFY(image.save(folder + QLatin1Char('/') + prefix + QString::fromLatin1(QTest::currentDataTag()) +
                           QStringLiteral(".png")));
}

inline const qint64 paneNowSecs = 1'715'774'400; // 2024-05-15T12:00:00Z, the rig's pinned time
inline const qint64 paneDay = 86'400;

// Account "Alpha": two past due (dollars with an address, euros without one),
// one unpaid without an invoice to retry.
inline SubscriptionBook alphaBook() {
    SubscriptionBook book;
    book.lists["Alpha/past_due"] = {
        atRiskSubscription("sub_a1", 4900, "usd", "ann@example.com", "in_a1",
                           paneNowSecs + 2 * paneDay + 5 * 3600, "Pro"),
        atRiskSubscription("sub_a2", 1000, "eur", nullptr, "in_a2", paneNowSecs + 3600, "<b>Team</b>")};
    book.lists["Alpha/unpaid"] = {atRiskSubscription("sub_a3", 10000, "usd", "bo@example.com", nullptr, 0)};
    return book;
}

// Alpha's book and a never-paid one in pounds: four stuck subscriptions.
inline SubscriptionBook fullAlphaBook() {
    SubscriptionBook book = alphaBook();
    book.lists["Alpha/incomplete"] = {atRiskSubscription("sub_a4", 2900, "gbp", "newcomer@example.org",
                                                         "in_a4", paneNowSecs - 5 * paneDay, "Starter")};
    return book;
}

// On the at-risk pane shown over fullAlphaBook(): sub_a1's retry declined for
// good, sub_a2's refused as too soon after it, bo@example.com copied.
inline bool actOnFullAlphaBook(ViewRig &view) {
    view.rig.server.on("POST", payPath("in_a1"),
                       stripeError(402, "Your card has insufficient funds.", "card_error", "card_declined",
                                   "insufficient_funds"));
    QQuickItem *pane = view.find(QStringLiteral("atRiskPane"));
    auto *model =
        pane ? qobject_cast<ui::AtRiskViewModel *>(pane->property("model").value<QObject *>()) : nullptr;
    if (!model)
        return false;
    const auto rowOf = [model](const char *subId) {
        for (int i = 0; i < model->rows()->rowCount(); ++i)
            if (model->rows()->at(i)->sub.id == QLatin1String(subId))
                return i;
        return -1;
    };
    model->retry(rowOf("sub_a1"));
    if (!waitUntil([&view] { return view.engine().retryResults().contains(QStringLiteral("sub_a1")); }))
        return false;
    model->retry(rowOf("sub_a2"));
    if (!waitUntil([&view] { return view.engine().retryResults().contains(QStringLiteral("sub_a2")); }))
        return false;
    model->copyEmail(rowOf("sub_a3"));
    view.settle();
    return true;
}

// This week's sales on the pinned Wednesday: 120 today, 380 on Monday, 2000 on
// May 2nd, and a refund that counts for nothing.
inline QList<PaymentEvent> thisWeeksSales() {
    return {makeEvent("today", utc("2024-05-15T09:00:00Z"), RevenueKind::new_, 120),
            makeEvent("monday", utc("2024-05-13T09:00:00Z"), RevenueKind::recurring, 380),
            makeEvent("may 2nd", utc("2024-05-02T09:00:00Z"), RevenueKind::new_, 2000),
            makeEvent("refund", utc("2024-05-15T10:00:00Z"), RevenueKind::refund, 999)};
}

// Bests: no day yet, a week matched by this week (500), a month above this month (2500).
inline AchievementsState bests() {
    AchievementsState state;
    state.bestDayUSD = 0;
    state.bestWeekUSD = 500;
    state.bestWeekStartDate = utc("2024-04-01T00:00:00Z");
    state.bestMonthUSD = 4000;
    state.bestMonthStartDate = utc("2024-03-01T00:00:00Z");
    state.achievements = {{AchievementPeriod::week, 500, utc("2024-04-01T00:00:00Z")},
                          {AchievementPeriod::month, 1000, utc("2024-03-01T00:00:00Z")},
                          {AchievementPeriod::day, 50, utc("2024-04-01T00:00:00Z")}};
    return state;
}

// The bests with a day record and three more day milestones unlocked: a full pane.
inline AchievementsState fullBests() {
    AchievementsState state = bests();
    state.bestDayUSD = 730;
    state.achievements.append({AchievementPeriod::day, 100, utc("2024-04-20T00:00:00Z")});
    state.achievements.append({AchievementPeriod::day, 250, utc("2024-05-02T00:00:00Z")});
    state.achievements.append({AchievementPeriod::day, 500, utc("2024-05-02T00:00:00Z")});
    return state;
}

} // namespace quillfen::test
