#pragma once

#include "ui/frame/QmlEnums.h"
#include "engine/RevenueEngine.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace quillfen::ui {

// The drill-down of one revenue kind: the events of the kind from the selected
// range's start (its end is not applied), grouped by customer, largest total
// first, and the summary card's texts. Derived anew at each change of the engine;
// a row holds its sums and where its newest event stands in the feed, and its
// texts are made from that event when the row is read.
class DrillDownModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillfen::RevenueEngine *engine READ engine WRITE setEngine NOTIFY engineChanged)
    Q_PROPERTY(quillfen::ui::Kind kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(QString copiedEmail READ copiedEmail WRITE setCopiedEmail NOTIFY copiedEmailChanged)
    Q_PROPERTY(QString title READ title NOTIFY kindChanged)
    Q_PROPERTY(QColor kindColor READ kindColor NOTIFY kindChanged)
    Q_PROPERTY(QString rangeLabel READ rangeLabel NOTIFY changed)
    // The range as the summary card heads it: in capitals.
    Q_PROPERTY(QString rangeHeading READ rangeHeading NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(QString countsText READ countsText NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY kindChanged)

public:
    struct CustomerGroup {
        QString id;
        QString displayName;
        std::optional<QString> email;
        double totalUSD = 0;
        double totalNative = 0;
        QString currency;
        int count = 0;
        QDateTime lastDate;
        DashboardLink link; // of the newest event
        QString accountName;
    };
    enum Role {
        GroupIdRole = Qt::UserRole + 1,
        DisplayNameRole,
        EmailRole,     // as shown: masked in privacy mode; empty: no copy button
        FullEmailRole, // as stored, for the copy
        CopiedRole,
        MetaCountRole,
        AccountNameRole,
        DateTextRole,
        AmountTextRole,
        HasLinkRole,
        LetterRole,
        IconUrlRole,
        LastRole,
    };

    explicit DrillDownModel(QObject *parent = nullptr);
    ~DrillDownModel() override;

    RevenueEngine *engine() const { return engine_; }
    void setEngine(RevenueEngine *engine);
    Kind kind() const { return toQml(kind_); }
    void setKind(Kind kind);
    QString copiedEmail() const { return copiedEmail_; }
    void setCopiedEmail(const QString &email);

    QString title() const;
    QColor kindColor() const;
    QString rangeLabel() const;
    QString rangeHeading() const { return rangeLabel().toUpper(); }
    QString totalText() const;
    QString countsText() const;
    bool empty() const { return rows_.empty(); }
    QString emptyText() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Opens the Stripe link of the row's newest event (https only).
    Q_INVOKABLE bool openLink(int row) const;

    // The rows as groups, made when first asked for after a rebuild.
    const QList<CustomerGroup> &groups() const;
    void rebuild();

    // The kind's events of `feed` from `start` on, newest first (stable).
    static QList<PaymentEvent> eventsOf(const QList<PaymentEvent> &feed, RevenueKind kind, const QDateTime &start);
    // Those events by customer, largest total first (stable).
    static QList<CustomerGroup> groupsOf(QList<PaymentEvent> events);
    static QString countsText(qsizetype groups, qsizetype events);
    static QString dateLabel(const QDateTime &date, const QDateTime &now, const QTimeZone &zone,
                             const QLocale &locale = QLocale());
    // The row's amount: the group's own currency mask in privacy mode, else "-"
    // for churn and the money text of its total.
    static QString amountText(const CustomerGroup &group, RevenueKind kind, const Preferences &preferences);

Q_SIGNALS:
    void engineChanged();
    void kindChanged();
    void copiedEmailChanged();
    void changed();

private:
    struct Grouping;
    // One customer's group: its sums and its newest event, by place in the
    // feed the grouping holds.
    struct Row {
        qint32 event = 0;
        qint32 customer = 0; // in the grouping's customers
        qint32 count = 0;
        double totalUSD = 0;
    };
    // What the groups were derived from, besides the feed.
    struct Source {
        std::optional<QUuid> filter;
        QDateTime start;
        RevenueKind kind = RevenueKind::new_;
        bool operator==(const Source &) const = default;
    };
    Source source() const;
    // After a change of the engine: the groups anew, or only their texts when
    // what they were derived from is unchanged.
    void refresh();
    QUrl iconOf(const QString &accountName) const;
    CustomerGroup groupAt(qsizetype row) const;

    QPointer<RevenueEngine> engine_;
    RevenueKind kind_ = RevenueKind::new_;
    QString copiedEmail_;
    std::vector<Row> rows_;
    mutable std::optional<QList<CustomerGroup>> groups_; // of rows_, once asked for
    double totalUSD_ = 0;
    qsizetype eventCount_ = 0;
    mutable QHash<QString, QUrl> icons_; // by account name, for one derivation
    std::unique_ptr<Grouping> grouping_;  // what the last rebuild learnt of the feed
    Source built_;
    qsizetype builtEntries_ = 0; // of the kind's entries, those in the range
    qint32 builtAccount_ = -1;   // the filter's account among the grouping's
};

} // namespace quillfen::ui
