// A refresh against a provider that misbehaves: error statuses, pages that are
// no JSON or not the expected JSON, broken and stalled transfers, and a huge
// body. Whatever the fault, the stored state stays as it was, the error names
// the account in a text a person can read, and the next refresh against a
// healthy server loads as usual.

#include "EngineRig.h"
#include "StripeBook.h"
#include "providers/RequestParts.h"

#include <QDirIterator>
#include <QTest>

using namespace quillfen;
using namespace quillfen::test;

// Lets QTest carry a FakeReply in a data column, whose values pass through Qt's meta type system.
// The macro belongs at global scope, hence the full name and the place before the anonymous
// namespace.
Q_DECLARE_METATYPE(quillfen::test::FakeReply)

namespace {

const QDateTime now = utc("2024-05-15T12:00:00Z");
const QByteArray searchPath = "/v1/reporting/transactions";
// The longest error text: a quoted body at its limit behind the account and the status.
constexpr qsizetype longestError = quotedBodyLimit + 64;

enum class Provider { stripe, paypal };

// The event id is the invoice id behind "evt_", so ids that differ here give events that differ
// too. `created` is the time of the event, in seconds.
json::OrderedJson paidInvoice(const char *id, qint64 created, qint64 cents) {
    return envelope(paidType, QStringLiteral("evt_") + id, created, invoice(id, cents, "usd"));
}

// All three lie within the last three minutes, after the stored sync date of a day ago. The order
// matters: pageWithWrongType breaks the item at index 1, in_b, and goodPage puts its 4900 back.
QList<json::OrderedJson> goodInvoices() {
    const qint64 at = now.toSecsSinceEpoch();
    return {paidInvoice("in_a", at - 60, 2900), paidInvoice("in_b", at - 120, 4900),
            paidInvoice("in_c", at - 180, 990)};
}

QList<json::OrderedJson> goodTransactions() {
    const auto transaction = [](const char *id, qint64 secondsAgo) {
        // The format prints no offset, so "+0000" is added by hand. That is right only because
        // `now` is in UTC.
        return paypalTransaction(QString::fromLatin1(id),
                                 now.addSecs(-secondsAgo).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
                                     QStringLiteral("+0000"),
                                 QStringLiteral("USD"), QStringLiteral("29.00"), QStringLiteral("Order"));
    };
    return {transaction("TX-a", 60), transaction("TX-b", 120), transaction("TX-c", 180)};
}

// A first page in the provider's shape whose second item holds a number where
// a text or an integer belongs.
json::OrderedJson pageWithWrongType(Provider provider) {
    if (provider == Provider::stripe) {
        QList<json::OrderedJson> items = goodInvoices();
        // The amount belongs here as an integer of cents, 4900; the text "49.00" is still valid
        // JSON, so only the typed decoding can object.
        items[1]["data"]["object"]["amount_paid"] = "49.00";
        json::OrderedJson page{{"object", "list"}, {"data", json::OrderedJson::array()}, {"has_more", false}};
        for (const auto &item : items)
            page["data"].push_back(item);
        return page;
    }
    QList<json::OrderedJson> items = goodTransactions();
    // The other way round from Stripe: PayPal's amount is a text, "29.00", and the number is the
    // wrong type.
    items[1]["transaction_info"]["transaction_amount"]["value"] = 29.0;
    // One page of one, so a client that follows the page count asks for no second page.
    json::OrderedJson page{{"transaction_details", json::OrderedJson::array()},
                           {"page", 1},
                           {"total_items", items.size()},
                           {"total_pages", 1}};
    for (const auto &item : items)
        page["transaction_details"].push_back(item);
    return page;
}

// Built by mending the broken page, so that the two differ in this one value. A failure on the
// broken page can then only come from that value, not from some other slip in the page's shape.
QByteArray goodPage(Provider provider) {
    json::OrderedJson page = pageWithWrongType(provider);
    if (provider == Provider::stripe)
        page["data"][1]["data"]["object"]["amount_paid"] = 4900;
    else
        page["transaction_details"][1]["transaction_info"]["transaction_amount"]["value"] = "29.00";
    return QByteArray::fromStdString(page.dump());
}

// The 503 row expects this text whole in the error, line breaks included, so it has to stay
// shorter than quotedBodyLimit.
const QByteArray htmlPage = "<!DOCTYPE html>\n<html><head><title>503 Service Temporarily Unavailable</title>"
                            "</head>\n<body><center><h1>503 Service Temporarily Unavailable</h1></center>"
                            "<hr><center>nginx</center></body></html>\n";

// Has to stay above the session's body limit, and twoMegabytes below it; the two sizes lead to
// different errors.
constexpr qsizetype fiftyMegabytes = 50 * 1024 * 1024;
constexpr qsizetype twoMegabytes = 2 * 1024 * 1024;

// One account named "Shop" with a stored feed and sync date, and an engine already started on
// them. A test serves the fault, refreshes, then serves well and refreshes again, all on the same
// engine and server.
class Scene {
public:
    // Everything is stored before start(), because the engine loads its files there.
    Scene(Provider provider, HttpSession::Limits limits)
        : rig(now, QTimeZone(QByteArrayLiteral("Europe/Berlin")), limits), provider_(provider) {
        account = provider == Provider::stripe ? stripeAccount("Shop") : paypalAccount("Shop");
        rig.storeAccounts({account});
        // Older than 25 days, so the start-up keeps the sync state.
        rig.storeFeed({makeEvent("old", now.addDays(-40), RevenueKind::recurring, 12, account.id)});
        // A day old, so the date shows what a refresh did: a failed one must leave it, a good one
        // moves it to `now`.
        rig.storeSyncState({{account.id, now.addDays(-1)}});
        rig.storage.savePreferences(Preferences::defaults(now, rig.clock.calendar().zone()));
        rig.start();
    }

    // The account's main list answers `fault`; everything else answers well.
    void serveFault(const FakeReply &fault) {
        if (provider_ == Provider::stripe) {
            StripeBook book;
            book.replies.insert(paidType, fault);
            serveStripe(rig.server, book);
        } else {
            PayPalBook book;
            book.searchReply = fault;
            rig.servePayPal({{"Shop", book}});
        }
    }
    void serveWell() {
        if (provider_ == Provider::stripe) {
            StripeBook book;
            book.events.insert(paidType, goodInvoices());
            serveStripe(rig.server, book);
        } else {
            rig.servePayPal({{"Shop", PayPalBook(goodTransactions())}});
        }
    }
    // Requests for the list that carries the fault.
    qsizetype faultedRequests() const {
        // PayPal's list has a path of its own. Stripe's requests are told apart by the event type
        // they ask for instead, so that the healthy lists are not counted.
        if (provider_ == Provider::paypal)
            return rig.server.requestsTo(searchPath).size();
        return typesAsked(rig.server).count(paidType);
    }

    EngineRig rig;
    Account account;

private:
    Provider provider_;
};

} // namespace

class EngineFaultsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Fourteen faults for each of the two providers, 28 rows in all. The expected texts are put
    // together from the same bodies and limits that the replies use, so a changed body needs no
    // second edit.
    void serverFaults_data() {
        QTest::addColumn<Provider>("provider");
        QTest::addColumn<FakeReply>("fault");
        QTest::addColumn<bool>("shortLimits"); // the session gives up after a second
        QTest::addColumn<bool>("stop");        // the user presses stop while it runs
        // The whole error text, or its start when it ends with "*" (the rest is
        // the decoder's or the network layer's own wording).
        QTest::addColumn<QString>("error");

        const QByteArray stripe500 =
            R"({"error":{"message":"An unknown error occurred","type":"api_error"}})";
        const QByteArray stripe429 =
            R"({"error":{"message":"Too many requests hit the API too quickly.","type":"rate_limit_error"}})";
        const QByteArray stripe401 =
            R"({"error":{"message":"Invalid API Key provided: rk_test_****Shop","type":"invalid_request_error"}})";
        const QByteArray paypal500 =
            R"({"name":"INTERNAL_SERVER_ERROR","message":"An internal server error occurred."})";
        const QByteArray paypal429 = R"({"name":"RATE_LIMIT_REACHED","message":"Too many requests."})";
        const QByteArray paypal401 =
            R"({"error":"invalid_token","error_description":"Token signature verification failed"})";

        for (const Provider provider : {Provider::stripe, Provider::paypal}) {
            const bool isStripe = provider == Provider::stripe;
            const QString name = isStripe ? "Stripe" : "PayPal";
            // The return type is spelled out because a lambda would otherwise return by value, and
            // QTestData cannot be copied.
            const auto row = [&](const char *fault) -> QTestData & {
                return QTest::newRow(qPrintable(name + QStringLiteral(", ") + QString::fromLatin1(fault)));
            };
            // The error quotes the body as it came, not a message picked out of it: "[Shop] Stripe
            // HTTP 429: " is followed by the whole JSON text.
            const auto http = [&](int status, const QByteArray &body) {
                return QStringLiteral("[Shop] ") + name + QStringLiteral(" HTTP ") + QString::number(status) +
                       QStringLiteral(": ") + QString::fromUtf8(body);
            };
            const QString decoding = QStringLiteral("[Shop] ") + name + QStringLiteral(" decode error: ");
            const QByteArray page = goodPage(provider);

            const QByteArray body500 = isStripe ? stripe500 : paypal500;
            const QByteArray body429 = isStripe ? stripe429 : paypal429;
            const QByteArray body401 = isStripe ? stripe401 : paypal401;
            row("HTTP 500") << provider << FakeReply::json(500, body500) << false << false
                            << http(500, body500);
            row("HTTP 429") << provider << FakeReply::json(429, body429) << false << false
                            << http(429, body429);
            row("HTTP 401") << provider << FakeReply::json(401, body401) << false << false
                            << http(401, body401);
            FakeReply html = FakeReply::text(503, htmlPage);
            html.headers = {{"Content-Type", "text/html"}};
            row("HTML error page") << provider << html << false << false << http(503, htmlPage);
            // The row above holds its own copy, so this changes only the next one. With status 200
            // the same page gets as far as the decoder and must fail there, as text that is not
            // JSON.
            html.status = 200;
            row("HTML page answering 200")
                << provider << html << false << false << decoding + QStringLiteral("dataCorrupted: *");
            row("truncated JSON") << provider << FakeReply::json(200, page.left(page.size() / 2)) << false
                                  << false << decoding + QStringLiteral("dataCorrupted: *");
            // The path counts from zero, so index 1 is the second item, the one that
            // pageWithWrongType broke. The text has to lead to the exact value, not just to the
            // page.
            const QString wrongType =
                isStripe
                    ? "typeMismatch: expected an integer, found a string at data[1].data.object.amount_paid"
                    : "typeMismatch: expected a string, found a number at "
                      "transaction_details[1].transaction_info.transaction_amount.value";
            row("wrong type deep in a page")
                << provider << FakeReply::jsonDocument(200, pageWithWrongType(provider)) << false << false
                << decoding + wrongType;
            // The body itself is the good page, so the broken transfer is the only thing that can
            // fail.
            FakeReply reset = FakeReply::json(200, page);
            reset.fault = FakeReply::Fault::resetMidBody;
            row("connection reset mid-body") << provider << reset << false << false << "[Shop] *";
            row("stall past the time-out")
                << provider << FakeReply::faulty(FakeReply::Fault::stall) << true << false
                << QStringLiteral("[Shop] ") + HttpSession::timedOutText();
            // Runs with the long limits, so no time-out can end it in place of the stop. The error
            // column goes unused, as a stopped refresh must report none.
            row("stall ended by the stop button")
                << provider << FakeReply::faulty(FakeReply::Fault::stall) << false << true << QString();
            // Past the session's body limit: refused as it arrives, whatever it holds.
            const QByteArray endless = "{\"data\":[{\"id\":\"";
            const QString tooLarge = QStringLiteral("[Shop] ") + HttpSession::tooLargeText();
            // The string never closes either, so if the limit did not hold, a decode error would
            // come up in place of this text.
            row("50 MB page") << provider << FakeReply::json(200, endless + QByteArray(fiftyMegabytes, 'a'))
                              << false << false << tooLarge;
            // The limit comes before the status: the error says that the body was too large and
            // does not mention HTTP 500.
            row("50 MB error page") << provider << FakeReply::text(500, QByteArray(fiftyMegabytes, 'x'))
                                    << false << false << tooLarge;
            // Under the limit: the error texts quote only the start of what came.
            row("2 MB page with a string that never closes")
                << provider << FakeReply::json(200, endless + QByteArray(twoMegabytes, 'a')) << false << false
                << decoding + QStringLiteral("dataCorrupted: *");
            // The quote is cut at quotedBodyLimit and ends in an ellipsis. With 24 characters in
            // front, "[Shop] Stripe HTTP 500: ", and the ellipsis behind, the text is
            // quotedBodyLimit + 25 long and stays within longestError.
            row("2 MB error page") << provider << FakeReply::text(500, QByteArray(twoMegabytes, 'x')) << false
                                   << false
                                   << QStringLiteral("[Shop] ") + name +
                                          " HTTP 500: " + QString(quotedBodyLimit, u'x') + u'\u2026';
        }
    }
    // Takes the state before the fault, lets one refresh meet it, compares the state, then lets a
    // second refresh meet a healthy server. The second half shows that the fault left nothing
    // behind that blocks later loading.
    void serverFaults() {
        QFETCH(Provider, provider);
        QFETCH(FakeReply, fault);
        QFETCH(bool, shortLimits);
        QFETCH(bool, stop);
        QFETCH(QString, error);
        // One second keeps the time-out row quick. Ten minutes for the others means that a slow
        // machine cannot turn a different fault into a time-out.
        const HttpSession::Limits limits =
            shortLimits ? HttpSession::Limits{std::chrono::seconds(1), std::chrono::seconds(1)}
                        : HttpSession::Limits{std::chrono::minutes(10), std::chrono::minutes(10)};
        Scene scene(provider, limits);
        RevenueEngine &engine = *scene.rig.engine;
        // Taken after the start, so that anything the start-up does to the state is already part
        // of the baseline.
        const QList<PaymentEvent> feed = engine.feed();
        const QMap<QString, QByteArray> files = snapshot(scene.rig.dir.path());
        const std::optional<QDateTime> refreshed = engine.lastRefreshed();
        scene.serveFault(fault);

        if (stop) {
            // Only triggers the refresh, as the test has to go on while the request hangs. Waiting
            // until the server has seen that request makes sure the stop meets a running transfer
            // and not one still to be sent.
            engine.triggerRefresh();
            QVERIFY(waitUntil([&] { return scene.faultedRequests() > 0; }));
            engine.cancelCurrentRefresh();
            // Must hold at once, before the cancelled work has wound down. The duration awaited
            // below marks the real end; it works as a signal because no refresh of this engine has
            // finished before.
            QCOMPARE(engine.isLoading(), false);
            // Only the cancellation can end it: the session would wait ten minutes.
            QVERIFY(waitUntil([&] { return engine.lastRefreshDuration().has_value(); }));
            QCOMPARE(engine.lastError(), std::nullopt);
        } else {
            scene.rig.refresh();
            // QVERIFY leaves the test when it fails, so the next line does not read an empty
            // optional.
            QVERIFY(engine.lastError());
            const QString text = *engine.lastError();
            // Keeps even a body of megabytes out of the error. On failure only the first 200
            // characters are printed, for the same reason.
            QVERIFY2(text.size() <= longestError,
                     qPrintable(QStringLiteral("%1 characters: ").arg(text.size()) + text.left(200)));
            // Drops the "*" and compares the start. Since error.size() still counts the star, at
            // least two more characters have to follow: for "[Shop] *" the prefix is 7 long and
            // the text needs 9.
            if (error.endsWith(u'*'))
                QVERIFY2(text.startsWith(error.chopped(1)) && text.size() > error.size(), qPrintable(text));
            else
                QCOMPARE(text, error);
        }
        // Feed, date and files are compared whole, so a partly read page must not leave a single
        // event behind, in memory or on disk.
        QCOMPARE(engine.feed(), feed);
        QCOMPARE(engine.lastRefreshed(), refreshed);
        QCOMPARE(snapshot(scene.rig.dir.path()), files);

        // The server answers well again; a stopped refresh's loop is stopped once more
        // so that the one it restarted meets the healthy server.
        scene.serveWell();
        if (stop) {
            engine.cancelCurrentRefresh();
            // isLoading is false right after the cancellation, so that alone would end the wait
            // too early; the changed date shows that the restarted refresh has finished.
            QVERIFY(waitUntil([&] { return engine.lastRefreshed() != refreshed && !engine.isLoading(); }));
        } else {
            scene.rig.refresh();
        }
        QCOMPARE(engine.lastError(), std::nullopt);
        // The stored event and the three good ones make four. None of the three was taken in
        // during the fault, and none is doubled now.
        QCOMPARE(engine.feed().size(), feed.size() + 3);
        QCOMPARE(scene.rig.storedFeed(), engine.feed());
        // The date moves from a day ago to `now` only with the refresh that loaded, so the failed
        // one skipped no span of time.
        QCOMPARE(scene.rig.storedSyncState(), (SyncState{{scene.account.id, now}}));
    }
};

QTEST_GUILESS_MAIN(EngineFaultsTest)
#include "tst_engine_faults.moc"
