#include "model/MemoryCredentialStore.h"
#include "model/ModelJson.h"
#include "model/Storage.h"

#include "support/TestUtil.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <chrono>
#include <cstdio>

using namespace quillfen;
using quillfen::test::await;
using quillfen::test::readFile;

namespace {

// Run with this flag and a data root, the test binary becomes the writer that
// the test kills: it rewrites feed.json and accounts.json for ever, flipping
// between the two contents below, and prints one line after each round.
constexpr const char *writerFlag = "--rewrite-until-killed";

constexpr int kills = 50;

QUuid accountId(int index) {
    return QUuid(0xACC00000u + uint(index), 0x0000, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 1);
}

QList<Account> accounts(int count, const QString &label) {
    QList<Account> list;
    for (int i = 0; i < count; ++i) {
        Account account;
        account.id = accountId(i);
        account.name = label + QLatin1Char(' ') + QString::number(i);
        account.provider = i % 2 ? AccountProvider::paypal : AccountProvider::stripe;
        account.paypalLive = i % 3 == 0;
        account.enabled = i % 5 != 0;
        account.websiteDomain = QStringLiteral("shop%1.example").arg(i);
        if (i % 2 == 0)
            account.stripeAccountId = QStringLiteral("acct_%1").arg(i);
        list.append(account);
    }
    return list;
}

QList<PaymentEvent> feed(int count, const QString &label) {
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    QList<PaymentEvent> events;
    events.reserve(count);
    for (int i = 0; i < count; ++i) {
        PaymentEvent event;
        event.id = label + QStringLiteral("_evt_%1").arg(i);
        event.date = start.addSecs(qint64(count - i) * 97);
        event.amount = 10 + i % 990 + 0.25;
        event.currency = i % 3 ? QStringLiteral("usd") : QStringLiteral("eur");
        event.usdAmount = event.amount * (i % 3 ? 1.0 : 1.08);
        event.accountId = accountId(i % 40);
        event.accountName = label + QStringLiteral(" shop");
        event.kind = RevenueKind(i % 5);
        event.description = QStringLiteral("%1 \u00d7 Pro plan (%2)").arg(i % 4 + 1).arg(label);
        if (i % 2)
            event.customerEmail = QStringLiteral("customer%1@example.com").arg(i);
        event.dashboardURL = QUrl(QStringLiteral("https://dashboard.stripe.com/payments/ch_%1").arg(i));
        events.append(event);
    }
    return events;
}

// Two contents of each file, of different sizes, so that neither can pass for
// the other when a write is cut short or overwrites in place.
struct Contents {
    QList<PaymentEvent> feedA = feed(6000, QStringLiteral("alpha"));
    QList<PaymentEvent> feedB = feed(4500, QStringLiteral("beta"));
    QList<Account> accountsA = accounts(800, QStringLiteral("Alpha"));
    QList<Account> accountsB = accounts(500, QStringLiteral("Beta"));
};

int rewriteUntilKilled(const QString &root) {
    const Contents contents;
    MemoryCredentialStore credentials;
    Storage storage(root, &credentials);
    for (qint64 round = 0;; ++round) {
        // The test wrote the A contents before starting this writer.
        const bool b = round % 2 == 0;
        if (!storage.saveFeed(b ? contents.feedB : contents.feedA))
            return 1;
        if (!await(storage.saveAccounts(b ? contents.accountsB : contents.accountsA)))
            return 2;
        std::printf("%lld\n", round);
        std::fflush(stdout);
    }
}

} // namespace

class CrashSafetyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A writer killed at any point leaves each file whole: its old content or
    // its new one, read back by Storage as it was written, and nothing under a
    // name that Storage reads.
    void killedWriterLeavesWholeFiles() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const Contents contents;
        MemoryCredentialStore credentials;
        Storage storage(dir.path(), &credentials);
        QVERIFY(storage.saveFeed(contents.feedA));
        QVERIFY(await(storage.saveAccounts(contents.accountsA)));

        const QByteArray feedA = *modeljson::encodeFeed(contents.feedA);
        const QByteArray feedB = *modeljson::encodeFeed(contents.feedB);
        const QByteArray accountsA = *modeljson::encodeAccounts(contents.accountsA);
        const QByteArray accountsB = *modeljson::encodeAccounts(contents.accountsB);
        const QString folder = QDir(dir.path()).filePath(QString::fromLatin1(Storage::folderName));
        const QSet<QString> storedNames = {
            Storage::accountsFile,  Storage::preferencesFile,  Storage::feedFile,
            Storage::syncStateFile, Storage::achievementsFile, Storage::unreadableAccountsFile,
        };

        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("kill points from seed %u", seed);
        QRandomGenerator random(seed);
        std::chrono::microseconds round{0};
        int newFeeds = 0, newAccounts = 0;

        for (int kill = 0; kill < kills; ++kill) {
            QProcess writer;
            writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer.start(QCoreApplication::applicationFilePath(),
                         {QString::fromLatin1(writerFlag), dir.path()});
            QVERIFY2(writer.waitForStarted(-1), qPrintable(writer.errorString()));

            // A first whole round, so that the kill lands in the steady loop.
            // The first writer also times its second round, whose length
            // spreads the kill points over about two rounds.
            const auto nextRound = [&writer] {
                while (!writer.canReadLine())
                    if (!writer.waitForReadyRead(-1))
                        return false;
                writer.readLine();
                return true;
            };
            QVERIFY2(nextRound(), "the writer stopped before its first round");
            if (kill == 0) {
                const auto started = std::chrono::steady_clock::now();
                QVERIFY2(nextRound(), "the writer stopped before its second round");
                round = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - started);
                qInfo("one round of writes: %lld us", qint64(round.count()));
            }
            QThread::usleep(random.bounded(quint64(2 * round.count() + 1)));
            writer.kill();
            QVERIFY(writer.waitForFinished(-1));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

            const auto feedBytes = readFile(QDir(folder).filePath(Storage::feedFile));
            QVERIFY2(feedBytes && (*feedBytes == feedA || *feedBytes == feedB),
                     qPrintable(QStringLiteral("feed.json torn after kill %1").arg(kill)));
            const auto loadedFeed = storage.loadFeed();
            QCOMPARE(loadedFeed.status, LoadStatus::ok);
            QVERIFY(loadedFeed.value == (*feedBytes == feedA ? contents.feedA : contents.feedB));

            const auto accountBytes = readFile(QDir(folder).filePath(Storage::accountsFile));
            QVERIFY2(accountBytes && (*accountBytes == accountsA || *accountBytes == accountsB),
                     qPrintable(QStringLiteral("accounts.json torn after kill %1").arg(kill)));
            const QList<Account> loadedAccounts = await(storage.loadAccounts());
            QVERIFY(loadedAccounts == (*accountBytes == accountsA ? contents.accountsA : contents.accountsB));

            // Temporary files of an interrupted write may stay, under names of their own.
            for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                if (storedNames.contains(name))
                    QVERIFY2(name == Storage::feedFile || name == Storage::accountsFile, qPrintable(name));

            newFeeds += *feedBytes == feedB;
            newAccounts += *accountBytes == accountsB;
        }
        qInfo("after %d kills: the B feed %d times, the B accounts %d times; %lld files in the folder", kills,
              newFeeds, newAccounts, qint64(QDir(folder).entryList(QDir::Files | QDir::Hidden).size()));
    }
};

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], writerFlag) == 0)
        return rewriteUntilKilled(QString::fromLocal8Bit(argv[2]));
    CrashSafetyTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crash_safety.moc"
