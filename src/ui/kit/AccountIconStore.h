#pragma once

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QUrl>

namespace quillfen::ui {

// The account icons as the views draw them: each icon file is decoded once, on a
// worker thread, into a small copy that every row and pane shares; an Image
// asks for it through the image provider at its drawn size times the device
// pixel ratio, and each such size is made once from the copy. A file that is no
// small image (larger than maximumSide on a side, or not decodable) has no
// source, so the views show the letter: a favicon service may serve anything up
// to the download limit, and a huge picture must not cost the panel its speed
// and memory.
//
// One store per process, on the GUI thread; only image() may be called from a
// loader thread of the image provider.
class AccountIconStore : public QObject {
    Q_OBJECT

public:
    // A decoded icon larger than this on either side is no icon.
    static constexpr int maximumSide = 512;
    // The side that the shared copy is cut down to: the largest drawn size (30)
    // at a device pixel ratio of 4.
    static constexpr int keptSide = 128;
    // The image provider's name in image:// URLs.
    static constexpr const char *scheme = "accounticon";

    // The process's store, made on first use as a child of the application object.
    static AccountIconStore &instance();

    ~AccountIconStore() override;

    // The URL for an Image once the file has been decoded into a small image;
    // empty while it is being decoded, when it is no small image, and when it
    // does not exist. A file not seen before, or changed since, starts its
    // decode and `changed` follows when the decode ends.
    QUrl source(const QString &file);

    // Whether a decode is under way.
    bool isDecoding() const;
    // The shared copy behind a URL of source(); null when there is none.
    QImage kept(const QUrl &url) const;
    // The sizes that the copy behind a URL was made in for the views.
    QList<QSize> madeSizes(const QUrl &url) const;
    // The image of a provider id at `requested` pixels (kept in its aspect,
    // never enlarged; the shared copy when `requested` is empty), made once per
    // size; null when the id is unknown. Any thread.
    QImage image(const QString &id, const QSize &requested);

    // A file decoded as the store does, on the calling thread: the small copy,
    // or null when the file is no small image.
    static QImage decodeSmall(const QString &file);

Q_SIGNALS:
    // Decodes ended: sources may have changed.
    void changed();

private:
    explicit AccountIconStore(QObject *parent);

    struct Stamp {
        qint64 size = -1;
        qint64 modifiedMs = 0;
        qint64 changedMs = 0;
        bool operator==(const Stamp &) const = default;
    };
    enum class State { pending, usable, unusable };
    struct Entry {
        Stamp stamp;
        State state = State::pending;
        quint64 job = 0;
        quint64 serial = 0; // usable only
    };
    struct Kept {
        QImage image;
        QHash<quint64, QImage> sizes; // by width << 32 | height
    };

    void finish(const QString &file, quint64 job, const QImage &image);
    void forget(quint64 serial);
    static QUrl urlOf(quint64 serial);
    static quint64 serialOf(const QUrl &url);

    QHash<QString, Entry> entries_;
    quint64 lastJob_ = 0;
    quint64 lastSerial_ = 0;
    mutable QMutex mutex_; // guards kept_, which the image provider reads
    QHash<quint64, Kept> kept_;
    QThreadPool pool_;
};

} // namespace quillfen::ui
