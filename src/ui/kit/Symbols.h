#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace quillfen::ui {

// The one table from the symbol names the views use ("chevron.left") to glyphs
// of the Material Icons font (Debian's fonts-material-design-icons-iconfont),
// which takes its colour from the text like any other font.
class Symbols : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString family READ family CONSTANT)

public:
    // How a glyph is drawn: a solid shape, the outline of one, or strokes
    // that have no inside (a chevron, a check mark).
    enum class Fill { Solid, Outline, Stroke };
    struct Glyph {
        char16_t codepoint = 0;
        Fill fill = Fill::Stroke;
        // Degrees clockwise: the font lacks a few directions of a shape it has.
        int turn = 0;
    };

    using QObject::QObject;

    static Symbols *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // The glyph of a symbol name; empty for a name the table lacks.
    Q_INVOKABLE static QString glyph(const QString &name);
    // The font size that draws the symbol as large as the platform's symbol
    // of `size` points: the font's glyphs sit in a box with more room around them.
    Q_INVOKABLE static qreal fontSize(const QString &name, qreal size);
    Q_INVOKABLE static int turn(const QString &name);
    static bool contains(const QString &name);
    static const QHash<QString, Glyph> &table();
    static double scale(const QString &name);
    // The symbol's glyph filling a transparent square of `size` pixels (icons
    // outside Qt Quick: the tray item's pixmaps, the panel window's icon).
    static QImage image(const QString &name, int size, const QColor &color);

    // The font's family name once loaded; loads it on first use.
    static QString family();
    static constexpr const char *fontPath =
        "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
};

} // namespace quillfen::ui
