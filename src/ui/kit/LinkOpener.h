#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace quillfen::ui {

// The one way the views open a link in the browser: https links only.
class LinkOpener : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    static LinkOpener *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // True when the link was handed to the desktop; anything but https is refused.
    Q_INVOKABLE static bool open(const QUrl &url);
};

} // namespace quillfen::ui
