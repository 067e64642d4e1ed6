#pragma once

#include <QHash>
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
    using QObject::QObject;

    static Symbols *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // The glyph of a symbol name; empty for a name the table lacks.
    Q_INVOKABLE static QString glyph(const QString &name);
    static bool contains(const QString &name);
    static const QHash<QString, char16_t> &table();

    // The font's family name once loaded; loads it on first use.
    static QString family();
    static constexpr const char *fontPath =
        "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
};

} // namespace quillfen::ui
