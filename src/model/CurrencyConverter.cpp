/*
 * Converts US-dollar amounts into compact text in another currency and masks amounts and e-mail
 * addresses. Lookups go through a hash index into the one fixed table of rows, and formatCompact()
 * picks a unit by size before formatNum() picks the decimals. Numbers are printed with
 * std::to_chars, so the process locale has no effect on them.
 */
#include "CurrencyConverter.h"

#include <QHash>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <array>
#include <charconv>
#include <cmath>

namespace quillfen {

namespace {

const QString bullets = QStringLiteral("\u2022\u2022\u2022\u2022");

// Maps each code to its position in table(), built on the first call. The codes must be lower case
// in the table, because find() lowers what it looks up.
const QHash<QString, qsizetype> &indexByCode() {
    static const QHash<QString, qsizetype> index = [] {
        QHash<QString, qsizetype> map;
        const auto &rows = CurrencyConverter::table();
        for (qsizetype i = 0; i < rows.size(); ++i)
            map.insert(rows[i].code, i);
        return map;
    }();
    return index;
}

const CurrencyConverter::Row *find(const QString &code) {
    const auto &index = indexByCode();
    const auto it = index.constFind(code.toLower());
    // The pointer leads into the static table, so callers may keep it without owning it.
    return it == index.constEnd() ? nullptr : &CurrencyConverter::table()[*it];
}

// printf's "%.Nf" in the C locale, whatever the process locale is.
QString fixed(double value, int precision) {
    // A double has at most 309 digits before the point, so with a sign and the few decimals asked
    // for here 400 characters are enough. The "?" covers a precision too large for the buffer.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, precision);
    if (result.ec != std::errc())
        return QStringLiteral("?");
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

// The user-perceived characters of a text.
QStringList graphemes(const QString &text) {
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end <= start) // no further boundary: the rest is one cluster
            end = text.size();
        clusters.append(text.mid(start, end - start));
        start = end;
    }
    return clusters;
}

} // namespace

const QList<CurrencyConverter::Row> &CurrencyConverter::table() {
    static const QList<Row> rows{
        {QStringLiteral("usd"), 1.0, QStringLiteral("$")},
        {QStringLiteral("eur"), 1.08, QStringLiteral("€")},
        {QStringLiteral("gbp"), 1.27, QStringLiteral("£")},
        {QStringLiteral("inr"), 0.012, QStringLiteral("₹")},
        {QStringLiteral("cad"), 0.73, QStringLiteral("C$")},
        {QStringLiteral("aud"), 0.66, QStringLiteral("A$")},
        {QStringLiteral("jpy"), 0.0064, QStringLiteral("¥")},
        {QStringLiteral("sgd"), 0.74, QStringLiteral("S$")},
        {QStringLiteral("brl"), 0.2, QStringLiteral("R$")},
        {QStringLiteral("mxn"), 0.058, QStringLiteral("MX$")},
        {QStringLiteral("aed"), 0.27, QStringLiteral("AED ")},
        {QStringLiteral("chf"), 1.14, QStringLiteral("CHF ")},
        {QStringLiteral("sek"), 0.094, QStringLiteral("kr ")},
        {QStringLiteral("nok"), 0.092, QStringLiteral("kr ")},
        {QStringLiteral("pln"), 0.25, QStringLiteral("zł ")},
    };
    return rows;
}

std::optional<double> CurrencyConverter::toUSD(const QString &code) {
    if (const Row *row = find(code))
        return row->toUSD;
    return std::nullopt;
}

std::optional<QString> CurrencyConverter::symbol(const QString &code) {
    if (const Row *row = find(code))
        return row->symbol;
    return std::nullopt;
}

QString CurrencyConverter::formatNum(double value) {
    // Takes a value without a sign: a negative one would fall through to two decimals whatever its
    // size. 1.5 gives "1.50", 12.345 gives "12.3" and 250 gives "250".
    if (value >= 100)
        return fixed(value, 0);
    if (value >= 10)
        return fixed(value, 1);
    return fixed(value, 2);
}

QString CurrencyConverter::formatCompact(double usdAmount, const QString &code) {
    const QString lower = code.toLower();
    const Row *row = find(lower);
    // The rate is dollars per unit, so dollars are divided by it. A code outside the table counts
    // at a rate of 1 and shows as its upper-case text and a space, such as "XYZ ".
    const double amount = usdAmount / (row ? row->toUSD : 1.0);
    const QString symbolText = row ? row->symbol : lower.toUpper() + QLatin1Char(' ');
    const QString sign = amount < 0 ? QStringLiteral("-") : QString();
    const double magnitude = std::fabs(amount);

    // No stored amount can be non-finite; an in-memory one still gets a text.
    if (std::isnan(magnitude))
        return symbolText + QStringLiteral("NaN");
    if (std::isinf(magnitude))
        return sign + symbolText + QStringLiteral("∞");

    QString number;
    QString suffix;
    if (lower == QLatin1String("inr")) {
        // Rupees are grouped by crore (10,000,000) and lakh (100,000): 150,000 rupees become 1.5
        // lakh, printed as "1.50L".
        if (magnitude >= 10'000'000) {
            number = formatNum(magnitude / 10'000'000);
            suffix = QStringLiteral("Cr");
        } else if (magnitude >= 100'000) {
            number = formatNum(magnitude / 100'000);
            suffix = QStringLiteral("L");
        } else if (magnitude >= 1'000) {
            number = formatNum(magnitude / 1'000);
            suffix = QStringLiteral("K");
        }
    } else {
        // Thousands are shortened only from 10,000: an amount of 12,345 gives "12.3K", while
        // 9,999.99 stays in full.
        if (magnitude >= 1'000'000) {
            number = formatNum(magnitude / 1'000'000);
            suffix = QStringLiteral("M");
        } else if (magnitude >= 10'000) {
            number = formatNum(magnitude / 1'000);
            suffix = QStringLiteral("K");
        }
    }
    // No unit was chosen, so the amount is small enough to show whole. It is cut and not rounded:
    // 9,999.99 gives "9999".
    if (number.isEmpty())
        number = fixed(std::trunc(magnitude), 0);
    return sign + symbolText + number + suffix;
}

QString CurrencyConverter::mask(const QString &code) {
    return symbol(code).value_or(QStringLiteral("$")) + bullets;
}

QString CurrencyConverter::maskEmail(const QString &email) {
    const QString fallback = bullets + QLatin1Char('@') + bullets + QStringLiteral(".com");
    const QString at = QStringLiteral("@");
    const QString dot = QStringLiteral(".");

    // Whole user-perceived characters throughout: an "@" or "." that carries a
    // combining mark is another character, as is an accented first letter.
    const QStringList chars = graphemes(email);
    qsizetype start = 0;
    while (start < chars.size() && chars[start] == at)
        ++start;
    const qsizetype split = chars.indexOf(at, start);
    // Also catches a text of nothing but "@" and an empty one, where the search starts past the
    // end. Past this check both chars[start] and domain.first() exist.
    if (split < 0 || split + 1 >= chars.size())
        return fallback;

    const QStringList domain = chars.mid(split + 1);
    QString ending = QStringLiteral(".com");
    if (domain.contains(dot)) {
        QString lastPiece;
        QString piece;
        // Keeps the last piece between dots that is not empty, so "mail.example.org" and
        // "example.org." both end in ".org". A domain of dots alone keeps ".com".
        for (const QString &c : domain) {
            if (c == dot) {
                if (!piece.isEmpty())
                    lastPiece = piece;
                piece.clear();
            } else {
                piece += c;
            }
        }
        if (!piece.isEmpty())
            lastPiece = piece;
        if (!lastPiece.isEmpty())
            ending = dot + lastPiece;
    }
    return chars[start] + bullets + at + domain.first() + bullets + ending;
}

} // namespace quillfen
