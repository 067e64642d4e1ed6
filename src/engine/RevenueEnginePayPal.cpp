#include "RevenueEngine.h"

#include "model/CurrencyConverter.h"
#include "model/ModelJson.h"
#include "providers/PayPalClient.h"

#include <QCryptographicHash>

#include <charconv>
#include <cmath>

namespace quillfen {

namespace {

// The whole text as a number in C notation: no white space, no grouping, nothing after it.
std::optional<double> readNumber(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    const char *first = bytes.constData();
    const char *last = first + bytes.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-')
            return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

// An id for a transaction that came without one, made from what identifies it
// so that every load gives the same id and a refetch replaces the stored event.
QString derivedId(const QUuid &accountId, const QDateTime &date, const PPTransaction::PPInfo &info) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&hash](const QString &field) {
        const QByteArray bytes = field.toUtf8();
        hash.addData(QByteArray::number(bytes.size()) + ':');
        hash.addData(bytes);
    };
    add(modeljson::uuidText(accountId));
    add(QString::number(date.toMSecsSinceEpoch()));
    add(info.transaction_amount->value);
    add(info.transaction_amount->currency_code);
    if (info.transaction_subject) {
        hash.addData("s");
        add(*info.transaction_subject);
    } else {
        hash.addData("-");
    }
    return QStringLiteral("pp_") + QString::fromLatin1(hash.result().toHex());
}

// A transaction as a feed event; none without a positive amount and a date.
std::optional<PaymentEvent> transactionEvent(const Account &account, const PPTransaction &transaction) {
    const PPTransaction::PPInfo &info = transaction.transaction_info;
    if (!info.transaction_amount)
        return std::nullopt;
    const std::optional<double> value = readNumber(info.transaction_amount->value);
    if (!value || !info.transaction_initiation_date)
        return std::nullopt;
    const std::optional<QDateTime> date = parsePayPalDateTime(*info.transaction_initiation_date);
    if (!date || !std::isfinite(*value) || *value <= 0)
        return std::nullopt;

    PaymentEvent event;
    event.id = info.transaction_id && !info.transaction_id->isEmpty() ? *info.transaction_id
                                                                      : derivedId(account.id, *date, info);
    event.date = *date;
    event.amount = *value;
    event.currency = info.transaction_amount->currency_code;
    event.usdAmount = *value * CurrencyConverter::toUSD(event.currency).value_or(0);
    event.accountId = account.id;
    event.accountName = account.name;
    event.kind = RevenueKind::recurring;
    event.description = info.transaction_subject.value_or(QStringLiteral("PayPal payment"));
    return event;
}

} // namespace

QCoro::Task<RevenueEngine::PayPalLoad> RevenueEngine::loadFromPayPal(Account account, QDateTime since,
                                                                     CancelToken cancel) {
    const QPointer<RevenueEngine> self(this);
    Clock *clock = &env_.clock;
    const PayPalClient client(account, env_.http, env_.endpoints, [clock] { return clock->now(); });
    // Each page's transactions become events as the page arrives; a failed
    // fetch throws, and the events of the pages before go with this frame.
    PayPalLoad load;
    // Named before it is awaited, as g++ 12 needs (see StripeLoader::run).
    auto fetch = client.fetchTransactions(since, cancel, [&load, &account](PPTransaction &&transaction) {
        if (std::optional<PaymentEvent> event = transactionEvent(account, transaction))
            load.events.append(std::move(*event));
    });
    const PPFetchResult fetched = co_await std::move(fetch);
    if (!self)
        co_return PayPalLoad{};
    load.lastRefreshed = fetched.lastRefreshed;
    co_return load;
}

} // namespace quillfen
