// Account icons: which files make an icon and at what size the shared copy is
// kept, and, through the real dashboard, drill-down and account list over a real
// engine, that a huge picture gives the letter while a favicon is drawn from one
// small copy made at the drawn size times the device pixel ratio.

#include "ui/frame/AppPane.h"
#include "ui/kit/AccountIconStore.h"
#include "support/view/ViewRig.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

namespace {

const QDateTime now = utc("2024-05-15T12:00:00Z");
constexpr const char *scaledChild = "QUILLFEN_ICONS_SCALED_CHILD";

AccountIconStore &store() {
    return AccountIconStore::instance();
}

bool writePicture(const QString &path, QSize size, const char *format = "PNG") {
    // Grey levels keep a 4000 by 4000 picture at 16 MB in memory and a few dozen KB on disk.
    QImage picture(size, QImage::Format_Grayscale8);
    picture.fill(90);
    return picture.save(path, format);
}

QString iconPath(ViewRig &view, const Account &account) {
    return QDir(*view.rig.storage.iconsDir())
        .filePath(account.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png"));
}

bool decodesSettle() {
    return waitUntil([] { return !store().isDecoding(); }, 10000);
}

// Every item under `item` (itself included) whose type or objectName is `name`.
QList<QQuickItem *> itemsIn(QQuickItem *item, const char *name) {
    QList<QQuickItem *> found;
    QList<QQuickItem *> pending{item};
    while (!pending.isEmpty()) {
        QQuickItem *next = pending.takeFirst();
        if (!next)
            continue;
        if (next->objectName() == QLatin1String(name) || qstrcmp(next->metaObject()->className(), name) == 0)
            found.append(next);
        pending.append(next->childItems());
    }
    return found;
}

// The picture of a row: the one Image in it.
QQuickItem *imageIn(QQuickItem *row) {
    const QList<QQuickItem *> images = itemsIn(row, "QQuickImage");
    return images.size() == 1 ? images.first() : nullptr;
}

bool showsPicture(QQuickItem *row) {
    QQuickItem *image = imageIn(row);
    return image && image->isVisible() && image->property("status").toInt() == 1; // Image.Ready
}

QList<QQuickItem *> shownRows(ViewRig &view, const char *name) {
    QList<QQuickItem *> rows = view.findAll(QString::fromLatin1(name));
    rows.removeIf([](QQuickItem *row) { return !row->isVisible() || row->property("isDivider").toBool(); });
    return rows;
}

// One account with its icon file and a feed of `events` recurring payments.
struct IconScene {
    ViewRig view;
    Account account = stripeAccount(QStringLiteral("Shop"));

    IconScene(QSize iconSize, int events) {
        view.rig.storeAccounts({account});
        QList<PaymentEvent> feed;
        for (int i = 0; i < events; ++i)
            feed.append(makeEvent(QStringLiteral("e%1").arg(i), now.addSecs(-3600 * (i + 1)),
                                  RevenueKind::recurring, 10, account.id));
        view.rig.storeFeed(feed);
        if (!writePicture(iconPath(view, account), iconSize))
            qFatal("icon not written");
        view.startEngine();
    }
};

} // namespace

class tst_account_icons : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // What a file gives: the shared copy's size, or none (the letter).
    void decodeSmall_data() {
        QTest::addColumn<QByteArray>("content"); // empty: a picture of `picture` in `format`
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("kept"); // empty: no icon
        QTest::newRow("favicon") << QByteArray() << QSize(32, 32) << QByteArray("PNG") << QSize(32, 32);
        QTest::newRow("icon file format")
            << QByteArray() << QSize(48, 48) << QByteArray("ICO") << QSize(48, 48);
        QTest::newRow("service size")
            << QByteArray() << QSize(128, 128) << QByteArray("PNG") << QSize(128, 128);
        QTest::newRow("touch icon, cut down")
            << QByteArray() << QSize(180, 180) << QByteArray("PNG") << QSize(128, 128);
        QTest::newRow("wide, aspect kept")
            << QByteArray() << QSize(400, 100) << QByteArray("PNG") << QSize(128, 32);
        QTest::newRow("at the limit")
            << QByteArray() << QSize(512, 512) << QByteArray("PNG") << QSize(128, 128);
        QTest::newRow("one pixel over") << QByteArray() << QSize(513, 16) << QByteArray("PNG") << QSize();
        QTest::newRow("huge") << QByteArray() << QSize(4000, 4000) << QByteArray("PNG") << QSize();
        QTest::newRow("cut short") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x20\0\0\0\x20", 24)
                                   << QSize() << QByteArray() << QSize();
        QTest::newRow("a web page") << QByteArray("<html><body>Not found</body></html>") << QSize()
                                    << QByteArray() << QSize();
        QTest::newRow("empty") << QByteArray("") << QSize(0, 0) << QByteArray() << QSize();
    }
    void decodeSmall() {
        QFETCH(QByteArray, content);
        QFETCH(QSize, picture);
        QFETCH(QByteArray, format);
        QFETCH(QSize, kept);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("icon.png"));
        if (!format.isEmpty())
            QVERIFY(writePicture(path, picture, format.constData()));
        else
            QVERIFY(Storage::writeFile(path, content));
        const QImage image = AccountIconStore::decodeSmall(path);
        QCOMPARE(image.isNull(), !kept.isValid());
        if (kept.isValid())
            QCOMPARE(image.size(), kept);
    }

    // A file is decoded once, off the GUI thread; its URL follows the file.
    void sourceFollowsTheFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("icon.png"));
        QCOMPARE(store().source(path), QUrl());
        QVERIFY(writePicture(path, QSize(64, 64)));
        QSignalSpy changed(&store(), &AccountIconStore::changed);

        // The decode runs meanwhile; until it ends the views show the letter.
        QCOMPARE(store().source(path), QUrl());
        QVERIFY(store().isDecoding());
        QVERIFY(changed.wait(10000));
        const QUrl first = store().source(path);
        QCOMPARE(first.scheme(), QStringLiteral("image"));
        QCOMPARE(store().kept(first).size(), QSize(64, 64));
        QCOMPARE(store().source(path), first);
        QCOMPARE(changed.size(), 1);

        // Replaced by a picture too large to be an icon: the letter.
        QVERIFY(writePicture(path, QSize(900, 900)));
        QCOMPARE(store().source(path), QUrl());
        QVERIFY(changed.wait(10000));
        QCOMPARE(store().source(path), QUrl());
        QVERIFY(store().kept(first).isNull());

        QVERIFY(QFile::remove(path));
        QCOMPARE(store().source(path), QUrl());
        QVERIFY(!store().isDecoding());
    }

    // Each size is made once from the shared copy and handed to every view that asks.
    void sizesAreMadeOnce() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("icon.png"));
        QVERIFY(writePicture(path, QSize(128, 64)));
        store().source(path);
        QVERIFY(decodesSettle());
        const QUrl url = store().source(path);
        const QString id = url.path().mid(1);

        const QImage drawn = store().image(id, QSize(56, 56));
        QCOMPARE(drawn.size(), QSize(56, 28));
        QCOMPARE(store().image(id, QSize(56, 56)).cacheKey(), drawn.cacheKey());
        // Never enlarged; no size asked: the copy itself.
        QCOMPARE(store().image(id, QSize(400, 400)).cacheKey(), store().kept(url).cacheKey());
        QCOMPARE(store().image(id, QSize()).cacheKey(), store().kept(url).cacheKey());
        QCOMPARE(store().madeSizes(url), (QList<QSize>{QSize(56, 28)}));
        QVERIFY(store().image(QStringLiteral("0"), QSize(56, 56)).isNull());
    }

    // A 4000 by 4000 picture as the account's icon: the dashboard shows with
    // the letter on every row, and nothing of the picture is kept or drawn.
    void hugeIconGivesTheLetter() {
        IconScene scene(QSize(4000, 4000), 60);
        ViewRig &view = scene.view;
        view.show(QStringLiteral("ui/frame/ContentView.qml"));
        QVERIFY(decodesSettle());
        view.settle();
        QVERIFY(view.shown(QStringLiteral("feedList")));
        const QList<QQuickItem *> rows = shownRows(view, "feedRow");
        QVERIFY(rows.size() >= 5);
        for (QQuickItem *row : rows) {
            QVERIFY(!showsPicture(row));
            QCOMPARE(imageIn(row)->property("source").toUrl(), QUrl());
            QVERIFY(itemsIn(row, "letterBadge").first()->isVisible());
        }
        QCOMPARE(store().source(iconPath(view, scene.account)), QUrl());

        // The drill-down of the same account, and its row in the account list.
        view.root()->property("navigator").value<Navigator *>()->showDrillDown(Kind::Recurring);
        view.settle();
        const QList<QQuickItem *> groups = shownRows(view, "drillDownRow");
        QVERIFY(!groups.isEmpty());
        for (QQuickItem *group : groups)
            QVERIFY(!showsPicture(group));
        view.root()->property("navigator").value<Navigator *>()->setPane(AppPane::settings(Tab::Accounts));
        view.settle();
        QVERIFY(view.shown(QStringLiteral("accountIconSymbol")));
        QVERIFY(!view.shown(QStringLiteral("accountIconImage")));
    }

    // A favicon: every row draws the one copy made at its drawn size times the
    // window's pixel ratio, in the feed, the drill-down and the account list.
    void faviconIsDrawnSmall() {
        IconScene scene(QSize(128, 128), 40);
        ViewRig &view = scene.view;
        view.show(QStringLiteral("ui/frame/ContentView.qml"));
        QVERIFY(decodesSettle());
        QVERIFY(waitUntil([&] {
            view.settle();
            const QList<QQuickItem *> rows = shownRows(view, "feedRow");
            return !rows.isEmpty() && std::all_of(rows.cbegin(), rows.cend(), showsPicture);
        }));
        // A picture for a person to look at, written to $QUILLFEN_SCREENSHOTS when set.
        if (const QString folder = qEnvironmentVariable("QUILLFEN_SCREENSHOTS"); !folder.isEmpty())
            QVERIFY(view.grab().save(QDir(folder).filePath(QStringLiteral("feed-with-icon.png"))));
        const qreal ratio = view.window->effectiveDevicePixelRatio();
        const QUrl url = store().source(iconPath(view, scene.account));
        QVERIFY(!url.isEmpty());
        QCOMPARE(store().kept(url).size(), QSize(128, 128));

        const QList<QQuickItem *> rows = shownRows(view, "feedRow");
        QVERIFY(rows.size() >= 5);
        QQuickItem *image = imageIn(rows.first());
        QCOMPARE(image->property("source").toUrl(), url);
        const QSize drawn = (QSizeF(image->width(), image->height()) * ratio).toSize();
        QCOMPARE(image->property("sourceSize").toSize(), image->size().toSize());
        QCOMPARE(store().madeSizes(url), (QList<QSize>{drawn}));
        for (QQuickItem *row : rows)
            QVERIFY(!itemsIn(row, "letterBadge").first()->isVisible());

        view.root()->property("navigator").value<Navigator *>()->showDrillDown(Kind::Recurring);
        view.settle();
        const QList<QQuickItem *> groups = shownRows(view, "drillDownRow");
        QVERIFY(!groups.isEmpty());
        QVERIFY(waitUntil([&] {
            view.settle();
            return showsPicture(groups.first());
        }));
        view.root()->property("navigator").value<Navigator *>()->setPane(AppPane::settings(Tab::Accounts));
        QVERIFY(waitUntil([&] { return view.shown(QStringLiteral("accountIconImage")); }));
        if (const QString folder = qEnvironmentVariable("QUILLFEN_SCREENSHOTS"); !folder.isEmpty())
            QVERIFY(view.grab().save(QDir(folder).filePath(QStringLiteral("accounts-with-icon.png"))));
        for (const QSize &size : store().madeSizes(url))
            QVERIFY2(size.width() <= qCeil(30 * ratio) && size.height() <= qCeil(30 * ratio),
                     qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
    }

    // The same at a device pixel ratio of 2, in a process of its own.
    void faviconAtTwiceTheRatio() {
        if (qEnvironmentVariableIsSet(scaledChild)) {
            QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
            IconScene scene(QSize(128, 128), 10);
            ViewRig &view = scene.view;
            view.show(QStringLiteral("ui/frame/ContentView.qml"));
            QVERIFY(decodesSettle());
            QVERIFY(waitUntil([&] {
                view.settle();
                const QList<QQuickItem *> rows = shownRows(view, "feedRow");
                return !rows.isEmpty() && showsPicture(rows.first());
            }));
            QQuickItem *image = imageIn(shownRows(view, "feedRow").first());
            const QUrl url = store().source(iconPath(view, scene.account));
            QCOMPARE(store().madeSizes(url), (QList<QSize>{image->size().toSize() * 2}));
            return;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(scaledChild), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(QTest::currentTestFunction())});
        QVERIFY(child.waitForStarted());
        // A guard against a hang only.
        if (!child.waitForFinished(120000)) {
            child.kill();
            child.waitForFinished();
            QFAIL("the child hung");
        }
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("PASS   : tst_account_icons::faviconAtTwiceTheRatio")),
                 qPrintable(output));
    }
};

QTEST_MAIN(tst_account_icons)
#include "tst_account_icons.moc"
