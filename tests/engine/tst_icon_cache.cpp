// The account icon cache against a real server on 127.0.0.1 (standing in for
// Stripe, both favicon services and the business's own site) and real files in
// a temporary data folder.

#include "engine/IconCache.h"
#include "model/MemoryCredentialStore.h"
#include "model/Storage.h"
#include "providers/HttpSession.h"

#include "support/FakeServer.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <memory>

using namespace quillfen;
using namespace quillfen::test;

Q_DECLARE_METATYPE(Account)
Q_DECLARE_METATYPE(FakeReply)
Q_DECLARE_METATYPE(IconWriteBack)

namespace {

// Lower-case hex in the id: the file name must still come out in upper case.
const QUuid accountId = QUuid::fromString(QStringLiteral("abcdef01-2345-4678-9abc-def012345678"));
const QString iconName = QStringLiteral("ABCDEF01-2345-4678-9ABC-DEF012345678.png");
const QUuid otherId = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));

// The permission bits alone, without Qt's "user" duplicates.
constexpr QFile::Permissions modeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                        QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// A null text stands for an absent value in the tables.
std::optional<QString> opt(const QString &text) {
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

Account makeAccount(const QString &name, const QString &domain = {}, const QString &stripeId = {},
                    AccountProvider provider = AccountProvider::stripe) {
    Account account;
    account.id = accountId;
    account.name = name;
    account.provider = provider;
    if (provider == AccountProvider::stripe)
        account.stripeRestrictedKey = QStringLiteral("rk_test_icons");
    else
        account.paypalClientId = QStringLiteral("client");
    account.websiteDomain = opt(domain);
    account.stripeAccountId = opt(stripeId);
    return account;
}

FakeReply accountInfo(const QString &id, const QString &url) {
    json::OrderedJson info{{"object", "account"}};
    if (!id.isNull())
        info["id"] = id.toStdString();
    if (!url.isNull())
        info["business_profile"] = json::OrderedJson{{"url", url.toStdString()}};
    return FakeReply::jsonDocument(200, info);
}

FakeReply icon(int status, int size, char fill) {
    FakeReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "image/x-icon"}};
    reply.body = QByteArray(size, fill);
    return reply;
}

QByteArrayList downloadTargets(const QString &encodedDomain) {
    const QByteArray d = encodedDomain.toLatin1();
    return {"/ip3/" + d + ".ico", "/s2/favicons?domain=" + d + "&sz=128", "/apple-touch-icon.png",
            "/favicon.ico"};
}

IconWriteBack derived(const QString &domain) {
    return {.kind = IconWriteBack::Kind::derivedDomain,
            .accountId = accountId,
            .websiteDomain = domain,
            .stripeAccountId = std::nullopt};
}

IconWriteBack info(const QString &domain, const QString &stripeId) {
    return {.kind = IconWriteBack::Kind::accountInfo,
            .accountId = accountId,
            .websiteDomain = opt(domain),
            .stripeAccountId = opt(stripeId)};
}

// What the engine does around the cache: its account list, applied write-backs
// saved through Storage, and a record of every call it receives. Every source
// points at one server, so that its request list shows the order of everything.
class Harness {
public:
    explicit Harness(QList<Account> list) : accounts(std::move(list)) {
        if (!dir.isValid() || !await(storage.saveAccounts(accounts)))
            throw std::runtime_error("no data folder");
    }

    QString dataFolder() const { return QDir(dir.path()).filePath(QString::fromLatin1(Storage::folderName)); }
    QString iconPath() const { return dataFolder() + QStringLiteral("/icons/") + iconName; }
    QString accountsPath() const { return dataFolder() + QStringLiteral("/accounts.json"); }
    std::optional<QByteArray> accountsFile() const { return readFile(accountsPath()); }
    std::optional<QByteArray> iconFile() const { return readFile(iconPath()); }

    QByteArrayList targets() const {
        QByteArrayList list;
        for (const RecordedRequest &request : server.requests())
            list.append(request.target);
        return list;
    }

    // The account as accounts.json holds it.
    std::optional<Account> storedAccount() {
        for (const Account &account : await(storage.loadAccounts()))
            if (account.id == accountId)
                return account;
        return std::nullopt;
    }

    QTemporaryDir dir;
    MemoryCredentialStore credentials;
    Storage storage{dir.path(), &credentials};
    FakeServer server;
    HttpSession session;
    QList<Account> accounts;
    QList<IconWriteBack> writeBacks;
    QList<QUuid> republished;
    QStringList siteHosts;
    IconCache cache{session, storage, hooks(), server.baseUrl(), sources()};

private:
    IconCache::Hooks hooks() {
        return {
            .writeBack = [this](IconWriteBack change) -> QCoro::Task<void> {
                writeBacks.append(change);
                if (auto list = IconCache::applyWriteBack(accounts, change)) {
                    accounts = *list;
                    co_await storage.saveAccounts(*list);
                }
            },
            .iconStored = [this](QUuid id) { republished.append(id); },
        };
    }

    IconSources sources() {
        IconSources sources;
        sources.firstService = server.baseUrl();
        sources.secondService = server.baseUrl();
        sources.siteOrigin = [this](const QString &host) {
            siteHosts.append(host);
            return server.baseUrl();
        };
        return sources;
    }
};

} // namespace

class IconCacheTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void domainFromAccountName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("domain"); // null: none
        QTest::newRow("mixed case") << "Example.org"
                                    << "example.org";
        QTest::newRow("blanks around, three labels") << " Shop.Example.COM "
                                                     << "shop.example.com";
        QTest::newRow("tabs and a no-break space around") << "\t\u00a0example.io\t"
                                                          << "example.io";
        QTest::newRow("digits and hyphens in the first label") << "my-shop2.de"
                                                               << "my-shop2.de";
        QTest::newRow("four labels") << "a1.shop.example.com" << QString();
        QTest::newRow("hyphen in the second label") << "shop.my-example.com" << QString();
        QTest::newRow("one-letter last label") << "example.c" << QString();
        QTest::newRow("digit in a later label") << "example.c0m" << QString();
        QTest::newRow("inner blank") << "my shop.com" << QString();
        QTest::newRow("trailing line break") << "example.org\n" << QString();
        QTest::newRow("leading line break") << "\nexample.org" << QString();
        QTest::newRow("no dot") << "Example" << QString();
        QTest::newRow("trailing dot") << "example.org." << QString();
        QTest::newRow("non-ASCII letter") << QStringLiteral("b\u00fccher.de") << QString();
        QTest::newRow("path after the host") << "example.org/shop" << QString();
        QTest::newRow("empty") << "" << QString();
    }
    void domainFromAccountName() {
        QFETCH(QString, name);
        QFETCH(QString, domain);
        QCOMPARE(IconCache::domainFromAccountName(name), opt(domain));
    }

    // The production sources: https everywhere, the site on its default port.
    void candidateUrls_data() {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QStringList>("urls");
        const auto services = [](const QString &d) {
            return QStringList{QStringLiteral("https://icons.duckduckgo.com/ip3/%1.ico").arg(d),
                               QStringLiteral("https://www.google.com/s2/favicons?domain=%1&sz=128").arg(d)};
        };
        const auto site = [](const QString &host) {
            return QStringList{QStringLiteral("https://%1/apple-touch-icon.png").arg(host),
                               QStringLiteral("https://%1/favicon.ico").arg(host)};
        };
        QTest::newRow("two labels") << "example.org" << services("example.org") + site("example.org");
        QTest::newRow("many labels, hyphens, digits")
            << "shop.sub-1.example.co.uk"
            << services("shop.sub-1.example.co.uk") + site("shop.sub-1.example.co.uk");
        QTest::newRow("upper case goes to the services unchanged")
            << "Shop.Example.ORG" << services("Shop.Example.ORG") + site("shop.example.org");
        QTest::newRow("international name")
            << QStringLiteral("b\u00fccher.de") << services("b%C3%BCcher.de") + site("xn--bcher-kva.de");
        QTest::newRow("delimiters stay inside the segment and value")
            << "a b/c?d#e%f&sz=1" << services("a%20b%2Fc%3Fd%23e%25f%26sz%3D1");
        QTest::newRow("user and port") << "me@example.org:8443" << services("me%40example.org%3A8443");
        QTest::newRow("IPv4") << "10.0.0.1" << services("10.0.0.1");
        QTest::newRow("short IPv4") << "127.1" << services("127.1");
        QTest::newRow("hex IPv4") << "0x7f.1" << services("0x7f.1");
        QTest::newRow("IPv6") << "::1" << services("%3A%3A1");
        QTest::newRow("one label") << "localhost" << services("localhost");
        QTest::newRow("leading hyphen") << "-shop.com" << services("-shop.com");
        QTest::newRow("underscore") << "my_shop.com" << services("my_shop.com");
        QTest::newRow("trailing dot") << "example.org." << services("example.org.");
        QTest::newRow("empty") << "" << QStringList();
    }
    void candidateUrls() {
        QFETCH(QString, domain);
        QFETCH(QStringList, urls);
        QStringList formed;
        for (const QUrl &url : IconCache::candidateUrls(domain, IconSources{}))
            formed.append(QString::fromLatin1(url.toEncoded()));
        QCOMPARE(formed, urls);
    }

    void applyWriteBack_data() {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("stripeId");
        QTest::addColumn<IconWriteBack>("change");
        QTest::addColumn<QString>("newDomain");
        QTest::addColumn<QString>("newStripeId");
        QTest::newRow("derived domain")
            << QString() << QString() << derived("example.org") << "example.org" << QString();
        QTest::newRow("info fills both") << QString() << QString() << info("site.com", "acct_1") << "site.com"
                                         << "acct_1";
        QTest::newRow("info never overwrites") << "stored.com"
                                               << "acct_0" << info("site.com", "acct_1") << "stored.com"
                                               << "acct_0";
        QTest::newRow("info fills only the id")
            << "stored.com" << QString() << info("site.com", "acct_1") << "stored.com"
            << "acct_1";
        QTest::newRow("info without values")
            << QString() << QString() << info({}, {}) << QString() << QString();
    }
    void applyWriteBack() {
        QFETCH(QString, domain);
        QFETCH(QString, stripeId);
        QFETCH(IconWriteBack, change);
        QFETCH(QString, newDomain);
        QFETCH(QString, newStripeId);
        Account other = makeAccount(QStringLiteral("Other"));
        other.id = otherId;
        const QList<Account> before{other, makeAccount(QStringLiteral("Shop"), domain, stripeId)};

        const auto after = IconCache::applyWriteBack(before, change);
        QVERIFY(after);
        QCOMPARE(after->size(), 2);
        QCOMPARE(after->at(0), other);
        QCOMPARE(after->at(1).websiteDomain, opt(newDomain));
        QCOMPARE(after->at(1).stripeAccountId, opt(newStripeId));
        QCOMPARE(after->at(1).name, QStringLiteral("Shop"));

        QVERIFY(!IconCache::applyWriteBack({other}, change));
    }

    // The candidates in order, each tried once, until the first reply of status
    // below 400 with at least 201 bytes; that body is stored byte for byte.
    void candidateOrderAndAcceptance_data() {
        QTest::addColumn<QList<FakeReply>>("replies"); // per candidate; missing ones answer 404
        QTest::addColumn<int>("accepted");             // -1: none
        QTest::newRow("first service, 201 bytes") << QList<FakeReply>{icon(200, 201, 'a')} << 0;
        QTest::newRow("404, then 150 bytes, then the site's touch icon")
            << QList<FakeReply>{icon(404, 300, 'a'), icon(200, 150, 'b'), icon(200, 300, 'c')} << 2;
        QTest::newRow("200 bytes, 500, body cut off, then favicon.ico")
            << QList<FakeReply>{icon(200, 200, 'a'), icon(500, 300, 'b'),
                                FakeReply::faulty(FakeReply::Fault::dropMidBody), icon(200, 201, 'd')}
            << 3;
        QTest::newRow("status 399 is accepted") << QList<FakeReply>{icon(399, 300, 'a')} << 0;
        QTest::newRow("status 400 is not") << QList<FakeReply>{icon(400, 300, 'a'), icon(400, 300, 'b'),
                                                               icon(400, 300, 'c'), icon(400, 300, 'd')}
                                           << -1;
        QTest::newRow("all four fail") << QList<FakeReply>{} << -1;
    }
    void candidateOrderAndAcceptance() {
        QFETCH(QList<FakeReply>, replies);
        QFETCH(int, accepted);
        Harness h(
            {makeAccount(QStringLiteral("Shop"), QStringLiteral("example.org"), QStringLiteral("acct_1"))});
        const QByteArrayList targets = downloadTargets(QStringLiteral("example.org"));
        const QByteArrayList paths{"/ip3/example.org.ico", "/s2/favicons", "/apple-touch-icon.png",
                                   "/favicon.ico"};
        for (qsizetype i = 0; i < replies.size(); ++i)
            h.server.on("GET", paths[i], replies[i]);
        const auto accountsBefore = h.accountsFile();

        await(h.cache.ensureIconCached(h.accounts.first()));

        QCOMPARE(h.targets(), targets.mid(0, accepted < 0 ? 4 : accepted + 1));
        for (const RecordedRequest &request : h.server.requests()) {
            QCOMPARE(request.method, QByteArray("GET"));
            QVERIFY(!request.header("Authorization"));
            QVERIFY(!request.header("Stripe-Version"));
        }
        QCOMPARE(h.siteHosts, QStringList{QStringLiteral("example.org")});
        QVERIFY(h.writeBacks.isEmpty());
        QCOMPARE(h.accountsFile(), accountsBefore);
        if (accepted < 0) {
            QVERIFY(!QFileInfo::exists(h.iconPath()));
            QVERIFY(h.republished.isEmpty());
        } else {
            QCOMPARE(h.iconFile(), replies[accepted].body);
            QCOMPARE(QFileInfo(h.iconPath()).permissions() & modeBits, QFile::ReadOwner | QFile::WriteOwner);
            QCOMPARE(h.republished, QList<QUuid>{accountId});
        }
    }

    // Icons are fetched without credentials, so a redirect to another origin is followed.
    void downloadFollowsRedirectsAcrossOrigins() {
        Harness h(
            {makeAccount(QStringLiteral("Shop"), QStringLiteral("example.org"), QStringLiteral("acct_1"))});
        FakeServer cdn;
        cdn.on("GET", "/icons/example.ico", icon(200, 400, 'r'));
        h.server.on("GET", "/ip3/example.org.ico",
                    FakeReply::redirect(302, cdn.url(QStringLiteral("/icons/example.ico")).toEncoded()));

        await(h.cache.ensureIconCached(h.accounts.first()));

        // Only the first candidate was asked (Qt may send a request a second time on
        // its own when a kept-alive connection closes under it; that is the same ask).
        QByteArrayList asked = h.targets();
        asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
        QVERIFY2(asked == QByteArrayList{"/ip3/example.org.ico"}, h.targets().join(' ').constData());
        QVERIFY(!cdn.requests().isEmpty());
        QCOMPARE(h.iconFile(), QByteArray(400, 'r'));
    }

    // Where the domain comes from, what is written back, and which requests go out
    // (every download answers 404, so all four candidates show).
    void domainSources_data() {
        QTest::addColumn<Account>("account");
        QTest::addColumn<FakeReply>("lookupReply");
        QTest::addColumn<QList<IconWriteBack>>("writeBacks");
        QTest::addColumn<QString>("storedDomain");
        QTest::addColumn<QString>("storedStripeId");
        QTest::addColumn<QByteArrayList>("targets");
        const FakeReply otherSite = accountInfo("acct_1", "https://www.other-site.com/about");

        QTest::newRow("the name is a domain; the lookup adds the id only")
            << makeAccount("Example.org") << otherSite
            << QList<IconWriteBack>{derived("example.org"), info("www.other-site.com", "acct_1")}
            << "example.org"
            << "acct_1" << QByteArrayList{"/v1/account"} + downloadTargets("example.org");
        QTest::newRow("the lookup gives the business site's whole host")
            << makeAccount("My Shop") << accountInfo("acct_1", "https://shop.eu.example.co.uk:8443/x?y=1")
            << QList<IconWriteBack>{info("shop.eu.example.co.uk", "acct_1")} << "shop.eu.example.co.uk"
            << "acct_1" << QByteArrayList{"/v1/account"} + downloadTargets("shop.eu.example.co.uk");
        QTest::newRow("a stored domain wins over the name and the lookup")
            << makeAccount("Example.org", "stored.com") << otherSite
            << QList<IconWriteBack>{info("www.other-site.com", "acct_1")} << "stored.com"
            << "acct_1" << QByteArrayList{"/v1/account"} + downloadTargets("stored.com");
        QTest::newRow("domain and id stored: no lookup")
            << makeAccount("Example.org", "stored.com", "acct_0") << otherSite << QList<IconWriteBack>{}
            << "stored.com"
            << "acct_0" << downloadTargets("stored.com");
        QTest::newRow("id stored, no domain anywhere: looked up again")
            << makeAccount("My Shop", {}, "acct_0") << accountInfo({}, {})
            << QList<IconWriteBack>{info({}, {})} << QString() << "acct_0" << QByteArrayList{"/v1/account"};
        QTest::newRow("information without a domain or an id")
            << makeAccount("My Shop") << accountInfo({}, {}) << QList<IconWriteBack>{info({}, {})}
            << QString() << QString() << QByteArrayList{"/v1/account"};
        QTest::newRow("a PayPal account is never looked up")
            << makeAccount("Example.org", {}, {}, AccountProvider::paypal) << otherSite
            << QList<IconWriteBack>{derived("example.org")} << "example.org" << QString()
            << downloadTargets("example.org");
    }
    void domainSources() {
        QFETCH(Account, account);
        QFETCH(FakeReply, lookupReply);
        QFETCH(QList<IconWriteBack>, writeBacks);
        QFETCH(QString, storedDomain);
        QFETCH(QString, storedStripeId);
        QFETCH(QByteArrayList, targets);
        Harness h({account});
        // What accounts.json holds at the moment the lookup arrives.
        std::optional<QByteArray> accountsAtLookup;
        h.server.on("GET", "/v1/account", [&](const RecordedRequest &) {
            accountsAtLookup = h.accountsFile();
            return lookupReply;
        });
        const auto accountsBefore = h.accountsFile();

        await(h.cache.ensureIconCached(account));

        QCOMPARE(h.targets(), targets);
        QCOMPARE(h.writeBacks, writeBacks);
        const auto stored = h.storedAccount();
        QVERIFY(stored);
        QCOMPARE(stored->websiteDomain, opt(storedDomain));
        QCOMPARE(stored->stripeAccountId, opt(storedStripeId));
        QCOMPARE(h.accounts.first(), *stored);
        if (accountsAtLookup) {
            // The derived domain is saved before the lookup starts, and nothing else is.
            if (!writeBacks.isEmpty() && writeBacks.first().kind == IconWriteBack::Kind::derivedDomain)
                QVERIFY(accountsAtLookup->contains("\"websiteDomain\":\"example.org\""));
            else
                QCOMPARE(accountsAtLookup, accountsBefore);
        }
        if (writeBacks.isEmpty())
            QCOMPARE(h.accountsFile(), accountsBefore);
        QVERIFY(!QFileInfo::exists(h.iconPath()));
    }

    // A failed lookup writes nothing back and the icons are still tried for the
    // domain known from the name or from the account.
    void lookupFailure_data() {
        QTest::addColumn<Account>("account");
        QTest::addColumn<FakeReply>("lookupReply");
        QTest::addColumn<QByteArrayList>("targets");
        QTest::addColumn<QList<IconWriteBack>>("writeBacks");
        const QByteArrayList lookup{"/v1/account"};
        const Account stored = makeAccount("My Shop", "stored.com");
        QTest::newRow("refused key") << stored
                                     << stripeError(401, "Invalid API Key provided: rk_test_****ons")
                                     << lookup + downloadTargets("stored.com") << QList<IconWriteBack>{};
        QTest::newRow("server error") << stored << FakeReply::text(500, "down")
                                      << lookup + downloadTargets("stored.com") << QList<IconWriteBack>{};
        QTest::newRow("reply cut off") << stored << FakeReply::faulty(FakeReply::Fault::dropMidBody)
                                       << lookup + downloadTargets("stored.com") << QList<IconWriteBack>{};
        QTest::newRow("undecodable") << stored << FakeReply::json(200, "[1]")
                                     << lookup + downloadTargets("stored.com") << QList<IconWriteBack>{};
        Account noKey = stored;
        noKey.stripeRestrictedKey.clear();
        QTest::newRow("no key: nothing sent") << noKey << FakeReply::text(500, "unused")
                                              << downloadTargets("stored.com") << QList<IconWriteBack>{};
        QTest::newRow("domain from the name")
            << makeAccount("Example.org") << FakeReply::text(500, "down")
            << lookup + downloadTargets("example.org") << QList<IconWriteBack>{derived("example.org")};
        QTest::newRow("no domain at all: no download")
            << makeAccount("My Shop") << FakeReply::text(500, "down") << lookup << QList<IconWriteBack>{};
    }
    void lookupFailure() {
        QFETCH(Account, account);
        QFETCH(FakeReply, lookupReply);
        QFETCH(QByteArrayList, targets);
        QFETCH(QList<IconWriteBack>, writeBacks);
        Harness h({account});
        h.server.on("GET", "/v1/account", lookupReply);
        const auto accountsBefore = h.accountsFile();

        await(h.cache.ensureIconCached(account));

        QCOMPARE(h.targets(), targets);
        QCOMPARE(h.writeBacks, writeBacks);
        if (writeBacks.isEmpty())
            QCOMPARE(h.accountsFile(), accountsBefore);
        QVERIFY(!h.storedAccount()->stripeAccountId);
    }

    // Anything at the icon's path counts as the cached icon.
    void cachedIcon() {
        Harness h({makeAccount(QStringLiteral("Example.org"), QStringLiteral("example.org"),
                               QStringLiteral("acct_0"))});
        QVERIFY(QDir().mkpath(h.dataFolder() + QStringLiteral("/icons")));
        writeFile(h.iconPath(), "old");

        auto task = h.cache.ensureIconCached(h.accounts.first());
        QVERIFY(task.isReady());
        QVERIFY(h.server.requests().isEmpty());
        QCOMPARE(h.iconFile(), QByteArray("old"));
        QVERIFY(h.writeBacks.isEmpty());
    }

    void cachedIconStillLooksUpTheMissingId() {
        Harness h({makeAccount(QStringLiteral("Example.org"), QStringLiteral("example.org"))});
        QVERIFY(QDir().mkpath(h.dataFolder() + QStringLiteral("/icons")));
        writeFile(h.iconPath(), "old");
        h.server.on("GET", "/v1/account", accountInfo("acct_1", "https://other.com"));

        await(h.cache.ensureIconCached(h.accounts.first()));

        QCOMPARE(h.targets(), QByteArrayList{"/v1/account"});
        QCOMPARE(h.storedAccount()->stripeAccountId, opt(QStringLiteral("acct_1")));
        QCOMPARE(h.storedAccount()->websiteDomain, opt(QStringLiteral("example.org")));
        QCOMPARE(h.iconFile(), QByteArray("old"));
        QVERIFY(h.republished.isEmpty());
    }

    // Odd domains from Stripe's business profile or a stored account reach the
    // services percent-encoded, and the site only as a plain host name.
    void oddDomainsOnTheWire_data() {
        QTest::addColumn<Account>("account");
        QTest::addColumn<FakeReply>("lookupReply");
        QTest::addColumn<QByteArrayList>("downloads");
        QTest::addColumn<QStringList>("siteHosts");
        const QByteArrayList services{"/ip3/%3A%3A1.ico", "/s2/favicons?domain=%3A%3A1&sz=128"};
        QTest::newRow("IPv6 from the business profile")
            << makeAccount("My Shop") << accountInfo("acct_1", "http://[::1]:8080/") << services
            << QStringList();
        QTest::newRow("IPv4 from the business profile")
            << makeAccount("My Shop") << accountInfo("acct_1", "https://127.0.0.1/")
            << downloadTargets("127.0.0.1").mid(0, 2) << QStringList();
        QTest::newRow("delimiters in a stored domain")
            << makeAccount("My Shop", "a b/c?d#e%f&sz=1", "acct_1") << FakeReply()
            << downloadTargets("a%20b%2Fc%3Fd%23e%25f%26sz%3D1").mid(0, 2) << QStringList();
        QTest::newRow("international stored domain")
            << makeAccount("My Shop", QStringLiteral("b\u00fccher.de"), "acct_1") << FakeReply()
            << downloadTargets("b%C3%BCcher.de") << QStringList{"xn--bcher-kva.de"};
    }
    void oddDomainsOnTheWire() {
        QFETCH(Account, account);
        QFETCH(FakeReply, lookupReply);
        QFETCH(QByteArrayList, downloads);
        QFETCH(QStringList, siteHosts);
        Harness h({account});
        h.server.on("GET", "/v1/account", lookupReply);

        await(h.cache.ensureIconCached(account));

        QByteArrayList sent = h.targets();
        sent.removeAll("/v1/account");
        QCOMPARE(sent, downloads);
        QCOMPARE(h.siteHosts, siteHosts);
    }

    // An account removed while its task runs gets no write-back, but an accepted
    // icon is still stored.
    void removedAccount() {
        Account other =
            makeAccount(QStringLiteral("Other"), QStringLiteral("other.com"), QStringLiteral("acct_9"));
        other.id = otherId;
        Harness h({other});
        h.server.on("GET", "/v1/account", accountInfo("acct_1", "https://example.org"));
        h.server.on("GET", "/ip3/example.org.ico", icon(200, 201, 'i'));
        const auto accountsBefore = h.accountsFile();

        await(h.cache.ensureIconCached(makeAccount(QStringLiteral("Example.org"))));

        QCOMPARE(h.writeBacks, (QList<IconWriteBack>{derived("example.org"), info("example.org", "acct_1")}));
        QCOMPARE(h.accounts, QList<Account>{other});
        QCOMPARE(h.accountsFile(), accountsBefore);
        QCOMPARE(h.iconFile(), QByteArray(201, 'i'));
        QCOMPARE(h.republished, QList<QUuid>{accountId});
    }

    // The views are told to reload even when the accepted icon could not be written.
    void failedWriteStillRepublishes() {
        Harness h(
            {makeAccount(QStringLiteral("Shop"), QStringLiteral("example.org"), QStringLiteral("acct_1"))});
        // A file where the icons folder belongs: no icon can be written under it.
        writeFile(h.dataFolder() + QStringLiteral("/icons"), "not a folder");
        h.server.on("GET", "/ip3/example.org.ico", icon(200, 300, 'i'));

        await(h.cache.ensureIconCached(h.accounts.first()));

        QCOMPARE(h.targets(), QByteArrayList{"/ip3/example.org.ico"});
        QVERIFY(!QFileInfo::exists(h.iconPath()));
        QCOMPARE(h.republished, QList<QUuid>{accountId});
    }

    // A second task for an account whose task still runs does nothing; once the
    // first has stored everything, a new one finishes without a request.
    void overlappingTasks() {
        Harness h({makeAccount(QStringLiteral("Example.org"))});
        h.server.on("GET", "/v1/account", accountInfo("acct_1", "https://example.org"));
        h.server.on("GET", "/ip3/example.org.ico", icon(200, 300, 'i'));

        auto first = h.cache.ensureIconCached(h.accounts.first());
        QVERIFY(!first.isReady());
        auto second = h.cache.ensureIconCached(h.accounts.first());
        QVERIFY(second.isReady());
        Account otherAccount = makeAccount(QStringLiteral("Other.org"));
        otherAccount.id = otherId;
        auto other = h.cache.ensureIconCached(otherAccount);
        QVERIFY(!other.isReady());

        await(std::move(first));
        await(std::move(other));

        QCOMPARE(h.server.requestsTo("/v1/account").size(), 2);
        QCOMPARE(h.server.requestsTo("/ip3/example.org.ico").size(), 1);
        QCOMPARE(h.writeBacks.size(), 4);
        QCOMPARE(h.iconFile(), QByteArray(300, 'i'));

        const qsizetype sent = h.server.requests().size();
        auto third = h.cache.ensureIconCached(h.accounts.first());
        QVERIFY(third.isReady());
        QCOMPARE(h.server.requests().size(), sent);
    }
};

QTEST_GUILESS_MAIN(IconCacheTest)
#include "tst_icon_cache.moc"
