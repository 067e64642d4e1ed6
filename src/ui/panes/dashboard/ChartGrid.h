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
    // Setters of their own: the generated ones compare lists, and Qt 6.4's
    // comparison of two empty lists hands memcmp a null pointer.
    Q_PROPERTY(QList<qreal> xLines READ xLines WRITE setXLines NOTIFY linesChanged)
    Q_PROPERTY(QList<qreal> yLines READ yLines WRITE setYLines NOTIFY linesChanged)
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY linesChanged)

public:
    explicit ChartGrid(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

    const QList<qreal> &xLines() const { return xLines_; }
    void setXLines(const QList<qreal> &lines) {
        xLines_ = lines;
        Q_EMIT linesChanged();
    }
    const QList<qreal> &yLines() const { return yLines_; }
    void setYLines(const QList<qreal> &lines) {
        yLines_ = lines;
        Q_EMIT linesChanged();
    }

Q_SIGNALS:
    void linesChanged();

private:
    QList<qreal> xLines_;
    QList<qreal> yLines_;
    QColor color_;
};

} // namespace quillfen::ui
