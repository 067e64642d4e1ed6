#pragma once

// PayPal's wire records, decoded from its replies only. Field names are PayPal's
// own keys; keys not listed are ignored, an optional key may be absent or null.

#include "model/Json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quillfen {

struct PPTransaction {
    struct PPInfo {
        struct PPAmount {
            QString currency_code;
            QString value; // a decimal number as text

            bool operator==(const PPAmount &) const = default;
        };

        std::optional<QString> transaction_id;
        std::optional<QString> transaction_initiation_date; // ISO 8601, read by the engine
        std::optional<PPAmount> transaction_amount;
        std::optional<QString> transaction_subject;

        bool operator==(const PPInfo &) const = default;
    };

    PPInfo transaction_info;

    bool operator==(const PPTransaction &) const = default;

    static PPTransaction decode(const json::Reader &reader);
};

// One page of a transaction search.
struct PPListResp {
    QList<PPTransaction> transaction_details; // absent: empty
    std::optional<qint64> total_pages;
    // When PayPal's data was last brought up to date; text that does not read as
    // a date-time with an offset counts as absent.
    std::optional<QDateTime> last_refreshed_datetime;

    bool operator==(const PPListResp &) const = default;

    static PPListResp decode(const json::Reader &reader);
};

// Every page of one search.
struct PPFetchResult {
    QList<PPTransaction> transactions; // in the order of the pages
    // The earliest last_refreshed_datetime over the pages: transactions after it
    // may not be in the result yet.
    std::optional<QDateTime> lastRefreshed;

    bool operator==(const PPFetchResult &) const = default;
};

// Reads "2017-01-02T06:59:59+0000" (PayPal's form) and RFC 3339 date-times
// ("...Z", "...+01:00", with or without fractional seconds) as UTC.
std::optional<QDateTime> parsePayPalDateTime(const QString &text);

} // namespace quillfen
