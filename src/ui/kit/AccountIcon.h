#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

class QQmlEngine;

namespace quillfen {
class Storage;
}

namespace quillfen::ui {

// An account's icon as the views show it: the file <UPPER-CASE UUID>.png in the
// icons folder, once AccountIconStore has decoded it into a small image. The
// engine writes these files; the views only read them.
class AccountIcon {
public:
    // The icon file when it exists.
    static std::optional<QString> path(const Storage &storage, const QUuid &accountId);
    // The URL for an Image, or an empty URL while there is no usable icon (the
    // views then show the letter). AccountIconStore::changed tells when to ask again.
    static QUrl source(const Storage &storage, const QUuid &accountId);
    // Makes the URLs of source() load in this QML engine; once per engine.
    static void install(QQmlEngine &qml);
};

} // namespace quillfen::ui
