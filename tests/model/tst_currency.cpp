/*
 * Checks the currency table, the rate and symbol lookups, the amount formatting and the masking of
 * amounts and emails through static calls on CurrencyConverter. Qt Test pairs a slot with the one
 * of the same name ending in _data: the data slot fills named columns, and the other then runs
 * once per row and fetches them. Expected texts are literals, except in one slot that takes them
 * from snprintf. The C numeric locale and Qt's default locale belong to the whole process, so
 * slots that set them can affect what runs later.
 */
#include "model/CurrencyConverter.h"

#include <QTest>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

using quillfen::CurrencyConverter;

namespace {
// The fill put in place of hidden text. Its length is fixed at four bullets, so a masked text does
// not tell how long the hidden part was.
const QString b4 = QStringLiteral("\u2022\u2022\u2022\u2022");
}

class CurrencyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Order is part of what is checked, since the rows are read by position. QCOMPARE leaves the
    // slot on a mismatch, so the size check also guards the indexing: with fewer than 15 rows,
    // rows[14] is not reached.
    void table() {
        const auto &rows = CurrencyConverter::table();
        QCOMPARE(rows.size(), 15);
        const QStringList codes{"usd", "eur", "gbp", "inr", "cad", "aud", "jpy", "sgd",
                                "brl", "mxn", "aed", "chf", "sek", "nok", "pln"};
        for (qsizetype i = 0; i < rows.size(); ++i)
            QCOMPARE(rows[i].code, codes[i]);
        // Rates are US dollars for one unit of the currency, so converting from dollars divides:
        // 12 dollars / 0.012 gives 1000 rupees.
        QCOMPARE(rows[3].toUSD, 0.012);
        QCOMPARE(rows[6].toUSD, 0.0064);
        // The symbol carries its own trailing blank, which lets the formatter join symbol and
        // number without a special case for letter symbols.
        QCOMPARE(rows[12].symbol, QStringLiteral("kr "));
        QCOMPARE(rows[13].symbol, QStringLiteral("kr "));
        QCOMPARE(rows[14].symbol, QStringLiteral("zł "));
    }

    // Letter case is ignored but blanks are not trimmed. In the rows with found set to false, the
    // rate and symbol columns are fillers that lookups() does not compare.
    void lookups_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("found");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("lower") << "eur" << true << 1.08 << "€";
        QTest::newRow("upper") << "EUR" << true << 1.08 << "€";
        QTest::newRow("mixed") << "GbP" << true << 1.27 << "£";
        QTest::newRow("mxn") << "MXN" << true << 0.058 << "MX$";
        QTest::newRow("chf") << "chf" << true << 1.14 << "CHF ";
        QTest::newRow("outside") << "xyz" << false << 0.0 << "";
        QTest::newRow("empty") << "" << false << 0.0 << "";
        QTest::newRow("blank around") << " usd" << false << 0.0 << "";
    }
    void lookups() {
        QFETCH(QString, code);
        QFETCH(bool, found);
        QFETCH(double, rate);
        QFETCH(QString, symbol);
        // Both optionals are checked before they are dereferenced below, because reading an empty
        // std::optional is undefined.
        QCOMPARE(CurrencyConverter::toUSD(code).has_value(), found);
        QCOMPARE(CurrencyConverter::symbol(code).has_value(), found);
        if (found) {
            QCOMPARE(*CurrencyConverter::toUSD(code), rate);
            QCOMPARE(*CurrencyConverter::symbol(code), symbol);
        }
    }

    // The amount comes in dollars and is divided by the rate first; the unit and the number of
    // decimals are then chosen from the converted amount. Below the first unit the fraction is
    // cut, so 9999.99 shows as $9999. From 10000 the amount is scaled to K and rounded by
    // formatNum's rules, so 12345 / 1000 = 12.345 shows as 12.3K.
    void formatCompact_data() {
        QTest::addColumn<double>("usd");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("9999 whole") << 9999.0 << "USD"
                                    << "$9999";
        QTest::newRow("9999.99 cut") << 9999.99 << "USD"
                                     << "$9999";
        QTest::newRow("10000 K") << 10000.0 << "USD"
                                 << "$10.0K";
        QTest::newRow("12345") << 12345.0 << "USD"
                               << "$12.3K";
        QTest::newRow("150000") << 150000.0 << "USD"
                                << "$150K";
        QTest::newRow("1234567") << 1234567.0 << "USD"
                                 << "$1.23M";
        QTest::newRow("1000000 bound") << 1000000.0 << "usd"
                                       << "$1.00M";
        // Decimals are chosen before rounding: 99999 / 1000 = 99.999 is below 100, so it gets one
        // decimal and then rounds up to 100.0.
        QTest::newRow("99999 precision before rounding") << 99999.0 << "USD"
                                                         << "$100.0K";
        // The unit is also settled before rounding: 999999 is below a million, so 999.999 rounds
        // to 1000K and does not move on to 1.00M.
        QTest::newRow("999999 precision before rounding") << 999999.0 << "USD"
                                                          << "$1000K";
        QTest::newRow("billion") << 1e9 << "USD"
                                 << "$1000M";
        // Rupees have their own steps, and K starts at 1000 instead of 10000. 1200 / 0.012 =
        // 100000 is one lakh, and 120000 / 0.012 = 10000000 is one crore.
        QTest::newRow("INR 1000 rupees") << 12.0 << "INR"
                                         << "₹1.00K";
        QTest::newRow("INR 1500 rupees") << 18.0 << "INR"
                                         << "₹1.50K";
        QTest::newRow("INR lakh") << 1200.0 << "INR"
                                  << "₹1.00L";
        QTest::newRow("INR crore") << 120000.0 << "inr"
                                   << "₹1.00Cr";
        // 11 / 0.012 is about 916.67, below the first rupee step, so the fraction is cut and 916
        // remains.
        QTest::newRow("INR below K") << 11.0 << "INR"
                                     << "₹916";
        QTest::newRow("EUR cut not rounded") << 13.5 << "EUR"
                                             << "€12";
        // The sign goes before the symbol and the cut is toward zero: -12.7 gives -$12, not -$13.
        QTest::newRow("negative") << -12.7 << "usd"
                                  << "-$12";
        // The sign follows the amount, not the shown digits, so -0.4 keeps its minus although the
        // whole part is 0. Negative zero does not compare below zero and gets none.
        QTest::newRow("negative below one") << -0.4 << "usd"
                                            << "-$0";
        QTest::newRow("negative K") << -12345.0 << "usd"
                                    << "-$12.3K";
        QTest::newRow("negative zero") << -0.0 << "usd"
                                       << "$0";
        QTest::newRow("zero") << 0.0 << "USD"
                              << "$0";
        // A code outside the table is taken at one dollar per unit, with the code in upper case
        // and a blank as its symbol.
        QTest::newRow("outside table") << 50.0 << "xyz"
                                       << "XYZ 50";
        QTest::newRow("outside table mixed case") << 50.0 << "XyZ"
                                                  << "XYZ 50";
        QTest::newRow("outside table K") << 12345.0 << "abc"
                                         << "ABC 12.3K";
        QTest::newRow("AED blank") << 27.0 << "aed"
                                   << "AED 100";
        QTest::newRow("SEK") << 9.4 << "SEK"
                             << "kr 100";
        QTest::newRow("JPY K") << 64.0 << "JPY"
                               << "¥10.0K";
        // The product is divided by the same rate again. A result a hair under 9999 would show as
        // 9998 after a plain cut, so this row guards the round trip.
        QTest::newRow("other currency 9999 whole") << 9999.0 * 1.27 << "GBP"
                                                   << "£9999";
    }
    void formatCompact() {
        QFETCH(double, usd);
        QFETCH(QString, code);
        QFETCH(QString, text);
        QCOMPARE(CurrencyConverter::formatCompact(usd, code), text);
    }

    // For these values only a non-empty text is asked for. The largest double belongs here too,
    // since dividing it by a rate below one, such as 0.012, overflows to infinity.
    void formatCompactNonFinite() {
        const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::max(),
                                 -std::numeric_limits<double>::max()};
        for (double value : values)
            for (const QString code : {"usd", "inr", "jpy", "xyz"}) {
                const QString text = CurrencyConverter::formatCompact(value, code);
                QVERIFY2(!text.isEmpty(), qPrintable(code));
            }
        QCOMPARE(CurrencyConverter::formatCompact(-std::numeric_limits<double>::infinity(), "usd"),
                 QStringLiteral("-$∞"));
    }

    // Below 10 there are two decimals, below 100 one, and from 100 none, judged on the value
    // before rounding. That is why 9.999 becomes 10.00 and 99.96 becomes 100.0.
    void formatNum_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0.00";
        QTest::newRow("two decimals") << 1.234 << "1.23";
        QTest::newRow("just below 10") << 9.999 << "10.00";
        // The nearest double to 9.995 lies slightly below it, so it rounds down. 0.125 and 0.375
        // are exact in binary and so are real ties, which go to the even digit: 0.12 and 0.38.
        QTest::newRow("binary below tie") << 9.995 << "9.99";
        QTest::newRow("exact tie even down") << 0.125 << "0.12";
        QTest::newRow("exact tie even up") << 0.375 << "0.38";
        QTest::newRow("10 one decimal") << 10.0 << "10.0";
        QTest::newRow("one decimal tie") << 10.25 << "10.2";
        QTest::newRow("just below 100") << 99.96 << "100.0";
        QTest::newRow("100 whole") << 100.0 << "100";
        QTest::newRow("whole tie even down") << 100.5 << "100";
        QTest::newRow("whole tie even up") << 101.5 << "102";
        QTest::newRow("large") << 123456789.0 << "123456789";
    }
    void formatNum() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(CurrencyConverter::formatNum(value), text);
    }

    // The same digits as printf in the C locale, for many values.
    void formatNumMatchesPrintf() {
        // snprintf takes its decimal point from this locale, so it has to be set before the
        // expected texts are made.
        std::setlocale(LC_NUMERIC, "C");
        // The fixed seed repeats the same values from run to run, so a mismatch can be reproduced.
        std::mt19937_64 random(42);
        // Drawing the exponent spreads the values evenly over the powers of ten from 0.001 to
        // 10000000. Drawing the value itself would leave hardly any below 100, where the decimals
        // matter.
        std::uniform_real_distribution<double> exponent(-3, 7);
        for (int i = 0; i < 20000; ++i) {
            const double value = std::pow(10.0, exponent(random));
            const char *format = value >= 100 ? "%.0f" : value >= 10 ? "%.1f" : "%.2f";
            char expected[64];
            std::snprintf(expected, sizeof expected, format, value);
            QCOMPARE(CurrencyConverter::formatNum(value), QString::fromLatin1(expected));
        }
    }

    void formatIgnoresLocale() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const char *previous = std::setlocale(LC_NUMERIC, nullptr);
        // Copied because a later setlocale call may overwrite the text behind the returned
        // pointer.
        const std::string saved = previous ? previous : "C";
        // setlocale returns null and changes nothing when the German locale is not installed. The
        // comparisons still run then, against Qt's German default alone.
        const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        QCOMPARE(CurrencyConverter::formatCompact(12345.0, "usd"), QStringLiteral("$12.3K"));
        QCOMPARE(CurrencyConverter::formatNum(1.5), QStringLiteral("1.50"));
        std::setlocale(LC_NUMERIC, saved.c_str());
        QLocale::setDefault(QLocale::c());
        // QSKIP returns from the slot, so it comes after both the comparisons and the locale
        // resets.
        if (!german)
            QSKIP("no German C locale here; only Qt's default locale was changed");
    }

    // An unknown or empty code falls back to the dollar sign here, unlike formatCompact, which
    // shows the code itself.
    void mask_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("usd") << "usd"
                             << "$" + b4;
        QTest::newRow("EUR upper") << "EUR"
                                   << "€" + b4;
        QTest::newRow("aed keeps blank") << "aed"
                                         << "AED " + b4;
        QTest::newRow("sek") << "SEK"
                             << "kr " + b4;
        QTest::newRow("outside table") << "xyz"
                                       << "$" + b4;
        QTest::newRow("empty") << ""
                               << "$" + b4;
    }
    void mask() {
        QFETCH(QString, code);
        QFETCH(QString, text);
        QCOMPARE(CurrencyConverter::mask(code), text);
    }

    // One visible character of the name and one of the domain are kept, plus the last label of the
    // domain. Leading at signs are skipped, and the next one splits name from domain. If either
    // side is then empty, the whole fallback is used, which gives nothing of the input away.
    void maskEmail_data() {
        const QString fallback = b4 + "@" + b4 + ".com";
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "john@example.com"
                               << "j" + b4 + "@e" + b4 + ".com";
        QTest::newRow("no at") << "noatsign" << fallback;
        QTest::newRow("empty") << "" << fallback;
        QTest::newRow("only at") << "@" << fallback;
        QTest::newRow("only ats") << "@@@" << fallback;
        QTest::newRow("nothing before the only at") << "@example.com" << fallback;
        QTest::newRow("nothing after the at") << "john@" << fallback;
        QTest::newRow("leading ats skipped") << "@@john@example.com"
                                             << "j" + b4 + "@e" + b4 + ".com";
        QTest::newRow("leading ats then nothing after") << "@@john@" << fallback;
        QTest::newRow("domain without dot") << "a@localhost"
                                            << "a" + b4 + "@l" + b4 + ".com";
        QTest::newRow("three labels") << "a@mail.example.co"
                                      << "a" + b4 + "@m" + b4 + ".co";
        QTest::newRow("four labels") << "a@mail.example.co.uk"
                                     << "a" + b4 + "@m" + b4 + ".uk";
        // Empty labels are passed over, so a trailing dot still gives .org. With no dot, or
        // nothing but dots, the ending is .com.
        QTest::newRow("trailing dot") << "a@example.org."
                                      << "a" + b4 + "@e" + b4 + ".org";
        QTest::newRow("only dots") << "a@..."
                                   << "a" + b4 + "@." + b4 + ".com";
        QTest::newRow("leading dot") << "a@.b"
                                     << "a" + b4 + "@." + b4 + ".b";
        QTest::newRow("second at in domain") << "a@b@c.com"
                                             << "a" + b4 + "@b" + b4 + ".com";
        QTest::newRow("second at first in domain") << "a@@b.com"
                                                   << "a" + b4 + "@@" + b4 + ".com";
        // The first character is a whole grapheme, not one UTF-16 unit: here e plus a combining
        // accent is two units, and the family below is eight. Cutting after one unit would lose
        // the accent or split a surrogate pair.
        QTest::newRow("decomposed accent stays whole")
            << QString::fromUtf8("e\u0301lodie@\u00e9cole.fr")
            << QString::fromUtf8("e\u0301") + b4 + QString::fromUtf8("@\u00e9") + b4 + ".fr";
        QTest::newRow("emoji with skin tone")
            << QString::fromUtf8("\U0001F44D\U0001F3FDx@y.z")
            << QString::fromUtf8("\U0001F44D\U0001F3FD") + b4 + "@y" + b4 + ".z";
        QTest::newRow("zwj family") << QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467@x.io")
                                    << QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467") + b4 +
                                           "@x" + b4 + ".io";
        QTest::newRow("accented tld label")
            << QString::fromUtf8("a@b.caf\u00e9") << "a" + b4 + "@b" + b4 + QString::fromUtf8(".caf\u00e9");
    }
    void maskEmail() {
        QFETCH(QString, email);
        QFETCH(QString, text);
        QCOMPARE(CurrencyConverter::maskEmail(email), text);
    }
};

QTEST_GUILESS_MAIN(CurrencyTest)
#include "tst_currency.moc"
