/*
 * Finds an account's icon by building its file name from the UUID, checking that a regular file
 * stands there and decoding it in full; source() wraps the resulting path as a file URL. Nothing
 * is cached, so each lookup with a file present decodes it again.
 */
#include "platform/AccountIcon.h"

#include "model/Storage.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace quillfen::ui {

std::optional<QString> AccountIcon::path(const Storage &storage, const QUuid &accountId) {
    const std::optional<QString> folder = storage.iconsDir();
    // A null id would otherwise format as a valid name made of zeros.
    if (!folder || accountId.isNull())
        return std::nullopt;
    const QString file =
        QDir(*folder).filePath(accountId.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png"));
    if (!QFileInfo(file).isFile())
        return std::nullopt;
    // A header that looks right is not enough: a cut-off download must fall back too.
    QImageReader reader(file);
    if (reader.read().isNull())
        return std::nullopt;
    return file;
}

QUrl AccountIcon::source(const Storage &storage, const QUuid &accountId) {
    const std::optional<QString> file = path(storage, accountId);
    return file ? QUrl::fromLocalFile(*file) : QUrl();
}

} // namespace quillfen::ui
