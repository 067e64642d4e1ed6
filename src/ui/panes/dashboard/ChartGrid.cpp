/*
 * Paints dashed lines at fractions of the item's size, so the grid follows a resize without new
 * data.
 */
#include "ui/panes/dashboard/ChartGrid.h"

#include <QPainter>
#include <QPen>

namespace quillfen::ui {

ChartGrid::ChartGrid(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // The colour shares this signal, so changing it repaints too.
    connect(this, &ChartGrid::linesChanged, this, [this] { update(); });
}

void ChartGrid::paint(QPainter *painter) {
    QPen pen(color_, 0.5);
    // Dashes count in pen widths: 3 points on, 3 off.
    pen.setDashPattern({6.0, 6.0});
    // A square or round cap would lengthen each dash and eat into the gaps.
    pen.setCapStyle(Qt::FlatCap);
    painter->setPen(pen);
    const qreal w = width();
    const qreal h = height();
    for (const qreal x : xLines_)
        painter->drawLine(QPointF(x * w, 0), QPointF(x * w, h));
    for (const qreal y : yLines_)
        painter->drawLine(QPointF(0, y * h), QPointF(w, y * h));
}

} // namespace quillfen::ui
