// The provider bases the environment may point elsewhere: a loopback address
// literal only, so that nothing in a user's environment sends their
// credentials to another host.

#include "providers/EndpointOverrides.h"

#include <QTest>

using namespace quillfen;

// Tests one rule at two levels: the check of a single URL, and the reading of a process
// environment that applies it to three variables. One table of values drives both levels, so a
// value the check accepts must also move a base, and a refused one must be reported by its
// variable's name. The second test sets variables together to show that they act independently.
// Each case builds its own environment object, so the variables of the shell running the tests
// play no part.
class tst_endpoints : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loopbackBase_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("taken");
        QTest::newRow("127.0.0.1 with port") << "http://127.0.0.1:8080" << true;
        QTest::newRow("elsewhere in 127/8") << "http://127.45.6.7:9" << true;
        QTest::newRow("top of 127/8") << "https://127.255.255.254" << true;
        QTest::newRow("trailing slash") << "http://127.0.0.1:8080/" << true;
        QTest::newRow("::1") << "http://[::1]:8080" << true;
        QTest::newRow("localhost by name") << "http://localhost:8080" << false;
        QTest::newRow("a host name") << "https://api.example.com" << false;
        // Comparing only the start of the text would accept this, though the host is a DNS name
        // that can resolve anywhere.
        QTest::newRow("a name beginning like loopback") << "http://127.0.0.1.example.com" << false;
        QTest::newRow("private network") << "http://10.0.0.1" << false;
        QTest::newRow("128.0.0.1") << "http://128.0.0.1" << false;
        QTest::newRow("unspecified") << "http://0.0.0.0:8080" << false;
        QTest::newRow("another IPv6") << "http://[2001:db8::1]" << false;
        QTest::newRow("IPv4-mapped") << "http://[::ffff:10.0.0.1]" << false;
        // The host here is loopback, so the user info alone causes the refusal.
        QTest::newRow("user info hiding a host") << "http://user@127.0.0.1" << false;
        QTest::newRow("a path") << "http://127.0.0.1/v1" << false;
        QTest::newRow("a query") << "http://127.0.0.1/?a=b" << false;
        QTest::newRow("another scheme") << "ftp://127.0.0.1" << false;
        QTest::newRow("no scheme") << "127.0.0.1:8080" << false;
        QTest::newRow("empty") << "" << false;
    }
    void loopbackBase() {
        QFETCH(QString, value);
        QFETCH(bool, taken);
        QCOMPARE(EndpointOverrides::isLoopbackBase(QUrl(value, QUrl::StrictMode)), taken);

        // The same through the environment, for each base.
        for (const char *variable :
             {EndpointOverrides::stripeApiVariable, EndpointOverrides::paypalLiveVariable,
              EndpointOverrides::paypalSandboxVariable}) {
            // A fresh environment for each variable keeps the expected ignored list to one name at
            // most.
            QProcessEnvironment environment;
            environment.insert(QString::fromLatin1(variable), value);
            const EndpointOverrides result = EndpointOverrides::fromEnvironment(environment);
            const ProviderEndpoints defaults;
            if (taken) {
                QCOMPARE(result.ignored, QStringList());
                // Shows only that some base moved; eachVariableItsBase checks which one.
                QVERIFY(result.endpoints != defaults);
            } else {
                QCOMPARE(result.ignored, QStringList{QString::fromLatin1(variable)});
                QCOMPARE(result.endpoints, defaults);
            }
        }
    }

    // Each variable moves its own base only; unset ones leave the defaults.
    void eachVariableItsBase() {
        QProcessEnvironment environment;
        environment.insert(QString::fromLatin1(EndpointOverrides::stripeApiVariable),
                           QStringLiteral("http://127.0.0.1:7000/"));
        environment.insert(QString::fromLatin1(EndpointOverrides::paypalSandboxVariable),
                           QStringLiteral("https://api-m.sandbox.example.com"));
        const EndpointOverrides result = EndpointOverrides::fromEnvironment(environment);
        // The trailing slash given above is dropped, since QUrl treats the two spellings as
        // different.
        QCOMPARE(result.endpoints.stripeApi, QUrl(QStringLiteral("http://127.0.0.1:7000")));
        QCOMPARE(result.endpoints.paypalLive, ProviderEndpoints().paypalLive);
        // The refused sandbox value keeps its default without undoing the accepted Stripe one.
        QCOMPARE(result.endpoints.paypalSandbox, ProviderEndpoints().paypalSandbox);
        QCOMPARE(result.ignored, QStringList{QString::fromLatin1(EndpointOverrides::paypalSandboxVariable)});

        const EndpointOverrides none = EndpointOverrides::fromEnvironment(QProcessEnvironment());
        QCOMPARE(none.endpoints, ProviderEndpoints());
        QVERIFY(none.ignored.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_endpoints)
#include "tst_endpoints.moc"
