// The at-risk pane's texts and the meaning of a failed retry, as tables.

#include "ui/panes/atrisk/AtRiskRows.h"
#include "ui/panes/atrisk/AtRiskText.h"
#include "providers/StripeClient.h"

#include <QTest>

using namespace quillfen;
using namespace quillfen::ui;

// Follows a subscription and the outcome of its retry through the functions that turn them into
// what a row shows. Small helpers build the subscriptions and failures; the tables then check the
// texts, whether a decline is final, and the action row that combines these. The last test goes
// one step further and reads the button's look from the AtRiskRows model through its role names,
// starting from a given state. Ages are measured against one fixed time, so no result depends on
// the day of the run.
Q_DECLARE_METATYPE(quillfen::AtRiskKind)
Q_DECLARE_METATYPE(quillfen::AtRiskSub)
Q_DECLARE_METATYPE(quillfen::RetryResult)
Q_DECLARE_METATYPE(std::optional<quillfen::RetryResult>)

namespace {

const QDateTime now = QDateTime::fromString(QStringLiteral("2024-05-15T12:00:00Z"), Qt::ISODate);

// By default both an invoice and a link are present; pass std::nullopt to take one away. Amount,
// currency and date keep their defaults, so a test that reads them has to set them first.
AtRiskSub
sub(AtRiskKind kind, std::optional<QString> invoice = QStringLiteral("in_1"),
    std::optional<QUrl> link = QUrl(QStringLiteral("https://dashboard.stripe.com/subscriptions/sub_1"))) {
    AtRiskSub s;
    s.id = QStringLiteral("sub_1");
    s.kind = kind;
    s.latestInvoiceId = std::move(invoice);
    s.dashboardURL = std::move(link);
    return s;
}

// Status and body travel inside the exception, so the message and the verdict on the decline are
// both worked out from them later.
RetryResult httpFailure(int status, const QString &body) {
    return RetryResult::failure(StripeClient::StripeError::http(status, body));
}

// A failure that is not Stripe's own type and offers just its text. std::runtime_error copies that
// text, so a row may pass the buffer of a temporary QByteArray.
RetryResult otherFailure(const char *text) {
    return RetryResult::failure(std::make_exception_ptr(std::runtime_error(text)));
}

// Holds a general code and a more precise decline code. The precise one decides the text:
// "Insufficient funds on card" and not "Card was declined".
const QString declinedBody = QStringLiteral("{\"error\":{\"code\":\"card_declined\",\"decline_code\":"
                                            "\"insufficient_funds\",\"message\":\"Your card has "
                                            "insufficient funds.\",\"type\":\"card_error\"}}");

} // namespace

class tst_atrisk_view_rules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Dollars go on one line with their sign and leave the code line empty. Other currencies put
    // the code on its own line and the bare number below it.
    void amountLines_data() {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("line");
        QTest::newRow("US dollars, one line") << "usd" << 49.0 << ""
                                              << "$ 49/mo";
        // The currency is compared without regard to case, and a code that is shown is put in
        // upper case, so "eur" becomes "EUR".
        QTest::newRow("US dollars in upper case") << "USD" << 49.0 << ""
                                                  << "$ 49/mo";
        QTest::newRow("euros: the code above") << "eur" << 49.0 << "EUR"
                                               << "49/mo";
        // Cents appear only when there are some, and then with two digits: 49 stays "49", 49.5
        // becomes "49.50".
        QTest::newRow("euro cents") << "eur" << 49.5 << "EUR"
                                    << "49.50/mo";
    }
    void amountLines() {
        QFETCH(QString, currency);
        QFETCH(double, amount);
        AtRiskSub s = sub(AtRiskKind::pastDue);
        s.currency = currency;
        s.monthlyAmount = amount;
        QTEST(atrisk::currencyCodeLine(s), "code");
        QTEST(atrisk::nativeAmountLine(s, QLocale(QStringLiteral("en_US"))), "line");
    }

    void ageText_data() {
        QTest::addColumn<AtRiskKind>("kind");
        // Positive offsets lie in the future, as a coming retry does; negative ones count as age.
        QTest::addColumn<qint64>("offsetSeconds"); // sinceDate - now
        QTest::addColumn<QString>("text");
        // Typed as qint64 so that the offsets computed from them match the column, since Qt Test
        // refuses a value of another type.
        const qint64 hour = 3600, day = 86400;
        // 2 days and 5 hours are 190800 seconds; divided by 86400 that is 2.2, and the fraction is
        // dropped.
        QTest::newRow("retry in 2 days 5 hours")
            << AtRiskKind::pastDue << 2 * day + 5 * hour << "Next retry in 2d";
        // Less than a whole day ahead would read as "0d", so it is called imminent, and so is a
        // retry whose time has passed.
        QTest::newRow("retry in 20 hours") << AtRiskKind::pastDue << 20 * hour << "Next retry imminent";
        QTest::newRow("retry 3 hours ago") << AtRiskKind::pastDue << -3 * hour << "Next retry imminent";
        // The age is 3 days and 77760 seconds, or 3.9 days. It is cut to 3, so a day counts once
        // it is complete.
        QTest::newRow("unpaid 3.9 days")
            << AtRiskKind::unpaid << -(3 * day + day * 9 / 10) << "Stripe stopped retrying 3d ago";
        // A date ahead of the clock gives an age of zero and not a negative number of days.
        QTest::newRow("unpaid in the future")
            << AtRiskKind::unpaid << 2 * day << "Stripe stopped retrying 0d ago";
        QTest::newRow("incomplete") << AtRiskKind::incomplete << -12 * day << "Never paid \u00b7 12d old";
        QTest::newRow("canceled, no grouping")
            << AtRiskKind::canceledPayment << -1234 * day << "Canceled 1234d ago (payment failed)";
    }
    void ageText() {
        QFETCH(AtRiskKind, kind);
        QFETCH(qint64, offsetSeconds);
        AtRiskSub s = sub(kind);
        s.sinceDate = now.addSecs(offsetSeconds);
        QTEST(atrisk::sinceLabel(s, now), "text");
    }

    void headerTexts() {
        QCOMPARE(atrisk::countText(0), QStringLiteral("Across 0 subscriptions"));
        // One is the singular; zero takes the plural like two.
        QCOMPARE(atrisk::countText(1), QStringLiteral("Across 1 subscription"));
        QCOMPARE(atrisk::countText(2), QStringLiteral("Across 2 subscriptions"));
        // Fresh preferences show dollars and hide nothing, which the first summary relies on.
        Preferences preferences;
        QCOMPARE(atrisk::sectionSummary(3, 420, preferences), QStringLiteral("\u00b7 3 \u00b7 $420/mo"));
        preferences.dashboardCurrency = QStringLiteral("EUR");
        preferences.privacyMode = true;
        // Privacy hides the sum but keeps the number of subscriptions and the currency's sign.
        QCOMPARE(atrisk::sectionSummary(1, 49, preferences),
                 QStringLiteral("\u00b7 1 \u00b7 \u20ac\u2022\u2022\u2022\u2022/mo"));
        QCOMPARE(atrisk::sectionTitle(AtRiskKind::unpaid), QStringLiteral("Unpaid (Stripe gave up)"));
        QCOMPARE(atrisk::sectionTitle(AtRiskKind::canceledPayment),
                 QStringLiteral("Canceled \u2014 payment failed"));
    }

    // Text and verdict are separate columns because they are decided apart. The verdict is what
    // makes the badge replace the retry button.
    void errorText_data() {
        QTest::addColumn<RetryResult>("failure");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("permanent");
        const QString scope = atrisk::missingScopeText();
        // The 2 is the wait in seconds and goes into the text. A refusal for spacing says nothing
        // about the card, so it is not final.
        QTest::newRow("throttled")
            << RetryResult::failure(RetryThrottleError(2))
            << "Wait 2s before next retry. (Spacing retries avoids flooding customers with "
               "emails + Stripe's card-testing detection.)"
            << false;
        QTest::newRow("decline code in the body")
            << httpFailure(402, declinedBody) << "Insufficient funds on card" << true;
        QTest::newRow("only card_declined")
            << httpFailure(402, QStringLiteral("{\"error\":{\"code\":\"card_declined\"}}"))
            << "Card was declined" << true;
        // The message about permissions decides the text, yet the card_declined code in the same
        // body still makes the decline final.
        QTest::newRow("scope wins over the body")
            << httpFailure(403, QStringLiteral("{\"error\":{\"message\":\"The provided key does not have the "
                                               "required permissions\",\"code\":\"card_declined\"}}"))
            << scope << true;
        // The word "permission" in the text is enough here, although the exception is not a Stripe
        // error and carries no status.
        QTest::newRow("permission") << otherFailure("no permission here") << scope << false;
        QTest::newRow("Stripe's own message")
            << httpFailure(400, QStringLiteral("{\"error\":{\"message\":\"Invoice is already paid\"}}"))
            << "Invoice is already paid" << false;
        // Underscores become blanks after a fixed start. A code that is not known does not count
        // as final, so the user can still retry.
        QTest::newRow("unknown code made readable")
            << httpFailure(402, QStringLiteral("{\"error\":{\"code\":\"weird_thing_here\"}}"))
            << "Charge declined: weird thing here" << false;
        // A body may look like JSON and still hold no error object. The text then stays whole,
        // with its "Stripe HTTP 500" start.
        QTest::newRow("brace without an error object: whole text, from its start")
            << httpFailure(500, QStringLiteral("{\"oops\":1}")) << "Stripe HTTP 500: {\"oops\":1}" << false;
        QTest::newRow("missing key") << RetryResult::failure(StripeClient::StripeError::missingKey())
                                     << "No Stripe API key configured" << false;
        // The text has 9 + 291 = 300 characters. Of the 180 kept, 9 are "line one" with its line
        // feed, now a blank, which leaves room for 171 of the x's.
        const QString longText = QStringLiteral("line one\n") + QString(291, u'x');
        QTest::newRow("long text cut to 180, line feeds as blanks")
            << otherFailure(longText.toUtf8().constData())
            << (QStringLiteral("line one ") + QString(171, u'x')) << false;
        // The emoji takes two UTF-16 units, so a plain cut after 180 units would keep half of it.
        // The result has 180 characters in 181 units, and "tail" is dropped.
        QTest::newRow("cut between characters, not inside one")
            << otherFailure((QString(179, u'a') + QStringLiteral("\U0001F600tail")).toUtf8().constData())
            << (QString(179, u'a') + QStringLiteral("\U0001F600")) << false;
    }
    void errorText() {
        QFETCH(RetryResult, failure);
        QTEST(atrisk::retryErrorMessage(failure), "text");
        QTEST(atrisk::isPermanentDecline(&failure), "permanent");
    }

    // States are stored as int because the row's own state is compared as one, and QTEST needs
    // equal types on both sides.
    void actionRow_data() {
        QTest::addColumn<AtRiskSub>("subscription");
        QTest::addColumn<std::optional<RetryResult>>("result");
        QTest::addColumn<bool>("inFlight");
        QTest::addColumn<bool>("showRetry");
        QTest::addColumn<bool>("needsNewCard");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("showOpen");
        QTest::addColumn<bool>("hasError");
        using R = std::optional<RetryResult>;
        QTest::newRow("past due, nothing yet") << sub(AtRiskKind::pastDue) << R() << false << true << false
                                               << int(AtRiskRows::Idle) << true << false;
        // This subscription has an invoice, so it is the kind that rules out the retry. The link
        // does not depend on that.
        QTest::newRow("canceled: no retry, still the link")
            << sub(AtRiskKind::canceledPayment) << R() << false << false << false << int(AtRiskRows::Idle)
            << true << false;
        QTest::newRow("no invoice, no link")
            << sub(AtRiskKind::unpaid, std::nullopt, std::nullopt) << R() << false << false << false
            << int(AtRiskRows::Idle) << false << false;
        // The success is left from an earlier attempt. While a new one is running the row shows
        // that one and not the old result.
        QTest::newRow("in flight wins") << sub(AtRiskKind::pastDue) << R(RetryResult::success()) << true
                                        << true << false << int(AtRiskRows::Retrying) << true << false;
        QTest::newRow("retried") << sub(AtRiskKind::pastDue) << R(RetryResult::success()) << false << true
                                 << false << int(AtRiskRows::Retried) << true << false;
        QTest::newRow("failed, curable")
            << sub(AtRiskKind::pastDue) << R(httpFailure(500, QStringLiteral("oops"))) << false << true
            << false << int(AtRiskRows::Failed) << true << true;
        // The state is Failed as in the row before; what differs is the decline, which swaps the
        // button for the badge. The error text and the link stay.
        QTest::newRow("declined for good: the badge")
            << sub(AtRiskKind::pastDue) << R(httpFailure(402, declinedBody)) << false << false << true
            << int(AtRiskRows::Failed) << true << true;
    }
    void actionRow() {
        QFETCH(AtRiskSub, subscription);
        QFETCH(std::optional<RetryResult>, result);
        QFETCH(bool, inFlight);
        // A null pointer stands for "not tried yet". Otherwise it points into the local optional,
        // which has to outlive the call.
        const atrisk::ActionRow row = atrisk::actionRow(subscription, result ? &*result : nullptr, inFlight);
        QTEST(row.showRetry, "showRetry");
        QTEST(row.needsNewCard, "needsNewCard");
        QTEST(row.retryState, "state");
        QTEST(row.showOpen, "showOpen");
        // Only the presence of a text is checked here; the wording is the matter of the errorText
        // table.
        QTEST(!row.errorText.isEmpty(), "hasError");
    }

    // The retry button's face follows its state alone: what it says, shows and
    // offers, and the name of its colour.
    void retryButton_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("retrying");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<QString>("accessibleName");
        QTest::newRow("idle") << int(AtRiskRows::Idle) << false << true << "Retry now" << "arrow.clockwise"
                              << "accent" << "Retry now";
        // The caption is empty to make room for the spinner, so the accessible name has to say
        // "Retrying" for a screen reader.
        QTest::newRow("retrying: a spinner, no text, not pressable")
            << int(AtRiskRows::Retrying) << true << false << "" << "arrow.clockwise" << "accent" << "Retrying";
        QTest::newRow("retried") << int(AtRiskRows::Retried) << false << true << "Retried"
                                 << "checkmark.circle.fill" << "green" << "Retried";
        QTest::newRow("failed") << int(AtRiskRows::Failed) << false << true << "Retry failed"
                                << "xmark.circle.fill" << "red" << "Retry failed";
    }
    void retryButton() {
        QFETCH(int, state);
        // The state is set by hand and no retry result is given, which shows that the button's
        // look needs nothing but the state.
        AtRiskRow row;
        row.sub = sub(AtRiskKind::pastDue);
        row.showRetry = true;
        row.retryState = state;
        AtRiskRows rows;
        rows.replace({row});
        const QHash<int, QByteArray> names = rows.roleNames();
        // Finds the role's number from its name, the way QML addresses it, so a renamed role shows
        // up here. QHash::key gives 0 for an unknown name, so a misspelling reads role 0 and does
        // not stop with an error of its own.
        const auto role = [&](const char *name) { return rows.index(0).data(names.key(name)); };
        QTEST(role("retrying").toBool(), "retrying");
        QTEST(role("retryEnabled").toBool(), "enabled");
        QTEST(role("retryCaption").toString(), "caption");
        QTEST(role("retrySymbol").toString(), "symbol");
        QTEST(role("retryTone").toString(), "tone");
        QTEST(role("retryAccessibleName").toString(), "accessibleName");
    }
};

QTEST_MAIN(tst_atrisk_view_rules)
#include "tst_atrisk_view_rules.moc"
