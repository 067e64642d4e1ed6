#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace quillfen {
class Storage;
}

namespace quillfen::ui {

// An account's icon as the views show it: the file <UPPER-CASE UUID>.png in the
// icons folder, only when it exists and reads as an image. The engine writes
// these files; the views only read them.
class AccountIcon {
public:
    static std::optional<QString> path(const Storage &storage, const QUuid &accountId);
    // The file's URL for an Image, or an empty URL when there is no usable icon.
    static QUrl source(const Storage &storage, const QUuid &accountId);
};

} // namespace quillfen::ui
