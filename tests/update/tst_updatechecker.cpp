/*
 * Tests version parsing and ordering, and the checker that fetches a version document from a
 * loopback server and publishes what it says. Single checks go through checkWith, which sets the
 * server's reply, awaits one check and returns the two flags. The poll-loop tests replace the
 * checker's sleep with handWait, which records the wait in a list so that the test can end it by
 * hand instead of letting hours pass. The running version is the application version, global to
 * the process, so cleanup() clears it after each test.
 */
#include "support/FakeServer.h"
#include "support/TestUtil.h"
#include "update/SemVer.h"
#include "update/UpdateChecker.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <limits>
#include <memory>

using namespace quillfen;
using namespace quillfen::test;
using namespace std::chrono_literals;

// Lets test data columns carry these types; the macro must stand at global scope.
Q_DECLARE_METATYPE(FakeReply)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QByteArray documentPath = "/quillfen/version.json";
// Not a raw string: moc would read the "//" in one as a comment.
const QByteArray downloadLink = "\"download_url\":\"https://example.com/q\"";

// A poll-loop wait that the test ends by hand (or that ends when its loop is stopped).
struct Wait {
    std::chrono::milliseconds interval;
    CancelToken stop;
    // Shared with the suspended coroutine, so the list entry and the wait can go away in either
    // order.
    std::shared_ptr<QTimer> timer;
    // Restarting at 0 fires on a later turn of the event loop, so the poll loop resumes there and
    // not inside this call.
    void end() const { timer->start(0); }
};

QCoro::Task<void> handWait(QList<Wait> *waits, std::chrono::milliseconds interval, CancelToken stop) {
    const auto timer = std::make_shared<QTimer>();
    timer->setSingleShot(true);
    // Long enough not to fire during a test: the wait ends through end() or through cancellation.
    timer->start(24h);
    // A QCoro task starts running when it is called, so the entry is in the list as soon as the
    // loop asks to sleep.
    waits->append({interval, stop, timer});
    // Stays in scope until the wait is over, so a cancel that comes meanwhile can cut it short.
    const auto registration = stop.onCancel([timer] { timer->start(0); });
    co_await *timer;
}

// With `waits` the checker's loop sleeps through handWait and stores into that list, which must
// therefore outlive the checker; without it the default sleep stays.
UpdateChecker::Settings settingsFor(const FakeServer &server, QList<Wait> *waits = nullptr) {
    UpdateChecker::Settings settings;
    settings.baseUrl = server.baseUrl();
    settings.timeout = 2s;
    if (waits)
        settings.sleep = [waits](std::chrono::milliseconds interval, CancelToken stop) {
            // Forwarding keeps this lambda an ordinary function: handWait's coroutine holds copies
            // of its arguments and does not depend on the lambda's lifetime.
            return handWait(waits, interval, stop);
        };
    return settings;
}

// The last three fields, release notes, force flag and message, stay unset.
VersionDocument document(const QString &latest, const QString &minimum) {
    return VersionDocument{latest, minimum, "https://example.com/Quillfen-" + latest + ".tar.gz", {}, {}, {}};
}

struct Published {
    bool isBlocked;
    bool hasOptionalUpdate;
};

// Serves one reply to one check and returns what the checker then publishes.
Published checkWith(UpdateChecker &checker, FakeServer &server, const FakeReply &reply) {
    // Tests call this repeatedly on one server, so they rely on the newest reply for the path
    // being the one served.
    server.on("GET", documentPath, reply);
    // The flags are read after the check has ended, whether it applied a document or rejected the
    // reply.
    await(checker.check());
    return {checker.isBlocked(), checker.hasOptionalUpdate()};
}

// The caller owns the spies and deletes them. They count from their creation, so their place in a
// test decides which checks they see.
QList<QSignalSpy *> spiesOn(UpdateChecker &checker) {
    return {new QSignalSpy(&checker, &UpdateChecker::latestVersionChanged),
            new QSignalSpy(&checker, &UpdateChecker::downloadURLChanged),
            new QSignalSpy(&checker, &UpdateChecker::releaseNotesChanged),
            new QSignalSpy(&checker, &UpdateChecker::blockingMessageChanged),
            new QSignalSpy(&checker, &UpdateChecker::isBlockedChanged),
            new QSignalSpy(&checker, &UpdateChecker::hasOptionalUpdateChanged)};
}

} // namespace

class UpdateCheckerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Also runs after each data row, so a version set by one row does not leak into the next.
    void cleanup() { QCoreApplication::setApplicationVersion(QString()); }

    void semVerComponents_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("components");
        using Parts = QList<qint64>;
        // Blanks at the ends and the letter v, in either case, are expected to be dropped.
        QTest::newRow("prefix and blank") << "V1.2.3 " << Parts{1, 2, 3};
        // A piece that is not a number keeps its place as 0, but an empty one disappears: 1.x.3
        // has three components and 1..2 has two.
        QTest::newRow("word piece") << "1.x.3" << Parts{1, 0, 3};
        QTest::newRow("empty piece") << "1..2" << Parts{1, 2};
        // The text after the dash is ignored, but a leading dash does not discard the version
        // behind it, as the -1.2 row shows.
        QTest::newRow("pre-release") << "1.2.3-rc1" << Parts{1, 2, 3};
        QTest::newRow("empty") << "" << Parts{};
        QTest::newRow("single v") << "v" << Parts{};
        QTest::newRow("leading dash") << "-1.2" << Parts{1, 2};
        // One zero here, against no components for empty text; the ordering treats no components
        // and zeros alike.
        QTest::newRow("only dashes") << "--" << Parts{0};
        QTest::newRow("plus sign") << "+5.1" << Parts{5, 1};
        // One plus sign still parses, two make the piece no number and so 0.
        QTest::newRow("two plus signs") << "1.++2" << Parts{1, 0};
        // The largest qint64 still counts; the piece in the next row is one higher and falls to 0.
        QTest::newRow("largest") << "9223372036854775807.1" << Parts{std::numeric_limits<qint64>::max(), 1};
        QTest::newRow("too large") << "1.9223372036854775808" << Parts{1, 0};
        // A tab or line break is not trimmed like a blank: it stays in its piece, which is then no
        // number.
        QTest::newRow("tab is kept") << "\t1.2" << Parts{0, 2};
        QTest::newRow("line break is kept") << "1.2\n" << Parts{1, 0};
        QTest::newRow("inner blank") << "1.2 3" << Parts{1, 0};
        QTest::newRow("v and blanks on both ends") << " vV1.0vv " << Parts{1, 0};
        // A digit of another script makes no number.
        QTest::newRow("non-ASCII digit") << QString("1.\u0663") << Parts{1, 0};
        // Exponents are not read, else this would be 1000.
        QTest::newRow("exponent") << "1e3" << Parts{0};
    }
    void semVerComponents() {
        QFETCH(QString, text);
        QFETCH(QList<qint64>, components);
        QCOMPARE(SemVer(text).components, components);
    }

    void semVerOrder_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("aBelowB");
        QTest::addColumn<bool>("bBelowA");
        // Compared as text, 1.2.10 would come first; as numbers, 9 is below 10.
        QTest::newRow("numeric, not textual") << "1.2.9"
                                              << "1.2.10" << true << false;
        // Missing components count as 0, so the two are equal and neither is below the other.
        QTest::newRow("trailing zero") << "1.2"
                                       << "1.2.0" << false << false;
        QTest::newRow("pre-release ignored") << "1.3.0-beta.2"
                                             << "1.3.0" << false << false;
        QTest::newRow("longer is greater") << "1.2.3"
                                           << "1.2.3.1" << true << false;
        QTest::newRow("major first") << "2"
                                     << "10.0" << true << false;
        QTest::newRow("both empty") << ""
                                    << "" << false << false;
        QTest::newRow("empty below positive") << ""
                                              << "0.0.1" << true << false;
        QTest::newRow("none equals zeros") << "v"
                                           << "0.0.0" << false << false;
        // The second piece does not fit qint64 and becomes 0, which leaves 1.0 on both sides.
        QTest::newRow("too large is zero") << "1.99999999999999999999"
                                           << "1.0" << false << false;
    }
    void semVerOrder() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, aBelowB);
        QFETCH(bool, bBelowA);
        // Both directions are checked, so equality shows as two false results.
        QCOMPARE(SemVer(a) < SemVer(b), aBelowB);
        QCOMPARE(SemVer(b) < SemVer(a), bBelowA);
    }

    // The rule behind the rows: blocked when the update is forced or the running version is below
    // the minimum; an optional update when not blocked and below the latest. The two flags are
    // thus not true together.
    void decision_data() {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("isBlocked");
        QTest::addColumn<bool>("hasOptionalUpdate");
        QTest::newRow("equal to the minimum")
            << "1.0"
            << R"({"latest_version":"1.0","minimum_version":"1.0.0",)" + downloadLink + "}" << false << false;
        QTest::newRow("optional update")
            << "1.4.2"
            << R"({"latest_version":"1.5","minimum_version":"1.2",)" + downloadLink + "}" << false << true;
        // 1.1.9 is below 1.2, so it is blocked; it is also below 1.5, but the block suppresses the
        // optional update.
        QTest::newRow("below the minimum")
            << "1.1.9"
            << R"({"latest_version":"1.5","minimum_version":"1.2",)" + downloadLink + "}" << true << false;
        // The version numbers would give false and false; the force flag alone blocks.
        QTest::newRow("forced at the latest version")
            << "1.5"
            << R"({"latest_version":"1.5","minimum_version":"1.0","force_update":true,)" + downloadLink + "}"
            << true << false;
        QTest::newRow("force null is false")
            << "1.0"
            << R"({"latest_version":"1.1","minimum_version":"1.0","force_update":null,)" + downloadLink + "}"
            << false << true;
        QTest::newRow("force false")
            << "1.1"
            << R"({"latest_version":"1.1","minimum_version":"1.0","force_update":false,)" + downloadLink + "}"
            << false << false;
        // Without an application version 0.0.0 is used, which is below the minimum 0.1.
        QTest::newRow("no version of its own")
            << ""
            << R"({"latest_version":"0.2","minimum_version":"0.1",)" + downloadLink + "}" << true << false;
        QTest::newRow("newer than the latest")
            << "2.0"
            << R"({"latest_version":"1.5","minimum_version":"1.0",)" + downloadLink + "}" << false << false;
        // 1.0 is below the minimum 1.1 and so is blocked, although it is newer than the latest,
        // 0.9.
        QTest::newRow("minimum above latest is not compared")
            << "1.0"
            << R"({"latest_version":"0.9","minimum_version":"1.1",)" + downloadLink + "}" << true << false;
        // The suffix is ignored, so the running version meets the minimum 1.3.0 and is below
        // 1.3.1.
        QTest::newRow("pre-release of the minimum")
            << "1.3.0-beta.2"
            << R"({"latest_version":"1.3.1","minimum_version":"1.3.0",)" + downloadLink + "}" << false
            << true;
    }
    void decision() {
        QFETCH(QString, running);
        QFETCH(QByteArray, body);
        QFETCH(bool, isBlocked);
        QFETCH(bool, hasOptionalUpdate);
        // Set before the check, which compares against it.
        QCoreApplication::setApplicationVersion(running);
        FakeServer server;
        UpdateChecker checker(settingsFor(server));
        const Published published = checkWith(checker, server, FakeReply::json(200, body));
        QCOMPARE(published.isBlocked, isBlocked);
        QCOMPARE(published.hasOptionalUpdate, hasOptionalUpdate);
    }

    void currentVersionFallsBackToZeros() {
        // Relies on no version being set, the state cleanup() restores after earlier tests.
        QCOMPARE(UpdateChecker::currentVersion(), QStringLiteral("0.0.0"));
        QCoreApplication::setApplicationVersion("1.4.2");
        QCOMPARE(UpdateChecker::currentVersion(), QStringLiteral("1.4.2"));
    }

    void publishesEveryFieldOnEveryDocument() {
        QCoreApplication::setApplicationVersion("1.0");
        FakeServer server;
        UpdateChecker checker(settingsFor(server));
        // Created before the first check, so two checks give a count of 2.
        const QList<QSignalSpy *> spies = spiesOn(checker);
        const VersionDocument full{"1.2",           "1.0", "https://example.com/get",
                                   "Faster charts", false, "Please update"};

        checkWith(checker, server, full.reply());
        QCOMPARE(checker.latestVersion(), std::optional<QString>("1.2"));
        QCOMPARE(checker.downloadURL(), std::optional<QUrl>(QUrl("https://example.com/get")));
        QCOMPARE(checker.releaseNotes(), std::optional<QString>("Faster charts"));
        QCOMPARE(checker.blockingMessage(), std::optional<QString>("Please update"));
        // Read by name through the meta-object, the way QML reads it.
        QCOMPARE(checker.property("releaseNotes"), QVariant(QStringLiteral("Faster charts")));
        QVERIFY(checker.hasOptionalUpdate());

        // The same document again: every property announces itself again.
        checkWith(checker, server, full.reply());
        for (QSignalSpy *spy : spies)
            QCOMPARE(spy->count(), 2);

        // This document has no notes and no message: the old values must be cleared, not kept.
        checkWith(checker, server, document("1.2", "1.0").reply());
        QCOMPARE(checker.releaseNotes(), std::nullopt);
        QCOMPARE(checker.blockingMessage(), std::nullopt);
        // An invalid QVariant reaches QML as undefined.
        QVERIFY(!checker.property("releaseNotes").isValid());
        qDeleteAll(spies);
    }

    // An empty message counts as none, so that the required screen falls back to its own text.
    void blockingMessages_data() {
        QTest::addColumn<std::optional<QString>>("sent");
        QTest::addColumn<std::optional<QString>>("published");
        QTest::newRow("missing") << std::optional<QString>() << std::optional<QString>();
        // Present but empty, unlike the row above, where the field is not set.
        QTest::newRow("empty") << std::optional<QString>(QString()) << std::optional<QString>();
        // Not trimmed: a single blank is published as it is.
        QTest::newRow("blank") << std::optional<QString>(" ") << std::optional<QString>(" ");
        QTest::newRow("text") << std::optional<QString>("Please update") << std::optional<QString>("Please update");
    }
    void blockingMessages() {
        QFETCH(std::optional<QString>, sent);
        QFETCH(std::optional<QString>, published);
        QCoreApplication::setApplicationVersion("1.0");
        FakeServer server;
        UpdateChecker checker(settingsFor(server));
        // A message from an earlier document does not linger either.
        checkWith(checker, server, VersionDocument{"2.0", "2.0", "https://example.com/get", {}, {}, "Old"}.reply());
        // Created after the first document, so the count covers the second check alone.
        QSignalSpy announced(&checker, &UpdateChecker::blockingMessageChanged);
        checkWith(checker, server, VersionDocument{"2.0", "2.0", "https://example.com/get", {}, {}, sent}.reply());
        QCOMPARE(checker.blockingMessage(), published);
        QCOMPARE(checker.property("blockingMessage").isValid(), published.has_value());
        QCOMPARE(announced.count(), 1);
        // 1.0 is below 2.0, so the block does not depend on there being a message.
        QVERIFY(checker.isBlocked());
    }

    // Accepted links are absolute, use https and name a host; the other rows expect an absent link
    // without the document being rejected.
    void downloadLinks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QUrl>("url"); // empty: absent
        QTest::newRow("https") << "https://example.com/Quillfen.tar.gz"
                               << QUrl("https://example.com/Quillfen.tar.gz");
        // QUrl lowers the scheme, so the expected value is in lower case.
        QTest::newRow("upper-case scheme") << "HTTPS://example.com/a" << QUrl("https://example.com/a");
        QTest::newRow("empty") << "" << QUrl();
        QTest::newRow("http") << "http://example.com/a" << QUrl();
        QTest::newRow("no host") << "https:///a" << QUrl();
        QTest::newRow("script") << "javascript:alert(1)" << QUrl();
        QTest::newRow("file") << "file:///etc/passwd" << QUrl();
        QTest::newRow("relative") << "/downloads/latest" << QUrl();
        // Expected to be refused rather than repaired by encoding the blank.
        QTest::newRow("blank inside") << "https://example.com/a b" << QUrl();
    }
    void downloadLinks() {
        QFETCH(QString, text);
        QFETCH(QUrl, url);
        QCoreApplication::setApplicationVersion("1.0");
        FakeServer server;
        UpdateChecker checker(settingsFor(server));
        const Published published =
            checkWith(checker, server, VersionDocument{"1.1", "2.0", text, "notes", {}, {}}.reply());
        // The row's empty QUrl stands for an absent link.
        QCOMPARE(checker.downloadURL(), url.isEmpty() ? std::nullopt : std::optional<QUrl>(url));
        // The rest of the document applies either way.
        QCOMPARE(checker.latestVersion(), std::optional<QString>("1.1"));
        // 1.0 is below the minimum 2.0, so the block holds even when there is no link to offer.
        QVERIFY(published.isBlocked);
    }

    // Where a row's document names 9.0 and 0.1, applying it by mistake would lift the block on 1.0
    // and announce an optional update, so the slip would show in both flags.
    void rejectedRepliesChangeNothing_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::newRow("no download_url")
            << FakeReply::json(200, R"({"latest_version":"9.0","minimum_version":"0.1"})");
        QTest::newRow("number as release notes")
            << FakeReply::json(200, R"({"latest_version":"9.0","minimum_version":"0.1",)" + downloadLink +
                                        R"(,"release_notes":3})");
        QTest::newRow("text as force_update")
            << FakeReply::json(200, R"({"latest_version":"9.0","minimum_version":"0.1",)" + downloadLink +
                                        R"(,"force_update":"true"})");
        QTest::newRow("null latest_version") << FakeReply::json(
            200, R"({"latest_version":null,"minimum_version":"0.1",)" + downloadLink + "}");
        QTest::newRow("number as minimum_version")
            << FakeReply::json(200, R"({"latest_version":"9.0","minimum_version":1,)" + downloadLink + "}");
        QTest::newRow("not JSON") << FakeReply::text(200, "<html>maintenance</html>");
        QTest::newRow("empty body") << FakeReply::text(200, "");
        QTest::newRow("array") << FakeReply::json(200, "[]");
        // A valid document under an error status: the status alone must reject it.
        QTest::newRow("status 400") << document("9.0", "0.1").reply(400);
        QTest::newRow("status 503") << document("9.0", "0.1").reply(503);
        QTest::newRow("dropped") << FakeReply::faulty(FakeReply::Fault::dropMidBody);
        QTest::newRow("redirect elsewhere")
            << FakeReply::redirect(302, "http://localhost:9/quillfen/version.json");
        // Nothing but the timeout ends this check.
        QTest::newRow("no answer") << FakeReply::faulty(FakeReply::Fault::stall);
    }
    void rejectedRepliesChangeNothing() {
        QFETCH(FakeReply, reply);
        QCoreApplication::setApplicationVersion("1.0");
        FakeServer server;
        UpdateChecker::Settings settings = settingsFor(server);
        // The stalled reply lasts as long as this timeout, so it is kept short.
        settings.timeout = 300ms;
        UpdateChecker checker(settings);
        // 1.0 is below 1.2, so the checker starts out blocked, with notes and a message set that a
        // rejected reply must leave alone.
        const Published before = checkWith(
            checker, server, VersionDocument{"1.5", "1.2", "https://example.com/a", "n", {}, "m"}.reply());
        QVERIFY(before.isBlocked);
        const QList<QSignalSpy *> spies = spiesOn(checker);

        const Published after = checkWith(checker, server, reply);
        QVERIFY(after.isBlocked);
        QVERIFY(!after.hasOptionalUpdate);
        QCOMPARE(checker.latestVersion(), std::optional<QString>("1.5"));
        QCOMPARE(checker.releaseNotes(), std::optional<QString>("n"));
        QCOMPARE(checker.blockingMessage(), std::optional<QString>("m"));
        // A rejected reply must not signal at all, whereas an applied one signals even when its
        // values are unchanged.
        for (QSignalSpy *spy : spies)
            QCOMPARE(spy->count(), 0);
        qDeleteAll(spies);
    }

    // The body is the same valid document in both rows, so the status alone decides: 399 is still
    // decoded, 400 is not.
    void statusBoundary_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("applied");
        QTest::newRow("399 is decoded") << 399 << true;
        QTest::newRow("400 ends the check") << 400 << false;
    }
    void statusBoundary() {
        QFETCH(int, status);
        QFETCH(bool, applied);
        QCoreApplication::setApplicationVersion("1.0");
        FakeServer server;
        UpdateChecker checker(settingsFor(server));
        checkWith(checker, server, document("1.1", "1.0").reply(status));
        QCOMPARE(checker.hasOptionalUpdate(), applied);
        // No earlier document was applied, so a rejected one leaves the version unset.
        QCOMPARE(checker.latestVersion().has_value(), applied);
    }

    void laterDocumentUnblocks() {
        QCoreApplication::setApplicationVersion("1.0");
        FakeServer server;
        UpdateChecker checker(settingsFor(server));
        // 1.0 is below the minimum 1.1 at first; then the minimum drops to 0.9, which lifts the
        // block and leaves 1.1 as an optional update.
        QVERIFY(checkWith(checker, server, document("1.1", "1.1").reply()).isBlocked);
        const Published later = checkWith(checker, server, document("1.1", "0.9").reply());
        QVERIFY(!later.isBlocked);
        QVERIFY(later.hasOptionalUpdate);
    }

    void requestIgnoresCaches() {
        FakeServer server;
        UpdateChecker checker(settingsFor(server));
        QCOMPARE(checker.configURL(), server.url("/quillfen/version.json"));
        checkWith(checker, server, document("1.0", "1.0").reply());
        // Exactly one request, so first() below is the check's own.
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest &sent = server.requests().first();
        QCOMPARE(sent.method, "GET");
        QCOMPARE(sent.target, documentPath);
        QCOMPARE(sent.header("Cache-Control"), QByteArray("no-cache"));
        // The check goes out without credentials, and without a content type since a GET has no
        // body here.
        QVERIFY(!sent.header("Authorization"));
        QVERIFY(!sent.header("Content-Type"));
    }

    void emptyBaseMakesNoRequest() {
        QList<Wait> waits;
        // Needed just to fill the settings; its address is replaced by an empty one below.
        FakeServer unused;
        UpdateChecker::Settings settings = settingsFor(unused, &waits);
        settings.baseUrl = QUrl();
        UpdateChecker checker(settings);
        QVERIFY(checker.configURL().isEmpty());
        checker.start();
        auto checking = checker.check();
        // Finished on return, without the event loop having run.
        QVERIFY(checking.isReady());
        // start() launched no poll loop, which would have recorded a wait.
        QVERIFY(waits.isEmpty());
        QVERIFY(!checker.isBlocked());
        QVERIFY(!checker.hasOptionalUpdate());
        QCOMPARE(checker.latestVersion(), std::nullopt);
    }

    void productionBaseComesFromTheBuild() {
        // Can be empty, depending on the build; the test holds in either case.
        const QString configured = QStringLiteral(QUILLFEN_UPDATE_BASE_URL);
        QCOMPARE(UpdateChecker::productionBaseUrl(), QUrl(configured));
        // Neither start() nor check() is called, so the production address is not contacted.
        const UpdateChecker checker;
        QCOMPARE(checker.configURL().isEmpty(), configured.isEmpty());
    }

    void startTwiceLeavesOnePollLoop() {
        QCoreApplication::setApplicationVersion("1.0");
        QList<Wait> waits;
        FakeServer server;
        server.on("GET", documentPath, document("1.1", "1.0").reply());
        UpdateChecker checker(settingsFor(server, &waits));
        // This signal fires once per applied document, so its count stands for finished checks.
        QSignalSpy applied(&checker, &UpdateChecker::hasOptionalUpdateChanged);

        checker.start();
        checker.start();
        // Both loops reached their sleep inside start(), before the event loop ran.
        QCOMPARE(waits.size(), 2);
        // The second start() cancels the first loop's token and leaves its own alone.
        QVERIFY(waits.at(0).stop.isCancelled());
        QVERIFY(!waits.at(1).stop.isCancelled());
        QCOMPARE(waits.at(1).interval, std::chrono::milliseconds(6h));
        // Two immediate checks, and the stopped loop ends without another.
        QTRY_COMPARE(applied.count(), 2);
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(waits.size(), 2);

        // Ending the live wait stands for six hours passing: a third check follows, then a third
        // wait.
        waits.at(1).end();
        QTRY_COMPARE(applied.count(), 3);
        QTRY_COMPARE(waits.size(), 3);
        QCOMPARE(server.requests().size(), 3);
        QVERIFY(!waits.at(2).stop.isCancelled());
    }

    void destroyedCheckerStopsQuietly() {
        QList<Wait> waits;
        FakeServer server;
        // A stalled reply keeps both checks, the loop's and the direct one, in flight while the
        // checker is destroyed.
        server.on("GET", documentPath, FakeReply::faulty(FakeReply::Fault::stall));
        auto checker = std::make_unique<UpdateChecker>(settingsFor(server, &waits));
        checker->start();
        auto pending = checker->check();
        // Destroying the checker before both requests arrive would not exercise checks that are
        // waiting for a reply.
        QVERIFY(server.waitForRequests(2));
        checker.reset();
        // Destruction has to finish the pending task, or a caller awaiting it would hang.
        QVERIFY(pending.isReady());
        QCOMPARE(waits.size(), 1);
        QVERIFY(waits.at(0).stop.isCancelled());
        // The loop's wait ends on the next turn and nothing comes after it.
        QCoreApplication::sendPostedEvents();
        QTest::qWait(0);
        // Another entry would mean that the loop ran on after its checker was gone.
        QCOMPARE(waits.size(), 1);
    }
};

// Runs the tests under a QCoreApplication without a GUI, which gives the network and the timers
// their event loop. The class is declared in a source file, so its moc output is included below.
QTEST_GUILESS_MAIN(UpdateCheckerTest)
#include "tst_updatechecker.moc"
