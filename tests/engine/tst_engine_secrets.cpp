// The credentials never leave the credential store and the requests that need
// them: after a start-up that moves inline credentials into the store, a
// refresh, an account save and requests that fail, no file, no log line (with
// every logging category switched on), nothing on the standard error and no
// error text holds a recognisable Stripe key or PayPal secret, in the clear or
// in Base64.
//
// The store is the real Secret Service: the private gnome-keyring that
// scripts/test starts.

#include "EngineRig.h"
#include "StripeBook.h"
#include "model/KeychainCredentialStore.h"
#include "providers/PayPalClient.h"
#include "providers/StripeClient.h"

#include <QDirIterator>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>

#include <unistd.h>

using namespace quillfen;
using namespace quillfen::test;

namespace {

const QDateTime now = utc("2024-05-15T12:00:00Z");
const QString stripeKey = QStringLiteral("rk_test_SECRETMARKER123");
const QString paypalClientId = QStringLiteral("store-client");
const QString paypalSecret = QStringLiteral("PAYPALSECRETMARKER456");

// Every form in which a secret could show: as it is, and in Base64 at each of
// the three alignments that surrounding bytes can give it (only the groups made
// of the secret's own bytes), which covers the HTTP Basic forms.
QList<QByteArray> formsOf(const QString &secret) {
    const QByteArray bytes = secret.toUtf8();
    QList<QByteArray> forms{bytes};
    for (int shift = 0; shift < 3; ++shift) {
        const QByteArray encoded = (QByteArray(shift, ' ') + bytes).toBase64();
        forms.append(encoded.mid(shift == 0 ? 0 : 4).chopped(4));
    }
    return forms;
}

QList<QByteArray> allForms() {
    return formsOf(stripeKey) + formsOf(paypalSecret);
}

// The first form of a secret that `haystack` holds, or nothing.
std::optional<QByteArray> leakIn(const QByteArray &haystack) {
    for (const QByteArray &form : allForms())
        if (haystack.contains(form))
            return form;
    return std::nullopt;
}

// Every log line of the process while it lives, whatever its category.
class LogCapture {
public:
    LogCapture() {
        sink_ = &lines;
        QLoggingCategory::setFilterRules(QStringLiteral("*=true"));
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
        sink_ = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines;

private:
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message) {
        if (sink_)
            sink_->append(QString::fromUtf8(context.category ? context.category : "") + QStringLiteral(": ") +
                          message);
    }
    static inline QStringList *sink_ = nullptr;
    QtMessageHandler previous_ = nullptr;
};

// What the process writes to its standard error while this lives, from C
// libraries too (libsecret, GLib), which bypass Qt's message handler.
class StderrCapture {
public:
    StderrCapture() {
        if (!file_.open())
            qFatal("no temporary file");
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    // Ends the capture and gives what was written.
    QByteArray take() {
        restore();
        file_.seek(0);
        return file_.readAll();
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

// Files under `root`, by path; unreadable ones (another test's, going away) are left out.
QMap<QString, QByteArray> filesUnder(const QString &root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (const auto bytes = readFile(path))
            files.insert(path, *bytes);
    }
    return files;
}

// The exception text of a task that must fail.
template <typename T> QString failureOf(QCoro::Task<T> task) {
    try {
        await(std::move(task));
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("(no failure)");
}

} // namespace

class EngineSecretsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(qEnvironmentVariableIsSet("QUILLFEN_PRIVATE_KEYRING"),
                 "this test needs the private gnome-keyring that scripts/test starts");
    }

    void noSecretLeaves() {
        StderrCapture stderrOutput;
        LogCapture log;
        const QString service =
            QStringLiteral("Quillfen-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        KeychainCredentialStore keychain(service);
        EngineRig rig(now, QTimeZone(QByteArrayLiteral("Europe/Berlin")),
                      {std::chrono::minutes(10), std::chrono::minutes(10)}, &keychain);
        QStringList texts; // every error and progress text, every exception text

        Account shop = stripeAccount("Shop", stripeKey);
        Account store = paypalAccount("Store", paypalClientId);
        store.paypalSecret = paypalSecret;
        // A file from before the credentials moved into the store.
        json::OrderedJson legacy =
            json::OrderedJson::parse(modeljson::encodeAccounts({shop, store})->toStdString());
        legacy[0]["stripeRestrictedKey"] = stripeKey.toStdString();
        legacy[1]["paypalClientId"] = paypalClientId.toStdString();
        legacy[1]["paypalSecret"] = paypalSecret.toStdString();
        writeFile(rig.path(Storage::accountsFile), QByteArray::fromStdString(legacy.dump()));

        StripeBook book;
        book.events.insert(paidType, {envelope(paidType, "evt_1", now.toSecsSinceEpoch() - 60,
                                               invoice("in_1", 2900, "usd"))});
        serveStripe(rig.server, book);
        rig.servePayPal({{paypalClientId, PayPalBook(QList<json::OrderedJson>{paypalTransaction(
                                              "TX-1", "2024-05-15T11:58:00+0000", "USD", "9.00")})}});

        RevenueEngine &engine = rig.start();
        QObject::connect(&engine, &RevenueEngine::lastErrorChanged, &engine,
                         [&] { texts.append(engine.lastError().value_or(QString())); });
        QObject::connect(&engine, &RevenueEngine::refreshProgressChanged, &engine,
                         [&] { texts.append(engine.refreshProgress().value_or(QString())); });
        QCOMPARE(engine.accounts().at(0).stripeRestrictedKey, stripeKey);
        QCOMPARE(engine.accounts().at(1).paypalSecret, paypalSecret);

        // A refresh and an account save.
        rig.refresh();
        QCOMPARE(engine.lastError(), std::nullopt);
        QCOMPARE(engine.feed().size(), 2);
        shop.name = QStringLiteral("Shop renamed");
        QVERIFY(await(engine.upsertAccount(shop)));

        // Requests that fail: refusals whose bodies do not echo the key, and a broken transfer.
        book.replies.insert(paidType, stripeError(401, "Invalid API Key provided"));
        serveStripe(rig.server, book);
        rig.server.on(
            "POST", "/v1/oauth2/token",
            FakeReply::json(
                401, R"({"error":"invalid_client","error_description":"Client Authentication failed"})"));
        rig.refresh();
        QVERIFY(engine.lastError());
        QVERIFY2(engine.lastError()->contains(QStringLiteral("[Shop renamed] Stripe HTTP 401")),
                 qPrintable(*engine.lastError()));
        QVERIFY2(engine.lastError()->contains(QStringLiteral("[Store] PayPal HTTP 401")),
                 qPrintable(*engine.lastError()));
        const StripeClient stripe(shop, rig.http, rig.server.baseUrl());
        const PayPalClient paypal(store, rig.http, rig.endpoints());
        texts.append(failureOf(stripe.fetchPaidInvoices(now.addDays(-1))));
        texts.append(failureOf(paypal.fetchTransactions(now.addDays(-1))));
        rig.server.on("GET", stripeEventsPath, FakeReply::faulty(FakeReply::Fault::dropMidBody));
        texts.append(failureOf(stripe.fetchPaidInvoices(now.addDays(-1))));
        texts.append(failureOf(stripe.fetchAccountInfo()));

        // The store really holds them: a new run reads them back.
        {
            KeychainCredentialStore again(service);
            Storage reopened(rig.dir.path(), &again);
            const QList<Account> accounts = await(reopened.loadAccounts());
            QCOMPARE(accounts.size(), 2);
            QCOMPARE(accounts.at(0).stripeRestrictedKey, stripeKey);
            QCOMPARE(accounts.at(1).paypalSecret, paypalSecret);
        }

        // The secrets went out where they belong, so the forms searched for are the right ones.
        QByteArray wire;
        for (const RecordedRequest &request : rig.server.requests())
            wire += request.header("Authorization").value_or(QByteArray()) + '\n';
        for (const QList<QByteArray> &forms : {formsOf(stripeKey), formsOf(paypalSecret)}) {
            bool seen = false;
            for (const QByteArray &form : forms)
                seen = seen || wire.contains(form);
            QVERIFY(seen);
        }

        // Nowhere else.
        QMap<QString, QByteArray> files = filesUnder(rig.dir.path());
        QVERIFY(files.contains(rig.path(Storage::accountsFile)));
        QVERIFY(files.contains(rig.path(Storage::feedFile)));
        // In the private keyring's throw-away home, the plaintext fallback of a
        // credential library would land there too.
        files.insert(filesUnder(QDir::homePath()));
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            if (const auto form = leakIn(it.value()))
                QFAIL(qPrintable(QStringLiteral("%1 holds %2").arg(it.key(), QString::fromUtf8(*form))));
        QVERIFY(!log.lines.isEmpty());
        for (const QString &line : std::as_const(log.lines))
            if (const auto form = leakIn(line.toUtf8()))
                QFAIL(qPrintable(QStringLiteral("the log holds %1: %2").arg(QString::fromUtf8(*form), line)));
        const QByteArray written = stderrOutput.take();
        if (const auto form = leakIn(written))
            QFAIL(qPrintable(QStringLiteral("the standard error holds ") + QString::fromUtf8(*form)));
        for (const QString &text : std::as_const(texts))
            if (const auto form = leakIn(text.toUtf8()))
                QFAIL(qPrintable(QStringLiteral("a text holds %1: %2").arg(QString::fromUtf8(*form), text)));

        QVERIFY(await(rig.storage.saveAccounts({})));
    }
};

QTEST_GUILESS_MAIN(EngineSecretsTest)
#include "tst_engine_secrets.moc"
