// The copy of a customer's address: the real clipboard (offscreen) holds the
// full address as plain text alone, and the "Copied!" feedback of each copy
// ends 1.6 s after that copy unless another address took its place.

#include "ui/kit/EmailCopier.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using quillfen::ui::EmailCopier;

namespace {
// The feedback ends at a timer, which never fires early; the slack covers the
// millisecond rounding of the clocks that measure it.
constexpr qint64 feedbackMs = EmailCopier::feedbackTime.count();
constexpr qint64 slackMs = 20;
constexpr int patienceMs = 20000;

// Milliseconds from `since` until the copier's feedback is gone; -1 when it stays.
qint64 untilCleared(EmailCopier &copier, const QElapsedTimer &since) {
    if (!QTest::qWaitFor([&] { return copier.copiedEmail().isEmpty(); }, patienceMs))
        return -1;
    return since.elapsed();
}
} // namespace

class TestEmailCopier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }

    void copiesThePlainAddress_data() {
        QTest::addColumn<QString>("email");
        QTest::newRow("plain") << "ann@example.com";
        QTest::newRow("tag and non-ASCII") << "zoë+invoices@exämple.de";
        QTest::newRow("markup stays text") << "<b>bob</b>@example.com";
        QTest::newRow("surrounding blanks kept") << " carl@example.com ";
    }
    void copiesThePlainAddress() {
        QFETCH(QString, email);
        QClipboard *clipboard = QGuiApplication::clipboard();
        // Rich content from elsewhere must not survive next to the address.
        auto *previous = new QMimeData;
        previous->setHtml(QStringLiteral("<i>old</i>"));
        previous->setImageData(QImage(2, 2, QImage::Format_RGB32));
        previous->setText(QStringLiteral("old"));
        clipboard->setMimeData(previous);

        EmailCopier copier;
        QSignalSpy changed(&copier, &EmailCopier::copiedEmailChanged);
        copier.copy(email);
        QCOMPARE(copier.copiedEmail(), email);
        QCOMPARE(changed.count(), 1);
        const QMimeData *data = clipboard->mimeData();
        QVERIFY(data);
        QCOMPARE(data->formats(), QStringList{QStringLiteral("text/plain")});
        QCOMPARE(clipboard->text(), email);
    }

    void emptyAddressCopiesNothing() {
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
        EmailCopier copier;
        copier.copy(QString());
        QVERIFY(copier.copiedEmail().isEmpty());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    }

    void feedbackEndsAfterItsTime() {
        EmailCopier copier;
        QElapsedTimer clock;
        clock.start();
        copier.copy(QStringLiteral("ann@example.com"));
        const qint64 cleared = untilCleared(copier, clock);
        QVERIFY(cleared >= feedbackMs - slackMs);
        // The address stays on the clipboard after the feedback.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ann@example.com"));
    }

    // A copies, B copies 0.5 s later: A's time leaves B's feedback alone.
    void laterAddressKeepsItsOwnTime() {
        EmailCopier copier;
        QSignalSpy changed(&copier, &EmailCopier::copiedEmailChanged);
        copier.copy(QStringLiteral("ann@example.com"));
        QTest::qWait(500);
        QElapsedTimer sinceSecond;
        sinceSecond.start();
        copier.copy(QStringLiteral("bob@example.com"));
        QCOMPARE(copier.copiedEmail(), QStringLiteral("bob@example.com"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("bob@example.com"));
        const qint64 cleared = untilCleared(copier, sinceSecond);
        QVERIFY2(cleared >= feedbackMs - slackMs, qPrintable(QString::number(cleared)));
        QCOMPARE(changed.count(), 3);
    }

    // The same address twice 1.0 s apart: the feedback ends at the first copy's time.
    void sameAddressEndsAtTheFirstTime() {
        EmailCopier copier;
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        copier.copy(QStringLiteral("ann@example.com"));
        QTest::qWait(1000);
        const qint64 second = sinceFirst.elapsed();
        copier.copy(QStringLiteral("ann@example.com"));
        const qint64 cleared = untilCleared(copier, sinceFirst);
        QVERIFY(cleared >= feedbackMs - slackMs);
        // Restarting the time at the second copy would end it a whole feedback time after that copy.
        QVERIFY2(cleared < second + feedbackMs, qPrintable(QString::number(cleared)));
    }

    // A pane closed while its feedback shows: the pending end finds nothing.
    void copierGoneBeforeItsTime() {
        QPointer<EmailCopier> copier = new EmailCopier;
        copier->copy(QStringLiteral("ann@example.com"));
        delete copier;
        QTest::qWait(int(feedbackMs + 200));
        QVERIFY(copier.isNull());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ann@example.com"));
    }
};

QTEST_MAIN(TestEmailCopier)
#include "tst_email_copier.moc"
