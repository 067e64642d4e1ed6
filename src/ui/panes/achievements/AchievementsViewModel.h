#pragma once

#include "engine/RevenueEngine.h"
#include "ui/panes/achievements/UnlockedList.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillfen::ui {

// The achievements pane's state: the live cells, the next milestones, the
// unlocked list (all derived anew at each change of the engine) and the
// editor's drafts, which live as long as the pane.
class AchievementsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillfen::RevenueEngine *engine READ engine WRITE setEngine NOTIFY engineChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY editingChanged)
    Q_PROPERTY(QString editLabel READ editLabel NOTIFY editingChanged)
    Q_PROPERTY(QString editSymbol READ editSymbol NOTIFY editingChanged)
    // Each cell: label, amount, line (0 new best, 1 first record, 2 best), lineText.
    Q_PROPERTY(QVariantList cells READ cells NOTIFY changed)
    // Each row: period, title, remaining, progress (0 to 1), best, percent.
    Q_PROPERTY(QVariantList nextUp READ nextUp NOTIFY changed)
    Q_PROPERTY(quillfen::ui::UnlockedList *unlocked READ unlocked CONSTANT)
    Q_PROPERTY(QString unlockedHeader READ unlockedHeader NOTIFY changed)
    Q_PROPERTY(QString currencySymbol READ currencySymbol NOTIFY changed)
    Q_PROPERTY(QString draftDay MEMBER draftDay_ NOTIFY draftsChanged)
    Q_PROPERTY(QString draftWeek MEMBER draftWeek_ NOTIFY draftsChanged)
    Q_PROPERTY(QString draftMonth MEMBER draftMonth_ NOTIFY draftsChanged)
    Q_PROPERTY(QDateTime draftDayDate MEMBER draftDayDate_ NOTIFY draftsChanged)
    Q_PROPERTY(QDateTime draftWeekDate MEMBER draftWeekDate_ NOTIFY draftsChanged)
    Q_PROPERTY(QDateTime draftMonthDate MEMBER draftMonthDate_ NOTIFY draftsChanged)
    // The latest date a record may carry.
    Q_PROPERTY(QDateTime now READ now NOTIFY changed)

public:
    explicit AchievementsViewModel(QObject *parent = nullptr);

    RevenueEngine *engine() const { return engine_; }
    void setEngine(RevenueEngine *engine);

    bool editing() const { return editing_; }
    QString editLabel() const;
    QString editSymbol() const;
    QVariantList cells() const { return cells_; }
    QVariantList nextUp() const { return nextUp_; }
    UnlockedList *unlocked() { return &unlocked_; }
    QString unlockedHeader() const { return unlockedHeader_; }
    QString currencySymbol() const;
    QDateTime now() const;

    // The edit button: loads the drafts before the form opens, saves them as it closes.
    Q_INVOKABLE void toggleEditing();
    // Fills the drafts from the stored records.
    Q_INVOKABLE void loadDrafts();
    // Raises the records to the drafts, publishes and writes them, and has the
    // engine unlock what they reach.
    Q_INVOKABLE void saveDrafts();

Q_SIGNALS:
    void engineChanged();
    void editingChanged();
    void changed();
    void draftsChanged();

private:
    void derive();
    QString money(double usd) const;

    QPointer<RevenueEngine> engine_;
    bool editing_ = false;
    QVariantList cells_;
    QVariantList nextUp_;
    UnlockedList unlocked_;
    QString unlockedHeader_;
    QString draftDay_;
    QString draftWeek_;
    QString draftMonth_;
    QDateTime draftDayDate_;
    QDateTime draftWeekDate_;
    QDateTime draftMonthDate_;
};

} // namespace quillfen::ui
