// Renders every pane over fixture data to PNG files for review, in light and
// dark: quillfen-screenshot <folder> [scene...]. The clock is pinned, the locale is en_US
// and the time zone UTC, so the pictures change only when the views do.
//
// A pane that lands later needs one row in `scenes`.

#include "ui/frame/AppPane.h"
#include "tray/TrayItem.h"
#include "panes/PaneFixtures.h"
#include "ui/kit/Formats.h"
#include "ui/kit/Theme.h"
#include "ui/panes/settings/SecretServiceProbe.h"
#include "support/ShopBook.h"
#include "support/view/ViewRig.h"

#include <QDir>
#include <QPainter>
#include <QSet>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <functional>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

namespace {

// The engine's files and state before the panel is shown.
using Fixture = std::function<void(ViewRig &)>;

void noAccounts(ViewRig &view) {
    view.startEngine();
}

// The shop refreshed once, with two subscriptions stuck on a payment; Stripe
// answers the back-fill of older history with `charges`.
void shopWith(ViewRig &view, FakeReply charges) {
    const Account account = stripeAccount("Shop");
    view.rig.storeAccounts({account});
    serveStripe(view.rig.server, shopBook());
    view.rig.server.on("GET", "/v1/charges", std::move(charges));
    view.startEngine();
    view.rig.refresh();
    scanAtRisk(view.rig, account, {stuckSubscription("sub_1", 2500), stuckSubscription("sub_2", 9900)});
}

void shop(ViewRig &view) {
    shopWith(view, FakeReply::json(200, "{\"object\":\"list\",\"data\":[],\"has_more\":false}"));
    waitUntil([&view] {
        return !view.rig.server.requestsTo("/v1/charges").isEmpty() &&
               !view.engine().isLoadingHistoricalGap();
    });
}

void privacy(ViewRig &view) {
    shop(view);
    Preferences preferences = view.engine().preferences();
    preferences.privacyMode = true;
    view.engine().setPreferences(preferences);
}

// A second refresh that is still waiting for Stripe, 12 seconds in.
void refreshing(ViewRig &view) {
    shop(view);
    StripeBook stalled = shopBook();
    stalled.replies[paidType] = FakeReply::faulty(FakeReply::Fault::stall);
    serveStripe(view.rig.server, stalled);
    view.rig.clock.advance(std::chrono::seconds(240));
    view.engine().triggerRefresh();
    waitUntil([&view] { return view.engine().isLoading(); });
    view.rig.clock.advance(std::chrono::seconds(12));
}

// Two accounts whose keys are refused.
void failing(ViewRig &view) {
    StripeBook book = shopBook();
    book.replies[paidType] = stripeError(401, "Invalid API Key provided: rk_live_****");
    view.rig.storeAccounts({stripeAccount("Shop"), stripeAccount("Studio")});
    serveStripe(view.rig.server, book);
    view.startEngine();
    view.rig.refresh();
}

// The 30 to 90 day history still loading while the last 90 days are chosen.
void fillingHistory(ViewRig &view) {
    shopWith(view, FakeReply::faulty(FakeReply::Fault::stall));
    waitUntil([&view] { return view.engine().isLoadingHistoricalGap(); });
    Preferences preferences = view.engine().preferences();
    preferences.selectedRange = TimeRange::last90Days;
    view.engine().setPreferences(preferences);
}

// Account Alpha with the at-risk subscriptions of `book`, scanned once.
void alphaAtRisk(ViewRig &view, SubscriptionBook book) {
    view.rig.storeAccounts({stripeAccount("Alpha")});
    serveSubscriptions(view.rig.server, std::move(book));
    startWithAtRiskScan(view);
}

// Achievement records and the feed stored before the engine starts.
void records(ViewRig &view, const QList<PaymentEvent> &feed, const AchievementsState &state) {
    view.rig.storeFeed(feed);
    if (!view.rig.storage.saveAchievements(state))
        qFatal("achievements not written");
    view.startEngine();
}

// What is done on the shown pane before the picture; false when it failed.
using Action = std::function<bool(ViewRig &)>;

// The shop with the custom range from 1 to 10 May chosen.
void customRange(ViewRig &view) {
    shop(view);
    Preferences preferences = view.engine().preferences();
    preferences.selectedRange = TimeRange::custom;
    preferences.customRangeStart = utc("2024-05-01T10:00:00Z");
    preferences.customRangeEnd = utc("2024-05-10T10:00:00Z");
    view.engine().setPreferences(preferences);
}

// The last 90 days, whose chart carries the note on older history.
void ninetyDays(ViewRig &view) {
    shop(view);
    Preferences preferences = view.engine().preferences();
    preferences.selectedRange = TimeRange::last90Days;
    view.engine().setPreferences(preferences);
}

// Cancellations could not be loaded this time.
void churnUnavailable(ViewRig &view) {
    const Account account = stripeAccount("Shop");
    StripeBook book = shopBook();
    book.replies[cancelType] = FakeReply::text(500, "upstream trouble");
    view.rig.storeAccounts({account, stripeAccount("Studio")});
    serveStripe(view.rig.server, book);
    view.rig.server.on("GET", "/v1/charges", stripeList(QList<json::OrderedJson>{}));
    view.startEngine();
    view.rig.refresh();
}

// After the panel shows: the range menu opened by a click on its button.
bool openRangeMenu(ViewRig &view) {
    const bool clicked = view.click(QStringLiteral("rangeMenuButton"));
    // Past the menu's fade-in.
    QTest::qWait(400);
    return clicked;
}

// After the panel shows: the custom range's end picker opened.
bool openEndPicker(ViewRig &view) {
    const bool clicked = view.click(QStringLiteral("customEndField"));
    QTest::qWait(400);
    return clicked;
}

// One event of a stored feed, linked into Stripe's dashboard.
PaymentEvent feedEvent(const char *id, const char *iso, RevenueKind kind, double amount,
                       const Account &account, const char *email, const char *description,
                       const char *currency = "usd") {
    PaymentEvent event = makeEvent(QString::fromLatin1(id), utc(iso), kind, amount, account.id);
    event.accountName = account.name;
    event.currency = QString::fromLatin1(currency);
    event.usdAmount = QLatin1String(currency) == QLatin1String("eur") ? amount * 1.08 : amount;
    if (email)
        event.customerEmail = QString::fromLatin1(email);
    event.description = QString::fromUtf8(description);
    event.dashboardURL = QUrl(QStringLiteral("https://dashboard.stripe.com/payments/") + event.id);
    return event;
}

// The engine started over the stored feed and refreshed once, Stripe having
// nothing new: every kind counts as loaded, so no refresh error shows.
void refreshedWithNothingNew(ViewRig &view) {
    serveStripe(view.rig.server, StripeBook{});
    view.rig.server.on("GET", "/v1/charges", stripeList(QList<json::OrderedJson>{}));
    view.startEngine();
    view.rig.refresh();
}

// A stored month of a shop with two accounts: every kind, two currencies,
// events of last month below the divider, and daily buckets for the chart.
void feedShop(ViewRig &view) {
    const Account shop = stripeAccount("Shop");
    const Account studio = stripeAccount("Studio");
    view.rig.storeAccounts({shop, studio});
    view.rig.storeFeed({
        feedEvent("ev_01", "2024-05-15T10:42:00Z", RevenueKind::new_, 49, shop, "ann@example.com",
                  "Pro plan"),
        feedEvent("ev_02", "2024-05-15T08:00:00Z", RevenueKind::churn, 30, shop, "cy@example.com",
                  "Team plan canceled"),
        feedEvent("ev_03", "2024-05-14T16:20:00Z", RevenueKind::recurring, 1234.5, studio, "dora@example.de",
                  "Studio yearly", "eur"),
        feedEvent("ev_04", "2024-05-13T09:10:00Z", RevenueKind::failed, 19, shop, "eve@example.com",
                  "Card declined \u00b7 Pro plan"),
        feedEvent("ev_05", "2024-05-11T12:00:00Z", RevenueKind::recurring, 100, shop, "bob@example.com",
                  "Pro plan"),
        feedEvent("ev_06", "2024-05-09T12:00:00Z", RevenueKind::refund, 25, studio, "fay@example.com",
                  "Refund \u00b7 seats"),
        feedEvent("ev_07", "2024-05-06T12:00:00Z", RevenueKind::new_, 240, studio, nullptr,
                  "Studio team, 4 seats"),
        feedEvent("ev_08", "2024-05-03T09:00:00Z", RevenueKind::recurring, 100, shop, "bob@example.com",
                  "Pro plan"),
        feedEvent("ev_09", "2024-05-02T09:00:00Z", RevenueKind::recurring, 49, shop, "Ann@Example.com",
                  "Pro plan"),
        feedEvent("ev_10", "2024-04-28T09:00:00Z", RevenueKind::recurring, 100, shop, "bob@example.com",
                  "Pro plan"),
        feedEvent("ev_11", "2024-04-20T09:00:00Z", RevenueKind::new_, 20, shop, nullptr, "Starter plan"),
    });
    refreshedWithNothingNew(view);
}

// Accounts, but nothing loaded yet.
void emptyFeed(ViewRig &view) {
    view.rig.storeAccounts({stripeAccount("Shop")});
    view.startEngine();
}

void feedPrivacy(ViewRig &view) {
    feedShop(view);
    Preferences preferences = view.engine().preferences();
    preferences.privacyMode = true;
    view.engine().setPreferences(preferences);
}

// After the panel shows: the feed row of event `id` opened.
Action expanding(const char *id) {
    return [id](ViewRig &view) {
        QQuickItem *pane = view.find(QStringLiteral("dashboardPane"));
        const bool set = pane && pane->setProperty("expandedEventId", QString::fromLatin1(id));
        // Past the row's opening.
        QTest::qWait(400);
        return set;
    };
}

bool expandFirstRow(ViewRig &view) {
    return expanding("ev_01")(view);
}

// Events whose links lead nowhere the chip can name: one without a link, one
// whose link has no host.
void feedLinks(ViewRig &view) {
    const Account shop = stripeAccount("Shop");
    view.rig.storeAccounts({shop});
    PaymentEvent unlinked = feedEvent("ev_21", "2024-05-15T09:30:00Z", RevenueKind::new_, 79, shop,
                                      "gil@example.com", "Pro plan, yearly");
    unlinked.dashboardURL.reset();
    PaymentEvent hostless = feedEvent("ev_22", "2024-05-14T11:00:00Z", RevenueKind::recurring, 49, shop,
                                      "hal@example.com", "Pro plan");
    hostless.dashboardURL = QUrl(QStringLiteral("urn:example:payment:ev_22"));
    view.rig.storeFeed({
        unlinked,
        hostless,
        feedEvent("ev_23", "2024-05-12T15:00:00Z", RevenueKind::recurring, 100, shop, "bob@example.com",
                  "Pro plan"),
        // Last month's, below the divider.
        feedEvent("ev_24", "2024-04-12T15:00:00Z", RevenueKind::recurring, 100, shop, "bob@example.com",
                  "Pro plan"),
    });
    refreshedWithNothingNew(view);
}

bool expandAndCopy(ViewRig &view) {
    if (!expandFirstRow(view))
        return false;
    view.settle();
    QQuickItem *button = view.find(QStringLiteral("feedEmailButton"));
    if (button)
        view.clickItem(button);
    return button != nullptr;
}

// The shop's dashboard in euros.
void euros(ViewRig &view) {
    shop(view);
    Preferences preferences = view.engine().preferences();
    preferences.dashboardCurrency = QStringLiteral("EUR");
    view.engine().setPreferences(preferences);
}

void eurosPrivacy(ViewRig &view) {
    euros(view);
    Preferences preferences = view.engine().preferences();
    preferences.privacyMode = true;
    view.engine().setPreferences(preferences);
}

// After the panel shows: a control clicked, and the pop-up it opens past its fade-in.
Action opening(const char *name) {
    return [name](ViewRig &view) {
        const bool clicked = view.click(QString::fromLatin1(name));
        QTest::qWait(400);
        return clicked;
    };
}

// After the panel shows: the settings scrolled to their end.
bool scrollSettingsToEnd(ViewRig &view) {
    QQuickItem *scroll = view.find(QStringLiteral("settingsScroll"));
    auto *flickable = scroll ? scroll->property("contentItem").value<QQuickItem *>() : nullptr;
    if (!flickable)
        return false;
    const qreal end = flickable->property("contentHeight").toReal() - flickable->height();
    return flickable->setProperty("contentY", std::max<qreal>(end, 0));
}

// Four kinds of account row: named and unnamed Stripe, PayPal, one switched off.
void fourAccounts(ViewRig &view) {
    Account studio = stripeAccount("Studio");
    studio.enabled = false;
    view.rig.storeAccounts({stripeAccount("Shop"), studio, paypalAccount("Consulting"), stripeAccount("")});
    view.startEngine();
}

// Two Stripe accounts whose keys may not read cancellations, the first with
// its icon on file.
void scopeAndIcon(ViewRig &view) {
    const Account shop = stripeAccount("Shop");
    const Account studio = stripeAccount("Studio");
    view.rig.storeAccounts({shop, studio});
    if (const std::optional<QString> icons = view.rig.storage.iconsDir()) {
        QDir().mkpath(*icons);
        QImage icon(64, 64, QImage::Format_ARGB32);
        icon.fill(QColor(0x63, 0x5b, 0xff));
        QPainter painter(&icon);
        painter.setPen(Qt::white);
        QFont font(Theme::fontFamily());
        font.setPixelSize(40);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(icon.rect(), Qt::AlignCenter, QStringLiteral("S"));
        painter.end();
        icon.save(QDir(*icons).filePath(accountIdText(shop.id) + QStringLiteral(".png")));
    }
    StripeBook book = shopBook();
    book.replies[cancelType] = stripeError(401, "Expired key");
    serveStripe(view.rig.server, book);
    view.rig.server.on("GET", "/v1/charges", stripeList(QList<json::OrderedJson>{}));
    view.startEngine();
    view.rig.refresh();
}

// After the panel shows: each named control clicked in turn, a pop-up's fade-in
// waited out after each.
Action clicking(QStringList names) {
    return [names](ViewRig &view) {
        for (const QString &name : names) {
            if (!view.click(name))
                return false;
            QTest::qWait(400);
            view.settle();
        }
        return true;
    };
}

// After the panel shows: the PayPal editor filled in with a client id pasted
// across two lines, which the editor refuses to save.
bool pasteBrokenClientId(ViewRig &view) {
    if (!clicking({QStringLiteral("addAccountButton"), QStringLiteral("addPayPalAccount")})(view))
        return false;
    QQuickItem *form = view.find(QStringLiteral("accountEditor"));
    QObject *editor = form ? form->property("editor").value<QObject *>() : nullptr;
    if (!editor)
        return false;
    editor->setProperty("name", QStringLiteral("Consulting"));
    editor->setProperty("paypalClientId", QStringLiteral("AbCdEf123\n456"));
    editor->setProperty("paypalSecret", QStringLiteral("secret"));
    return true;
}

// The account filter on an account that has no events.
void quietAccount(ViewRig &view) {
    const Account shop = stripeAccount("Shop");
    const Account quiet = stripeAccount("Quiet");
    view.rig.storeAccounts({shop, quiet});
    serveStripe(view.rig.server, shopBook());
    view.rig.server.on("GET", "/v1/charges", stripeList(QList<json::OrderedJson>{}));
    view.startEngine();
    view.rig.refresh();
    view.engine().setSelectedAccountFilter(quiet.id);
}

void atRiskPrivacy(ViewRig &view) {
    alphaAtRisk(view, fullAlphaBook());
    Preferences preferences = view.engine().preferences();
    preferences.privacyMode = true;
    view.engine().setPreferences(preferences);
}

// A second scan under way: Stripe holds its answer to the subscription lists.
void atRiskScanning(ViewRig &view) {
    alphaAtRisk(view, fullAlphaBook());
    view.rig.server.on("GET", subscriptionsPath,
                       [](const RecordedRequest &) { return FakeReply::faulty(FakeReply::Fault::stall); });
    if (view.rig.releasePauses(atRiskPause) != 1 ||
        !waitUntil([&view] { return view.engine().isLoadingAtRisk(); }))
        qFatal("the second at-risk scan did not start");
}

// The bests being edited with the dashboard in euros and privacy mode on.
void recordsInEurosPrivately(ViewRig &view) {
    records(view, thisWeeksSales(), fullBests());
    Preferences preferences = view.engine().preferences();
    preferences.dashboardCurrency = QStringLiteral("EUR");
    preferences.privacyMode = true;
    view.engine().setPreferences(preferences);
}

// Every best above the top of its ladder: nothing left to reach.
void recordsBeyondTheLadders(ViewRig &view) {
    AchievementsState state;
    state.bestDayUSD = 120000;
    state.bestDayDate = utc("2024-05-02T00:00:00Z");
    state.bestWeekUSD = 600000;
    state.bestWeekStartDate = utc("2024-04-01T00:00:00Z");
    state.bestMonthUSD = 6000000;
    state.bestMonthStartDate = utc("2024-03-01T00:00:00Z");
    state.achievements = {{AchievementPeriod::day, 100000, utc("2024-05-02T00:00:00Z")},
                          {AchievementPeriod::week, 500000, utc("2024-04-01T00:00:00Z")},
                          {AchievementPeriod::month, 5000000, utc("2024-03-01T00:00:00Z")}};
    records(view, thisWeeksSales(), state);
}

// On the at-risk pane over fullAlphaBook(): the retries of `replies` started in
// turn, each once the one before it has an outcome (`stalled` ones never get one).
bool retryEach(ViewRig &view, const QList<std::pair<const char *, FakeReply>> &replies,
               const QSet<QString> &stalled = {}) {
    QQuickItem *pane = view.find(QStringLiteral("atRiskPane"));
    auto *model =
        pane ? qobject_cast<ui::AtRiskViewModel *>(pane->property("model").value<QObject *>()) : nullptr;
    if (!model)
        return false;
    for (const auto &[subId, reply] : replies) {
        const QString id = QString::fromLatin1(subId);
        int row = -1;
        for (int i = 0; i < model->rows()->rowCount(); ++i)
            if (model->rows()->at(i)->sub.id == id)
                row = i;
        if (row < 0)
            return false;
        view.rig.server.on("POST", payPath(model->rows()->at(row)->sub.latestInvoiceId.value_or(QString())),
                           reply);
        // Past the spacing between two retries.
        view.rig.clock.advance(std::chrono::seconds(10));
        model->retry(row);
        if (stalled.contains(id))
            view.settle();
        else if (!waitUntil([&view, &id] { return view.engine().retryResults().contains(id); }))
            return false;
    }
    view.settle();
    return true;
}

const Action retriesOfEveryOutcome = [](ViewRig &view) {
    return retryEach(
        view,
        {{"sub_a1", FakeReply::json(200, "{\"id\":\"in_a1\",\"object\":\"invoice\",\"status\":\"paid\"}")},
         {"sub_a2", stripeError(403, "The provided key 'rk_test_A***' does not have the required "
                                     "permissions for this endpoint on account 'acct_1'.")},
         {"sub_a4", FakeReply::faulty(FakeReply::Fault::stall)}},
        {QStringLiteral("sub_a4")});
};

const Action retryWithALongError = [](ViewRig &view) {
    const QByteArray body = "upstream trouble\n" + QByteArray(283, 'z');
    return retryEach(view, {{"sub_a1", FakeReply::text(500, body)}});
};

struct Scene {
    const char *name;
    Fixture fixture;
    AppPane pane;
    Action action = {};
    // What the update server answers; the panel's content then shows as the
    // panel shows it, behind its update gate.
    std::optional<VersionDocument> update = std::nullopt;
    // Shown only where the desktop has a Secret Service (scripts/with-keyring
    // gives it one); elsewhere the scene is left out with a note.
    bool needsSecretService = false;
};

const Fixture atRiskEmpty = [](ViewRig &view) { alphaAtRisk(view, {}); };
const Fixture atRiskFull = [](ViewRig &view) { alphaAtRisk(view, fullAlphaBook()); };
const Fixture noRecords = [](ViewRig &view) { records(view, {}, {}); };
const Fixture fullRecords = [](ViewRig &view) { records(view, thisWeeksSales(), fullBests()); };
const Action editBests = [](ViewRig &view) { return view.click(QStringLiteral("editBests")); };

const VersionDocument requiredUpdate{
    "2.1.0",
    "2.0.0",
    "https://example.com/quillfen-2.1.0.tar.gz",
    "Reads the new Stripe event format. Faster feed with large histories.",
    std::nullopt,
    "This version can no longer read your accounts. Please install the update to keep tracking revenue."};
// Blocking, with neither message nor notes and a link that does not parse.
const VersionDocument bareRequiredUpdate{"2.1.0",      "2.0.0",      "http://[not a link",
                                         std::nullopt, std::nullopt, std::nullopt};
const VersionDocument optionalUpdate{"1.2.0",
                                     "0.1.0",
                                     "https://example.com/quillfen-1.2.0.tar.gz",
                                     "Weekly buckets in the chart, and a quieter refresh.",
                                     std::nullopt,
                                     std::nullopt};

const QList<Scene> scenes = {
    {"dashboard-empty", noAccounts, AppPane::dashboard()},
    {"dashboard", shop, AppPane::dashboard()},
    {"dashboard-refreshing", refreshing, AppPane::dashboard()},
    {"dashboard-error", failing, AppPane::dashboard()},
    {"dashboard-privacy", privacy, AppPane::dashboard()},
    {"dashboard-history", fillingHistory, AppPane::dashboard()},
    {"dashboard-custom-range", customRange, AppPane::dashboard()},
    {"dashboard-90-days", ninetyDays, AppPane::dashboard()},
    {"dashboard-churn-unavailable", churnUnavailable, AppPane::dashboard()},
    {"dashboard-range-menu", shop, AppPane::dashboard(), openRangeMenu},
    {"dashboard-custom-end-picker", customRange, AppPane::dashboard(), openEndPicker},
    {"settings-general", shop, AppPane::settings(Tab::General)},
    {"settings-accounts", shop, AppPane::settings(Tab::Accounts)},
    {"settings-about", shop, AppPane::settings(Tab::About)},
    {"at-risk-empty", atRiskEmpty, AppPane::atRisk()},
    {"at-risk-full", atRiskFull, AppPane::atRisk(), actOnFullAlphaBook},
    {"achievements-empty", noRecords, AppPane::achievements()},
    {"achievements-full", fullRecords, AppPane::achievements()},
    {"achievements-editing", fullRecords, AppPane::achievements(), editBests},
    {"drill-down-new", shop, AppPane::drillDownOf(Kind::New)},
    {"update-required", shop, AppPane::dashboard(), {}, requiredUpdate},
    {"update-required-fallback", shop, AppPane::dashboard(), {}, bareRequiredUpdate},
    {"update-banner", shop, AppPane::dashboard(), {}, optionalUpdate},
    {"dashboard-feed", feedShop, AppPane::dashboard()},
    {"dashboard-feed-expanded", feedShop, AppPane::dashboard(), expandAndCopy},
    {"dashboard-feed-privacy", feedPrivacy, AppPane::dashboard(), expandFirstRow},
    {"dashboard-feed-empty", emptyFeed, AppPane::dashboard()},
    {"drill-down-feed-new", feedShop, AppPane::drillDownOf(Kind::New)},
    {"drill-down-recurring", feedShop, AppPane::drillDownOf(Kind::Recurring)},
    {"drill-down-recurring-privacy", feedPrivacy, AppPane::drillDownOf(Kind::Recurring)},
    {"drill-down-churn", feedShop, AppPane::drillDownOf(Kind::Churn)},
    {"drill-down-failed", feedShop, AppPane::drillDownOf(Kind::Failed)},
    {"drill-down-refund", feedShop, AppPane::drillDownOf(Kind::Refund)},
    {"drill-down-empty", emptyFeed, AppPane::drillDownOf(Kind::Refund)},
    {"settings-general-end", shop, AppPane::settings(Tab::General), scrollSettingsToEnd},
    {"settings-currency-menu", shop, AppPane::settings(Tab::General), opening("currencyMenu")},
    {"settings-accounts-empty", noAccounts, AppPane::settings(Tab::Accounts)},
    {"settings-accounts-add-menu", shop, AppPane::settings(Tab::Accounts), opening("addAccountButton")},
    {"dashboard-account-menu", shop, AppPane::dashboard(), opening("accountMenuButton")},
    {"dashboard-eur", euros, AppPane::dashboard()},
    {"dashboard-eur-privacy", eurosPrivacy, AppPane::dashboard()},
    {"settings-accounts-four", fourAccounts, AppPane::settings(Tab::Accounts)},
    {"settings-accounts-scope-icon", scopeAndIcon, AppPane::settings(Tab::Accounts)},
    {"settings-editor-stripe", noAccounts, AppPane::settings(Tab::Accounts),
     clicking({QStringLiteral("addAccountButton"), QStringLiteral("addStripeAccount")})},
    {"settings-editor-paypal", noAccounts, AppPane::settings(Tab::Accounts),
     clicking({QStringLiteral("addAccountButton"), QStringLiteral("addPayPalAccount")})},
    {"settings-editor-paypal-refused", noAccounts, AppPane::settings(Tab::Accounts), pasteBrokenClientId},
    {"dashboard-account-without-events", quietAccount, AppPane::dashboard()},
    {"at-risk-privacy", atRiskPrivacy, AppPane::atRisk()},
    {"achievements-editing-eur-privacy", recordsInEurosPrivately, AppPane::achievements(), editBests},
    {"drill-down-churn-privacy", feedPrivacy, AppPane::drillDownOf(Kind::Churn)},
    {"at-risk-retries", atRiskFull, AppPane::atRisk(), retriesOfEveryOutcome},
    {"at-risk-long-error", atRiskFull, AppPane::atRisk(), retryWithALongError},
    {"achievements-beyond-ladders", recordsBeyondTheLadders, AppPane::achievements()},
    {"drill-down-copied", feedShop, AppPane::drillDownOf(Kind::Recurring),
     clicking({QStringLiteral("drillDownEmailButton")})},
    {"dashboard-feed-no-link", feedLinks, AppPane::dashboard(), expanding("ev_21")},
    {"dashboard-feed-open-chip", feedLinks, AppPane::dashboard(), expanding("ev_22")},
    {"drill-down-no-link", feedLinks, AppPane::drillDownOf(Kind::New)},
    {"at-risk-scanning", atRiskScanning, AppPane::atRisk()},
    {"settings-accounts-keyring", fourAccounts, AppPane::settings(Tab::Accounts), {}, std::nullopt, true},
};

bool render(const Scene &scene, bool dark, const QDir &folder) {
    FakeServer updates;
    if (scene.update)
        updates.on("GET", "/quillfen/version.json", scene.update->reply());
    ViewRig view(utc("2024-05-15T12:00:00Z"), scene.update ? updates.baseUrl() : QUrl());
    scene.fixture(view);
    Preferences preferences = view.engine().preferences();
    preferences.darkMode = dark;
    view.engine().setPreferences(preferences);
    if (scene.update) {
        view.checker->start();
        waitUntil([&view] { return view.checker->latestVersion().has_value(); });
    }

    QQuickItem *gate = view.show(QStringLiteral("ui/frame/UpdateGate.qml"));
    if (!gate)
        return false;
    QQuickItem *content = view.find(QStringLiteral("contentView"));
    // Light follows the desktop, which is pinned light here.
    if (auto *theme = view.qml->singletonInstance<Theme *>(qmlTypeId("Quillfen", 1, 0, "Theme")))
        theme->setDesktopPrefersDark(false);
    if (auto *navigator = content ? content->property("navigator").value<Navigator *>() : nullptr)
        navigator->setPane(scene.pane);
    view.settle(20);
    if (scene.action) {
        if (!scene.action(view)) {
            QTextStream(stderr) << scene.name << ": the scene's action failed\n";
            return false;
        }
        view.settle(40);
    }
    const QString file = folder.filePath(QString::fromLatin1(scene.name) +
                                         (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
    if (!view.grab().save(file)) {
        QTextStream(stderr) << "cannot write " << file << "\n";
        return false;
    }
    QTextStream(stdout) << file << "\n";
    return true;
}

// The tray item as a panel host draws it: the icon and the label on a light and
// on a dark bar, as the shop reads and while an update is required, at 1x and 2x.
bool renderTray(const QDir &folder) {
    ViewRig view(utc("2024-05-15T12:00:00Z"));
    shop(view);
    const QString label = view.engine().menubarLabel();
    for (const int scale : {1, 2}) {
        constexpr int barHeight = 28;
        constexpr int width = 220;
        QImage image(width * scale, barHeight * 4 * scale, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.scale(scale, scale);
        int row = 0;
        for (const bool dark : {false, true}) {
            for (const bool update : {false, true}) {
                const QRect bar(0, row++ * barHeight, width, barHeight);
                painter.fillRect(bar, dark ? QColor(0x24, 0x24, 0x24) : QColor(0xf4, 0xf4, 0xf4));
                constexpr int iconSize = 16;
                const QImage icon =
                    TrayItem::iconImage(TrayItem::symbolName(update), iconSize * scale, update);
                const QRectF at(12, bar.top() + (barHeight - iconSize) / 2.0, iconSize, iconSize);
                painter.drawImage(at, icon);
                QFont font(Theme::fontFamily());
                font.setPixelSize(13);
                painter.setFont(font);
                painter.setPen(dark ? QColor(255, 255, 255, 230) : QColor(0, 0, 0, 220));
                painter.drawText(QRect(12 + iconSize + 6, bar.top(), width, barHeight), Qt::AlignVCenter,
                                 TrayItem::labelText(update, label));
            }
        }
        painter.end();
        const QString file = folder.filePath(QStringLiteral("tray-item@%1x.png").arg(scale));
        if (!image.save(file)) {
            QTextStream(stderr) << "cannot write " << file << "\n";
            return false;
        }
        QTextStream(stdout) << file << "\n";
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    // Offscreen and in software unless told otherwise, pinned to UTC and en_US.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    qputenv("TZ", "UTC");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLFEN_VERSION));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        QTextStream(stderr) << "usage: quillfen-screenshot <folder> [scene...]\n";
        return 2;
    }
    // Only the named scenes, when some are named.
    const QStringList only = arguments.mid(2);
    QDir folder(arguments.at(1));
    if (!folder.mkpath(QStringLiteral("."))) {
        QTextStream(stderr) << "cannot create " << folder.path() << "\n";
        return 1;
    }
    bool ok = true;
    std::optional<bool> secretService;
    for (const Scene &scene : scenes) {
        if (!only.isEmpty() && !only.contains(QString::fromLatin1(scene.name)))
            continue;
        if (scene.needsSecretService) {
            if (!secretService)
                secretService = await(SecretServiceProbe::available());
            if (!*secretService) {
                QTextStream(stderr)
                    << scene.name
                    << ": left out, the desktop has no Secret Service (run under scripts/with-keyring)\n";
                continue;
            }
        }
        for (const bool dark : {false, true})
            ok = render(scene, dark, folder) && ok;
    }
    if (only.isEmpty() || only.contains(QStringLiteral("tray-item")))
        ok = renderTray(folder) && ok;
    return ok ? 0 : 1;
}
