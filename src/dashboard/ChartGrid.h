#pragma once

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace quillfen::ui {

// The chart's dashed grid: vertical lines at `xLines` and horizontal lines at
// `yLines`, each a fraction of the item's width or height.
class ChartGrid : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<qreal> xLines MEMBER xLines_ NOTIFY linesChanged)
    Q_PROPERTY(QList<qreal> yLines MEMBER yLines_ NOTIFY linesChanged)
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY linesChanged)

public:
    explicit ChartGrid(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void linesChanged();

private:
    QList<qreal> xLines_;
    QList<qreal> yLines_;
    QColor color_;
};

} // namespace quillfen::ui
