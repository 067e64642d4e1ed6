/*
 * Drives the revenue engine against a fake PayPal server and checks which transactions reach the
 * feed, how a failed fetch is reported and how a long first load is split. Each test builds its
 * own EngineRig at a fixed moment, stores accounts and sets the server's replies, then calls
 * start() and refresh(), and last reads what the engine exposes. That order matters: accounts and
 * replies have to be in place when refresh() fetches. No state passes from one test or data row to
 * the next except the constant moment `now`.
 */
#include "EngineRig.h"

#include <QTest>

using namespace quillfen;
using namespace quillfen::test;

namespace {

const QDateTime now = utc("2024-05-15T12:00:00Z");

// An empty optional leaves its key out of the JSON altogether, which is a different case from a
// key holding an empty string. The id is fixed at TX-1, so a test that needs several transactions
// has to overwrite it, since events are told apart by id.
json::OrderedJson transaction(const std::optional<QString> &value, const QString &currency,
                              const std::optional<QString> &date, const std::optional<QString> &subject) {
    json::OrderedJson info;
    info["transaction_id"] = "TX-1";
    if (date)
        info["transaction_initiation_date"] = date->toStdString();
    // Currency and value sit in one object, so a missing value takes the currency with it.
    if (value)
        info["transaction_amount"] = {{"currency_code", currency.toStdString()},
                                      {"value", value->toStdString()}};
    if (subject)
        info["transaction_subject"] = subject->toStdString();
    json::OrderedJson t;
    t["transaction_info"] = info;
    return t;
}

} // namespace

class EnginePayPalTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives one transaction and states whether an event comes of it. In rows where `made`
    // is false the later columns still need a value, as QtTest wants each column filled, but the
    // test returns before it reads them.
    void transactionBecomesAnEvent_data() {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<std::optional<QString>>("date");
        QTest::addColumn<std::optional<QString>>("subject");
        QTest::addColumn<bool>("made");
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("usdAmount");
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("description");

        // Has an offset without a colon, "+0000", unlike the "Z" and "+02:00" of the date rows
        // below; the rows that expect an event show that these spellings are accepted.
        const std::optional<QString> paypalForm("2024-05-15T11:00:00+0000");
        const std::optional<QString> order("Order 17");
        const QDateTime eleven = utc("2024-05-15T11:00:00Z");
        // The stream operator of a data row takes the column's type from its operand, so the text
        // has to be an optional already; a bare literal would be stored as a QString and not match
        // the column.
        const auto value = [](const char *text) { return std::optional<QString>(QString::fromUtf8(text)); };
        // Covers the rows in US dollars with the subject "Order 17", where the amount and its
        // dollar value are the same number. Capturing by reference is fine because the rows are
        // filled during the call.
        const auto row = [&](const char *name, std::optional<QString> v, std::optional<QString> date,
                             bool made, double amount = 0) {
            QTest::newRow(name) << v << "USD" << date << order << made << amount << amount << eleven
                                << "Order 17";
        };
        // The amount must be one whole number above zero with nothing around it: "1.5e2" gives 150
        // and "+5" gives 5, but a blank, a trailing "USD" or a decimal comma rejects the
        // transaction. "inf" and "nan" are listed because common number parsers accept them.
        row("ordinary", value("12.50"), paypalForm, true, 12.5);
        row("exponent notation", value("1.5e2"), paypalForm, true, 150);
        row("leading plus", value("+5"), paypalForm, true, 5);
        row("negative", value("-5.00"), paypalForm, false);
        row("zero", value("0.00"), paypalForm, false);
        row("blank before", value(" 5.00"), paypalForm, false);
        row("blank after", value("5.00 "), paypalForm, false);
        row("text after", value("5.00USD"), paypalForm, false);
        row("decimal comma", value("5,00"), paypalForm, false);
        row("infinity", value("inf"), paypalForm, false);
        row("not a number", value("nan"), paypalForm, false);
        row("no amount", std::nullopt, paypalForm, false);
        row("no date", value("5.00"), std::nullopt, false);
        // 13:00 at +02:00 is 11:00 UTC, so the expected moment is the same `eleven` as in the
        // other rows.
        row("date in whole seconds", value("5.00"), value("2024-05-15T13:00:00+02:00"), true, 5);
        row("date without time zone", value("5.00"), value("2024-05-15T11:00:00"), false);
        row("date with a blank", value("5.00"), value("2024-05-15 11:00:00Z"), false);
        row("date alone", value("5.00"), value("2024-05-15"), false);

        // The fraction has to survive: 11:00:00.250 must not be cut to the whole second, hence the
        // 250 ms added to the expected moment.
        QTest::newRow("date with fractional seconds")
            << value("5.00") << "USD" << value("2024-05-15T11:00:00.250Z") << order << true << 5.0 << 5.0
            << eleven.addMSecs(250) << "Order 17";
        // 10 EUR become 10.8 USD, a rate of 1.08. The event itself keeps the code "EUR" as PayPal
        // sent it.
        QTest::newRow("currency looked up in lower case")
            << value("10") << "EUR" << paypalForm << order << true << 10.0 << 10.8 << eleven << "Order 17";
        // A currency without a rate doesn't drop the payment: the event keeps its 10 XYZ and
        // counts as 0 in dollars.
        QTest::newRow("currency outside the table")
            << value("10") << "XYZ" << paypalForm << order << true << 10.0 << 0.0 << eleven << "Order 17";
        // The fallback text depends on the subject being absent, not on its being blank: a missing
        // subject gives "PayPal payment", while the empty one in the next row stays empty.
        QTest::newRow("no subject") << value("10") << "USD" << paypalForm << std::optional<QString>() << true
                                    << 10.0 << 10.0 << eleven << "PayPal payment";
        QTest::newRow("empty subject")
            << value("10") << "USD" << paypalForm << value("") << true << 10.0 << 10.0 << eleven << "";
    }
    void transactionBecomesAnEvent() {
        QFETCH(std::optional<QString>, value);
        QFETCH(QString, currency);
        QFETCH(std::optional<QString>, date);
        QFETCH(std::optional<QString>, subject);
        QFETCH(bool, made);
        QFETCH(double, amount);
        QFETCH(double, usdAmount);
        QFETCH(QDateTime, when);
        QFETCH(QString, description);

        EngineRig rig(now);
        const Account shop = paypalAccount("Shop");
        rig.storeAccounts({shop});
        rig.servePayPal({{"Shop", {{transaction(value, currency, date, subject)}}}});
        RevenueEngine &engine = rig.start();
        rig.refresh();

        // Checked for rejected transactions too: one that can't become an event is skipped without
        // failing the account.
        QCOMPARE(engine.lastError(), std::nullopt);
        QCOMPARE(engine.feed().size(), made ? 1 : 0);
        if (!made)
            return;
        // The size check above returns from the test when it fails, so a first element exists
        // here.
        const PaymentEvent &e = engine.feed().constFirst();
        QCOMPARE(e.id, QStringLiteral("TX-1"));
        QCOMPARE(e.date, when);
        QCOMPARE(e.amount, amount);
        QCOMPARE(e.currency, currency);
        QCOMPARE(e.usdAmount, usdAmount);
        QCOMPARE(e.accountId, shop.id);
        QCOMPARE(e.accountName, shop.name);
        // The transaction carries nothing that tells a first payment from a repeated one; the
        // expected kind is `recurring` in each accepted row.
        QCOMPARE(e.kind, RevenueKind::recurring);
        QCOMPARE(e.description, description);
        QCOMPARE(e.customerEmail, std::nullopt);
        QCOMPARE(e.dashboardURL, std::nullopt);
    }

    // Each row replaces the reply of one step and leaves the other optional empty. The search can
    // fail with its own status only when the token request before it went through.
    void failedFetchFailsTheAccount_data() {
        QTest::addColumn<std::optional<FakeReply>>("tokenReply");
        QTest::addColumn<std::optional<FakeReply>>("searchReply");
        QTest::addColumn<QString>("error");
        QTest::newRow("refused token") << std::optional(FakeReply::text(401, "denied"))
                                       << std::optional<FakeReply>() << "[Shop] PayPal HTTP 401: denied";
        QTest::newRow("failed search")
            << std::optional<FakeReply>() << std::optional(FakeReply::text(503, "busy"))
            << "[Shop] PayPal HTTP 503: busy";
        // The reply has status 200 and is valid JSON, but has a number where the list of
        // transactions belongs. Just the start of the message is given, as the rest is the
        // decoder's own wording.
        QTest::newRow("undecodable search")
            << std::optional<FakeReply>()
            << std::optional(FakeReply::json(200, "{\"transaction_details\":7}"))
            << "[Shop] PayPal decode error: ";
    }
    void failedFetchFailsTheAccount() {
        QFETCH(std::optional<FakeReply>, tokenReply);
        QFETCH(std::optional<FakeReply>, searchReply);
        QFETCH(QString, error);
        EngineRig rig(now);
        rig.storeAccounts({paypalAccount("Shop")});
        PayPalBook book;
        book.tokenReply = tokenReply;
        book.searchReply = searchReply;
        rig.servePayPal({{"Shop", book}});
        RevenueEngine &engine = rig.start();
        rig.refresh();
        // Has to come before the next line, which dereferences the optional.
        QVERIFY(engine.lastError());
        QVERIFY2(engine.lastError()->startsWith(error), qPrintable(*engine.lastError()));
        QVERIFY(engine.feed().isEmpty());
        // With the sole account failed, five kinds count as unavailable. Compare the empty but
        // successful search below, after which `recurring` is not among them.
        QCOMPARE(engine.unavailableKinds().size(), 5);
    }

    // Transactions become events as each page arrives: a search whose later
    // page fails leaves none of its account's events, also none of the page before.
    void laterPageFailureLeavesNoneOfTheAccount() {
        EngineRig rig(now);
        rig.storeAccounts({paypalAccount("Shop"), paypalAccount("Bulk")});
        rig.servePayPal({{"Shop", PayPalBook()}, {"Bulk", PayPalBook()}});
        QList<json::OrderedJson> bulk;
        // 150 transactions are more than one page holds, so the engine has to ask for page 2, the
        // one that fails. They are dated an hour after SHOP-1 and would stand before it in the
        // feed if the first page were kept.
        for (int i = 0; i < 150; ++i)
            bulk.append(paypalTransaction(QStringLiteral("BULK-%1").arg(i), "2024-05-14T10:00:00+0000", "USD",
                                          "5.00"));
        const Handler shopPages =
            paypalSearch({paypalTransaction("SHOP-1", "2024-05-14T09:00:00+0000", "USD", "9.00")});
        const Handler bulkPages = paypalSearch(bulk);
        // Set after servePayPal(), so that this handler answers the searches while the token
        // replies stay as they were. It holds copies of the two page handlers, because the rig is
        // declared first and so outlives these locals.
        rig.server.on("GET", "/v1/reporting/transactions",
                      [shopPages, bulkPages](const RecordedRequest &request) {
                          // Both accounts search the same path, so the bearer token is what tells
                          // them apart.
                          if (request.header("Authorization") == QByteArray("Bearer tok-Shop"))
                              return shopPages(request);
                          if (request.queryValue("page") == QStringLiteral("2"))
                              return FakeReply::text(503, "busy");
                          return bulkPages(request);
                      });
        RevenueEngine &engine = rig.start();

        rig.refresh();

        // One request for Shop and two for Bulk; a lower count would mean that page 2 was never
        // asked for and the failure never tested.
        QCOMPARE(rig.server.requestsTo("/v1/reporting/transactions").size(), 3);
        QStringList ids;
        for (const PaymentEvent &event : engine.feed())
            ids.append(event.id);
        QCOMPARE(ids, QStringList{"SHOP-1"});
        QCOMPARE(engine.lastError(), std::optional<QString>("[Bulk] PayPal HTTP 503: busy"));
    }

    void emptySearchGivesNoEventAndNoError() {
        EngineRig rig(now);
        rig.storeAccounts({paypalAccount("Shop")});
        rig.servePayPal({{"Shop", {}}});
        RevenueEngine &engine = rig.start();
        rig.refresh();
        QCOMPARE(engine.lastError(), std::nullopt);
        QVERIFY(engine.feed().isEmpty());
        QCOMPARE(engine.unavailableKinds().contains(RevenueKind::recurring), false);
        // A refresh without events still writes the feed file, as an empty array.
        QCOMPARE(rig.file(Storage::feedFile), QByteArray("[]"));
    }

    void firstLoadLongerThanPayPalsLimitIsSearchedInParts() {
        // 23:30 in Berlin, after the autumn change: the start of today less 30
        // days lies 31 days and half an hour back.
        EngineRig rig(utc("2024-11-20T22:30:00Z"));
        rig.storeAccounts({paypalAccount("Shop")});
        // Gives each transaction its own id in place of TX-1; with one shared id the three would
        // merge into a single event.
        const auto tx = [](const char *id, const char *date) {
            json::OrderedJson t = transaction(QStringLiteral("10.00"), "USD", QString::fromLatin1(date), {});
            t["transaction_info"]["transaction_id"] = id;
            return t;
        };
        // The load runs from 2024-10-20T22:00Z to 2024-11-20T22:30Z and is cut at 22:00Z on the
        // last day. TX-EARLY lies an hour after the start, TX-EDGE exactly on the cut, so that
        // both searches return it, and TX-LATE in the last half hour, where just the second search
        // finds it.
        const QList<json::OrderedJson> all{tx("TX-EARLY", "2024-10-20T23:00:00+0000"),
                                           tx("TX-EDGE", "2024-11-20T22:00:00+0000"),
                                           tx("TX-LATE", "2024-11-20T22:15:00+0000")};
        rig.server.on("POST", "/v1/oauth2/token", paypalToken("tok-Shop"));
        // PayPal's own rule: a search over more than 31 days is refused; each
        // search lists what lies within its bounds, both included.
        rig.server.on("GET", "/v1/reporting/transactions", [all](const RecordedRequest &request) {
            const QDateTime start = QDateTime::fromString(*request.queryValue("start_date"), Qt::ISODate);
            const QDateTime end = QDateTime::fromString(*request.queryValue("end_date"), Qt::ISODate);
            // Exactly 31 days, 2678400 seconds, still pass. The undivided load would be 1800
            // seconds longer and get the 400.
            if (start.secsTo(end) > 31 * 24 * 3600)
                return FakeReply::json(400, "{\"name\":\"INVALID_REQUEST\"}");
            QList<json::OrderedJson> within;
            for (const json::OrderedJson &t : all) {
                const QDateTime at = QDateTime::fromString(
                    QString::fromStdString(t["transaction_info"]["transaction_initiation_date"]),
                    Qt::ISODate);
                if (start <= at && at <= end)
                    within.append(t);
            }
            // Builds a search handler for the transactions in range and calls it at once, so the
            // reply has the same shape as in the other tests.
            return paypalSearch(within)(request);
        });
        rig.start();

        rig.refresh();

        QCOMPARE(rig.engine->lastError(), std::nullopt);
        QStringList ids;
        for (const PaymentEvent &e : rig.engine->feed())
            ids.append(e.id);
        QCOMPARE(ids, (QStringList{"TX-LATE", "TX-EDGE", "TX-EARLY"}));
        const QList<RecordedRequest> searches = rig.server.requestsTo("/v1/reporting/transactions");
        QCOMPARE(searches.size(), 2);
        // The second search starts on the very second at which the first ends. With both bounds
        // included no moment falls between them, at the price of TX-EDGE arriving twice.
        QCOMPARE(searches[0].queryValue("start_date"), std::optional<QString>("2024-10-20T22:00:00Z"));
        QCOMPARE(searches[0].queryValue("end_date"), std::optional<QString>("2024-11-20T22:00:00Z"));
        QCOMPARE(searches[1].queryValue("start_date"), std::optional<QString>("2024-11-20T22:00:00Z"));
        QCOMPARE(searches[1].queryValue("end_date"), std::optional<QString>("2024-11-20T22:30:00Z"));
        // The transaction on the shared second is kept once.
        QCOMPARE(rig.engine->feed().size(), 3);
    }
};

// Runs the slots with a QCoreApplication, so no display is needed. The .moc include after it
// belongs to a Q_OBJECT class defined in a .cpp file.
QTEST_GUILESS_MAIN(EnginePayPalTest)
#include "tst_engine_paypal.moc"
