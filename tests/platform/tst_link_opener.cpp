// The one link opener: https links reach the desktop unchanged; every other link
// is refused and logged without its query, fragment or user info. The desktop's
// handlers are replaced by a recorder, so no browser starts.

#include "ui/kit/LinkOpener.h"

#include <QDesktopServices>
#include <QMutex>
#include <QTest>

using quillfen::ui::LinkOpener;

namespace {
QMutex logMutex;
QStringList linkLog;
QtMessageHandler previousHandler = nullptr;

void recordLinkLog(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (context.category && qstrcmp(context.category, "quillfen.links") == 0) {
        const QMutexLocker lock(&logMutex);
        linkLog.append(message);
    }
    previousHandler(type, context, message);
}
} // namespace

// Stands in for the browser and every other handler of the desktop.
class Desktop : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void openUrl(const QUrl &url) { opened.append(url); }
};

class TestLinkOpener : public QObject {
    Q_OBJECT

    Desktop desktop_;
    const QStringList schemes_{"https", "http", "file", "mailto", "ftp", "javascript", "data", "ssh", ""};

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        for (const QString &scheme : schemes_)
            QDesktopServices::setUrlHandler(scheme, &desktop_, "openUrl");
        previousHandler = qInstallMessageHandler(recordLinkLog);
    }
    void cleanupTestCase() {
        qInstallMessageHandler(previousHandler);
        for (const QString &scheme : schemes_)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    void init() {
        desktop_.opened.clear();
        const QMutexLocker lock(&logMutex);
        linkLog.clear();
    }

    void opens_data() {
        QTest::addColumn<QString>("link");
        QTest::newRow("payment in the dashboard") << "https://dashboard.stripe.com/payments/pi_1?account=acct_9";
        QTest::newRow("upper-case scheme") << "HTTPS://Developer.PayPal.com/dashboard/";
        QTest::newRow("port and fragment") << "https://example.com:8443/help#keys";
    }
    void opens() {
        QFETCH(QString, link);
        const QUrl url(link);
        QVERIFY(LinkOpener::open(url));
        QCOMPARE(desktop_.opened, QList<QUrl>{url});
        QVERIFY(linkLog.isEmpty());
    }

    // Each refused link carries "s3cret" where only its query, fragment or user
    // info holds it; the log must name the link without it.
    void refuses_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("logged"); // a part the log line shows
        QTest::newRow("plain http") << "http://example.com/pay?token=s3cret" << "example.com/pay";
        QTest::newRow("user info and fragment") << "http://ann:s3cret@example.com/a#s3cret" << "example.com/a";
        QTest::newRow("local file") << "file:///home/ann/.ssh/id_rsa?s3cret" << "/home/ann/.ssh/id_rsa";
        QTest::newRow("script") << "javascript:alert(1)//?s3cret" << "javascript";
        QTest::newRow("mail") << "mailto:ann@example.com?body=s3cret" << "mailto";
        QTest::newRow("ftp") << "ftp://example.com/f?s3cret" << "ftp://example.com/f";
        QTest::newRow("data") << "data:text/html,hi?s3cret" << "data";
        QTest::newRow("https without host") << "https:///pay?token=s3cret" << "https";
        QTest::newRow("relative") << "/pay?token=s3cret" << "/pay";
        QTest::newRow("scheme-relative") << "//example.com/pay?token=s3cret" << "example.com";
        QTest::newRow("empty") << "" << "refused";
    }
    void refuses() {
        QFETCH(QString, link);
        QFETCH(QString, logged);
        QVERIFY(!LinkOpener::open(QUrl(link)));
        QVERIFY(desktop_.opened.isEmpty());
        const QMutexLocker lock(&logMutex);
        QCOMPARE(linkLog.size(), 1);
        QVERIFY2(!linkLog.first().contains(QStringLiteral("s3cret")), qPrintable(linkLog.first()));
        QVERIFY2(linkLog.first().contains(logged), qPrintable(linkLog.first()));
    }
};

QTEST_MAIN(TestLinkOpener)
#include "tst_link_opener.moc"
