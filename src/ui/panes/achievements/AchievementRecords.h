#pragma once

// The achievements pane's rules, apart from the view: the live cells' lines,
// the next milestone of each ladder and its progress, the unlocked list's
// order, and the drafts of the best records' editor.

#include "model/Achievements.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quillfen::ui::records {

enum class CellLine { newBest, firstRecord, best };
// "New best" when a record exists and is matched; "First record" while none exists.
CellLine cellLine(double now, double best);

QString periodWord(AchievementPeriod period);
double best(const AchievementsState &state, AchievementPeriod period);

struct Milestone {
    double threshold = 0;
    double best = 0;
    // In [0, 1] whatever the record (negative, huge or not finite).
    double progress = 0;
    double remaining = 0;
    // The whole percentage, cut toward zero.
    int percent = 0;
};
// The first step of the period's ladder above its best; nothing once the
// ladder is done or when the best is no number.
std::optional<Milestone> nextMilestone(const AchievementsState &state, AchievementPeriod period);

// Newest first; equal dates keep their stored order.
QList<Achievement> sortedUnlocked(const QList<Achievement> &achievements);

// The rate of the display currency to US dollars (1.0 outside the table).
double displayRate(const QString &currency);
// A record as the editor's draft: whole display units, or empty without a record.
QString draftText(double usd, double rate);
// A draft as a number: "," removed, then the whole text one finite decimal
// number with "." as its point. Nothing otherwise.
std::optional<double> parseDraft(const QString &draft);

struct Draft {
    QString amount;
    QDateTime date;
};
// Raises each record to its draft where the draft is a number above 0 whose
// US-dollar value is finite and not below the record; never lowers one.
AchievementsState applyDrafts(AchievementsState state, const Draft &day, const Draft &week,
                              const Draft &month, double rate);

} // namespace quillfen::ui::records
