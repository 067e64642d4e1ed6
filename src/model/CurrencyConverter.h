#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace quillfen {

// The fixed table of rates to US dollars and currency symbols, the compact money
// text and the privacy masks. Static members only; safe from any thread.
class CurrencyConverter {
public:
    CurrencyConverter() = delete;

    struct Row {
        QString code; // lower case
        double toUSD; // US dollars per unit
        QString symbol;
    };

    // The fifteen rows in table order.
    static const QList<Row> &table();

    // Lookups by code in any letter case; nothing for a code outside the table.
    static std::optional<double> toUSD(const QString &code);
    static std::optional<QString> symbol(const QString &code);

    // A US-dollar amount as compact text in the currency `code` ("$12.3K", "₹1.50L").
    static QString formatCompact(double usdAmount, const QString &code);
    // The text that stands for an amount in privacy mode.
    static QString mask(const QString &code);
    // The text that stands for an e-mail address in privacy mode.
    static QString maskEmail(const QString &email);

    // A non-negative number with two, one or no decimals (below 10, below 100, from 100).
    static QString formatNum(double value);
};

} // namespace quillfen
