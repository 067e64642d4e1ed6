/*
 * Turns an at-risk subscription and the outcome of its last retry into the texts and flags of a
 * row. The amount, age and section functions each build one text from their arguments. actionRow
 * combines the rest: it asks isPermanentDecline whether a retry still makes sense and
 * retryErrorMessage for the sentence under a failed one. Nothing is kept between calls except the
 * fixed list of decline codes.
 */
#include "ui/panes/atrisk/AtRiskText.h"

#include "ui/panes/atrisk/AtRiskRows.h"
#include "ui/kit/Formats.h"
#include "ui/kit/MoneyText.h"
#include "providers/StripeClient.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace quillfen::ui::atrisk {

namespace {

// Part days are dropped on both sides of zero: 47 hours give 1, and both 23 hours and -23 hours
// give 0.
qint64 wholeDays(qint64 msecs) {
    return msecs / (86'400 * 1000); // truncates toward zero
}

} // namespace

QString nativeAmountLine(const AtRiskSub &sub, const QLocale &locale) {
    const QString amount = formatNative(sub.monthlyAmount, locale) + QStringLiteral("/mo");
    if (sub.currency.toLower() == QLatin1String("usd"))
        return QStringLiteral("$ ") + amount;
    return amount;
}

QString currencyCodeLine(const AtRiskSub &sub) {
    if (sub.currency.toLower() == QLatin1String("usd"))
        return {};
    return sub.currency.toUpper();
}

// For pastDue, sinceDate is the coming retry and is measured from now forwards; for the other
// kinds it lies in the past and is measured up to now.
QString sinceLabel(const AtRiskSub &sub, const QDateTime &now) {
    if (sub.kind == AtRiskKind::pastDue) {
        const qint64 days = wholeDays(now.msecsTo(sub.sinceDate));
        // Covers less than a full day ahead as well as a date already passed, whose day count is
        // zero or negative.
        if (days < 1)
            return QStringLiteral("Next retry imminent");
        return QStringLiteral("Next retry in %1d").arg(days);
    }
    // A date ahead of now would count negative, so it is held at 0 and reads as "0d ago".
    const qint64 days = std::max<qint64>(0, wholeDays(sub.sinceDate.msecsTo(now)));
    switch (sub.kind) {
    case AtRiskKind::unpaid: return QStringLiteral("Stripe stopped retrying %1d ago").arg(days);
    case AtRiskKind::incomplete: return QStringLiteral("Never paid \u00b7 %1d old").arg(days);
    case AtRiskKind::canceledPayment:
    case AtRiskKind::pastDue: break;
    }
    // Reached only for canceledPayment, as pastDue has returned above. Both cases are still listed
    // so that the switch names each kind.
    return QStringLiteral("Canceled %1d ago (payment failed)").arg(days);
}

QString sectionTitle(AtRiskKind kind) {
    switch (kind) {
    case AtRiskKind::pastDue: return QStringLiteral("Past due");
    case AtRiskKind::unpaid: return QStringLiteral("Unpaid (Stripe gave up)");
    case AtRiskKind::incomplete: return QStringLiteral("Never paid");
    case AtRiskKind::canceledPayment: break;
    }
    return QStringLiteral("Canceled \u2014 payment failed");
}

QString sectionSummary(qsizetype count, double monthlyUSD, const Preferences &preferences) {
    // The amount is appended after arg has run, so its text is never searched for place markers.
    return QStringLiteral("\u00b7 %1 \u00b7 ").arg(count) + moneyText(preferences, monthlyUSD) +
           QStringLiteral("/mo");
}

QString countText(qsizetype count) {
    // Zero takes the plural as well: "Across 0 subscriptions".
    return QStringLiteral("Across %1 subscription").arg(count) +
           (count == 1 ? QString() : QStringLiteral("s"));
}

const QStringList &permanentDeclineCodes() {
    // Built once, on the first call; later calls return a reference to the same list.
    static const QStringList codes = {
        QStringLiteral("insufficient_funds"),
        QStringLiteral("card_declined"),
        QStringLiteral("expired_card"),
        QStringLiteral("incorrect_cvc"),
        QStringLiteral("lost_card"),
        QStringLiteral("stolen_card"),
        QStringLiteral("do_not_honor"),
        QStringLiteral("fraudulent"),
        QStringLiteral("generic_decline"),
        QStringLiteral("pickup_card"),
        QStringLiteral("currency_not_supported"),
        QStringLiteral("incorrect_number"),
        QStringLiteral("invalid_account"),
        QStringLiteral("new_account_information_available"),
        QStringLiteral("withdrawal_count_limit_exceeded"),
        QStringLiteral("transaction_not_allowed"),
        QStringLiteral("service_not_allowed"),
        QStringLiteral("duplicate_transaction"),
        QStringLiteral("authentication_required"),
    };
    return codes;
}

// No outcome and a success both count as not permanent. The codes are looked for anywhere in the
// description, with case respected, so a code inside a longer message is found too.
bool isPermanentDecline(const RetryResult *result) {
    if (!result || result->isSuccess())
        return false;
    const QString &description = result->errorDescription();
    for (const QString &code : permanentDeclineCodes())
        if (description.contains(code))
            return true;
    return false;
}

ActionRow actionRow(const AtRiskSub &sub, const RetryResult *result, bool inFlight) {
    ActionRow row;
    row.needsNewCard = isPermanentDecline(result);
    // A retry needs an invoice to pay, a subscription not yet canceled and a card that may still
    // work. When needsNewCard is set, the retry button gives way to it.
    row.showRetry =
        sub.latestInvoiceId.has_value() && sub.kind != AtRiskKind::canceledPayment && !row.needsNewCard;
    // A running request outranks the stored outcome, so a second attempt after a failure shows
    // Retrying and not Failed. errorText looks at the outcome alone, and stays as long as the old
    // failure is passed in.
    row.retryState = inFlight              ? AtRiskRows::Retrying
                     : !result             ? AtRiskRows::Idle
                     : result->isSuccess() ? AtRiskRows::Retried
                                           : AtRiskRows::Failed;
    row.showOpen = sub.dashboardURL.has_value();
    if (result && !result->isSuccess())
        row.errorText = retryErrorMessage(*result);
    return row;
}

QString missingScopeText() {
    return QStringLiteral(
        "Restricted key is missing the `Invoice \u2192 Write` scope. Edit the key in Stripe and "
        "set Invoice \u2192 Write.");
}

// Tries the most specific reading first: throttling, then missing rights, then the message inside
// a JSON body, and last the raw text on one line. The rights test precedes the JSON one so that
// the fixed advice wins over Stripe's own wording.
QString retryErrorMessage(const RetryResult &failure) {
    if (const auto &throttle = failure.throttleError())
        return throttle->errorDescription();
    const QString &description = failure.errorDescription();
    if (description.contains(QLatin1String("permission")) ||
        description.contains(QLatin1String("does not have")) || description.contains(QLatin1String("scope")))
        return missingScopeText();
    // The JSON body may follow other text, so parsing starts at the first brace. If no message can
    // be read from it, the raw text below is used.
    if (const qsizetype brace = description.indexOf(u'{'); brace >= 0)
        if (const std::optional<QString> human = StripeClient::parseHumanError(description.mid(brace)))
            return *human;

    QString flat = description;
    flat.replace(u'\n', u' ');
    // Cut between characters as the user sees them, never inside one.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, flat);
    int count = 0;
    while (graphemes.toNextBoundary() >= 0) {
        // Stops after the 180th visible character, which may be more than 180 QChars; a shorter
        // text runs out of boundaries first and stays whole.
        if (++count == 180) {
            flat.truncate(graphemes.position());
            break;
        }
    }
    return flat;
}

} // namespace quillfen::ui::atrisk
