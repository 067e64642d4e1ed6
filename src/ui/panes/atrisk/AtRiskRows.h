#pragma once

#include "model/AtRiskSub.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace quillfen::ui {

// One drawn row of the at-risk pane: its subscription as it was drawn (a retry
// sends exactly that), and every text and flag of the row, its section header
// included when it opens a section.
struct AtRiskRow {
    AtRiskSub sub;
    bool firstInSection = false;
    bool lastInSection = false;
    QString sectionTitle;
    QString sectionSummary;
    QString email; // empty: no e-mail line
    bool copied = false;
    QString since;
    QString codeLine; // empty for US dollars
    QString amountLine;
    QUrl iconUrl; // empty: the letter
    QString letter;
    // Action row.
    bool showRetry = false;
    bool needsNewCard = false;
    int retryState = 0; // RetryState
    bool showOpen = false;
    QString errorText; // empty: none

    bool operator==(const AtRiskRow &) const = default;
};

// The rows of the at-risk pane, in section order.
class AtRiskRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the at-risk view model")

public:
    enum RetryState { Idle, Retrying, Retried, Failed };
    Q_ENUM(RetryState)

    enum Role {
        SubIdRole = Qt::UserRole + 1,
        FirstInSectionRole,
        LastInSectionRole,
        SectionTitleRole,
        SectionSummaryRole,
        PlanRole,
        EmailRole,
        CopiedRole,
        SinceRole,
        CodeLineRole,
        AmountLineRole,
        AccountNameRole,
        IconUrlRole,
        LetterRole,
        ShowRetryRole,
        NeedsNewCardRole,
        RetryStateRole,
        ShowOpenRole,
        ErrorTextRole,
        // The retry button's face, from the retry state.
        RetryingRole,
        RetryEnabledRole,
        RetryCaptionRole,
        RetrySymbolRole,
        RetryToneRole, // a Theme colour's name
        RetryAccessibleNameRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the rows: in place when the same subscriptions stay in the same
    // order (the view keeps its scroll position and delegates), else anew.
    void replace(QList<AtRiskRow> rows);
    const QList<AtRiskRow> &rows() const { return rows_; }
    const AtRiskRow *at(int row) const;

private:
    QList<AtRiskRow> rows_;
};

} // namespace quillfen::ui
