/*
 * Runs the at-risk rules and the retry spacing on hand-built values: a subscription becomes an
 * entry, entries are dated, sorted and totalled, and fetch results are merged with the list
 * published before. Most tests come as a pair: the _data slot fills a table, and the slot of the
 * same name runs once per row and reads the columns with QFETCH by name and type. Small parsers
 * turn short texts into entries and fetches, and each such entry carries its tag in planLabel, so
 * results are compared as lists of tags. Times are fixed, which makes the expected dates and waits
 * exact.
 */
#include "engine/AtRiskRules.h"
#include "engine/Clock.h"
#include "engine/RetrySpacing.h"

#include <QTest>

#include <limits>

using namespace quillfen;
using namespace std::chrono_literals;

namespace quillfen {
// QCOMPARE calls this to print an entry when a comparison fails. It is found by argument-dependent
// lookup, so it has to stay in the namespace of AtRiskSub. The returned buffer is allocated by
// QTest::toString and released by the test framework.
char *toString(const AtRiskSub &sub) {
    const auto opt = [](const auto &value) {
        // A QUrl does not convert to QString, so the two cases need separate code. With if
        // constexpr the branch that does not fit the type is dropped before it has to compile.
        if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, QUrl>)
            return value ? value->toString() : QStringLiteral("none");
        else
            return value ? *value : QStringLiteral("none");
    };
    // An arg call fills the lowest numbered places still open, so the calls must follow the order
    // of the format: six texts take %1 to %6, the amount %7, the currency %8, the USD amount %9
    // and the last four %10 to %13.
    return QTest::toString(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12 %13")
                               .arg(sub.id, sub.accountId.toString(QUuid::WithoutBraces), sub.accountName,
                                    opt(sub.customerEmail), opt(sub.customerName), sub.planLabel)
                               .arg(sub.monthlyAmount)
                               .arg(sub.currency)
                               .arg(sub.monthlyUSD)
                               .arg(toText(sub.kind), sub.sinceDate.toString(Qt::ISODate),
                                    opt(sub.latestInvoiceId), opt(sub.dashboardURL)));
}
} // namespace quillfen

namespace {

// Marks a missing time in the qint64 columns of the date table. Taking the lowest value leaves 0,
// small numbers and the maximum free to be used as real input.
constexpr qint64 absent = std::numeric_limits<qint64>::min();

// Turns the marker back into an empty optional just before the value goes into a subscription. The
// explicit std::optional gives the conditional expression a type that nullopt can convert to.
std::optional<qint64> opt(qint64 value) {
    return value == absent ? std::nullopt : std::optional(value);
}

QDateTime secs(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// Leaves stripeAccountId unset, so links for these accounts have no account segment. A test that
// needs one sets it on its own copy.
Account stripeAccount(const char *uuid, const char *name) {
    Account account;
    // Malformed text would give a null id. The two accounts need different ids, because the merge
    // tests tell their entries apart by account.
    account.id = QUuid::fromString(QLatin1String(uuid));
    account.name = QString::fromLatin1(name);
    account.stripeRestrictedKey = QStringLiteral("rk_test_placeholder");
    return account;
}

// In the merge texts this account is written A and the next one B. The middle letter of a tag such
// as pa1 or pb1 says the same.
const Account shop = stripeAccount("6f1c1e3a-6b1e-4f5e-9a51-2f8d1f0c4b7a", "Shop");
const Account studio = stripeAccount("0b7e2d44-93c1-4f0a-8e7b-5d2a6c9f1e30", "Studio");

// One item at `unitAmount` minor units per `interval`.
ExpandedSubscription subscription(const QString &id, qint64 unitAmount, const QString &currency = "usd",
                                  const QString &interval = "month") {
    RawSubscription::SubscriptionPrice price;
    price.unit_amount = unitAmount;
    // The count of 1 means one interval per payment, so "month" leaves the amount as it is and
    // "year" spreads it over twelve months.
    price.recurring = RawSubscription::SubscriptionPrice::Recurring{interval, 1};
    RawSubscription::SubscriptionItem item;
    item.price = price;
    ExpandedSubscription sub;
    sub.id = id;
    sub.currency = currency;
    sub.items = RawSubscription::SubscriptionItems{{item}};
    // Gives the subscription a last date to fall back on when it has no invoice and no period end.
    // The date test overwrites it.
    sub.created = 1700000000;
    return sub;
}

// The engine's link: the dashboard origin, the account's segment when set, then the path as given.
std::optional<QUrl> dashboardLink(const Account &account, const QString &path) {
    QString text = QStringLiteral("https://dashboard.stripe.com/");
    if (account.stripeAccountId)
        text += *account.stripeAccountId + QLatin1Char('/');
    // Strict mode refuses text that breaks URL syntax instead of repairing it, so the path must
    // arrive already percent-encoded.
    return QUrl(text + path, QUrl::StrictMode);
}

// The odd milliseconds are there to show that a date taken from the scan time is cut to whole
// seconds: 1718884800750 ms becomes 1718884800 s.
const QDateTime scanTime = QDateTime::fromMSecsSinceEpoch(1718884800750, Qt::UTC); // .750 s

// Builds an entry directly, without going through the rules that make one from a subscription. The
// tag is stored as planLabel, where tags() reads it back.
AtRiskSub entry(const Account &account, const QString &id, AtRiskKind kind, double usd, const QString &tag) {
    AtRiskSub sub;
    sub.id = id;
    sub.accountId = account.id;
    sub.accountName = account.name;
    sub.planLabel = tag;
    // Both amounts get the same number and the currency is usd, so no exchange rate plays a part
    // in the sorting and merging tests.
    sub.monthlyAmount = usd;
    sub.currency = QStringLiteral("usd");
    sub.monthlyUSD = usd;
    sub.kind = kind;
    // All entries share one date, so a date cannot be what separates two entries of equal kind and
    // amount.
    sub.sinceDate = secs(1718000000);
    return sub;
}

QStringList tags(const QList<AtRiskSub> &subs) {
    QStringList list;
    for (const auto &sub : subs)
        list.append(sub.planLabel);
    return list;
}

// Entries written as "kind usd tag; ...", all of one account.
QList<AtRiskSub> entries(const QString &text) {
    QList<AtRiskSub> list;
    // Skipping empty parts makes an empty text an empty list. Otherwise it would give one part
    // without the fields read below.
    const auto parts = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        // simplified() removes the space left after a semicolon, so the kind is at index 0, the
        // amount at 1 and the tag at 2. Each part must have all three.
        const QStringList fields = part.simplified().split(QLatin1Char(' '));
        // The word nan becomes a quiet NaN so that a row can put an amount that is no number into
        // the sort.
        const double usd =
            fields[1] == u"nan" ? std::numeric_limits<double>::quiet_NaN() : fields[1].toDouble();
        // The tag serves as id and as label. value() insists on a known kind name, so a misspelled
        // kind stops the test instead of slipping through.
        list.append(entry(shop, fields[2], atRiskKindFromText(fields[0]).value(), usd, fields[2]));
    }
    return list;
}

// What the scans in the merge table work with: each tag one entry.
const QMap<QString, AtRiskSub> &universe() {
    // Built on first use and then kept, so the inputs of a merge and the final check of its result
    // draw on the same values. The past due amounts interleave the accounts: pa1 30, pa3 25, pb1
    // 20, pa2 10.
    static const QMap<QString, AtRiskSub> subs{
        {"pa1", entry(shop, "sub_pa1", AtRiskKind::pastDue, 30, "pa1")},
        {"pa2", entry(shop, "sub_pa2", AtRiskKind::pastDue, 10, "pa2")},
        {"pa3", entry(shop, "sub_pa3", AtRiskKind::pastDue, 25, "pa3")},
        {"ua1", entry(shop, "sub_ua1", AtRiskKind::unpaid, 50, "ua1")},
        {"ia1", entry(shop, "sub_ia1", AtRiskKind::incomplete, 5, "ia1")},
        {"pb1", entry(studio, "sub_pb1", AtRiskKind::pastDue, 20, "pb1")},
        {"ub1", entry(studio, "sub_ub1", AtRiskKind::unpaid, 40, "ub1")},
        // One Stripe subscription seen through both accounts.
        {"sa", entry(shop, "sub_same", AtRiskKind::pastDue, 15, "sa")},
        {"sb", entry(studio, "sub_same", AtRiskKind::pastDue, 15, "sb")},
    };
    return subs;
}

// Keeps the order of the names and allows repeats. Names must exist in universe(), since value()
// returns a default-constructed entry for an unknown one.
QList<AtRiskSub> byTags(const QString &text) {
    QList<AtRiskSub> list;
    const auto names = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &name : names)
        list.append(universe().value(name));
    return list;
}

// Fetches written as "account status result; ...": account A or B, the result
// either "!" (failed) or the tags of its entries (none for an empty list).
QList<AtRiskRules::Fetch> fetches(const QString &text) {
    QList<AtRiskRules::Fetch> list;
    const auto parts = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        QStringList fields = part.simplified().split(QLatin1Char(' '));
        AtRiskRules::Fetch fetch;
        // Any letter other than A is taken as the second account.
        fetch.accountId = fields[0] == u"A" ? shop.id : studio.id;
        fetch.status = fields[1];
        // For "A unpaid" nothing follows the status, and mid(2) gives an empty list rather than an
        // error.
        const QStringList rest = fields.mid(2);
        // The difference between a failed and an empty fetch is made here. With "!" entries stays
        // unset, which means no answer; otherwise it is set, even to an empty list, which means
        // the account has no such subscription now.
        if (rest != QStringList{"!"})
            fetch.entries = byTags(rest.join(QLatin1Char(' ')));
        list.append(fetch);
    }
    return list;
}

} // namespace

// The class has no members and each slot builds its own input, so the tests do not depend on the
// order in which they run.
class AtRiskRulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The kind is stored as int so that -1 can stand beside the real values.
    void kindFromRequestedStatus_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("kind"); // -1: no entry
        QTest::newRow("past_due") << "past_due" << int(AtRiskKind::pastDue);
        QTest::newRow("unpaid") << "unpaid" << int(AtRiskKind::unpaid);
        QTest::newRow("incomplete") << "incomplete" << int(AtRiskKind::incomplete);
        QTest::newRow("letter case counts") << "Past_Due" << -1;
        // Begins with a status that does count, which shows that the whole text has to match and
        // not just its start.
        QTest::newRow("incomplete_expired") << "incomplete_expired" << -1;
        QTest::newRow("canceled") << "canceled" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void kindFromRequestedStatus() {
        QFETCH(QString, status);
        QFETCH(int, kind);
        auto sub = subscription("sub_1", 2900);
        // Set to a status that makes no entry, so a rule that read it instead of the requested one
        // would fail the first three rows.
        sub.status = QStringLiteral("active"); // its own status plays no part
        const auto made = AtRiskRules::atRisk(sub, shop, status, scanTime, dashboardLink);
        QCOMPARE(made.has_value(), kind >= 0);
        // In the rows with -1 there is no entry to look into. QCOMPARE returns from the slot on
        // failure, so an entry made against expectation does not get this far.
        if (made)
            QCOMPARE(int(made->kind), kind);
    }

    // Amounts go in as minor units and come out as main units per month, so 2900 usd gives 29.
    void amounts_data() {
        QTest::addColumn<qint64>("unitAmount");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<double>("monthlyAmount");
        QTest::addColumn<double>("monthlyUSD");
        QTest::newRow("dollars a month") << qint64(2900) << "usd"
                                         << "month" << true << 29.0 << 29.0;
        // 12000 cents a year are 1000 cents a month, which is 10 dollars.
        QTest::newRow("yearly, brought to a month") << qint64(12000) << "usd"
                                                    << "year" << true << 10.0 << 10.0;
        // The rate is found whatever the letter case, 10 × 1.08 = 10.8, while the entry keeps the
        // code as it was given, EUR.
        QTest::newRow("upper-case code takes the table's rate") << qint64(1000) << "EUR"
                                                                << "month" << true << 10.0 << 10.8;
        // Yen have no minor unit, so 1200 is not divided by 100. In USD it is 1200 × 0.0064 =
        // 7.68.
        QTest::newRow("zero-decimal currency") << qint64(1200) << "jpy"
                                               << "month" << true << 1200.0 << 7.68;
        // A missing rate must not hide the subscription: it is listed with its own amount of 10,
        // adds nothing to the USD total and sorts behind converted amounts of its kind.
        QTest::newRow("currency outside the table: listed at 0") << qint64(1000) << "xyz"
                                                                 << "month" << true << 10.0 << 0.0;
        // Here and in the negative row the two expected amounts are not read, because the slot
        // returns once it has seen that there is no entry.
        QTest::newRow("zero") << qint64(0) << "usd"
                              << "month" << false << 0.0 << 0.0;
        QTest::newRow("negative") << qint64(-500) << "usd"
                                  << "month" << false << 0.0 << 0.0;
    }
    void amounts() {
        QFETCH(qint64, unitAmount);
        QFETCH(QString, currency);
        QFETCH(QString, interval);
        QFETCH(bool, listed);
        QFETCH(double, monthlyAmount);
        QFETCH(double, monthlyUSD);
        const auto made = AtRiskRules::atRisk(subscription("sub_1", unitAmount, currency, interval), shop,
                                              QStringLiteral("past_due"), scanTime, dashboardLink);
        QCOMPARE(made.has_value(), listed);
        if (!made)
            return;
        // QCOMPARE allows doubles a tiny relative difference, so products such as 10 × 1.08 need
        // not match to the last bit. An expected 0 still matches nothing but 0.
        QCOMPARE(made->monthlyAmount, monthlyAmount);
        QCOMPARE(made->monthlyUSD, monthlyUSD);
        QCOMPARE(made->currency, currency);
    }

    // Without items there is no price to work out an amount from, so the subscription is left out
    // even though its status counts.
    void withoutItemsNoEntry() {
        auto sub = subscription("sub_1", 2900);
        sub.items.reset();
        QVERIFY(!AtRiskRules::atRisk(sub, shop, QStringLiteral("unpaid"), scanTime, dashboardLink));
    }

    // Several candidate times are set in most rows, so the result shows which one has priority.
    // Past due, unpaid and incomplete take the next attempt, the period end, the creation, then
    // the scan time. A canceled payment takes the cancellation, the end, the period end, the
    // creation, then the scan time.
    void sinceDate_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("hasInvoice");
        QTest::addColumn<qint64>("nextAttempt");
        QTest::addColumn<qint64>("canceledAt");
        QTest::addColumn<qint64>("endedAt");
        QTest::addColumn<qint64>("periodEnd");
        QTest::addColumn<qint64>("created");
        QTest::addColumn<QDateTime>("since");

        const int pastDue = int(AtRiskKind::pastDue);
        // No requested status in these tests yields this kind, so its dates are checked by calling
        // sinceDate directly.
        const int canceled = int(AtRiskKind::canceledPayment);
        const QDateTime scanSecond = secs(1718884800);
        // Stripe still retrying: the next attempt lies ahead.
        QTest::newRow("past due: next payment attempt first")
            << pastDue << true << qint64(1719000000) << qint64(1) << qint64(2) << qint64(1718500000)
            << qint64(1700000000) << secs(1719000000);
        QTest::newRow("past due: invoice without next attempt, then the period end")
            << pastDue << true << absent << absent << absent << qint64(1718500000) << qint64(1700000000)
            << secs(1718500000);
        QTest::newRow("past due: no invoice, then the period end")
            << pastDue << false << absent << absent << absent << qint64(1718500000) << qint64(1700000000)
            << secs(1718500000);
        // Both cancellation times are later than the creation and still lose to it, so the choice
        // goes by kind and not by the latest time.
        QTest::newRow("past due: then the creation, cancellation ignored")
            << pastDue << true << absent << qint64(1718000000) << qint64(1718100000) << absent
            << qint64(1700000000) << secs(1700000000);
        QTest::newRow("past due: nothing, the scan time in whole seconds")
            << pastDue << false << absent << absent << absent << absent << absent << scanSecond;
        QTest::newRow("unpaid: next payment attempt first")
            << int(AtRiskKind::unpaid) << true << qint64(1719000000) << absent << absent << qint64(1718500000)
            << absent << secs(1719000000);
        QTest::newRow("incomplete: period end before creation")
            << int(AtRiskKind::incomplete) << true << absent << absent << absent << qint64(1718500000)
            << qint64(1700000000) << secs(1718500000);
        // The maximum number of seconds overflows when turned into milliseconds, so it cannot be a
        // date. The search then goes on to the period end, 1718500000, instead of returning an
        // invalid date.
        QTest::newRow("a time too large for a date is passed over")
            << pastDue << true << std::numeric_limits<qint64>::max() << absent << absent << qint64(1718500000)
            << absent << secs(1718500000);
        QTest::newRow("canceled payment: the cancellation, before any attempt")
            << canceled << true << qint64(1719000000) << qint64(1718000000) << qint64(1718100000)
            << qint64(1718500000) << qint64(1700000000) << secs(1718000000);
        QTest::newRow("canceled payment: then the end")
            << canceled << true << qint64(1719000000) << absent << qint64(1718100000) << qint64(1718500000)
            << qint64(1700000000) << secs(1718100000);
        // The attempt at 1719000000 is set and passed over: for a canceled payment it is not a
        // candidate at all.
        QTest::newRow("canceled payment: then the period end, not the attempt")
            << canceled << true << qint64(1719000000) << absent << absent << qint64(1718500000)
            << qint64(1700000000) << secs(1718500000);
        QTest::newRow("canceled payment: then the creation")
            << canceled << false << absent << absent << absent << absent << qint64(1700000000)
            << secs(1700000000);
        QTest::newRow("canceled payment: nothing, the scan time")
            << canceled << false << absent << absent << absent << absent << absent << scanSecond;
    }
    void sinceDate() {
        QFETCH(int, kind);
        QFETCH(bool, hasInvoice);
        QFETCH(qint64, nextAttempt);
        QFETCH(qint64, canceledAt);
        QFETCH(qint64, endedAt);
        QFETCH(qint64, periodEnd);
        QFETCH(qint64, created);
        QFETCH(QDateTime, since);
        auto sub = subscription("sub_1", 2900);
        // An invoice with no next attempt and no invoice at all are different inputs, and both
        // must lead on to the next candidate.
        if (hasInvoice) {
            sub.latest_invoice = ExpandedSubscription::LatestInvoice{};
            sub.latest_invoice->id = QStringLiteral("in_1");
            sub.latest_invoice->next_payment_attempt = opt(nextAttempt);
        }
        sub.canceled_at = opt(canceledAt);
        sub.ended_at = opt(endedAt);
        sub.current_period_end = opt(periodEnd);
        // Replaces the creation time set by the helper. Without this, the rows with no times could
        // not reach the scan time.
        sub.created = opt(created);
        const QDateTime got = AtRiskRules::sinceDate(sub, AtRiskKind(kind), scanTime);
        QCOMPARE(got, since);
        // QDateTime equality compares instants, so a local time for the same moment would pass the
        // check above. The time specification is therefore checked by itself.
        QCOMPARE(got.timeSpec(), Qt::UTC);
    }

    // Fills the optional parts as well, so comparing the whole entry catches a field that is
    // dropped or swapped with another.
    void wholeEntry() {
        auto sub = subscription("sub_1Pq", 4900, "gbp");
        // A price nickname becomes the plan label. Without one the label is "Subscription", as the
        // optional fields test checks.
        sub.items->data.first().price->nickname = QStringLiteral("Pro plan");
        sub.customer = ExpandedSubscription::SubCustomer{"cus_1", "ada@example.com", "Ada Lovelace"};
        // The last value is the next payment attempt. It becomes sinceDate, ahead of the creation
        // time set by the helper.
        sub.latest_invoice = ExpandedSubscription::LatestInvoice{"in_9", "open", 4900, 1719000000};
        // Works on a copy because the shared account is constant. The id set on it adds a segment
        // to the link, before the subscription path.
        Account account = shop;
        account.stripeAccountId = QStringLiteral("acct_123");

        AtRiskSub expected;
        expected.id = QStringLiteral("sub_1Pq");
        expected.accountId = shop.id;
        expected.accountName = QStringLiteral("Shop");
        expected.customerEmail = QStringLiteral("ada@example.com");
        expected.customerName = QStringLiteral("Ada Lovelace");
        expected.planLabel = QStringLiteral("Pro plan");
        expected.monthlyAmount = 49;
        expected.currency = QStringLiteral("gbp");
        // Left as a product, about 62.23, because a typed decimal can differ from a computed
        // double in the last bit.
        expected.monthlyUSD = 49 * 1.27;
        expected.kind = AtRiskKind::unpaid;
        expected.sinceDate = secs(1719000000);
        expected.latestInvoiceId = QStringLiteral("in_9");
        expected.dashboardURL =
            QUrl(QStringLiteral("https://dashboard.stripe.com/acct_123/subscriptions/sub_1Pq"));

        QCOMPARE(AtRiskRules::atRisk(sub, account, QStringLiteral("unpaid"), scanTime, dashboardLink),
                 std::optional(expected));
    }

    void optionalFields_data() {
        QTest::addColumn<bool>("hasCustomer");
        QTest::addColumn<QString>("email"); // null: absent
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hasInvoice");
        QTest::addColumn<QString>("invoiceId");
        QTest::newRow("no customer, no invoice") << false << QString() << QString() << false << QString();
        QTest::newRow("customer without e-mail") << true << QString() << "Ada" << true << "in_1";
        QTest::newRow("customer without name") << true << "ada@example.com" << QString() << true << "in_1";
        QTest::newRow("invoice without id") << true << "ada@example.com"
                                            << "Ada" << true << QString();
    }
    void optionalFields() {
        QFETCH(bool, hasCustomer);
        QFETCH(QString, email);
        QFETCH(QString, name);
        QFETCH(bool, hasInvoice);
        QFETCH(QString, invoiceId);
        // Tests for null and not for empty, since an empty text would count as a value that is
        // present.
        const auto optText = [](const QString &s) { return s.isNull() ? std::nullopt : std::optional(s); };
        auto sub = subscription("sub_1", 2900);
        if (hasCustomer)
            sub.customer = ExpandedSubscription::SubCustomer{"cus_1", optText(email), optText(name)};
        if (hasInvoice)
            sub.latest_invoice = ExpandedSubscription::LatestInvoice{optText(invoiceId), "open", 2900, {}};
        const auto made = AtRiskRules::atRisk(sub, shop, QStringLiteral("past_due"), scanTime, dashboardLink);
        QVERIFY(made);
        // When there is no customer or invoice the columns are null, so the same comparisons
        // expect empty optionals and need no separate branch.
        QCOMPARE(made->customerEmail, optText(email));
        QCOMPARE(made->customerName, optText(name));
        QCOMPARE(made->latestInvoiceId, optText(invoiceId));
        QCOMPARE(made->planLabel, QStringLiteral("Subscription"));
    }

    // The id arrives from Stripe; whatever it holds, the link stays on the dashboard.
    void dashboardLinkKeepsTheIdInItsSegment_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("url");
        QTest::newRow("plain id") << "sub_1Pq"
                                  << "https://dashboard.stripe.com/subscriptions/sub_1Pq";
        // With the slashes encoded as %2F the dots stay plain characters inside one segment. Left
        // as slashes, they would make path segments that climb out of subscriptions.
        QTest::newRow("slashes and dots") << "../../v1/x"
                                          << "https://dashboard.stripe.com/subscriptions/..%2F..%2Fv1%2Fx";
        QTest::newRow("query and fragment") << "a?b=1#c"
                                            << "https://dashboard.stripe.com/subscriptions/a%3Fb%3D1%23c";
        // Encoded as %40 and %3A, these characters cannot be read as user, host or port
        // separators.
        QTest::newRow("at sign and colon")
            << "x@evil.example:1"
            << "https://dashboard.stripe.com/subscriptions/x%40evil.example%3A1";
    }
    void dashboardLinkKeepsTheIdInItsSegment() {
        QFETCH(QString, id);
        QFETCH(QString, url);
        QString seen;
        // Records the path on its way to the builder, so the test can check what the rules hand
        // over as well as the finished link.
        const auto link = [&seen](const Account &account, const QString &path) {
            seen = path;
            return dashboardLink(account, path);
        };
        const auto made =
            AtRiskRules::atRisk(subscription(id, 2900), shop, QStringLiteral("past_due"), scanTime, link);
        QVERIFY(made && made->dashboardURL);
        // Compared fully encoded, because the default text form of a QUrl may decode some escapes
        // and hide whether they were there.
        QCOMPARE(made->dashboardURL->toString(QUrl::FullyEncoded), url);
        QCOMPARE(made->dashboardURL->host(), QStringLiteral("dashboard.stripe.com"));
        QVERIFY(seen.startsWith(QStringLiteral("subscriptions/")));
        // The encoding belongs to the link alone. The entry keeps the id exactly as it arrived.
        QCOMPARE(made->id, id);
    }

    void noLinkWhenTheBuilderGivesNone() {
        const auto none = [](const Account &, const QString &) -> std::optional<QUrl> {
            return std::nullopt;
        };
        // An engaged optional that holds an empty, invalid QUrl. It must come out as no link, just
        // like nullopt.
        const auto invalid = [](const Account &, const QString &) { return std::optional(QUrl()); };
        const auto sub = subscription("sub_1", 2900);
        const QString status = QStringLiteral("past_due");
        // The results are dereferenced unchecked because 2900 at past_due makes an entry. A
        // missing link takes away the link and leaves the entry in place.
        QVERIFY(!AtRiskRules::atRisk(sub, shop, status, scanTime, none)->dashboardURL);
        QVERIFY(!AtRiskRules::atRisk(sub, shop, status, scanTime, invalid)->dashboardURL);
        QVERIFY(!AtRiskRules::atRisk(sub, shop, status, scanTime, {})->dashboardURL);
    }

    // The amounts 1000, 5000 and 3000 are not in sorted order and stay that way, so sorting is
    // left to a later step. The subscription at 0 drops out without disturbing the others.
    void entriesOfOneFetchKeepTheFetchedOrder() {
        const QList<ExpandedSubscription> fetched{subscription("sub_a", 1000), subscription("sub_zero", 0),
                                                  subscription("sub_b", 5000), subscription("sub_c", 3000)};
        const auto made = AtRiskRules::atRiskEntries(fetched, studio, QStringLiteral("incomplete"), scanTime,
                                                     dashboardLink);
        QStringList ids;
        for (const auto &sub : made) {
            ids.append(sub.id);
            QCOMPARE(sub.accountId, studio.id);
            QCOMPARE(sub.kind, AtRiskKind::incomplete);
        }
        QCOMPARE(ids, (QStringList{"sub_a", "sub_b", "sub_c"}));
        // A status that maps to no kind empties the whole result, whatever the amounts.
        QVERIFY(AtRiskRules::atRiskEntries(fetched, studio, QStringLiteral("active"), scanTime, dashboardLink)
                    .isEmpty());
    }

    void ordering_data() {
        QTest::addColumn<QString>("collected");
        QTest::addColumn<QStringList>("order");
        // Past due comes first with e at 2 before c at 1, then unpaid, incomplete and canceled
        // payment, although the last has the largest amount.
        QTest::newRow("kinds in declaration order, whatever the amounts")
            << "incomplete 500 a; unpaid 100 b; pastDue 1 c; canceledPayment 900 d; pastDue 2 e"
            << QStringList{"e", "c", "b", "a", "d"};
        QTest::newRow("larger monthly amount first within a kind")
            << "unpaid 5 a; unpaid 50 b; unpaid 0.5 c" << QStringList{"b", "a", "c"};
        // Needs a stable sort: c leads with 20, then a, b, d and f, all at 10, stay as collected,
        // and e follows because unpaid comes after past due.
        QTest::newRow("equal keys keep their collected order")
            << "pastDue 10 a; pastDue 10 b; pastDue 20 c; pastDue 10 d; unpaid 10 e; pastDue 10 f"
            << QStringList{"c", "a", "b", "d", "f", "e"};
        QTest::newRow("an unknown rate sorts last within its kind")
            << "unpaid 0 a; unpaid 5 b; pastDue 0 c; pastDue 0.01 d" << QStringList{"d", "c", "b", "a"};
        // NaN compares false with everything, so a plain greater-than would not give the sort a
        // consistent order. It needs a fixed place, here even behind 0.
        QTest::newRow("a monthly amount that is no number sorts last")
            << "pastDue nan a; pastDue 0 b; pastDue 1 c" << QStringList{"c", "b", "a"};
        QTest::newRow("empty") << "" << QStringList();
    }
    void ordering() {
        QFETCH(QString, collected);
        QFETCH(QStringList, order);
        auto list = entries(collected);
        AtRiskRules::sort(list);
        QCOMPARE(tags(list), order);
    }

    // 10.5 + 0 + 4.25 = 14.75 over all kinds, and an empty list gives 0.
    void monthlyTotal() {
        QCOMPARE(AtRiskRules::atRiskMonthlyTotalUSD({}), 0.0);
        QCOMPARE(AtRiskRules::atRiskMonthlyTotalUSD(entries("pastDue 10.5 a; unpaid 0 b; incomplete 4.25 c")),
                 14.75);
    }

    // An answered fetch replaces the entries of its account and kind, a failed one keeps the
    // previous ones, and a pair that was not fetched loses them. The result is then sorted.
    void merge_data() {
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("fetched");
        QTest::addColumn<QStringList>("published");

        const QString before = QStringLiteral("pa1 pa2 ua1 pb1 ub1");
        // ua1 and ub1 vanish because their fetches answered with empty lists. pa1 and pa2 give way
        // to pa3, which leads pb1 with 25 against 20.
        QTest::newRow("every fetch answers: the answers replace the list")
            << before << "A past_due pa3; A unpaid; A incomplete ia1; B past_due pb1; B unpaid; B incomplete"
            << QStringList{"pa3", "pb1", "ia1"};
        // The kept entries are sorted in with the new one: pa1 30, pb1 20, pa2 10.
        QTest::newRow("a failed fetch keeps its account's entries of its kind")
            << before << "A past_due !; A unpaid; A incomplete; B past_due pb1; B unpaid; B incomplete"
            << QStringList{"pa1", "pb1", "pa2"};
        QTest::newRow("and only of its kind")
            << before << "A past_due; A unpaid !; A incomplete !; B past_due; B unpaid; B incomplete"
            << QStringList{"ua1"};
        QTest::newRow("every fetch fails: the scanned accounts keep theirs")
            << before << "A past_due !; A unpaid !; A incomplete !; B past_due !; B unpaid !; B incomplete !"
            << QStringList{"pa1", "pb1", "pa2", "ua1", "ub1"};
        QTest::newRow("an account no longer scanned loses its entries")
            << before << "B past_due !; B unpaid !; B incomplete !" << QStringList{"pb1", "ub1"};
        QTest::newRow("no account scanned") << before << "" << QStringList();
        // These statuses map to no kind, so there is nothing they could keep. The other entries go
        // too, as no fetch covers them.
        QTest::newRow("a failure of a status outside the scan keeps nothing")
            << before << "A canceled !; B active !" << QStringList();
        QTest::newRow("a failure listed twice keeps the entries once")
            << before << "A past_due !; A past_due !" << QStringList{"pa1", "pa2"};
        // Both entries have the same subscription id, so duplicates must not be removed by that id
        // alone. The account belongs to the identity.
        QTest::newRow("one subscription through two accounts is listed twice")
            << ""
            << "A past_due sa; B past_due sb" << QStringList{"sa", "sb"};
        // Kind and amount are equal, so the stable order decides, and the fetch listed first comes
        // first.
        QTest::newRow("equal entries follow the order of the fetches")
            << ""
            << "B past_due sb; A past_due sa" << QStringList{"sb", "sa"};
        QTest::newRow("kept and fetched entries sort together")
            << before << "A past_due pa3; B past_due !" << QStringList{"pa3", "pb1"};
    }
    void merge() {
        QFETCH(QString, previous);
        QFETCH(QString, fetched);
        QFETCH(QStringList, published);
        const auto list = AtRiskRules::merged(byTags(previous), fetches(fetched));
        QCOMPARE(tags(list), published);
        // Kept entries are the previous values, unchanged.
        for (const auto &sub : list)
            QCOMPARE(sub, universe().value(sub.planLabel));
    }

    // A failure keeps what was there before, and on a first scan that is nothing. The total is
    // then 0.
    void everyFetchFailingWithNothingBefore() {
        const auto list = AtRiskRules::merged({}, fetches("A past_due !; A unpaid !; A incomplete !"));
        QVERIFY(list.isEmpty());
        QCOMPARE(AtRiskRules::atRiskMonthlyTotalUSD(list), 0.0);
    }

    void throttleText_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << qint64(1)
                           << "Wait 1s before next retry. (Spacing retries avoids flooding customers with "
                              "emails + Stripe's card-testing detection.)";
        QTest::newRow("2") << qint64(2)
                           << "Wait 2s before next retry. (Spacing retries avoids flooding customers with "
                              "emails + Stripe's card-testing detection.)";
    }
    void throttleText() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        const RetryThrottleError error(seconds);
        QCOMPARE(error.secondsToWait(), seconds);
        QCOMPARE(error.errorDescription(), text);
        // The exception's what() must give the same text as the description, read as UTF-8.
        QCOMPARE(QString::fromUtf8(error.what()), text);
    }

    // The wait is the rest of three seconds, rounded up: after 1200 ms there are 1800 ms left,
    // which gives 2. Rounding up keeps a refused retry from being told to wait 0 seconds.
    void spacing_data() {
        QTest::addColumn<bool>("sentBefore");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<qint64>("wait"); // -1: may send
        QTest::newRow("first retry") << false << qint64(0) << qint64(-1);
        QTest::newRow("at once") << true << qint64(0) << qint64(3);
        QTest::newRow("1 ms later") << true << qint64(1) << qint64(3);
        QTest::newRow("1.2 s later") << true << qint64(1200) << qint64(2);
        QTest::newRow("2 s later") << true << qint64(2000) << qint64(1);
        QTest::newRow("2.999 s later") << true << qint64(2999) << qint64(1);
        QTest::newRow("3.0 s later") << true << qint64(3000) << qint64(-1);
        QTest::newRow("a minute later") << true << qint64(60000) << qint64(-1);
        // A time an hour before the last request gives the full 3 and not 3603, so the wait stays
        // capped at the spacing.
        QTest::newRow("a time before the last request") << true << qint64(-3600000) << qint64(3);
    }
    void spacing() {
        QFETCH(bool, sentBefore);
        QFETCH(qint64, elapsedMs);
        QFETCH(qint64, wait);
        // Starts far enough from zero that going back an hour still gives a positive time point.
        const RetrySpacing::TimePoint sent{std::chrono::hours(1000)};
        RetrySpacing spacing;
        if (sentBefore)
            spacing.record(sent);
        const auto got = spacing.secondsToWait(sent + std::chrono::milliseconds(elapsedMs));
        QCOMPARE(got.value_or(-1), wait);
    }

    // Asking must not restart the wait. Counted from the start, 2500 ms leave 500 ms, so 1, and at
    // 3 s the way is free; had the refused attempts been recorded, it would not be.
    void refusedRetryKeepsTheLastRequest() {
        const RetrySpacing::TimePoint start{std::chrono::hours(1)};
        RetrySpacing spacing;
        spacing.record(start);
        QCOMPARE(spacing.secondsToWait(start + 1200ms), std::optional<qint64>(2));
        QCOMPARE(spacing.secondsToWait(start + 2500ms), std::optional<qint64>(1));
        QCOMPARE(spacing.secondsToWait(start + 3s), std::optional<qint64>());
        // Recording the request that goes out moves the start: one second later, 2 of the 3
        // seconds remain.
        spacing.record(start + 3s);
        QCOMPARE(spacing.secondsToWait(start + 4s), std::optional<qint64>(2));
        QCOMPARE(spacing.lastAttempt(), std::optional(start + 3s));
    }

    // The wall clock set back an hour after a request holds nothing back beyond
    // the spacing itself.
    void wallClockSetBackDoesNotHoldRetries() {
        const Calendar calendar(QTimeZone::utc(), Qt::Monday);
        ManualClock clock(QDateTime::fromSecsSinceEpoch(1718884800, QTimeZone::utc()), calendar);
        RetrySpacing spacing;
        // The time comes from the monotonic clock, which setNow leaves alone, so setting the wall
        // clock back an hour still shows the plain 3. Only advance moves it: 1 s leaves 2, and 2 s
        // more end the wait.
        spacing.record(clock.monotonic());
        clock.setNow(clock.now().addSecs(-3600));
        QCOMPARE(spacing.secondsToWait(clock.monotonic()), std::optional<qint64>(3));
        clock.advance(1s);
        QCOMPARE(spacing.secondsToWait(clock.monotonic()), std::optional<qint64>(2));
        clock.advance(2s);
        QCOMPARE(spacing.secondsToWait(clock.monotonic()), std::optional<qint64>());
    }
};

// Starts the tests with a core application and no GUI, so they run without a display. The moc
// output is included after it because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(AtRiskRulesTest)
#include "tst_atrisk_rules.moc"
