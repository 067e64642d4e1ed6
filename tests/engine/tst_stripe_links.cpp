/*
 * Compares two ways of building a dashboard link for the same account, section, id and base URL:
 * StripeLinks, and a direct call to RevenueEngine::stripeURL. The rows supply ids, account ids and
 * base URLs that are awkward to join as text, and one test body runs for each row. The result of
 * stripeURL is the reference, so no row spells out its expected link.
 */
#include "engine/RevenueEngine.h"
#include "engine/StripeLinks.h"

#include <QTest>

using namespace quillfen;

// The events' links are made from a base shared per section; they must be the
// very links that one URL per event gives.
class StripeLinksTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sameAsOneUrl_data() {
        QTest::addColumn<QString>("dashboard");
        QTest::addColumn<std::optional<QString>>("stripeAccountId");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("id");
        const QString stripe = QStringLiteral("https://dashboard.stripe.com");
        // A typed empty value, because QTest requires each streamed value to have the column's
        // exact type, which std::nullopt does not.
        const std::optional<QString> none;
        QTest::newRow("plain id") << stripe << none << "payments/" << "ch_1";
        QTest::newRow("with account") << stripe << std::optional<QString>("acct_9") << "invoices/" << "in_1";
        QTest::newRow("account escaped") << stripe << std::optional<QString>("acct/../x") << "payments/"
                                         << "ch_1";
        QTest::newRow("id escaped") << stripe << none << "payments/" << "a b/?#\u00e9";
        QTest::newRow("empty id") << stripe << none << "payments/" << "";
        // As path segments, "." and ".." mean the current and parent folder, so normalising the
        // URL could drop them or the section before them.
        QTest::newRow("dot id") << stripe << none << "payments/" << ".";
        QTest::newRow("dot dot id") << stripe << none << "subscriptions/" << "..";
        QTest::newRow("base with slash") << "https://dashboard.example.test/" << none << "payments/" << "ch_1";
        // QUrl lowercases the scheme and host when it parses this base.
        QTest::newRow("base in upper case") << "HTTPS://Dashboard.Example.test" << none << "payments/" << "ch_1";
        QTest::newRow("base with query") << "https://dashboard.example.test/?a=1" << none << "payments/"
                                         << "ch_1";
        QTest::newRow("base with fragment") << "https://dashboard.example.test/#top" << none << "payments/"
                                            << "ch_1";
        QTest::newRow("base with port and path") << "http://127.0.0.1:8080/d" << none << "payments/" << "ch_1";
        // The IPv6 bracket is never closed, so QUrl holds an invalid base; both ways must still
        // agree on whether there is a link.
        QTest::newRow("invalid base") << "http://[::1" << none << "payments/" << "ch_1";
    }
    void sameAsOneUrl() {
        QFETCH(QString, dashboard);
        QFETCH(std::optional<QString>, stripeAccountId);
        QFETCH(QString, section);
        QFETCH(QString, id);
        Account account;
        account.stripeAccountId = stripeAccountId;
        const QUrl base(dashboard);
        // Declared outside the loop so that the second pass meets the state left by the first.
        StripeLinks links(account, base);
        // The id is escaped here but passed raw to link() below, so the escaping done there is
        // compared too.
        const std::optional<QUrl> expected =
            RevenueEngine::stripeURL(account, section + RevenueEngine::pathSegment(id), base);
        for (int twice = 0; twice < 2; ++twice) { // the second from the kept base
            const DashboardLink link = links.link(section, id);
            QCOMPARE(link, expected);
            // Presence is checked for every row, as the block below is skipped when no link is
            // expected.
            QCOMPARE(link.has_value(), expected.has_value());
            if (expected) {
                QCOMPARE(link.text(), expected->toString(QUrl::FullyEncoded));
                QCOMPARE(link.url(), *expected);
                QVERIFY(link.isStorable());
            }
        }
    }
};

QTEST_GUILESS_MAIN(StripeLinksTest)
#include "tst_stripe_links.moc"
