/*
 * Turns text into a list of numbers and orders such lists. The text is lowered, stripped of "v"
 * and spaces at both ends, cut at a dash and split at dots; each piece then becomes one number.
 * Unusable pieces become 0 instead of failing.
 */
#include "SemVer.h"

#include <algorithm>
#include <limits>

namespace quillfen {

namespace {

// ASCII digits with at most one leading "+", fitting a signed 64-bit integer; else 0.
qint64 component(QStringView piece) {
    if (piece.startsWith(u'+'))
        piece = piece.mid(1);
    if (piece.isEmpty())
        return 0;
    qint64 value = 0;
    for (const QChar c : piece) {
        if (c < u'0' || c > u'9')
            return 0;
        const int digit = c.unicode() - u'0';
        // Tested before multiplying, since signed overflow is undefined. For digit 8 the limit is
        // 9223372036854775799 / 10 = 922337203685477579, so 922337203685477580 followed by an 8
        // gives 0.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

SemVer::SemVer(const QString &text) {
    const QString lowered = text.toLower();
    qsizetype begin = 0;
    qsizetype end = lowered.size();
    const auto strippable = [](QChar c) { return c == u'v' || c == u' '; };
    while (begin < end && strippable(lowered.at(begin)))
        ++begin;
    while (end > begin && strippable(lowered.at(end - 1)))
        --end;
    const QStringView stripped = QStringView(lowered).mid(begin, end - begin);

    // Empty parts are skipped, so "-1.2" keeps "1.2". Text made only of dashes has no parts and is
    // kept whole, which then reads as 0.
    const auto pieces = stripped.split(u'-', Qt::SkipEmptyParts);
    const QStringView kept = pieces.isEmpty() ? stripped : pieces.first();
    for (const QStringView piece : kept.split(u'.', Qt::SkipEmptyParts))
        components.append(component(piece));
}

bool operator<(const SemVer &a, const SemVer &b) {
    const qsizetype n = std::max(a.components.size(), b.components.size());
    for (qsizetype i = 0; i < n; ++i) {
        // value() supplies 0 past the end of the shorter list: 1.2 against 1.2.1 is decided at
        // index 2, where 0 < 1.
        const qint64 x = a.components.value(i, 0);
        const qint64 y = b.components.value(i, 0);
        if (x != y)
            return x < y;
    }
    return false;
}

} // namespace quillfen
