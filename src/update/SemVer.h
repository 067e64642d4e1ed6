#pragma once

#include <QList>
#include <QString>

namespace quillfen {

// A version number read leniently from any text: "v1.2.3", "1.2", "1.3.0-beta.2".
// Only the numbers before the first "-" count; a piece that is no number counts
// as 0, and missing trailing pieces compare as 0 (1.2 equals 1.2.0).
struct SemVer {
    QList<qint64> components;

    SemVer() = default;
    explicit SemVer(const QString &text);

    friend bool operator<(const SemVer &a, const SemVer &b);
};

} // namespace quillfen
