/*
 * Checks how JSON is parsed, read through Reader, walked element by element and written back, with
 * most of the weight on failures. A Reader wraps a parsed value and knows its path, so a
 * DecodeError can say where in the document a value was wrong. Several slots turn the thrown error
 * into something to compare, such as a flag or a text. Reading members in one pass is tested
 * against key-by-key reading instead of against fixed results.
 */
#include "model/Json.h"

#include <QStringList>
#include <QTest>

#include <functional>
#include <string>

using namespace quillfen::json;

class JsonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A number passes if its value is whole and fits in 64 signed bits, however it is spelled:
    // 12.0 reads as 12, while the text "12" does not. One past the maximum must be refused, not
    // wrapped to a negative number.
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
        // Reading either returns, and then ok must be true, or throws, and then ok must be false.
        // For the rejected rows the value column of 0 is only a filler.
        try {
            QCOMPARE(Reader(root).int64("n"), value);
            QVERIFY(ok);
        } catch (const DecodeError &) {
            QVERIFY(!ok);
        }
    }

    // The first element is good and the second is bad, so the expected data[1].id shows that the
    // index counts along and that the key is added to the path.
    void errorNamesThePath() {
        const Json root = parse(R"({"data":[{"id":"a"},{"id":3}]})");
        try {
            Reader(root).at("data").forEach([](const Reader &item) { item.string("id"); });
            QFAIL("no error");
        } catch (const DecodeError &error) {
            QVERIFY2(QByteArray(error.what()).contains("data[1].id"), error.what());
        }
    }

    // A key holding null and a key that is not there both give an empty optional, and neither is
    // an error.
    void optionalNullIsAbsent() {
        const Json root = parse(R"({"a":null})");
        QVERIFY(!Reader(root).optString("a"));
        QVERIFY(!Reader(root).optString("b"));
    }

    // The parser quotes what it read last; a string that never ends is not quoted whole.
    void parseErrorsStayShort() {
        // About a million letters follow an opening quote that is not closed, so the parser's last
        // token is nearly the whole document.
        const QByteArray endless = "{\"data\":\"" + QByteArray(1 << 20, 'a');
        // The two lambdas have different types; wrapping each in std::function lets one loop run
        // both entry points.
        for (const auto &attempt : {std::function<void()>([&] { parse(endless); }),
                                    std::function<void()>([&] { forEachElement("[" + endless, {}); })}) {
            try {
                attempt();
                QFAIL("no error");
            } catch (const DecodeError &error) {
                const QByteArray text = error.what();
                // Checks the prefix and the bound on size together. The closing ellipsis tested
                // next shows that the quote was cut.
                QVERIFY2(text.startsWith("dataCorrupted: ") && text.size() < 400, text.left(400));
                QVERIFY(text.endsWith("\u2026"));
            }
        }
    }

    // Covers a document that stops after a colon, a byte 0xff, which cannot occur in UTF-8, and no
    // input at all, which is not a JSON document.
    void rejectsBadBytes() {
        QVERIFY_THROWS_EXCEPTION(DecodeError, parse("{\"a\":"));
        QVERIFY_THROWS_EXCEPTION(DecodeError, parse("\"\xff\""));
        QVERIFY_THROWS_EXCEPTION(DecodeError, parse(""));
    }

    // Elements are handed over while the text is still being read, so those before a fault have
    // already been seen when the error comes. That is why the cut-short row expects both "a" and
    // an error.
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
        // Placed after the try block so that the ids are compared whether or not an error was
        // thrown.
        QCOMPARE(ids, seen);
    }

    // Reading keys in one pass gives what reading them one by one gives: the
    // same values, the same absences, the same errors with the same paths.
    void membersReadAsAtAndFind_data() {
        QTest::addColumn<QByteArray>("element");
        // Much longer than the other keys, to cover matching by length. In the row with longer
        // keys, an 80-letter key comes first and must not be taken for this 70-letter one.
        const QByteArray longKey(70, 'k');
        QTest::newRow("each key") << QByteArray(R"({"id":"a","ab":"b","n":3,"":"e",")" + longKey +
                                                R"(":"f"})");
        QTest::newRow("empty object") << QByteArray("{}");
        // The rows with repeated keys do not say which value wins, only that both ways of reading
        // agree on it.
        QTest::newRow("repeated key") << QByteArray(R"({"id":"a","n":1,"id":"b"})");
        QTest::newRow("repeated key, last null") << QByteArray(R"({"id":"a","id":null})");
        QTest::newRow("repeated key, first null") << QByteArray(R"({"id":null,"id":"b"})");
        QTest::newRow("null") << QByteArray(R"({"id":null,"ab":null})");
        QTest::newRow("other keys of the same lengths") << QByteArray(R"({"zz":"x","m":1,"ab":"y","o":2})");
        QTest::newRow("longer keys share a row")
            << QByteArray(R"({")" + QByteArray(80, 'k') + R"(":"no",")" + longKey + R"(":"yes"})");
        QTest::newRow("prefix of a key") << QByteArray(R"({"i":"x","idd":"y","a":"z"})");
        QTest::newRow("number") << QByteArray("7");
        QTest::newRow("array") << QByteArray(R"(["id"])");
        QTest::newRow("text") << QByteArray(R"("id")");
    }
    void membersReadAsAtAndFind() {
        QFETCH(QByteArray, element);
        // The element comes second, after an empty object, so that error paths contain data[1] and
        // a lost or wrong index would show.
        const Document document = read(R"({"data":[{},)" + element + "]}");
        const std::string longKey(70, 'k');
        // These are views, so longKey must outlive them; a temporary string here would leave a
        // dangling view.
        const std::string_view keys[] = {"id", "ab", "n", "", longKey};
        // Turns a thrown error into text, so that results and failures can be compared with the
        // same QCOMPARE, path included.
        const auto outcome = [](const std::function<QString()> &take) {
            try {
                return take();
            } catch (const DecodeError &error) {
                return QStringLiteral("error: ") + QString::fromUtf8(error.what());
            }
        };
        const auto text = [](const Reader &value) {
            return value.isInt64() ? QString::number(value.int64()) : value.string();
        };
        std::size_t index = 0;
        Reader(document).at("data").forEach([&](const Reader &item) {
            if (index++ == 0)
                return;
            for (std::size_t i = 0; i < std::size(keys); ++i) {
                const QString oneByOne = outcome([&] {
                    const auto found = item.find(keys[i]);
                    return found ? text(*found) : QStringLiteral("absent");
                });
                const QString inOnePass = outcome([&] {
                    const auto found = item.members(keys)[i].optValue();
                    return found ? text(*found) : QStringLiteral("absent");
                });
                QCOMPARE(inOnePass, oneByOne);
                const QString required = outcome([&] { return text(item.at(keys[i])); });
                QCOMPARE(outcome([&] { return text(item.members(keys)[i].value()); }), required);
                QCOMPARE(outcome([&] { return item.members(keys)[i].string(); }),
                         outcome([&] { return item.string(keys[i]); }));
                // An absent number becomes -1, which no row contains, so it cannot be mistaken for
                // a value read.
                QCOMPARE(
                    outcome([&] { return QString::number(item.members(keys)[i].optInt64().value_or(-1)); }),
                    outcome([&] { return QString::number(item.optInt64(keys[i]).value_or(-1)); }));
            }
        });
        // A failed QCOMPARE inside the lambda only leaves the lambda. This count shows that both
        // elements were visited, so the comparisons cannot have been passed over without notice.
        QCOMPARE(index, std::size_t(2));
    }

    // JSON has no form for NaN, so dump gives an empty optional. The second document also shows
    // that keys keep their insertion order, with b before a.
    void dumpRefusesNonFinite() {
        OrderedJson doc = {{"b", 1}, {"a", std::nan("")}};
        QVERIFY(!dump(doc));
        OrderedJson ok = {{"b", 1}, {"a", 2.5}};
        QCOMPARE(*dump(ok), QByteArray(R"({"b":1,"a":2.5})"));
    }
};

QTEST_GUILESS_MAIN(JsonTest)
#include "tst_json.moc"
