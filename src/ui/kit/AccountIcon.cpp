/*
 * Links an account id to an icon that QML can load. The id leads to a file in the icons folder,
 * the store turns that file into an image URL, and the provider installed in the engine answers
 * that URL from the same store.
 */
#include "ui/kit/AccountIcon.h"

#include "model/Storage.h"
#include "ui/kit/AccountIconStore.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>
#include <QQuickImageProvider>

namespace quillfen::ui {

namespace {

// Hands out the store's small copies; a decode never runs here.
class AccountIconProvider : public QQuickImageProvider {
public:
    explicit AccountIconProvider(AccountIconStore &store)
        : QQuickImageProvider(QQuickImageProvider::Image), store_(&store) {}

    // QML may call this off the GUI thread; the store's image() takes its own lock.
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override {
        const QImage image = store_->image(id, requestedSize);
        if (size)
            *size = image.size();
        return image;
    }

private:
    AccountIconStore *store_; // lives as long as the application
};

} // namespace

std::optional<QString> AccountIcon::path(const Storage &storage, const QUuid &accountId) {
    const std::optional<QString> folder = storage.iconsDir();
    if (!folder || accountId.isNull())
        return std::nullopt;
    // The upper-casing matters on case-sensitive file systems, since QUuid prints lower-case
    // digits.
    const QString file =
        QDir(*folder).filePath(accountId.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png"));
    if (!QFileInfo(file).isFile())
        return std::nullopt;
    return file;
}

QUrl AccountIcon::source(const Storage &storage, const QUuid &accountId) {
    const std::optional<QString> file = path(storage, accountId);
    return file ? AccountIconStore::instance().source(*file) : QUrl();
}

void AccountIcon::install(QQmlEngine &qml) {
    const QString name = QString::fromLatin1(AccountIconStore::scheme);
    // The engine takes ownership of the provider, so a repeated install must not replace the one
    // in use.
    if (!qml.imageProvider(name))
        qml.addImageProvider(name, new AccountIconProvider(AccountIconStore::instance()));
}

} // namespace quillfen::ui
