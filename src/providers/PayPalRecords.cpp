/*
 * Turns the JSON of a transaction search page into records and PayPal's date-time text into UTC
 * moments. The page decoder runs the transaction decoder on each array item in order, and reads
 * the refresh time with the date parser, whose failure leaves that field unset instead of failing
 * the page. Transaction dates stay as text.
 */
#include "PayPalRecords.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace quillfen {

PPTransaction PPTransaction::decode(const json::Reader &reader) {
    const auto [infoMember] = reader.members({"transaction_info"});
    const json::Reader info = infoMember.value();
    const auto [id, initiationDate, amount, subject] = info.members(
        {"transaction_id", "transaction_initiation_date", "transaction_amount", "transaction_subject"});
    PPTransaction transaction;
    PPInfo &out = transaction.transaction_info;
    out.transaction_id = id.optString();
    out.transaction_initiation_date = initiationDate.optString();
    if (const auto money = amount.optValue()) {
        const auto [currencyCode, value] = money->members({"currency_code", "value"});
        out.transaction_amount = PPInfo::PPAmount{currencyCode.string(), value.string()};
    }
    out.transaction_subject = subject.optString();
    return transaction;
}

PPListResp PPListResp::decode(const json::Reader &reader) {
    const auto [details, totalPages, lastRefreshed] =
        reader.members({"transaction_details", "total_pages", "last_refreshed_datetime"});
    PPListResp page;
    if (const auto items = details.optValue()) {
        page.transaction_details.reserve(qsizetype(items->size()));
        items->forEach(
            [&](const json::Reader &item) { page.transaction_details.append(PPTransaction::decode(item)); });
    }
    page.total_pages = totalPages.optInt64();
    if (const auto refreshed = lastRefreshed.optString())
        page.last_refreshed_datetime = parsePayPalDateTime(*refreshed);
    return page;
}

std::optional<QDateTime> parsePayPalDateTime(const QString &text) {
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(?:([Zz])|([+-])(\d{2}):?(\d{2}))$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QString fraction = match.captured(7);
    // The fraction is cut or padded to three digits before it is read as milliseconds: "5" becomes
    // "500" and "1234567" becomes "123". Unpadded, ".5" would count as 5 ms.
    const int msecs = fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, u'0').toInt();
    const QTime time(number(4), number(5), number(6), msecs);
    // The pattern checks only digit counts, so 30 February or second 60 gets this far and is
    // turned away here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (match.capturedView(8).isEmpty()) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // Seconds east of UTC: "-0530" gives (5 * 60 + 30) * 60 * -1 = -19800.
        offset = (hours * 60 + minutes) * 60 * (match.capturedView(9) == u"-" ? -1 : 1);
    }
    const QDateTime moment(date, time, QTimeZone(offset));
    // An offset of +23:59 passes the check on hours and minutes but lies beyond what QTimeZone
    // takes, which leaves moment invalid.
    if (!moment.isValid())
        return std::nullopt;
    return moment.toUTC();
}

} // namespace quillfen
