/*
 * Declares a flat list model over ready-made texts: replace takes the finished rows, and the view
 * reads them back by role.
 */
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillfen::ui {

// The unlocked milestones as the achievements pane lists them, newest first.
class UnlockedList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the achievements view model")

public:
    struct Row {
        QString id;
        QString title;    // "$1000 month"
        QString dateText; // "5 Mar 2025"
        // Compares all three texts; replace relies on it to detect an unchanged list.
        bool operator==(const Row &) const = default;
    };
    // Numbered from above Qt::UserRole, the range Qt leaves to a model's own roles. LastRole has
    // no field in Row.
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, DateTextRole, LastRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void replace(QList<Row> rows);
    const QList<Row> &rows() const { return rows_; }

private:
    QList<Row> rows_;
};

} // namespace quillfen::ui
