/*
 * Serves a finished list of unlocked milestones to the view, one role per text, and changes its
 * content only as a whole through replace.
 */
#include "ui/panes/achievements/UnlockedList.h"

namespace quillfen::ui {

int UnlockedList::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant UnlockedList::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size())
        return {};
    const Row &row = rows_.at(index.row());
    switch (role) {
    case IdRole: return row.id;
    case TitleRole: return row.title;
    case DateTextRole: return row.dateText;
    // Worked out from the position, not stored: with three rows, row 2 is the last.
    case LastRole: return index.row() == rows_.size() - 1;
    default: return {};
    }
}

QHash<int, QByteArray> UnlockedList::roleNames() const {
    return {{IdRole, "milestoneId"}, {TitleRole, "title"}, {DateTextRole, "dateText"}, {LastRole, "last"}};
}

void UnlockedList::replace(QList<Row> rows) {
    // An equal list returns before the reset, since a reset makes the view rebuild its delegates.
    if (rows == rows_)
        return;
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

} // namespace quillfen::ui
