/*
 * Checks how the body of a Stripe error reply is turned into one line of text for a person. The
 * table of known codes is compared entry by entry and by size, so an added, dropped or reworded
 * entry fails. Further rows hand whole bodies to parseHumanStripeError and fix the order of
 * precedence: a decline code hides the plain code, a known code beats the message, and a non-empty
 * message beats a text built from the code. No text at all is expected where the body cannot be
 * decoded or holds nothing to show.
 */
#include "providers/StripeDeclineTexts.h"

#include <QTest>

using namespace quillfen;
using namespace Qt::StringLiterals;

namespace {

// JSON written with single quotes; see tst_stripe_records.cpp.
QString j(const char *text) {
    // Every single quote is turned into a double one, so a text passed in here cannot contain an
    // apostrophe: it would end the JSON string early.
    return QString::fromUtf8(text).replace(u'\'', u'"');
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data has added.
// The class holds no members, so rows cannot affect each other.
class StripeDeclineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void knownCodes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        // Written with escapes so that a dash or apostrophe of another kind
        // in the table cannot pass.
        const std::pair<const char *, const char16_t *> rows[] = {
            {"insufficient_funds", u"Insufficient funds on card"},
            {"card_declined", u"Card was declined"},
            {"expired_card", u"Card expired"},
            {"incorrect_cvc", u"Wrong CVC"},
            {"lost_card", u"Card reported lost"},
            {"stolen_card", u"Card reported stolen"},
            {"do_not_honor", u"Issuer declined (do not honor)"},
            {"fraudulent", u"Stripe Radar flagged as fraudulent"},
            {"processing_error", u"Card processor error \u2014 try again later"},
            {"try_again_later", u"Issuer asked us to retry later"},
            {"generic_decline", u"Card declined (no reason given)"},
            {"pickup_card", u"Card flagged \u2014 must be picked up by issuer"},
            {"currency_not_supported", u"Card doesn\u0027t support this currency"},
            {"incorrect_number", u"Card number is wrong"},
            {"invalid_account", u"Card account is invalid"},
            {"new_account_information_available",
             u"Card details have changed \u2014 customer needs to update"},
            {"withdrawal_count_limit_exceeded", u"Customer\u0027s daily withdrawal limit reached"},
            {"transaction_not_allowed", u"Card doesn\u0027t allow this transaction"},
            {"service_not_allowed", u"Issuer doesn\u0027t allow this service"},
            {"issuer_not_available", u"Card issuer unreachable"},
            {"duplicate_transaction", u"Duplicate of a recent charge"},
            {"authentication_required", u"3DS authentication required (customer must approve)"},
        };
        // The code also serves as the row name, so a failure names the table entry at once.
        for (const auto &[code, text] : rows)
            QTest::newRow(code) << QString::fromLatin1(code) << QString::fromUtf16(text);
    }
    void knownCodes() {
        QFETCH(QString, code);
        QFETCH(QString, text);
        // value() gives an empty string for a missing key, so a dropped entry shows up as a plain
        // mismatch against the expected text.
        QCOMPARE(stripeFriendlyDeclineMap().value(code), text);
        // As a decline code and as a plain error code alike, over any message.
        QCOMPARE(parseHumanStripeError(j("{'error':{'decline_code':'%1','message':'Declined.'}}").arg(code)),
                 text);
        // There is neither a decline code nor a message here, so the text can only have come from
        // the code member.
        QCOMPARE(parseHumanStripeError(j("{'error':{'code':'%1','type':'card_error'}}").arg(code)), text);
    }

    // The table above has 22 rows, and each is looked up by key, so an equal size rules out an
    // entry that no row covers. A new code needs both a new row and a new count.
    void mapHoldsExactlyTheTable() { QCOMPARE(stripeFriendlyDeclineMap().size(), 22); }

    void humanText_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<std::optional<QString>>("expected");
        // A typed empty optional is needed because Qt Test checks that the value fits the column
        // type, and std::nullopt has a type of its own.
        const std::optional<QString> none;

        QTest::newRow("decline code outranks code")
            << j("{'error':{'code':'card_declined','decline_code':'insufficient_funds'}}")
            << std::optional(u"Insufficient funds on card"_s);
        QTest::newRow("code alone") << j("{'error':{'code':'card_declined'}}")
                                    << std::optional(u"Card was declined"_s);
        // A decline code of null counts as absent, so the plain code is used. An empty string is
        // treated differently, as a later row shows.
        QTest::newRow("decline code null")
            << j("{'error':{'code':'expired_card','decline_code':null}}") << std::optional(u"Card expired"_s);
        QTest::newRow("unknown decline code, message word for word")
            << j("{'error':{'decline_code':'velocity_exceeded','message':' Your card was declined.  '}}")
            << std::optional(u" Your card was declined.  "_s);
        // With no message to show, the text is a fixed prefix plus the code with its underscores
        // turned into blanks: card_velocity_exceeded becomes "card velocity exceeded".
        QTest::newRow("unknown decline code, no message")
            << j("{'error':{'decline_code':'card_velocity_exceeded'}}")
            << std::optional(u"Charge declined: card velocity exceeded"_s);
        QTest::newRow("unknown decline code, empty message")
            << j("{'error':{'decline_code':'not_permitted','message':''}}")
            << std::optional(u"Charge declined: not permitted"_s);
        QTest::newRow("code without underscores")
            << j("{'error':{'code':'blocked'}}") << std::optional(u"Charge declined: blocked"_s);
        // The mere presence of a decline code settles which code is used. Being unknown does not
        // send the lookup back to the code member, although card_declined is in the table.
        QTest::newRow("unknown decline code hides a known code")
            << j("{'error':{'code':'card_declined','decline_code':'reenter_transaction'}}")
            << std::optional(u"Charge declined: reenter transaction"_s);
        // An empty decline code still hides the plain one, and it leaves nothing to build a
        // sentence from, so there is no text.
        QTest::newRow("empty decline code hides a known code")
            << j("{'error':{'code':'card_declined','decline_code':''}}") << none;
        QTest::newRow("empty decline code with message")
            << j("{'error':{'code':'card_declined','decline_code':'','message':'Try another card.'}}")
            << std::optional(u"Try another card."_s);
        // Only an empty message counts as missing; blanks are kept and returned as they are.
        QTest::newRow("message of one blank") << j("{'error':{'message':' '}}") << std::optional(u" "_s);
        QTest::newRow("codes in capitals are not in the table")
            << j("{'error':{'code':'CARD_DECLINED'}}") << std::optional(u"Charge declined: CARD DECLINED"_s);
        QTest::newRow("neither code nor message") << j("{'error':{'type':'card_error'}}") << none;
        QTest::newRow("empty object") << u"{}"_s << none;
        QTest::newRow("error null") << j("{'error':null}") << none;
        QTest::newRow("error as text") << j("{'error':'card_declined'}") << none;
        QTest::newRow("not JSON") << u"Bad Gateway"_s << none;
        QTest::newRow("empty body") << QString() << none;
        QTest::newRow("array") << j("[{'error':{'code':'card_declined'}}]") << none;
        // One member of the wrong type fails the decoding as a whole, so even the readable message
        // beside it is not used.
        QTest::newRow("code as number") << j("{'error':{'code':402,'message':'Declined.'}}") << none;
        QTest::newRow("decoded-only advice_code as number")
            << j("{'error':{'code':'card_declined','advice_code':1}}") << none;
        QTest::newRow("decoded-only type as object")
            << j("{'error':{'code':'card_declined','type':{'name':'card_error'}}}") << none;
        // The nested last_payment_error carries a code of its own, which must not be picked up.
        // The expected text comes from the outer decline code, ahead of both the outer code and
        // the message.
        QTest::newRow("full reply of a refused invoice payment")
            << j("{'error':{'code':'card_declined','decline_code':'insufficient_funds',"
                 "'doc_url':'https://stripe.com/docs/error-codes/card-declined',"
                 "'message':'Your card has insufficient funds.','advice_code':'try_again_later',"
                 "'request_log_url':'https://dashboard.stripe.com/logs/req_Pq7Lm2Hk?t=1719921600',"
                 "'payment_intent':{'id':'pi_3PqLm2','object':'payment_intent','amount':2900,"
                 "'last_payment_error':{'code':'card_declined'}},'type':'card_error'}}")
            << std::optional(u"Insufficient funds on card"_s);
    }
    void humanText() {
        QFETCH(QString, body);
        QFETCH(std::optional<QString>, expected);
        // The optionals are compared as such, so an empty string returned in place of no text
        // would fail.
        QCOMPARE(parseHumanStripeError(body), expected);
    }
};

// The tests need no GUI, only a core application. As the Q_OBJECT class is defined in a source
// file, its moc output has to be included after it.
QTEST_GUILESS_MAIN(StripeDeclineTest)
#include "tst_stripe_decline.moc"
