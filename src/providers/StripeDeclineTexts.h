#pragma once

// Turns the JSON error body of a refused Stripe payment into one short
// sentence for the user.

#include "model/Json.h"

#include <QHash>
#include <QString>

#include <optional>

namespace quillfen {

// Stripe decline and error codes (matched exactly) to the texts the user reads.
const QHash<QString, QString> &stripeFriendlyDeclineMap();

// The error body Stripe sends with a refused request.
struct ErrResp {
    struct Err {
        std::optional<QString> code;
        std::optional<QString> decline_code;
        std::optional<QString> message;
        std::optional<QString> advice_code;
        std::optional<QString> type;

        static Err decode(const json::Reader &reader);
        bool operator==(const Err &) const = default;
    };

    std::optional<Err> error;

    static ErrResp decode(const json::Reader &reader);
    bool operator==(const ErrResp &) const = default;
};

// A fixed text for a known decline code, else Stripe's own message, else the
// code made readable ("Charge declined: do not honor"). Nothing when the body
// is no Stripe error body or names neither a code nor a message.
std::optional<QString> parseHumanStripeError(const QString &body);

} // namespace quillfen
