/*
 * Holds the drawn rows of the at-risk pane and hands their fields to the view by role. Most roles
 * read a stored field, while those of the retry button are worked out from retryState when asked.
 * New content arrives through replace, which compares it with the rows held and signals either a
 * full reset or just the rows that differ.
 */
#include "ui/panes/atrisk/AtRiskRows.h"

namespace quillfen::ui {

namespace {

struct RetryFace {
    const char *label;
    const char *symbol;
    const char *tone;
};

// Takes an int because the row stores its state as one; Idle and unknown numbers share the default
// face. The label of Retrying is empty because a spinner stands in its place.
RetryFace retryFace(int state) {
    switch (state) {
    case AtRiskRows::Retrying: return {"", "arrow.clockwise", "accent"};
    case AtRiskRows::Retried: return {"Retried", "checkmark.circle.fill", "green"};
    case AtRiskRows::Failed: return {"Retry failed", "xmark.circle.fill", "red"};
    default: return {"Retry now", "arrow.clockwise", "accent"};
    }
}

} // namespace

int AtRiskRows::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant AtRiskRows::data(const QModelIndex &index, int role) const {
    // An invalid index has row -1, for which at returns null, so the lookup may come before the
    // validity test.
    const AtRiskRow *row = at(index.row());
    if (!row || !index.isValid())
        return {};
    switch (role) {
    case SubIdRole: return row->sub.id;
    case FirstInSectionRole: return row->firstInSection;
    case LastInSectionRole: return row->lastInSection;
    case SectionTitleRole: return row->sectionTitle;
    case SectionSummaryRole: return row->sectionSummary;
    case PlanRole: return row->sub.planLabel;
    case EmailRole: return row->email;
    case CopiedRole: return row->copied;
    case SinceRole: return row->since;
    case CodeLineRole: return row->codeLine;
    case AmountLineRole: return row->amountLine;
    case AccountNameRole: return row->sub.accountName;
    case IconUrlRole: return row->iconUrl;
    case LetterRole: return row->letter;
    case ShowRetryRole: return row->showRetry;
    case NeedsNewCardRole: return row->needsNewCard;
    case RetryStateRole: return row->retryState;
    case ShowOpenRole: return row->showOpen;
    case ErrorTextRole: return row->errorText;
    case RetryingRole: return row->retryState == Retrying;
    // Only a running request disables the button: after Retried or Failed it can be pressed again
    // wherever it is shown.
    case RetryEnabledRole: return row->retryState != Retrying;
    case RetryCaptionRole: return QString::fromLatin1(retryFace(row->retryState).label);
    case RetrySymbolRole: return QString::fromLatin1(retryFace(row->retryState).symbol);
    case RetryToneRole: return QString::fromLatin1(retryFace(row->retryState).tone);
    case RetryAccessibleNameRole:
        // The spinner has no text; the button is still named.
        return row->retryState == Retrying ? QStringLiteral("Retrying")
                                           : QString::fromLatin1(retryFace(row->retryState).label);
    default: return {};
    }
}

QHash<int, QByteArray> AtRiskRows::roleNames() const {
    return {
        {SubIdRole, "subId"},
        {FirstInSectionRole, "firstInSection"},
        {LastInSectionRole, "lastInSection"},
        {SectionTitleRole, "sectionTitle"},
        {SectionSummaryRole, "sectionSummary"},
        {PlanRole, "plan"},
        {EmailRole, "email"},
        {CopiedRole, "copied"},
        {SinceRole, "since"},
        {CodeLineRole, "codeLine"},
        {AmountLineRole, "amountLine"},
        {AccountNameRole, "accountName"},
        {IconUrlRole, "iconUrl"},
        {LetterRole, "letter"},
        {ShowRetryRole, "showRetry"},
        {NeedsNewCardRole, "needsNewCard"},
        {RetryStateRole, "retryState"},
        {ShowOpenRole, "showOpen"},
        {ErrorTextRole, "errorText"},
        {RetryingRole, "retrying"},
        {RetryEnabledRole, "retryEnabled"},
        {RetryCaptionRole, "retryCaption"},
        {RetrySymbolRole, "retrySymbol"},
        {RetryToneRole, "retryTone"},
        {RetryAccessibleNameRole, "retryAccessibleName"},
    };
}

// Subscription ids, position by position, decide between the two ways of updating. If A, B, C
// arrives again with only B's text changed, row 1 alone is signalled; if it arrives as B, A, C, or
// with a row more or fewer, the model resets.
void AtRiskRows::replace(QList<AtRiskRow> rows) {
    // Unequal sizes end the loop before its first step, so both lists can be indexed with the same
    // i.
    bool sameIds = rows.size() == rows_.size();
    for (qsizetype i = 0; sameIds && i < rows.size(); ++i)
        sameIds = rows.at(i).sub.id == rows_.at(i).sub.id;
    if (!sameIds) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i) == rows_.at(i))
            continue;
        // The row must be stored before the signal, as the view reads the new values through data
        // in response. No roles are named in the signal, which tells the view to treat them all as
        // changed.
        rows_[i] = std::move(rows[i]);
        const QModelIndex changed = index(int(i));
        Q_EMIT dataChanged(changed, changed);
    }
}

// Returns null for a row out of range. The pointer leads into rows_, so it must not be kept across
// a replace.
const AtRiskRow *AtRiskRows::at(int row) const {
    return row >= 0 && row < rows_.size() ? &rows_.at(row) : nullptr;
}

} // namespace quillfen::ui
