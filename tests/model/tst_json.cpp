#include "model/Json.h"

#include <QStringList>
#include <QTest>

#include <functional>

using namespace quillfen::json;

class JsonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void int64Rules_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("value");
        QTest::newRow("plain") << QByteArray(R"({"n":12})") << true << qint64(12);
        QTest::newRow("negative") << QByteArray(R"({"n":-7})") << true << qint64(-7);
        QTest::newRow("whole float") << QByteArray(R"({"n":12.0})") << true << qint64(12);
        QTest::newRow("max") << QByteArray(R"({"n":9223372036854775807})") << true
                             << qint64(9223372036854775807LL);
        QTest::newRow("past max") << QByteArray(R"({"n":9223372036854775808})") << false << qint64(0);
        QTest::newRow("fraction") << QByteArray(R"({"n":1.5})") << false << qint64(0);
        QTest::newRow("text") << QByteArray(R"({"n":"12"})") << false << qint64(0);
        QTest::newRow("null") << QByteArray(R"({"n":null})") << false << qint64(0);
        QTest::newRow("huge float") << QByteArray(R"({"n":1e300})") << false << qint64(0);
    }
    void int64Rules() {
        QFETCH(QByteArray, document);
        QFETCH(bool, ok);
        QFETCH(qint64, value);
        const Json root = parse(document);
        try {
            QCOMPARE(Reader(root).int64("n"), value);
            QVERIFY(ok);
        } catch (const DecodeError &) {
            QVERIFY(!ok);
        }
    }

    void errorNamesThePath() {
        const Json root = parse(R"({"data":[{"id":"a"},{"id":3}]})");
        try {
            Reader(root).at("data").forEach([](const Reader &item) { item.string("id"); });
            QFAIL("no error");
        } catch (const DecodeError &error) {
            QVERIFY2(QByteArray(error.what()).contains("data[1].id"), error.what());
        }
    }

    void optionalNullIsAbsent() {
        const Json root = parse(R"({"a":null})");
        QVERIFY(!Reader(root).optString("a"));
        QVERIFY(!Reader(root).optString("b"));
    }

    // The parser quotes what it read last; a string that never ends is not quoted whole.
    void parseErrorsStayShort() {
        const QByteArray endless = "{\"data\":\"" + QByteArray(1 << 20, 'a');
        for (const auto &attempt : {std::function<void()>([&] { parse(endless); }),
                                    std::function<void()>([&] { forEachElement("[" + endless, {}); })}) {
            try {
                attempt();
                QFAIL("no error");
            } catch (const DecodeError &error) {
                const QByteArray text = error.what();
                QVERIFY2(text.startsWith("dataCorrupted: ") && text.size() < 400, text.left(400));
                QVERIFY(text.endsWith("\u2026"));
            }
        }
    }

    void rejectsBadBytes() {
        QVERIFY_THROWS_EXCEPTION(DecodeError, parse("{\"a\":"));
        QVERIFY_THROWS_EXCEPTION(DecodeError, parse("\"\xff\""));
        QVERIFY_THROWS_EXCEPTION(DecodeError, parse(""));
    }

    void forEachElementHandsOverTheTopArray_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QStringList>("seen");
        QTest::addColumn<QString>("error"); // empty: none
        QTest::newRow("objects") << QByteArray(R"([{"id":"a"},{"id":"b"}])") << QStringList{"a", "b"} << "";
        QTest::newRow("empty") << QByteArray("[]") << QStringList() << "";
        QTest::newRow("bad second element")
            << QByteArray(R"([{"id":"a"},{"id":3}])") << QStringList{"a"} << "at [1].id";
        QTest::newRow("number element") << QByteArray(R"([{"id":"a"},7])") << QStringList{"a"} << "at [1]";
        QTest::newRow("array element") << QByteArray(R"([[{"id":"a"}]])") << QStringList() << "at [0]";
        QTest::newRow("object of objects")
            << QByteArray(R"({"x":{"id":"a"}})") << QStringList() << "expected an array, found an object";
        QTest::newRow("cut short") << QByteArray(R"([{"id":"a"},{"id")") << QStringList{"a"}
                                   << "dataCorrupted";
        QTest::newRow("no bytes") << QByteArray() << QStringList() << "dataCorrupted";
    }
    void forEachElementHandsOverTheTopArray() {
        QFETCH(QByteArray, document);
        QFETCH(QStringList, seen);
        QFETCH(QString, error);
        QStringList ids;
        try {
            forEachElement(document, [&ids](const Reader &item) { ids.append(item.string("id")); });
            QVERIFY2(error.isEmpty(), "no error");
        } catch (const DecodeError &thrown) {
            QVERIFY2(!error.isEmpty() && QString::fromUtf8(thrown.what()).contains(error), thrown.what());
        }
        QCOMPARE(ids, seen);
    }

    void dumpRefusesNonFinite() {
        OrderedJson doc = {{"b", 1}, {"a", std::nan("")}};
        QVERIFY(!dump(doc));
        OrderedJson ok = {{"b", 1}, {"a", 2.5}};
        QCOMPARE(*dump(ok), QByteArray(R"({"b":1,"a":2.5})"));
    }
};

QTEST_GUILESS_MAIN(JsonTest)
#include "tst_json.moc"
