#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillfen::ui {

// The state behind DateField: the picked moment, the latest day that may be
// picked, and the month grid the popup shows. Days are days of the local time
// zone; picking a day keeps the moment's time of day.
class DateFieldModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QDateTime value READ value WRITE setValue NOTIFY valueChanged)
    // No day after this one can be picked; invalid: no limit.
    Q_PROPERTY(QDateTime maximum READ maximum WRITE setMaximum NOTIFY maximumChanged)
    // No day before this one can be picked; invalid: no limit.
    Q_PROPERTY(QDateTime minimum READ minimum WRITE setMinimum NOTIFY minimumChanged)
    // The picked day in the current locale's medium date form: "Mar 5, 2025".
    Q_PROPERTY(QString text READ text NOTIFY valueChanged)
    Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY monthChanged)
    Q_PROPERTY(QStringList weekdayNames READ weekdayNames CONSTANT)
    // 42 cells, six weeks from the locale's first weekday: day, inMonth, enabled, selected.
    Q_PROPERTY(QVariantList days READ days NOTIFY monthChanged)
    Q_PROPERTY(bool canShowNextMonth READ canShowNextMonth NOTIFY monthChanged)
    Q_PROPERTY(bool canShowPreviousMonth READ canShowPreviousMonth NOTIFY monthChanged)

public:
    explicit DateFieldModel(QObject *parent = nullptr);

    QDateTime value() const { return value_; }
    void setValue(const QDateTime &value);
    QDateTime maximum() const { return maximum_; }
    void setMaximum(const QDateTime &maximum);
    QDateTime minimum() const { return minimum_; }
    void setMinimum(const QDateTime &minimum);
    QString text() const;
    QString monthTitle() const;
    QStringList weekdayNames() const;
    QVariantList days() const;
    bool canShowNextMonth() const;
    bool canShowPreviousMonth() const;

    // Shows the month of the picked day again (when the popup opens).
    Q_INVOKABLE void showPickedMonth();
    Q_INVOKABLE void showPreviousMonth();
    Q_INVOKABLE void showNextMonth();
    // Picks the grid's cell; false for a day that cannot be picked.
    Q_INVOKABLE bool pick(int cell);

    static QString format(const QDateTime &moment);

Q_SIGNALS:
    void valueChanged();
    void maximumChanged();
    void minimumChanged();
    void monthChanged();
    // The user picked a day (not sent for assignments of `value`).
    void picked(const QDateTime &value);

private:
    QDate firstCell() const;
    QDate localDay(const QDateTime &moment) const;
    bool allowed(const QDate &day) const;

    QDateTime value_;
    QDateTime maximum_;
    QDateTime minimum_;
    QDate month_; // the first of the shown month
};

} // namespace quillfen::ui
