/*
 * Turns daily revenue buckets into bar segments, grid lines and axis labels, all placed as
 * fractions of the chart's width and height. An engine signal starts the short rebuild, which
 * picks the day span and calls the long one. That one flattens the buckets with plotData, fits the
 * X axis to the days and the Y axis to the stacks, and only then places the segments, since each
 * position depends on both axes. The segments are the model's rows; ticks and labels are kept
 * beside them and announced by changed.
 */
#include "ui/panes/dashboard/ChartModel.h"

#include "ui/kit/EngineLink.h"
#include "ui/kit/Formats.h"

#include <algorithm>
#include <cmath>
#include <charconv>

namespace quillfen::ui {

namespace {

// Of a day's slot, the part its bar covers.
constexpr double barShare = 0.7;

// printf's fixed notation, with '.' whatever the process locale.
QString fixed(double value, int precision) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    // A number too long for the buffer gives an empty string and not a cut one.
    if (result.ec != std::errc())
        return {};
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

} // namespace

ChartModel::ChartModel(QObject *parent) : QAbstractListModel(parent) {}

void ChartModel::setEngine(RevenueEngine *engine) {
    if (engine_ == engine)
        return;
    followEngine(engine_, engine, this,
                 {&RevenueEngine::dailyBucketsChanged,
                  &RevenueEngine::feedChanged,
                  &RevenueEngine::preferencesChanged,
                  &RevenueEngine::selectedAccountFilterChanged},
                 qOverload<>(&ChartModel::rebuild));
    Q_EMIT engineChanged();
    rebuild();
}

void ChartModel::rebuild() {
    if (!engine_) {
        // Clears the chart: no segments and no day labels, but a Y axis from 0 to 100.
        rebuild({}, false, Calendar::system());
        return;
    }
    const Preferences &preferences = engine_->preferences();
    const TimeRange range = preferences.selectedRange;
    const Calendar calendar = engine_->clock().calendar();
    // From the range's first day to its last, or to today for a range that ends later.
    const QDate today = calendar.dateOf(engine_->clock().now());
    const QDate first = calendar.dateOf(engine_->startDate(range));
    QDate last = calendar.dateOf(engine_->endDate(range));
    // Today also stands in for an end date that is not valid.
    if (today.isValid() && (!last.isValid() || last > today))
        last = today;
    std::optional<Days> days;
    if (first.isValid() && last.isValid())
        days = Days{first, std::max(first, last)};
    rebuild(engine_->buckets(range), preferences.privacyMode, calendar, QLocale(), days);
}

// The span is a minimum: buckets dated outside it widen the axis, and without a span the buckets
// alone set it.
void ChartModel::rebuild(const QList<DailyBucket> &buckets, bool privacy, const Calendar &calendar,
                         const QLocale &locale, std::optional<Days> span) {
    const QList<Plot> plots = plotData(buckets);

    // X: one slot per calendar day of the span, whether or not it has a bucket.
    QDate first = span ? span->first : QDate();
    QDate last = span ? span->last : QDate();
    for (const DailyBucket &bucket : buckets) {
        const QDate day = calendar.dateOf(bucket.date);
        if (!day.isValid())
            continue;
        if (!first.isValid() || day < first)
            first = day;
        if (!last.isValid() || day > last)
            last = day;
    }
    const bool axis = first.isValid() && last.isValid();
    // Both end days count, so 1 March to 7 March gives 6 + 1 = 7 slots. Without any valid day one
    // slot remains, which keeps the divisions below defined.
    const qint64 slots = axis ? std::max<qint64>(first.daysTo(last), 0) + 1 : 1;
    const double days = double(slots);
    // Labels as far apart as the days drawn ask, so that they never crowd.
    xStride_ = xStride(std::max<qsizetype>(buckets.size(), qsizetype(slots)));
    const auto slotOf = [&](const QDateTime &date) { return double(first.daysTo(calendar.dateOf(date))) / days; };

    // Y: the tallest stack above zero, the deepest churn below it.
    double high = 0;
    double low = 0;
    {
        QDateTime day;
        double stack = 0;
        for (const Plot &plot : plots) {
            // A new date starts a new stack. This relies on plotData keeping the plots of a bucket
            // next to each other.
            if (plot.date != day) {
                day = plot.date;
                stack = 0;
            }
            if (plot.value > 0)
                high = std::max(high, stack += plot.value);
            else
                low = std::min(low, plot.value);
        }
    }
    yValues_ = yTicks(low, high);
    const double top = yValues_.last();
    const double bottom = yValues_.first();
    // Zero is the top edge and 1 the bottom. The two end ticks differ, because yTicks replaces an
    // empty range, so the divisor is not zero. With ticks from -50 to 100, the value 0 lies at 100
    // / 150, about 0.67.
    const auto yOf = [&](double value) { return (top - value) / (top - bottom); };

    QList<Segment> segments;
    segments.reserve(plots.size());
    {
        QDateTime day;
        double stack = 0;
        for (const Plot &plot : plots) {
            if (plot.date != day) {
                day = plot.date;
                stack = 0;
            }
            Segment segment;
            segment.series = plot.series;
            segment.width = barShare / days;
            // Half of the uncovered share goes to each side, which centres the bar: with 7 days
            // the bar is 0.1 wide and starts about 0.021 into its slot.
            segment.x = slotOf(plot.date) + (1.0 - barShare) / (2 * days);
            // Positive values sit on what the day has stacked so far; churn hangs from the zero
            // line and leaves the stack alone. On the -50 to 100 axis, 30 then 70 fill 0.67 up to
            // 0.47 and 0.47 up to 0, and a churn of 20 reaches down to 0.8.
            if (plot.value > 0) {
                segment.top = yOf(stack + plot.value);
                segment.bottom = yOf(stack);
                stack += plot.value;
            } else {
                segment.top = yOf(0);
                segment.bottom = yOf(plot.value);
            }
            segments.append(segment);
        }
    }

    xMarks_.clear();
    gridX_.clear();
    if (axis) {
        // Lines mark the left edge of a day's slot, counted from the first day. Seven days with a
        // stride of 2 label days 1, 3, 5 and 7; with eight days the last goes unlabelled.
        for (QDate date = first; date <= last; date = date.addDays(xStride_)) {
            const double x = double(first.daysTo(date)) / days;
            gridX_.append(x);
            xMarks_.append(QVariantMap{
                {QStringLiteral("x"), x},
                {QStringLiteral("label"),
                 formatDateSkeleton(calendar.startOfDay(date), QStringLiteral("dMMM"), calendar.zone(), locale)}});
        }
    }
    yMarks_.clear();
    gridY_.clear();
    // Privacy mode hides the amounts only: each tick keeps its grid line and shows a bullet as its
    // label.
    for (const double value : yValues_) {
        const double y = yOf(value);
        gridY_.append(y);
        yMarks_.append(QVariantMap{{QStringLiteral("y"), y},
                                   {QStringLiteral("label"), privacy ? QStringLiteral("\u2022") : formatY(value)}});
    }

    // Marks, grid and ticks are already new at this point, so a view that reacts to the reset does
    // not meet the old axes.
    beginResetModel();
    segments_ = std::move(segments);
    endResetModel();
    Q_EMIT changed();
}

int ChartModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(segments_.size());
}

QVariant ChartModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= segments_.size())
        return {};
    const Segment &segment = segments_.at(index.row());
    switch (role) {
    case XRole:
        return segment.x;
    case WidthRole:
        return segment.width;
    case TopRole:
        return segment.top;
    case BottomRole:
        return segment.bottom;
    case ColorRole:
        return colorOf(segment.series);
    case SeriesRole:
        return int(segment.series);
    default:
        return {};
    }
}

QHash<int, QByteArray> ChartModel::roleNames() const {
    return {{XRole, "barX"},         {WidthRole, "barWidth"}, {TopRole, "barTop"},
            {BottomRole, "barBottom"}, {ColorRole, "barColor"}, {SeriesRole, "series"}};
}

// The order within a bucket is the stacking order: new revenue at the bottom, recurring on top of
// it. Churn is stored as a positive amount and negated here, and that sign is what the passes in
// rebuild go by. Zero and negative amounts produce no plot.
QList<ChartModel::Plot> ChartModel::plotData(const QList<DailyBucket> &buckets) {
    QList<Plot> plots;
    plots.reserve(buckets.size() * 3);
    // A damaged file can hold non-finite amounts: such a value is left out.
    const auto drawn = [](double value) { return std::isfinite(value) && value > 0; };
    for (const DailyBucket &bucket : buckets) {
        if (drawn(bucket.newMRR))
            plots.append({bucket.date, bucket.newMRR, Series::New});
        if (drawn(bucket.recurringMRR))
            plots.append({bucket.date, bucket.recurringMRR, Series::Recurring});
        if (drawn(bucket.churn))
            plots.append({bucket.date, -bucket.churn, Series::Churn});
    }
    return plots;
}

int ChartModel::xStride(qsizetype bucketCount) {
    // Aims at no more than about six labels: 6 days give a stride of 1, 7 give 2 and 30 give 5. An
    // empty chart still gets 1, as a stride of 0 would keep the label loop from advancing.
    return std::max(int(std::ceil(double(std::max<qsizetype>(bucketCount, 1)) / 6.0)), 1);
}

// Shortens from a thousand upwards: 250 becomes "$250", 1500 "$1.5K" and 2500000 "$2.5M".
QString ChartModel::formatY(double value) {
    if (!std::isfinite(value))
        return {};
    if (value >= 1000000)
        return QStringLiteral("$") + fixed(value / 1000000, 1) + QLatin1Char('M');
    if (value >= 1000)
        return QStringLiteral("$") + fixed(value / 1000, 1) + QLatin1Char('K');
    return QStringLiteral("$") + fixed(value, 0);
}

// Picks round ticks that enclose lo and hi. For -20 to 100 the raw step is 30, its magnitude 10
// and its normal 3, so the step becomes 50 and the ticks are -50, 0, 50 and 100.
QList<double> ChartModel::yTicks(double lo, double hi) {
    // An empty or non-finite range has no usable logarithm below; 0 to 100 then gives steps of 25.
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi - lo <= 0) {
        lo = 0;
        hi = 100;
    }
    const double raw = (hi - lo) / 4;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double normal = raw / magnitude;
    const double step =
        (normal <= 1 ? 1 : normal <= 2 ? 2 : normal <= 2.5 ? 2.5 : normal <= 5 ? 5 : 10) * magnitude;
    // The small tolerance absorbs rounding noise: a quotient of 3.0000000001 still ends at 3 steps
    // and does not add an empty fourth.
    const double start = std::floor(lo / step + 1e-9) * step;
    const double end = std::ceil(hi / step - 1e-9) * step;
    QList<double> ticks;
    // Each tick is computed from start, so rounding errors do not add up, and the slack in the
    // bound keeps the last one. A tick within rounding of zero becomes exactly 0, or its label
    // could read "$-0".
    for (int i = 0; start + i * step <= end + step * 1e-6; ++i)
        ticks.append(std::abs(start + i * step) < step * 1e-9 ? 0.0 : start + i * step);
    return ticks;
}

QColor ChartModel::colorOf(Series series) {
    switch (series) {
    case Series::New:
        return QColor::fromRgbF(0.42f, 0.72f, 0.50f);
    case Series::Recurring:
        return QColor::fromRgbF(0.78f, 0.65f, 0.30f);
    case Series::Churn:
        return QColor::fromRgbF(0.82f, 0.42f, 0.42f);
    }
    return {};
}

} // namespace quillfen::ui
