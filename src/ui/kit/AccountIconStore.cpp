/*
 * Turns icon files into small in-memory images and gives out URLs for them. For a new or changed
 * file, source() queues a decode on the pool and returns an empty URL; finish() then runs on the
 * store's own thread, keeps the image under a new serial and emits changed, after which source()
 * returns the URL. The image() method serves that serial at the requested size. The mutex guards
 * kept_ alone; entries_ has no lock, so source() belongs on the store's thread.
 */
#include "ui/kit/AccountIconStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>
#include <QPointer>

#include <algorithm>
#include <climits>

namespace quillfen::ui {

namespace {

// Enough for a decoded image of maximumSide at 64 bits a pixel; a header that
// claims a small image cannot make the decoder allocate more.
constexpr int allocationLimitMb = 4;

// Width fills the upper 32 bits and height the lower, so 40x20 and 20x40 get different keys.
quint64 sizeKey(const QSize &size) {
    return (quint64(quint32(size.width())) << 32) | quint32(size.height());
}

bool tooLarge(const QSize &size) {
    return size.width() > AccountIconStore::maximumSide || size.height() > AccountIconStore::maximumSide;
}

} // namespace

AccountIconStore &AccountIconStore::instance() {
    // The store is a child of the application object and goes with it; the QPointer then reads
    // null instead of dangling, and a later call makes a new store.
    static QPointer<AccountIconStore> store;
    if (!store)
        store = new AccountIconStore(QCoreApplication::instance());
    return *store;
}

AccountIconStore::AccountIconStore(QObject *parent) : QObject(parent) {
    pool_.setMaxThreadCount(2);
}

AccountIconStore::~AccountIconStore() {
    // A decode that ends now posts its result to this object: it must not outlive it.
    pool_.waitForDone();
}

QUrl AccountIconStore::urlOf(quint64 serial) {
    return QUrl(QStringLiteral("image://%1/%2").arg(QLatin1String(scheme)).arg(serial));
}

// Gives 0 for a foreign URL or a path that is no number, the same 0 that marks an entry without an
// image.
quint64 AccountIconStore::serialOf(const QUrl &url) {
    if (url.scheme() != QLatin1String("image") || url.host() != QLatin1String(scheme))
        return 0;
    return url.path().mid(1).toULongLong();
}

QUrl AccountIconStore::source(const QString &file) {
    const QFileInfo info(file);
    const auto found = entries_.find(file);
    if (!info.isFile()) {
        if (found != entries_.end()) {
            forget(found->serial);
            entries_.erase(found);
        }
        return {};
    }
    const Stamp stamp{info.size(), info.lastModified().toMSecsSinceEpoch(),
                      info.metadataChangeTime().toMSecsSinceEpoch()};
    // An unchanged file starts no second decode: while it is pending, or once it proved unusable,
    // the answer is just an empty URL.
    if (found != entries_.end() && found->stamp == stamp)
        return found->state == State::usable ? urlOf(found->serial) : QUrl();

    if (found != entries_.end())
        forget(found->serial);
    Entry &entry = entries_[file];
    entry = Entry{stamp, State::pending, ++lastJob_, 0};
    const quint64 job = entry.job;
    pool_.start([this, file, job] {
        const QImage small = decodeSmall(file);
        QMetaObject::invokeMethod(
            this, [this, file, job, small] { finish(file, job, small); }, Qt::QueuedConnection);
    });
    return {};
}

void AccountIconStore::finish(const QString &file, quint64 job, const QImage &image) {
    const auto found = entries_.find(file);
    // The file changed again meanwhile: a later decode is under way.
    if (found == entries_.end() || found->job != job)
        return;
    if (image.isNull()) {
        found->state = State::unusable;
    } else {
        found->state = State::usable;
        // A fresh serial changes the URL, so an Image loads the new picture instead of one cached
        // under the old URL.
        found->serial = ++lastSerial_;
        const QMutexLocker lock(&mutex_);
        kept_.insert(found->serial, Kept{image, {}});
    }
    Q_EMIT changed();
}

void AccountIconStore::forget(quint64 serial) {
    if (serial == 0)
        return;
    const QMutexLocker lock(&mutex_);
    kept_.remove(serial);
}

bool AccountIconStore::isDecoding() const {
    return std::any_of(entries_.cbegin(), entries_.cend(),
                       [](const Entry &entry) { return entry.state == State::pending; });
}

QImage AccountIconStore::kept(const QUrl &url) const {
    const QMutexLocker lock(&mutex_);
    const auto found = kept_.constFind(serialOf(url));
    return found == kept_.cend() ? QImage() : found->image;
}

QList<QSize> AccountIconStore::madeSizes(const QUrl &url) const {
    const QMutexLocker lock(&mutex_);
    QList<QSize> sizes;
    const auto found = kept_.constFind(serialOf(url));
    if (found != kept_.cend())
        for (const QImage &image : found->sizes)
            sizes.append(image.size());
    return sizes;
}

QImage AccountIconStore::image(const QString &id, const QSize &requested) {
    // Held through the scaling too, because found points into kept_, which finish() and forget()
    // change.
    const QMutexLocker lock(&mutex_);
    const auto found = kept_.find(id.toULongLong());
    if (found == kept_.end())
        return {};
    const QImage &source = found->image;
    if (requested.width() <= 0 && requested.height() <= 0)
        return source;
    // One side given: the other follows the aspect.
    const QSize bound(requested.width() > 0 ? requested.width() : INT_MAX,
                      requested.height() > 0 ? requested.height() : INT_MAX);
    // Never enlarges: a 100x50 source asked for at 40x40, or at width 40 alone, gives 40x20, while
    // 200x200 scales to 200x100 and is cut back to 100x50, the source itself.
    const QSize target = source.size().scaled(bound, Qt::KeepAspectRatio).boundedTo(source.size());
    if (target == source.size())
        return source;
    const quint64 key = sizeKey(target);
    const auto made = found->sizes.constFind(key);
    if (made != found->sizes.cend())
        return *made;
    const QImage scaled = source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    found->sizes.insert(key, scaled);
    return scaled;
}

QImage AccountIconStore::decodeSmall(const QString &file) {
    QImageReader reader(file);
    // The header alone rules out a large picture before anything is decoded.
    const QSize declared = reader.size();
    // An invalid size means the header gave none; the check after the read then covers it.
    if (declared.isValid() && tooLarge(declared))
        return {};
    reader.setAllocationLimit(allocationLimitMb);
    QImage image = reader.read();
    if (image.isNull() || tooLarge(image.size()))
        return {};
    if (image.width() > keptSide || image.height() > keptSide)
        image = image.scaled(keptSide, keptSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace quillfen::ui
