#pragma once

#include "engine/RevenueEngine.h"

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace quillfen::ui {

// The dashboard's event feed: the filtered feed split at the start of the
// selected range (in-range events, then a divider row when both parts hold
// events, then the older ones). Only the split is made on a change; every text
// of a row is made when the view asks for it, so a feed of 100,000 events costs
// one pass over it until it is scrolled.
class FeedModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillfen::RevenueEngine *engine READ engine WRITE setEngine NOTIFY engineChanged)
    // "(N)": every event of the engine's feed, whatever the filter.
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(bool feedEmpty READ feedEmpty NOTIFY changed)
    // "No events yet — pulling…" shows for an empty feed while an account exists
    // to pull from; without one the dashboard's empty state leads to the settings.
    Q_PROPERTY(bool emptyTextShown READ emptyTextShown NOTIFY changed)
    Q_PROPERTY(QString expandedEventId READ expandedEventId WRITE setExpandedEventId NOTIFY
                   expandedEventIdChanged)
    Q_PROPERTY(QString copiedEmail READ copiedEmail WRITE setCopiedEmail NOTIFY copiedEmailChanged)

public:
    enum Role {
        EventIdRole = Qt::UserRole + 1,
        IsDividerRole,
        DividerTextRole,
        LastInListRole,
        DescriptionRole,
        DateTextRole,
        CodeTextRole,
        AmountTextRole,
        AmountColoredRole,
        AmountColorRole,
        BadgeSymbolRole, // empty: a dot
        BadgeColorRole,
        LetterRole,
        LetterColorRole,
        IconUrlRole,
        AccountNameRole,
        EmailRole,     // as shown: masked in privacy mode
        FullEmailRole, // as stored, for the copy
        CopiedRole,
        ExpandedRole,
        HasLinkRole,
        ChipTextRole,
    };
    Q_ENUM(Role)

    explicit FeedModel(QObject *parent = nullptr);

    RevenueEngine *engine() const { return engine_; }
    void setEngine(RevenueEngine *engine);

    QString countText() const;
    bool feedEmpty() const;
    bool emptyTextShown() const;
    QString expandedEventId() const { return expandedEventId_; }
    void setExpandedEventId(const QString &id);
    QString copiedEmail() const { return copiedEmail_; }
    void setCopiedEmail(const QString &email);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The id the pane's open row becomes after a click on this row's main line.
    Q_INVOKABLE QString toggledId(int row) const;
    // Opens the row's dashboard link (https only); false when refused or absent.
    Q_INVOKABLE bool openLink(int row) const;

    // Rows of the events before the divider; -1 when there is no divider.
    int dividerRow() const { return divider_; }
    const PaymentEvent *eventAt(int row) const;
    // The split anew from the engine's state.
    void rebuild();

    // The rules of a row, public for their tables.
    static QString dateLabel(const QDateTime &date, const QDateTime &now, const QTimeZone &zone,
                             const QLocale &locale = QLocale());
    static QString initial(const QString &accountName);
    static int letterColorIndex(const QString &accountName);
    static QColor letterColor(const QString &accountName);
    static QString chipLabel(const QUrl &url);
    struct Amount {
        QString code; // empty: none above the amount
        QString text;
    };
    static Amount amount(const PaymentEvent &event, bool privacy, const QLocale &locale = QLocale());
    static QString rangeLabel(TimeRange range);

Q_SIGNALS:
    void engineChanged();
    void changed();
    void expandedEventIdChanged();
    void copiedEmailChanged();

private:
    int rowOf(const QString &eventId) const;
    QUrl iconOf(const QUuid &accountId) const;

    QPointer<RevenueEngine> engine_;
    QList<PaymentEvent> events_; // the filtered feed, shared with the engine's while unfiltered
    QList<int> order_;           // indexes into events_: in range, then older
    int inRange_ = 0;
    int divider_ = -1;
    bool privacy_ = false;
    TimeRange range_ = TimeRange::mtd;
    QString expandedEventId_;
    QString copiedEmail_;
    mutable QHash<QUuid, QUrl> icons_; // per account, for one split
    struct DateText {
        qint64 minute; // of the clock's time it was made at
        QString text;
    };
    mutable QHash<qsizetype, DateText> dateTexts_; // by place in events_, for one split
};

} // namespace quillfen::ui
