// Renders every pane over fixture data to PNG files for review, in light and
// dark: quillfen-screenshot <folder>. The clock is pinned, the locale is en_US
// and the time zone UTC, so the pictures change only when the views do.
//
// A pane that lands later needs one row in `scenes`.

#include "ui/frame/AppPane.h"
#include "panes/PaneFixtures.h"
#include "ui/kit/Theme.h"
#include "support/ShopBook.h"
#include "support/view/ViewRig.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QTest>
#include <QTextStream>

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

// A stored month of a shop with two accounts: every kind, two currencies,
// events of last month below the divider, and daily buckets for the chart.
void feedShop(ViewRig &view) {
    const Account shop = stripeAccount("Shop");
    const Account studio = stripeAccount("Studio");
    view.rig.storeAccounts({shop, studio});
    const auto at = [&](const char *id, const char *iso, RevenueKind kind, double amount, const Account &account,
                        const char *email, const char *description, const char *currency = "usd") {
        PaymentEvent event = makeEvent(QString::fromLatin1(id), utc(iso), kind, amount, account.id);
        event.accountName = account.name;
        event.currency = QString::fromLatin1(currency);
        event.usdAmount = QLatin1String(currency) == QLatin1String("eur") ? amount * 1.08 : amount;
        if (email)
            event.customerEmail = QString::fromLatin1(email);
        event.description = QString::fromUtf8(description);
        event.dashboardURL = QUrl(QStringLiteral("https://dashboard.stripe.com/payments/") + event.id);
        return event;
    };
    view.rig.storeFeed({
        at("ev_01", "2024-05-15T10:42:00Z", RevenueKind::new_, 49, shop, "ann@example.com", "Pro plan"),
        at("ev_02", "2024-05-15T08:00:00Z", RevenueKind::churn, 30, shop, "cy@example.com", "Team plan canceled"),
        at("ev_03", "2024-05-14T16:20:00Z", RevenueKind::recurring, 1234.5, studio, "dora@example.de",
           "Studio yearly", "eur"),
        at("ev_04", "2024-05-13T09:10:00Z", RevenueKind::failed, 19, shop, "eve@example.com",
           "Card declined \u00b7 Pro plan"),
        at("ev_05", "2024-05-11T12:00:00Z", RevenueKind::recurring, 100, shop, "bob@example.com", "Pro plan"),
        at("ev_06", "2024-05-09T12:00:00Z", RevenueKind::refund, 25, studio, "fay@example.com", "Refund \u00b7 seats"),
        at("ev_07", "2024-05-06T12:00:00Z", RevenueKind::new_, 240, studio, nullptr, "Studio team, 4 seats"),
        at("ev_08", "2024-05-03T09:00:00Z", RevenueKind::recurring, 100, shop, "bob@example.com", "Pro plan"),
        at("ev_09", "2024-05-02T09:00:00Z", RevenueKind::recurring, 49, shop, "Ann@Example.com", "Pro plan"),
        at("ev_10", "2024-04-28T09:00:00Z", RevenueKind::recurring, 100, shop, "bob@example.com", "Pro plan"),
        at("ev_11", "2024-04-20T09:00:00Z", RevenueKind::new_, 20, shop, nullptr, "Starter plan"),
    });
    view.startEngine();
    view.engine().rebuildBucketsFromFeed();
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

bool expandFirstRow(ViewRig &view) {
    QQuickItem *pane = view.find(QStringLiteral("dashboardPane"));
    return pane && pane->setProperty("expandedEventId", QStringLiteral("ev_01"));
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

struct Scene {
    const char *name;
    Fixture fixture;
    AppPane pane;
    Action action = {};
    // What the update server answers; the panel's content then shows as the
    // panel shows it, behind its update gate.
    std::optional<VersionDocument> update = std::nullopt;
};

const Fixture atRiskEmpty = [](ViewRig &view) { alphaAtRisk(view, {}); };
const Fixture atRiskFull = [](ViewRig &view) { alphaAtRisk(view, fullAlphaBook()); };
const Fixture noRecords = [](ViewRig &view) { records(view, {}, {}); };
const Fixture fullRecords = [](ViewRig &view) { records(view, thisWeeksSales(), fullBests()); };
const Action editBests = [](ViewRig &view) { return view.click(QStringLiteral("editBests")); };

const VersionDocument requiredUpdate{
    "2.1.0", "2.0.0", "https://example.com/quillfen-2.1.0.tar.gz",
    "Reads the new Stripe event format. Faster feed with large histories.", std::nullopt,
    "This version can no longer read your accounts. Please install the update to keep tracking revenue."};
const VersionDocument optionalUpdate{
    "1.2.0", "0.1.0", "https://example.com/quillfen-1.2.0.tar.gz",
    "Weekly buckets in the chart, and a quieter refresh.", std::nullopt, std::nullopt};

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
    if (arguments.size() != 2) {
        QTextStream(stderr) << "usage: quillfen-screenshot <folder>\n";
        return 2;
    }
    QDir folder(arguments.at(1));
    if (!folder.mkpath(QStringLiteral("."))) {
        QTextStream(stderr) << "cannot create " << folder.path() << "\n";
        return 1;
    }
    bool ok = true;
    for (const Scene &scene : scenes)
        for (const bool dark : {false, true})
            ok = render(scene, dark, folder) && ok;
    return ok ? 0 : 1;
}
