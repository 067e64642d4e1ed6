/*
 * Chooses the text shown for a payment error, working from the codes in its JSON body.
 * parseHumanStripeError reads the body into an ErrResp through the two decode functions, then
 * looks one code up in a single shared table. A table hit wins over the message in the body, and
 * the code itself is spelled out only when neither gives a text. A body that cannot be decoded
 * ends as an empty result, not as an exception.
 */
#include "StripeDeclineTexts.h"

namespace quillfen {

using namespace Qt::StringLiterals;

const QHash<QString, QString> &stripeFriendlyDeclineMap() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and iterators from separate calls belong to the same table.
    static const QHash<QString, QString> map = {
        {u"insufficient_funds"_s, u"Insufficient funds on card"_s},
        {u"card_declined"_s, u"Card was declined"_s},
        {u"expired_card"_s, u"Card expired"_s},
        {u"incorrect_cvc"_s, u"Wrong CVC"_s},
        {u"lost_card"_s, u"Card reported lost"_s},
        {u"stolen_card"_s, u"Card reported stolen"_s},
        {u"do_not_honor"_s, u"Issuer declined (do not honor)"_s},
        {u"fraudulent"_s, u"Stripe Radar flagged as fraudulent"_s},
        {u"processing_error"_s, u"Card processor error \u2014 try again later"_s},
        {u"try_again_later"_s, u"Issuer asked us to retry later"_s},
        {u"generic_decline"_s, u"Card declined (no reason given)"_s},
        {u"pickup_card"_s, u"Card flagged \u2014 must be picked up by issuer"_s},
        {u"currency_not_supported"_s, u"Card doesn't support this currency"_s},
        {u"incorrect_number"_s, u"Card number is wrong"_s},
        {u"invalid_account"_s, u"Card account is invalid"_s},
        {u"new_account_information_available"_s,
         u"Card details have changed \u2014 customer needs to update"_s},
        {u"withdrawal_count_limit_exceeded"_s, u"Customer's daily withdrawal limit reached"_s},
        {u"transaction_not_allowed"_s, u"Card doesn't allow this transaction"_s},
        {u"service_not_allowed"_s, u"Issuer doesn't allow this service"_s},
        {u"issuer_not_available"_s, u"Card issuer unreachable"_s},
        {u"duplicate_transaction"_s, u"Duplicate of a recent charge"_s},
        {u"authentication_required"_s, u"3DS authentication required (customer must approve)"_s},
    };
    return map;
}

ErrResp::Err ErrResp::Err::decode(const json::Reader &reader) {
    Err err;
    err.code = reader.optString("code");
    err.decline_code = reader.optString("decline_code");
    err.message = reader.optString("message");
    err.advice_code = reader.optString("advice_code");
    err.type = reader.optString("type");
    return err;
}

ErrResp ErrResp::decode(const json::Reader &reader) {
    ErrResp response;
    // JSON without an "error" member leaves the optional empty, which parseHumanStripeError
    // answers with no text.
    if (const auto error = reader.find("error"))
        response.error = Err::decode(*error);
    return response;
}

std::optional<QString> parseHumanStripeError(const QString &body) {
    ErrResp response;
    try {
        // Parsing and field reading share the try, so a DecodeError from either gives the same
        // empty result.
        const json::Document document = json::read(body.toUtf8());
        response = ErrResp::decode(json::Reader(document));
    } catch (const json::DecodeError &) {
        return std::nullopt;
    }
    if (!response.error)
        return std::nullopt;
    const ErrResp::Err &error = *response.error;

    // A decline code, even an empty one, outranks the general code.
    const QString key = error.decline_code ? *error.decline_code : error.code.value_or(QString());
    // With decline_code "expired_card" and code "card_declined" the result is "Card expired". An
    // unknown decline code moves on to the message; the general code is not looked up in its
    // place.
    if (const auto known = stripeFriendlyDeclineMap().constFind(key);
        known != stripeFriendlyDeclineMap().cend())
        return *known;
    if (error.message && !error.message->isEmpty())
        return *error.message;
    // replace() changes the string it is called on, hence the copy of the const key.
    if (!key.isEmpty())
        return u"Charge declined: "_s + QString(key).replace(u'_', u' ');
    return std::nullopt;
}

} // namespace quillfen
