/*
 * Checks how Stripe's list and object replies are decoded into typed records, and the values
 * worked out from those records: monthly amounts, major units, plan labels and domains. Most tests
 * build a small JSON body with the helpers at the top and pass it to a record's fromBody; a few
 * read stored pages from the fixture directory. Decoding either gives a record or throws
 * json::DecodeError, whose text ends in the path of the offending member, and the failure tests
 * depend on that wording. In the helpers a null QByteArray means that a member is left out, which
 * differs from the JSON text null.
 */
#include "providers/StripeAmount.h"
#include "providers/StripeRecords.h"
#include "support/TestUtil.h"

#include <QTest>

#include <limits>

using namespace quillfen;
using namespace Qt::StringLiterals;

namespace {

// The bounds at which the sums in monthlyAmount_data are expected to stop instead of wrapping
// round.
constexpr qint64 maxInt = std::numeric_limits<qint64>::max();
constexpr qint64 minInt = std::numeric_limits<qint64>::min();

// JSON written with single quotes, which keeps the test bodies readable
// without raw string literals (moc 6.4 mis-reads those).
QByteArray j(const char *text) {
    // Both quote characters are single bytes that never occur inside a longer UTF-8 sequence, so
    // text such as × comes through unchanged. An apostrophe in a value would end its JSON string.
    return QByteArray(text).replace('\'', '"');
}

// Reads a stored reply by its file name. The directory macro is joined to a literal at compile
// time, so the build has to define QUILLFEN_FIXTURES as a string literal.
QByteArray fixture(const QString &name) {
    const auto bytes = test::readFile(QStringLiteral(QUILLFEN_FIXTURES "/stripe/") + name);
    // qFatal does not return, so the dereference below is reached only when the file was read. A
    // missing file thus stops the whole run instead of looking like a decoding error.
    if (!bytes)
        qFatal("missing fixture %s", qPrintable(name));
    return *bytes;
}

// Decodes `body` as the reply of the list or object named by `kind`.
void decodeAs(const QString &kind, const QByteArray &body) {
    // The decoded value is dropped because callers only ask whether DecodeError is thrown. A
    // misspelt kind ends the program, so it cannot pass for a decoding failure; a new record type
    // needs a branch here before rows can name it.
    if (kind == u"paidInvoices")
        PaidInvoiceEventListResponse::fromBody(body);
    else if (kind == u"succeededCharges")
        SucceededChargeListResponse::fromBody(body);
    else if (kind == u"cancellations")
        EventListResponse::fromBody(body);
    else if (kind == u"failedPayments")
        FailedEventListResponse::fromBody(body);
    else if (kind == u"refunds")
        RefundEventListResponse::fromBody(body);
    else if (kind == u"invoicePayments")
        InvoicePaymentEventListResponse::fromBody(body);
    else if (kind == u"charges")
        ChargeListResponse::fromBody(body);
    else if (kind == u"subscriptions")
        ExpandedSubscriptionListResponse::fromBody(body);
    else if (kind == u"account")
        StripeAccountInfo::fromBody(body);
    else
        qFatal("unknown kind %s", qPrintable(kind));
}

// Wraps an object as the only event of a page, which puts it at data[0].data.object in error
// paths. The envelope already has an id, a created time and a type, so a failure can only stem
// from the object. The argument is pasted in as it is and may be any JSON value, even a string.
QByteArray eventPage(const QByteArray &object) {
    return j("{'object':'list','url':'/v1/events','has_more':false,'data':[{'id':'evt_1','object':'event',"
             "'created':1700000000,'livemode':true,'type':'x.y','data':{'object':") +
           object + "}}]}";
}

// The counterpart for lists whose entries are the records themselves, without an event around
// them. Error paths then start at data[0].
QByteArray listPage(const QByteArray &item) {
    return j("{'object':'list','url':'/v1/x','has_more':false,'data':[") + item + "]}";
}

// A subscription with these items (the JSON of `items`, or none) in `currency`.
QByteArray subscriptionWith(const QByteArray &items, const QByteArray &currency = "usd") {
    QByteArray body = j("{'id':'sub_1','object':'subscription','currency':'") + currency + j("'");
    // isNull rather than isEmpty decides: QByteArray() leaves the items member out, while
    // items({}) yields a list object with no entries. Both cases have rows of their own.
    if (!items.isNull())
        body += j(",'items':") + items;
    return body + "}";
}

QByteArray items(std::initializer_list<QByteArray> entries) {
    QByteArray joined;
    // The comma goes in front of an entry and only once something has been joined, so neither an
    // empty nor a one-element list gets a stray one.
    for (const QByteArray &entry : entries)
        joined += (joined.isEmpty() ? "" : ",") + entry;
    return j("{'object':'list','has_more':false,'data':[") + joined + "]}";
}

// One subscription item: the unit amount and recurrence of its price, and its
// quantity; null arguments are left out of the JSON.
QByteArray item(const QByteArray &unitAmount, const QByteArray &interval = {}, const QByteArray &count = {},
                const QByteArray &quantity = {}) {
    // Collects the recurrence members so that the recurring object is written only if there is at
    // least one. This allows a count without an interval, and also a price without any recurrence.
    QByteArrayList recurring;
    // The interval is the only argument put in quotes. The others go into the JSON bare, which
    // lets a row pass "null" or "-1" and have it arrive as null or as a number.
    if (!interval.isNull())
        recurring << "\"interval\":\"" + interval + '"';
    if (!count.isNull())
        recurring << "\"interval_count\":" + count;
    // The unit amount is written in every case, so it must be valid JSON text; a missing amount is
    // passed as "null". For example, item("600", "year", "1") gives a unit_amount of 600 and a
    // recurring object with interval "year" and interval_count 1.
    QByteArray entry = "{\"price\":{\"unit_amount\":" + unitAmount;
    if (!recurring.isEmpty())
        entry += ",\"recurring\":{" + recurring.join(',') + '}';
    entry += '}';
    if (!quantity.isNull())
        entry += ",\"quantity\":" + quantity;
    return entry + '}';
}

// Decodes a page of one event and checks that it has no object, with hasData telling whether the
// data member around it must exist. A failing check returns from this helper only, so the caller
// still goes on to the next page type.
template <typename Page> void requireNoObject(const QByteArray &body, bool hasData) {
    const Page page = Page::fromBody(body);
    QCOMPARE(page.data.size(), 1);
    QCOMPARE(page.data[0].data.has_value(), hasData);
    if (hasData)
        QVERIFY(!page.data[0].data->object);
}

} // namespace

// Each slot whose name ends in _data supplies the rows for the slot it is named after. Nothing is
// kept in the class between rows, so every row builds or loads its own body.
class StripeRecordsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each JSON body here has one fault and is otherwise acceptable to the record named by kind,
    // so the path in the message can only belong to that fault. Members that may be missing still
    // have to be of the right type when they are present.
    void decodeFailureNamesThePath_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("body");
        // Where the error must point; empty where the bytes are no JSON at all.
        QTest::addColumn<QString>("path");

        // The members stand without braces, and created is left out on purpose: a row either adds
        // it through extra, which must begin with a comma, or tests that it is missing.
        const QByteArray invoice = j("'id':'in_1','object':'invoice','amount_paid':500,'currency':'usd'");
        const auto paid = [&](const QByteArray &extra) { return eventPage("{" + invoice + extra + "}"); };

        QTest::newRow("page without has_more")
            << "paidInvoices" << j("{'object':'list','data':[]}") << "has_more";
        // has_more is required, and null does not stand in for a value, so this fails like a
        // missing member does.
        QTest::newRow("has_more null") << "charges" << j("{'data':[],'has_more':null}") << "has_more";
        QTest::newRow("has_more as text")
            << "subscriptions" << j("{'data':[],'has_more':'false'}") << "has_more";
        QTest::newRow("data is no list") << "charges" << j("{'data':{},'has_more':false}") << "data";
        // The first envelope is complete for this list, which does not ask for a type. The index
        // in the path must therefore be 1, the position of the entry that lacks an id.
        QTest::newRow("second envelope without id")
            << "paidInvoices" << j("{'has_more':false,'data':[{'id':'evt_1','created':1},{'created':2}]}")
            << "data[1].id";
        QTest::newRow("created as text") << "refunds"
                                         << j("{'has_more':false,'data':[{'id':'evt_1',"
                                              "'created':'1700000000','type':'charge.refunded'}]}")
                                         << "data[0].created";
        // A fractional time is refused and not cut down to 1.
        QTest::newRow("created fractional")
            << "succeededCharges" << j("{'has_more':false,'data':[{'id':'evt_1','created':1.5}]}")
            << "data[0].created";
        QTest::newRow("type as number")
            << "cancellations" << j("{'has_more':false,'data':[{'id':'e','created':1,'type':7}]}")
            << "data[0].type";
        // This list accepts an envelope without a type, but a type that is there must still be a
        // string.
        QTest::newRow("optional type still typed")
            << "invoicePayments" << j("{'has_more':false,'data':[{'id':'e','created':1,'type':true}]}")
            << "data[0].type";
        QTest::newRow("envelope data as text")
            << "paidInvoices" << j("{'has_more':false,'data':[{'id':'e','created':1,'data':'x'}]}")
            << "data[0].data";
        // The argument is a bare JSON string, so the event has an id where the full object should
        // be.
        QTest::newRow("object as text") << "paidInvoices" << eventPage(j("'in_1'")) << "data[0].data.object";
        QTest::newRow("invoice without created")
            << "paidInvoices" << paid("") << "data[0].data.object.created";
        // An invoice needs id, amount_paid, currency and created. Three of them are given, which
        // leaves currency as the only one to complain about.
        QTest::newRow("invoice without currency")
            << "failedPayments" << eventPage(j("{'id':'in_1','amount_paid':0,'created':1}"))
            << "data[0].data.object.currency";
        // The amount is 9223372036854775808, one more than the largest signed 64-bit number. It
        // has to be refused, as wrapping or rounding it would give a wrong sum of money.
        QTest::newRow("amount past 64 bits") << "paidInvoices"
                                             << eventPage(j("{'id':'in_1','amount_paid':9223372036854775808,"
                                                            "'currency':'usd','created':1}"))
                                             << "data[0].data.object.amount_paid";
        QTest::newRow("amount_due fractional")
            << "failedPayments" << paid(j(",'created':1,'amount_due':12.5"))
            << "data[0].data.object.amount_due";
        // An invoice may lack lines altogether or have null there, but a lines object must contain
        // its data list.
        QTest::newRow("lines without data")
            << "paidInvoices" << paid(j(",'created':1,'lines':{'object':'list'}"))
            << "data[0].data.object.lines.data";
        QTest::newRow("line description as number")
            << "paidInvoices" << paid(j(",'created':1,'lines':{'data':[{'description':5}]}"))
            << "data[0].data.object.lines.data[0].description";
        // The charge is read as an id. Stripe can send the whole object in its place when asked to
        // expand it, and this record does not accept that form.
        QTest::newRow("invoice charge expanded")
            << "paidInvoices" << paid(j(",'created':1,'charge':{'id':'ch_1'}"))
            << "data[0].data.object.charge";
        QTest::newRow("metadata plan as number")
            << "refunds" << eventPage(j("{'id':'ch_1','currency':'usd','metadata':{'plan':3}}"))
            << "data[0].data.object.metadata.plan";
        // The metadata object as a whole may be null, but its values may not. The order entry
        // before it is fine, so the path has to name the key plan.
        QTest::newRow("metadata value null")
            << "charges" << listPage(j("{'id':'ch_1','currency':'usd','metadata':{'order':'A','plan':null}}"))
            << "data[0].metadata.plan";
        QTest::newRow("charge invoice expanded")
            << "charges" << listPage(j("{'id':'ch_1','currency':'usd','invoice':{'id':'in_1'}}"))
            << "data[0].invoice";
        QTest::newRow("paid as text")
            << "charges" << listPage(j("{'id':'ch_1','currency':'usd','paid':'true'}")) << "data[0].paid";
        QTest::newRow("payment_intent expanded")
            << "charges" << listPage(j("{'id':'ch_1','currency':'usd','payment_intent':{'id':'pi_1'}}"))
            << "data[0].payment_intent";
        QTest::newRow("billing email as number")
            << "succeededCharges"
            << eventPage(j("{'id':'ch_1','currency':'usd','billing_details':{'email':1}}"))
            << "data[0].data.object.billing_details.email";
        QTest::newRow("subscription customer expanded")
            << "cancellations" << eventPage(j("{'id':'sub_1','currency':'usd','customer':{'id':'cus_1'}}"))
            << "data[0].data.object.customer";
        // A text is not accepted for a time, even in a member that may be left out.
        QTest::newRow("decoded-only canceled_at as text")
            << "cancellations" << eventPage(j("{'id':'sub_1','currency':'usd','canceled_at':'yesterday'}"))
            << "data[0].data.object.canceled_at";
        QTest::newRow("items without data")
            << "cancellations" << eventPage(j("{'id':'sub_1','currency':'usd','items':{'object':'list'}}"))
            << "data[0].data.object.items.data";
        // The item has no price, which is allowed, so the quantity is the only thing wrong with
        // it.
        QTest::newRow("quantity as text")
            << "subscriptions" << listPage(subscriptionWith(items({j("{'quantity':'2'}")})))
            << "data[0].items.data[0].quantity";
        QTest::newRow("quantity fractional")
            << "subscriptions" << listPage(subscriptionWith(items({j("{'quantity':1.5}")})))
            << "data[0].items.data[0].quantity";
        QTest::newRow("unit_amount fractional")
            << "subscriptions" << listPage(subscriptionWith(items({j("{'price':{'unit_amount':99.5}}")})))
            << "data[0].items.data[0].price.unit_amount";
        // This is the deepest path among the rows: it runs through two lists and three nested
        // objects, and every step must appear in it.
        QTest::newRow("interval_count as text")
            << "subscriptions"
            << listPage(subscriptionWith(items({j("{'price':{'recurring':{'interval_count':'1'}}}")})))
            << "data[0].items.data[0].price.recurring.interval_count";
        // Here the rule is the reverse of the one for cancellations: the expanded subscription
        // needs the customer as an object and refuses a bare id.
        QTest::newRow("customer not expanded")
            << "subscriptions" << listPage(j("{'id':'sub_1','currency':'usd','customer':'cus_1'}"))
            << "data[0].customer";
        QTest::newRow("latest_invoice not expanded")
            << "subscriptions" << listPage(j("{'id':'sub_1','currency':'usd','latest_invoice':'in_1'}"))
            << "data[0].latest_invoice";
        QTest::newRow("decoded-only status as number")
            << "subscriptions" << listPage(j("{'id':'sub_1','currency':'usd','status':1}"))
            << "data[0].status";
        QTest::newRow("decoded-only latest invoice amount_due as text")
            << "subscriptions"
            << listPage(j("{'id':'sub_1','currency':'usd','latest_invoice':{'id':'in_1','amount_due':'5'}}"))
            << "data[0].latest_invoice.amount_due";
        QTest::newRow("decoded-only cancellation reason as number")
            << "subscriptions"
            << listPage(j("{'id':'sub_1','currency':'usd','cancellation_details':{'reason':0}}"))
            << "data[0].cancellation_details.reason";
        // The currency is given, so the missing id is what the error must name.
        QTest::newRow("subscription without id")
            << "subscriptions" << listPage(j("{'currency':'usd'}")) << "data[0].id";
        QTest::newRow("account display_name as number")
            << "account" << j("{'display_name':1}") << "display_name";
        QTest::newRow("account dashboard display_name as number")
            << "account" << j("{'settings':{'dashboard':{'display_name':false}}}")
            << "settings.dashboard.display_name";
        QTest::newRow("account business_profile as text")
            << "account" << j("{'business_profile':'https://example.com'}") << "business_profile";
        // There is no member to name when the body itself has the wrong shape, so the message ends
        // in these words instead of a path.
        QTest::newRow("account as array") << "account" << QByteArray("[]") << "the top level";
        QTest::newRow("invoice payment charge as number")
            << "invoicePayments" << eventPage(j("{'id':'inpay_1','payment':{'type':'charge','charge':12}}"))
            << "data[0].data.object.payment.charge";
        QTest::newRow("invoice payment invoice expanded")
            << "invoicePayments" << eventPage(j("{'id':'inpay_1','invoice':{'id':'in_1'}}"))
            << "data[0].data.object.invoice";
        QTest::newRow("invoice payment envelope without created")
            << "invoicePayments" << j("{'has_more':false,'data':[{'id':'evt_1'}]}") << "data[0].created";
        // An empty path marks the rows whose bytes cannot be parsed at all; for them the test
        // looks at the start of the message instead of its end.
        QTest::newRow("not JSON") << "paidInvoices" << QByteArray("<html>502 Bad Gateway</html>") << "";
        QTest::newRow("truncated JSON") << "charges" << j("{'data':[{'id':'ch_1'") << "";
        // The byte 0xff occurs in no valid UTF-8 text. The JSON around it is well formed, so the
        // encoding alone must be enough to refuse the body.
        QTest::newRow("not UTF-8") << "account" << QByteArray("{\"id\":\"acct_\xff\"}") << "";
    }
    void decodeFailureNamesThePath() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, body);
        QFETCH(QString, path);
        try {
            // If this returns normally the body was accepted, and QFAIL then ends the row.
            decodeAs(kind, body);
            QFAIL("decoded");
        } catch (const json::DecodeError &error) {
            const QString message = QString::fromUtf8(error.what());
            // The blank in front of the path makes the comparison cover the whole path. Without it
            // an expected "data" would also match a message that ends in "data[0].data".
            if (path.isEmpty())
                QVERIFY2(message.startsWith(u"dataCorrupted"), qPrintable(message));
            else
                QVERIFY2(message.endsWith(u' ' + path), qPrintable(message));
        }
    }

    // Envelopes without a type are accepted by three of the event lists and refused by the other
    // three. The same body is used for all six, so the difference lies in the record types alone.
    void typeIsRequiredOnlyOnTypedEnvelopes() {
        const QByteArray body = j("{'has_more':false,'data':[{'id':'evt_1','created':1700000000}]}");
        QCOMPARE(PaidInvoiceEventListResponse::fromBody(body).data[0].id, u"evt_1");
        QCOMPARE(SucceededChargeListResponse::fromBody(body).data[0].created, 1700000000);
        QVERIFY(!InvoicePaymentEventListResponse::fromBody(body).data[0].type);
        for (const QString &kind : {u"cancellations"_s, u"failedPayments"_s, u"refunds"_s}) {
            try {
                decodeAs(kind, body);
                QFAIL(qPrintable(kind + u" decoded without type"_s));
            } catch (const json::DecodeError &error) {
                // The full text is compared here, so the kind of error is checked as well as the
                // path: a missing member must be reported as keyNotFound.
                QCOMPARE(QByteArray(error.what()), QByteArray("keyNotFound: data[0].type"));
            }
        }
    }

    // Each value is pasted in behind the other members of an event and so brings its own leading
    // comma. hasData separates an event without data from one whose data merely lacks an object.
    void envelopeWithoutObject_data() {
        QTest::addColumn<QByteArray>("dataMember");
        QTest::addColumn<bool>("hasData");
        QTest::newRow("data absent") << QByteArray() << false;
        QTest::newRow("data null") << j(",'data':null") << false;
        QTest::newRow("data without object") << j(",'data':{'previous_attributes':{}}") << true;
        QTest::newRow("object null") << j(",'data':{'object':null}") << true;
    }
    void envelopeWithoutObject() {
        QFETCH(QByteArray, dataMember);
        QFETCH(bool, hasData);
        // The type is included because some of the lists below refuse an envelope without one.
        const QByteArray body =
            j("{'has_more':true,'data':[{'id':'evt_1','created':1,'type':'t','livemode':false") + dataMember +
            "}]}";
        requireNoObject<PaidInvoiceEventListResponse>(body, hasData);
        requireNoObject<SucceededChargeListResponse>(body, hasData);
        requireNoObject<EventListResponse>(body, hasData);
        requireNoObject<FailedEventListResponse>(body, hasData);
        requireNoObject<RefundEventListResponse>(body, hasData);
        requireNoObject<InvoicePaymentEventListResponse>(body, hasData);
    }

    // A page without entries that still announces more is accepted as it stands; decoding passes
    // has_more on and does not weigh it against the data.
    void emptyPageIsValid() {
        const auto page = ChargeListResponse::fromBody(j("{'object':'list','data':[],'has_more':true}"));
        QVERIFY(page.data.isEmpty());
        QVERIFY(page.has_more);
    }

    // Null and absent metadata both give an empty optional, whereas an empty object gives a map
    // that is present but has no entries.
    void chargeMetadata_data() {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("plan");
        QTest::newRow("empty object") << j(",'metadata':{}") << true << QString();
        QTest::newRow("null") << j(",'metadata':null") << false << QString();
        QTest::newRow("absent") << QByteArray() << false << QString();
        QTest::newRow("plan among others")
            << j(",'metadata':{'order':'A-7','plan':'Studio'}") << true << "Studio";
    }
    void chargeMetadata() {
        QFETCH(QByteArray, member);
        QFETCH(bool, present);
        QFETCH(QString, plan);
        // The id and the currency are enough for a charge to decode; the metadata member is added
        // behind them with its own comma.
        const auto charge = RawCharge::fromBody(j("{'id':'ch_1','currency':'usd'") + member + "}");
        QCOMPARE(charge.metadata.has_value(), present);
        // For the empty object value() finds no key and gives an empty string, which is what that
        // row expects as its plan.
        if (present)
            QCOMPARE(charge.metadata->value(u"plan"_s), plan);
    }

    // Missing lines and an empty list of lines are kept apart: null gives no value, while an empty
    // data list gives a value with zero entries.
    void invoiceLines_data() {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("count");
        QTest::newRow("empty data") << j(",'lines':{'object':'list','data':[],'has_more':false}") << true
                                    << 0;
        QTest::newRow("lines null") << j(",'lines':null") << false << 0;
        QTest::newRow("line without description") << j(",'lines':{'data':[{'amount':5}]}") << true << 1;
    }
    void invoiceLines() {
        QFETCH(QByteArray, member);
        QFETCH(bool, present);
        QFETCH(int, count);
        const auto invoice = RawInvoice::fromBody(
            j("{'id':'in_1','amount_paid':0,'currency':'usd','created':1") + member + "}");
        QCOMPARE(invoice.lines.has_value(), present);
        if (present) {
            QCOMPARE(invoice.lines->data.size(), count);
            // With no lines the loop does nothing, and the size check before it carries that row.
            for (const auto &line : invoice.lines->data)
                QVERIFY(!line.description);
        }
    }

    // Every field is read from its own key: distinct values in one document
    // must land in the matching fields.
    void fieldsLandInPlace() {
        // Whole records are compared, so a field not named on the expected side must still have
        // its default. The parentheses around each expected record keep the preprocessor from
        // splitting the macro's arguments at the commas inside the braces. A field added to a
        // record needs a value of its own here to be covered.
        QCOMPARE(RawInvoice::fromBody(j("{'id':'in_1','amount_paid':500,'amount_due':700,'currency':'eur',"
                                        "'created':11,'billing_reason':'subscription_create','customer_name':"
                                        "'Ada','customer_email':'a@x.org',"
                                        "'charge':'ch_9','lines':{'data':[{'description':'1 × Pro'}]}}")),
                 (RawInvoice{.id = "in_1",
                             .amount_paid = 500,
                             .amount_due = 700,
                             .currency = "eur",
                             .created = 11,
                             .billing_reason = "subscription_create",
                             .customer_name = "Ada",
                             .customer_email = "a@x.org",
                             .charge = "ch_9",
                             .lines = RawInvoice::InvoiceLines{.data = {{.description = u"1 × Pro"_s}}}}));
        // The two amounts differ, 900 and 300, so reading one from the other's key would show. The
        // phone is null in the JSON and has no counterpart in the expected record.
        QCOMPARE(
            RawCharge::fromBody(
                j("{'id':'ch_1','amount':900,'amount_refunded':300,'currency':'gbp',"
                  "'created':12,'status':'succeeded','paid':false,'invoice':'in_2','payment_intent':'pi_3',"
                  "'billing_details':{'email':'b@x.org','name':'Bo','phone':null},'description':'Licence',"
                  "'metadata':{'plan':'Pro'}}")),
            (RawCharge{.id = "ch_1",
                       .amount = 900,
                       .amount_refunded = 300,
                       .currency = "gbp",
                       .created = 12,
                       .status = "succeeded",
                       .paid = false,
                       .invoice = "in_2",
                       .payment_intent = "pi_3",
                       .billing_details = RawCharge::BillingDetails{.email = "b@x.org", .name = "Bo"},
                       .description = "Licence",
                       .metadata = QMap<QString, QString>{{"plan", "Pro"}}}));
        using Price = RawSubscription::SubscriptionPrice;
        // Both subscription records are compared with this one value, which holds them to the same
        // reading of the items.
        const RawSubscription::SubscriptionItems subscriptionItems{
            .data = {{.price = Price{.unit_amount = 1200,
                                     .recurring = Price::Recurring{.interval = "year", .interval_count = 2},
                                     .nickname = "Team"},
                      .quantity = 3}}};
        // The JSON form of subscriptionItems; the two must be changed together.
        const QByteArray itemsJson =
            j("{'data':[{'price':{'unit_amount':1200,'recurring':{'interval':'year','interval_count':2},"
              "'nickname':'Team'},'quantity':3}]}");
        // The customer is a plain id in this record, while the expanded one below takes an object
        // with id, email and name.
        QCOMPARE(
            RawSubscription::fromBody(j("{'id':'sub_1','canceled_at':13,'currency':'usd','customer':'cus_1',"
                                        "'items':") +
                                      itemsJson + "}"),
            (RawSubscription{.id = "sub_1",
                             .canceled_at = 13,
                             .currency = "usd",
                             .items = subscriptionItems,
                             .customer = "cus_1"}));
        // Five times run from 1 to 5 across the subscription and its latest invoice, so a value
        // read from a neighbouring key cannot go unnoticed.
        QCOMPARE(
            ExpandedSubscription::fromBody(j("{'id':'sub_2','status':'past_due','created':1,'canceled_at':2,"
                                             "'ended_at':3,'current_period_end':4,'currency':'usd','customer'"
                                             ":{'id':'cus_2','email':'c@x.org',"
                                             "'name':'Cy'},'latest_invoice':{'id':'in_3','status':'open','"
                                             "amount_due':55,'next_payment_attempt':5},"
                                             "'cancellation_details':{'reason':'payment_failed'},'items':") +
                                           itemsJson + "}"),
            (ExpandedSubscription{
                .id = "sub_2",
                .status = "past_due",
                .created = 1,
                .canceled_at = 2,
                .ended_at = 3,
                .current_period_end = 4,
                .currency = "usd",
                .customer =
                    ExpandedSubscription::SubCustomer{.id = "cus_2", .email = "c@x.org", .name = "Cy"},
                .items = subscriptionItems,
                .latest_invoice =
                    ExpandedSubscription::LatestInvoice{
                        .id = "in_3", .status = "open", .amount_due = 55, .next_payment_attempt = 5},
                .cancellation_details =
                    ExpandedSubscription::CancellationDetails{.reason = "payment_failed"}}));
        // Three similar names appear at three levels: the account's display_name, the business
        // profile's name and the dashboard's display_name. Each has its own text, so they cannot
        // be mistaken for one another. The timezone is not part of the expected record.
        QCOMPARE(
            StripeAccountInfo::fromBody(
                j("{'id':'acct_1','display_name':'Fern','business_profile':{"
                  "'url':'https://fern.example','name':'Fernleaf','support_url':'https://help.fern.example'},"
                  "'settings':{'dashboard':{'display_name':'Fernleaf Labs','timezone':'Europe/Oslo'}}}")),
            (StripeAccountInfo{
                .id = "acct_1",
                .business_profile =
                    StripeAccountInfo::BusinessProfile{.url = "https://fern.example",
                                                       .name = "Fernleaf",
                                                       .support_url = "https://help.fern.example"},
                .display_name = "Fern",
                .settings = StripeAccountInfo::AccountSettings{
                    .dashboard = StripeAccountInfo::AccountSettings::DashboardSettings{
                        .display_name = "Fernleaf Labs"}}}));
        // The payment names a payment intent as its type but carries a charge as well. Both ids
        // must be kept, whatever the type says.
        QCOMPARE(InvoicePaymentEvent::fromBody(
                     j("{'id':'evt_1','created':9,'type':'invoice_payment.paid',"
                       "'data':{'object':{'id':'inpay_1','invoice':'in_4','payment':{'type':'payment_intent',"
                       "'payment_intent':'pi_4','charge':'ch_4'}}}}")),
                 (InvoicePaymentEvent{
                     .id = "evt_1",
                     .created = 9,
                     .type = "invoice_payment.paid",
                     .data = InvoicePaymentEvent::EventData{
                         .object = RawInvoicePayment{
                             .id = "inpay_1",
                             .invoice = "in_4",
                             .payment = RawInvoicePayment::Payment{
                                 .type = "payment_intent", .charge = "ch_4", .payment_intent = "pi_4"}}}}));
    }

    // No member of the account is required, so an empty object decodes to a default record. With
    // no profile there is also no domain, and asking for one must not fail.
    void emptyAccountDecodes() {
        const auto info = StripeAccountInfo::fromBody("{}");
        QCOMPARE(info, StripeAccountInfo{});
        QVERIFY(!info.resolvedDomain());
    }

    // Unit amounts are in the currency's smallest unit, and the expected result is in major units.
    // For each item the amount is multiplied by the quantity, converted to a month with
    // whole-number division, and added up; the conversion to major units comes last.
    void monthlyAmount_data() {
        QTest::addColumn<QByteArray>("itemsJson");
        // Values for this column are wrapped in QByteArray because Qt Test stores a plain char
        // literal as a QString, which would not fit the column type.
        QTest::addColumn<QByteArray>("currency");
        QTest::addColumn<double>("expected");
        const QByteArray none;

        // 600 cents a year are 600 / 12 = 50 cents a month.
        QTest::newRow("yearly") << items({item("600", "year", "1")}) << QByteArray("usd") << 0.5;
        // The count multiplies the twelve months: 600 / (12 × 2) = 25 cents.
        QTest::newRow("every two years") << items({item("600", "year", "2")}) << QByteArray("usd") << 0.25;
        // A month is taken as four weeks, so 250 × 4 = 1000 cents.
        QTest::newRow("weekly") << items({item("250", "week", "1")}) << QByteArray("usd") << 10.0;
        // A month is taken as thirty days, so 100 × 30 = 3000 cents.
        QTest::newRow("daily") << items({item("100", "day", "1")}) << QByteArray("usd") << 30.0;
        QTest::newRow("quarterly") << items({item("900", "month", "3")}) << QByteArray("usd") << 3.0;
        // 100 / 12 gives 8 with the remainder dropped, and two such items make 16 cents. Exact
        // division would give about 16.67.
        QTest::newRow("remainders dropped per item")
            << items({item("100", "year", "1"), item("100", "year", "1")}) << QByteArray("usd") << 0.16;
        QTest::newRow("no recurring is monthly") << items({item("700")}) << QByteArray("usd") << 7.0;
        // The count takes effect even without an interval, which is then read as a month: 700 / 2
        // = 350 cents.
        QTest::newRow("count without interval")
            << items({item("700", none, "2")}) << QByteArray("usd") << 3.5;
        // Intervals are matched with regard to case. "Year" is not recognised and gives 1200 / 2 =
        // 600 cents, where "year" would give 1200 / 24 = 50.
        QTest::newRow("capitalised interval counts as monthly")
            << items({item("1200", "Year", "2")}) << QByteArray("usd") << 6.0;
        QTest::newRow("unknown interval counts as monthly")
            << items({item("1200", "fortnight", "3")}) << QByteArray("usd") << 4.0;
        // A count of zero or below divides by 1, so it neither causes a division by zero nor turns
        // the amount negative.
        QTest::newRow("month count 0") << items({item("500", "month", "0")}) << QByteArray("usd") << 5.0;
        QTest::newRow("month count -1") << items({item("500", "month", "-1")}) << QByteArray("usd") << 5.0;
        // The lower bound of 1 applies to the whole divisor, 12 × 0, and not to the count alone.
        // The result is 1200 / 1 = 1200 cents, where raising the count to 1 first would give 1200
        // / 12 = 100.
        QTest::newRow("year count 0 divides by 1")
            << items({item("1200", "year", "0")}) << QByteArray("usd") << 12.0;
        // The factor for weeks still applies while the divisor is raised to 1: 100 × 4 / 1 = 400
        // cents.
        QTest::newRow("week count 0") << items({item("100", "week", "0")}) << QByteArray("usd") << 4.0;
        // An item without a price and a price without an amount are skipped without an error, so
        // the total is the 300 cents of the third item.
        QTest::newRow("items without price or amount add nothing")
            << items({j("{'id':'si_1'}"), j("{'price':{'nickname':'Free'}}"), item("300")})
            << QByteArray("usd") << 3.0;
        QTest::newRow("null amount adds nothing") << items({item("null")}) << QByteArray("usd") << 0.0;
        // The items member is missing here, while the next row has a list without entries. Both
        // must come to zero.
        QTest::newRow("no items") << QByteArray() << QByteArray("usd") << 0.0;
        QTest::newRow("empty items") << items({}) << QByteArray("usd") << 0.0;

        QTest::newRow("quantity multiplies")
            << items({item("1000", none, none, "3")}) << QByteArray("usd") << 30.0;
        // "null" writes the member with a null value, unlike none, which leaves it out. A missing
        // quantity is also one, as the rows above show.
        QTest::newRow("quantity null is one")
            << items({item("1000", none, none, "null")}) << QByteArray("usd") << 10.0;
        // Zero is a real quantity and must not fall back to one as null does.
        QTest::newRow("quantity 0") << items({item("1000", none, none, "0")}) << QByteArray("usd") << 0.0;
        // 3 × 100 / 12 = 25, where dividing first would give 3 × 8 = 24.
        QTest::newRow("quantity before the division")
            << items({item("100", "year", "1", "3")}) << QByteArray("usd") << 0.25;
        // Both factors apply: 250 × 2 × 4 = 2000 cents. The missing count is taken as 1.
        QTest::newRow("weekly seats") << items({item("250", "week", none, "2")}) << QByteArray("usd") << 20.0;

        QTest::newRow("zero-decimal currency") << items({item("1200")}) << QByteArray("jpy") << 1200.0;
        // 1000 / 12 is cut to 83 before the conversion, and the currency is recognised whatever
        // its case, so the 83 is not divided by 100.
        QTest::newRow("zero-decimal in capitals, yearly")
            << items({item("1000", "year")}) << QByteArray("JPY") << 83.0;
        QTest::newRow("three-decimal currency") << items({item("1500")}) << QByteArray("kwd") << 1.5;

        // Four times the largest 64-bit value does not fit, so the product stays at maxInt and is
        // then turned into major units.
        QTest::newRow("weekly product saturates")
            << items({item("9223372036854775807", "week")}) << QByteArray("usd") << double(maxInt) / 100.0;
        // The amount is 2^62. Times 30 it stops at maxInt, and only then is it divided by 2. Were
        // the bound applied after the division, the result would be maxInt itself, so the row
        // fixes the order of the two steps.
        QTest::newRow("daily product saturates before the division")
            << items({item("4611686018427387904", "day", "2")}) << QByteArray("usd")
            << double(maxInt / 2) / 100.0;
        // The lower bound works in the same way: thirty times this amount is held at minInt and
        // keeps its sign.
        QTest::newRow("negative product saturates")
            << items({item("-9223372036854775807", "day")}) << QByteArray("usd") << double(minInt) / 100.0;
        // Each item fits by itself, and only adding the second one goes past the range, so the
        // running total needs a bound of its own.
        QTest::newRow("sum saturates") << items({item("9223372036854775807"), item("9223372036854775807")})
                                       << QByteArray("usd") << double(maxInt) / 100.0;
        // 2^62 × 4 is 2^64, which would wrap round to exactly 0 and make a huge amount look like a
        // free plan.
        QTest::newRow("quantity saturates") << items({item("4611686018427387904", none, none, "4")})
                                            << QByteArray("usd") << double(maxInt) / 100.0;
        // The divisor 12 × maxInt does not fit in 64 bits and would wrap to -12. It has to stay
        // very large, so that 1200 divided by it gives 0.
        QTest::newRow("huge yearly count")
            << items({item("1200", "year", "9223372036854775807")}) << QByteArray("usd") << 0.0;
    }
    void monthlyAmount() {
        QFETCH(QByteArray, itemsJson);
        QFETCH(QByteArray, currency);
        QFETCH(double, expected);
        // The body holds nothing but id, currency and items, which is enough for both subscription
        // records.
        const QByteArray body = subscriptionWith(itemsJson, currency);
        // Both records offer the calculation and must agree on it. QCOMPARE allows doubles a small
        // relative difference, which leaves no room around an expected 0.0: there the result must
        // be exactly zero.
        QCOMPARE(RawSubscription::fromBody(body).approximateMonthlyAmount(), expected);
        QCOMPARE(ExpandedSubscription::fromBody(body).approximateMonthlyAmount(), expected);
    }

    void majorUnits_data() {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<double>("expected");
        // These currencies have no smaller unit in the conversion, so 1234 stays 1234.
        for (const char *code : {"bif", "clp", "djf", "gnf", "jpy", "kmf", "krw", "mga", "pyg", "rwf", "ugx",
                                 "vnd", "vuv", "xaf", "xof", "xpf"})
            QTest::newRow(code) << QString::fromLatin1(code) << qint64(1234) << 1234.0;
        // These are divided by 1000, so 1234 becomes 1.234.
        for (const char *code : {"bhd", "jod", "kwd", "omr", "tnd"})
            QTest::newRow(code) << QString::fromLatin1(code) << qint64(1234) << 1.234;
        QTest::newRow("usd") << "usd" << qint64(1234) << 12.34;
        // Negative amounts are scaled like positive ones: -250 / 100 = -2.5.
        QTest::newRow("eur negative") << "eur" << qint64(-250) << -2.5;
        QTest::newRow("capitals") << "KRW" << qint64(5000) << 5000.0;
        QTest::newRow("mixed case") << "Omr" << qint64(5000) << 5.0;
        // The whole code has to match, not just its beginning. An unlisted code is divided by 100,
        // and so is the empty one in the next row.
        QTest::newRow("longer code is no match") << "jpyx" << qint64(5000) << 50.0;
        QTest::newRow("empty") << "" << qint64(5000) << 50.0;
    }
    void majorUnits() {
        QFETCH(QString, currency);
        QFETCH(qint64, amount);
        QFETCH(double, expected);
        QCOMPARE(stripeMajorUnits(amount, currency), expected);
    }

    // The label is the nickname of the first item's price, exactly as written, and "Subscription"
    // when that is missing, null or empty.
    void planLabel_data() {
        QTest::addColumn<QByteArray>("itemsJson");
        QTest::addColumn<QString>("label");
        QTest::newRow("nickname") << items({j("{'price':{'nickname':'Pro monthly'}}")}) << "Pro monthly";
        QTest::newRow("one character") << items({j("{'price':{'nickname':'X'}}")}) << "X";
        // A blank is not empty, so it is kept and does not lead to the fallback.
        QTest::newRow("one blank kept") << items({j("{'price':{'nickname':' '}}")}) << " ";
        QTest::newRow("not trimmed") << items({j("{'price':{'nickname':'  Team  '}}")}) << "  Team  ";
        QTest::newRow("empty nickname") << items({j("{'price':{'nickname':''}}")}) << "Subscription";
        QTest::newRow("null nickname")
            << items({j("{'price':{'nickname':null,'unit_amount':5}}")}) << "Subscription";
        QTest::newRow("no items") << QByteArray() << "Subscription";
        QTest::newRow("empty items") << items({}) << "Subscription";
        // Only the first item is asked. A nickname further down is not used, even when the first
        // price has none.
        QTest::newRow("nickname on the second item only")
            << items({j("{'price':{'unit_amount':5}}"), j("{'price':{'nickname':'Add-on'}}")})
            << "Subscription";
        // An item without a price still counts as the first one and is not skipped in favour of
        // the next.
        QTest::newRow("first item without price")
            << items({j("{'quantity':1}"), j("{'price':{'nickname':'Add-on'}}")}) << "Subscription";
    }
    void planLabel() {
        QFETCH(QByteArray, itemsJson);
        QFETCH(QString, label);
        QCOMPARE(ExpandedSubscription::fromBody(subscriptionWith(itemsJson)).planLabel(), label);
    }

    // The url is tried first and the support_url second; the first that is a valid address with a
    // host supplies the domain, and otherwise there is none.
    void resolvedDomain_data() {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QString>("domain"); // empty: none
        QTest::newRow("url with scheme")
            << j("{'url':'https://shop.example.com/pricing'}") << "shop.example.com";
        // Only the host remains of the address: the user, the port and the path go, while a
        // leading www stays.
        QTest::newRow("port and user left out, labels kept")
            << j("{'url':'https://ops@www.example.co.uk:8443/x'}") << "www.example.co.uk";
        // Without a scheme the text is read as a relative path and has no host, so the support
        // address is used although the first one looks like a domain.
        QTest::newRow("bare url, support with scheme")
            << j("{'url':'example.com','support_url':'https://help.example.com/contact'}")
            << "help.example.com";
        QTest::newRow("both bare") << j("{'url':'example.com','support_url':'help.example.com'}") << "";
        QTest::newRow("support only")
            << j("{'url':null,'support_url':'http://support.example.org'}") << "support.example.org";
        // A mailto address is a valid URL, but it has no host, so the search goes on.
        QTest::newRow("url without host")
            << j("{'url':'mailto:owner@example.com','support_url':'https://example.net'}") << "example.net";
        QTest::newRow("url not strictly valid")
            << j("{'url':'https://exa mple.com','support_url':'https://example.net'}") << "example.net";
        // The host could be read here, but the blank makes the address invalid under strict
        // parsing, so it is passed over as a whole. A lenient parser would give example.com.
        QTest::newRow("blank in the path is no URL")
            << j("{'url':'https://example.com/our shop','support_url':'https://help.example.com'}")
            << "help.example.com";
        QTest::newRow("empty url") << j("{'url':''}") << "";
        QTest::newRow("empty profile") << QByteArray("{}") << "";
        // This is the JSON text null, so the member is present with a null value. The null array
        // in the next row leaves the member out.
        QTest::newRow("profile null") << QByteArray("null") << "";
        QTest::newRow("profile absent") << QByteArray() << "";
    }
    void resolvedDomain() {
        QFETCH(QByteArray, profile);
        QFETCH(QString, domain);
        // isNull is what tells an absent profile from the texts "{}" and "null", which are both
        // pasted into the body.
        const QByteArray body =
            profile.isNull() ? j("{'id':'acct_1'}") : j("{'id':'acct_1','business_profile':") + profile + "}";
        const auto resolved = StripeAccountInfo::fromBody(body).resolvedDomain();
        QCOMPARE(resolved.value_or(QString()), domain);
        // The line above treats no value and an empty string alike. This one makes sure that a
        // missing domain is reported as no value.
        QCOMPARE(resolved.has_value(), !domain.isEmpty());
    }

    // Pages as Stripe sends them for an older API version and for 2025-03-31,
    // whose invoices carry no `charge` and whose charges carry no `invoice`.
    void paidInvoiceFixtures_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<QString>("secondInvoice");
        QTest::addColumn<qint64>("secondAmount");
        QTest::addColumn<QString>("firstCharge"); // empty: none
        QTest::addColumn<QString>("secondLine");
        // The amount agrees with the line text: 3 × 29.00 dollars are 8700 cents.
        QTest::newRow("2024-06-20") << "events_invoice_payment_succeeded_2024-06-20.json" << true
                                    << "in_1PqLm2Hk7Xz9Qw02Inv0001" << qint64(8700)
                                    << "ch_3PqLm2Hk7Xz9Qw010Chg001" << u"3 × Pro (at $29.00 / month)"_s;
        // 2 × 49.00 dollars are 9800 cents. The empty charge stands for none, as these invoices no
        // longer carry one.
        QTest::newRow("2025-03-31") << "events_invoice_payment_succeeded_2025-03-31.json" << false
                                    << "in_1RbXk4Hk7Xz9Qw02Inv0001" << qint64(9800) << ""
                                    << u"2 × Pro (at $49.00 / month)"_s;
    }
    void paidInvoiceFixtures() {
        QFETCH(QString, file);
        QFETCH(bool, hasMore);
        QFETCH(QString, secondInvoice);
        QFETCH(qint64, secondAmount);
        QFETCH(QString, firstCharge);
        QFETCH(QString, secondLine);
        const auto page = PaidInvoiceEventListResponse::fromBody(fixture(file));
        QCOMPARE(page.has_more, hasMore);
        // A failing QCOMPARE returns from the slot, so the two entries are indexed below only when
        // they exist.
        QCOMPARE(page.data.size(), 2);
        const RawInvoice &first = *page.data[0].data->object;
        QCOMPARE(first.billing_reason, u"subscription_create"_s);
        QCOMPARE(first.customer_email, u"ada@example.org"_s);
        QCOMPARE(first.charge.value_or(QString()), firstCharge);
        // The invoice and the event around it each have a created time. The invoice was made
        // before the event that reports its payment, so reading one in place of the other would
        // fail here.
        QVERIFY(first.created < page.data[0].created);
        const RawInvoice &second = *page.data[1].data->object;
        QCOMPARE(second.id, secondInvoice);
        QCOMPARE(second.amount_paid, secondAmount);
        QCOMPARE(second.currency, u"usd"_s);
        QCOMPARE(second.lines->data.first().description, secondLine);
    }

    void chargeFixtures_data() {
        // The two files differ in how a charge leads to its invoice: the older page has the
        // invoice id on the first charge, the newer one only a payment intent.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("firstInvoice"); // empty: none
        QTest::addColumn<QString>("firstPaymentIntent");
        QTest::addColumn<QString>("secondPlan");
        // The expected amount after conversion, worked out with the currency that the second
        // charge itself carries in the file.
        QTest::addColumn<double>("secondMajor");
        QTest::newRow("2024-06-20") << "charges_2024-06-20.json"
                                    << "in_1PqLm2Hk7Xz9Qw01Inv0001"
                                    << "pi_3PqLm2Hk7Xz9Qw010Pay001"
                                    << "Lifetime" << 150000.0;
        QTest::newRow("2025-03-31") << "charges_2025-03-31.json"
                                    << ""
                                    << "pi_3RbXk4Hk7Xz9Qw010Pay001"
                                    << "Studio" << 12.5;
    }
    void chargeFixtures() {
        QFETCH(QString, file);
        QFETCH(QString, firstInvoice);
        QFETCH(QString, firstPaymentIntent);
        QFETCH(QString, secondPlan);
        QFETCH(double, secondMajor);
        const auto page = ChargeListResponse::fromBody(fixture(file));
        const RawCharge &first = page.data[0];
        QCOMPARE(first.invoice.value_or(QString()), firstInvoice);
        QCOMPARE(first.payment_intent, firstPaymentIntent);
        QCOMPARE(first.status, u"succeeded"_s);
        // paid is compared with a value, so a page that lacks the member fails as well as one that
        // says false.
        QCOMPARE(first.paid, true);
        QCOMPARE(first.billing_details->email, u"ada@example.org"_s);
        const RawCharge &second = page.data[1];
        // In both files the second charge belongs to no invoice, and its plan is found in the
        // metadata instead.
        QVERIFY(!second.invoice);
        QCOMPARE(second.metadata->value(u"plan"_s), secondPlan);
        QCOMPARE(stripeMajorUnits(*second.amount, second.currency), secondMajor);
    }

    void subscriptionFixtures_data() {
        QTest::addColumn<QString>("file");
        // Tells whether the subscription itself carries current_period_end; the newer page has
        // none there, and decoding has to cope with that.
        QTest::addColumn<bool>("hasPeriodEnd");
        QTest::addColumn<double>("monthly");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("latestInvoice");
        // Pro at 29.00 a month plus four seats at 90.00 a year: 29 + 4 × 90 / 12.
        QTest::newRow("2024-06-20") << "subscriptions_2024-06-20.json" << true << 59.0 << "Pro monthly"
                                    << "mira@example.org"
                                    << "in_1PqLm2Hk7Xz9Qw11Inv0009";
        QTest::newRow("2025-03-31") << "subscriptions_2025-03-31.json" << false << 147.0 << "Team"
                                    << "otto@example.de"
                                    << "in_1RbXk4Hk7Xz9Qw12Inv0004";
    }
    void subscriptionFixtures() {
        QFETCH(QString, file);
        QFETCH(bool, hasPeriodEnd);
        QFETCH(double, monthly);
        QFETCH(QString, plan);
        QFETCH(QString, email);
        QFETCH(QString, latestInvoice);
        const auto page = ExpandedSubscriptionListResponse::fromBody(fixture(file));
        // The entry is used only after this check, since a failure ends the slot.
        QCOMPARE(page.data.size(), 1);
        const ExpandedSubscription &subscription = page.data[0];
        QCOMPARE(subscription.status, u"past_due"_s);
        QCOMPARE(subscription.current_period_end.has_value(), hasPeriodEnd);
        QCOMPARE(subscription.approximateMonthlyAmount(), monthly);
        // The label comes from the first item alone, while the monthly amount above covers all of
        // them, as the older page with its two prices shows.
        QCOMPARE(subscription.planLabel(), plan);
        QCOMPARE(subscription.customer->email, email);
        QCOMPARE(subscription.latest_invoice->id, latestInvoice);
        // Only the presence of the time is tested here, not its value.
        QVERIFY(subscription.latest_invoice->next_payment_attempt);
    }

    // This kind of event ties a payment to its invoice, either through a payment intent or through
    // a charge, and the page has one entry of each sort.
    void invoicePaymentFixture() {
        const auto page = InvoicePaymentEventListResponse::fromBody(
            fixture(u"events_invoice_payment_paid_2025-03-31.json"_s));
        QCOMPARE(page.data.size(), 2);
        QCOMPARE(page.data[0].type, u"invoice_payment.paid"_s);
        const RawInvoicePayment &byIntent = *page.data[0].data->object;
        QCOMPARE(byIntent.invoice, u"in_1RbXk4Hk7Xz9Qw01Inv0001"_s);
        QCOMPARE(byIntent.payment->type, u"payment_intent"_s);
        // The same payment intent stands on the first charge of the charge fixture with the same
        // version, which has no invoice id. This event supplies the invoice that belongs to it, so
        // the ids in the two files have to stay in step.
        QCOMPARE(byIntent.payment->payment_intent, u"pi_3RbXk4Hk7Xz9Qw010Pay001"_s);
        QVERIFY(!byIntent.payment->charge);
        const RawInvoicePayment &byCharge = *page.data[1].data->object;
        QCOMPARE(byCharge.payment->charge, u"ch_3RbXk4Hk7Xz9Qw020Chg002"_s);
        // A payment made by charge names no intent, so code that reads these records has to be
        // ready for either id to be missing.
        QVERIFY(!byCharge.payment->payment_intent);
    }
};

// A core application is enough for these tests. The moc output has to follow the class because its
// Q_OBJECT declaration is in a source file and not in a header.
QTEST_GUILESS_MAIN(StripeRecordsTest)
#include "tst_stripe_records.moc"
