#pragma once

#include "engine/RevenueEngine.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QVariantList>

#include <optional>
#include <QtQml/qqmlregistration.h>

namespace quillfen::ui {

// The revenue chart of the selected range: one bar segment per row (new and
// recurring stacked up from zero, churn down from it), placed as fractions of
// the plot so that the view only scales them, and the axis marks with their
// labels and grid lines.
class ChartModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillfen::RevenueEngine *engine READ engine WRITE setEngine NOTIFY engineChanged)
    // Each {x, label}: x from the plot's left edge, 0 to 1.
    Q_PROPERTY(QVariantList xMarks READ xMarks NOTIFY changed)
    // Each {y, label}: y from the plot's top edge, 0 to 1.
    Q_PROPERTY(QVariantList yMarks READ yMarks NOTIFY changed)
    Q_PROPERTY(QList<qreal> gridX READ gridX NOTIFY changed)
    Q_PROPERTY(QList<qreal> gridY READ gridY NOTIFY changed)
    Q_PROPERTY(int xStride READ xStride NOTIFY changed)

public:
    enum class Series { New, Recurring, Churn };
    struct Plot {
        QDateTime date;
        double value = 0; // US dollars; negative for churn
        Series series = Series::New;
        bool operator==(const Plot &) const = default;
    };
    struct Segment {
        double x = 0, width = 0, top = 0, bottom = 0;
        Series series = Series::New;
    };
    enum Role { XRole = Qt::UserRole + 1, WidthRole, TopRole, BottomRole, ColorRole, SeriesRole };

    explicit ChartModel(QObject *parent = nullptr);

    RevenueEngine *engine() const { return engine_; }
    void setEngine(RevenueEngine *engine);

    QVariantList xMarks() const { return xMarks_; }
    QVariantList yMarks() const { return yMarks_; }
    QList<qreal> gridX() const { return gridX_; }
    QList<qreal> gridY() const { return gridY_; }
    int xStride() const { return xStride_; }
    const QList<Segment> &segments() const { return segments_; }
    // The Y axis's values, bottom to top.
    const QList<double> &yValues() const { return yValues_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The days the X axis spans, first and last included.
    struct Days {
        QDate first;
        QDate last;
    };

    // Everything anew from the engine's buckets of the selected range, on an
    // axis of the range's days.
    void rebuild();
    // The same from given buckets (oldest first), for tests and benchmarks. The
    // axis spans `days` (widened to every bucket's day), or without them the
    // first bucket's day to the last's.
    void rebuild(const QList<DailyBucket> &buckets, bool privacy, const Calendar &calendar,
                 const QLocale &locale = QLocale(), std::optional<Days> days = std::nullopt);

    // The bar segments of the buckets, in bucket order; non-finite, zero and
    // negative amounts give none.
    static QList<Plot> plotData(const QList<DailyBucket> &buckets);
    // Days between labelled X marks for that many buckets.
    static int xStride(qsizetype bucketCount);
    // A Y label: "$1.5K", "$2.0M", "$-2500"; nothing for a value that is not finite.
    static QString formatY(double value);
    // About four evenly spaced round values that cover lo to hi, ascending.
    static QList<double> yTicks(double lo, double hi);
    static QColor colorOf(Series series);

Q_SIGNALS:
    void engineChanged();
    void changed();

private:
    QPointer<RevenueEngine> engine_;
    QList<Segment> segments_;
    QVariantList xMarks_;
    QVariantList yMarks_;
    QList<qreal> gridX_;
    QList<qreal> gridY_;
    QList<double> yValues_;
    int xStride_ = 1;
};

} // namespace quillfen::ui
