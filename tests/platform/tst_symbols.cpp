// Every symbol the views name resolves to a glyph that the installed icon font
// draws, and the Symbol item shows it in that font.

#include "ui/kit/Symbols.h"
#include "support/view/ViewRig.h"

#include <QDir>
#include <QSet>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QQmlComponent>
#include <QRawFont>
#include <QTest>

#include <algorithm>

using namespace quillfen;
using namespace quillfen::test;
using ui::Symbols;

namespace {

// The tree's sources, beside the test fixtures.
QString sourceRoot() {
    return QDir::cleanPath(QStringLiteral(QUILLFEN_FIXTURES) + QStringLiteral("/../../src"));
}

struct Token {
    enum Kind { Identifier, String, Punct, Newline } kind;
    QString text;
    int line;
};

// QML split into identifiers, string literals and single punctuation marks;
// comments and numbers dropped, line breaks kept.
QList<Token> tokenize(const QString &source) {
    QList<Token> tokens;
    int line = 1;
    const qsizetype n = source.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = source[i];
        if (c == u'\n') {
            tokens.append({Token::Newline, {}, line++});
            ++i;
        } else if (c.isSpace()) {
            ++i;
        } else if (c == u'/' && i + 1 < n && source[i + 1] == u'/') {
            while (i < n && source[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && source[i + 1] == u'*') {
            i += 2;
            while (i + 1 < n && !(source[i] == u'*' && source[i + 1] == u'/'))
                line += source[i++] == u'\n';
            i += 2;
        } else if (c == u'"' || c == u'\'' || c == u'`') {
            QString text;
            const int start = line;
            for (++i; i < n && source[i] != c; ++i) {
                if (source[i] == u'\\' && i + 1 < n)
                    ++i;
                line += source[i] == u'\n';
                text += source[i];
            }
            ++i;
            tokens.append({Token::String, text, start});
        } else if (c.isLetter() || c == u'_' || c == u'$') {
            const qsizetype start = i;
            while (i < n && (source[i].isLetterOrNumber() || source[i] == u'_' || source[i] == u'$'))
                ++i;
            tokens.append({Token::Identifier, source.mid(start, i - start), line});
        } else if (c.isDigit()) {
            while (i < n && (source[i].isLetterOrNumber() || source[i] == u'.'))
                ++i;
        } else {
            tokens.append({Token::Punct, QString(c), line});
            ++i;
        }
    }
    return tokens;
}

bool isPunct(const QList<Token> &tokens, qsizetype at, char16_t mark) {
    return at >= 0 && at < tokens.size() && tokens[at].kind == Token::Punct && tokens[at].text[0] == mark;
}

// A literal that is compared with (`kind === "churn" ? ...`) is no symbol name.
bool compared(const QList<Token> &tokens, qsizetype at) {
    const bool before = isPunct(tokens, at - 1, u'=') &&
                        (isPunct(tokens, at - 2, u'=') || isPunct(tokens, at - 2, u'!'));
    const bool after = (isPunct(tokens, at + 1, u'=') || isPunct(tokens, at + 1, u'!')) &&
                       isPunct(tokens, at + 2, u'=');
    return before || after;
}

struct Use {
    int line;
    QString name;
};

// The string literals of the binding whose value starts at `from`: up to the
// end of its line (or a continuation line that starts with an operator), a
// `;`, or the `}` that closes its object; a value in braces to their end.
QList<Use> bindingLiterals(const QList<Token> &tokens, qsizetype from) {
    QList<Use> found;
    int depth = 0;
    for (qsizetype k = from; k < tokens.size(); ++k) {
        const Token &t = tokens[k];
        if (t.kind == Token::String) {
            if (!compared(tokens, k))
                found.append({t.line, t.text});
            continue;
        }
        if (t.kind == Token::Newline && depth == 0) {
            qsizetype next = k + 1;
            while (next < tokens.size() && tokens[next].kind == Token::Newline)
                ++next;
            const bool continues = next < tokens.size() && tokens[next].kind == Token::Punct &&
                                   QStringLiteral("?:+|&").contains(tokens[next].text);
            if (!continues)
                break;
            continue;
        }
        if (t.kind != Token::Punct)
            continue;
        const char16_t mark = t.text[0].unicode();
        if (mark == u'(' || mark == u'[' || mark == u'{')
            ++depth;
        else if (mark == u')' || mark == u']' || mark == u'}') {
            if (--depth < 0)
                break;
        } else if ((mark == u';' || mark == u',') && depth == 0)
            break;
    }
    return found;
}

// The symbol names a QML file gives: `symbol:` bindings and keys anywhere,
// `name:` bindings of Symbol objects, and Symbols.glyph("...") calls.
QList<Use> symbolUses(const QString &source) {
    const QList<Token> tokens = tokenize(source);
    QList<Use> uses;
    QStringList scopes; // the type of each open object; empty for a script block
    for (qsizetype k = 0; k < tokens.size(); ++k) {
        const Token &t = tokens[k];
        if (isPunct(tokens, k, u'{')) {
            const bool object = k > 0 && tokens[k - 1].kind == Token::Identifier && tokens[k - 1].text[0].isUpper();
            scopes.append(object ? tokens[k - 1].text : QString());
        } else if (isPunct(tokens, k, u'}')) {
            if (!scopes.isEmpty())
                scopes.removeLast();
        } else if (t.kind == Token::Identifier && isPunct(tokens, k + 1, u':') && !isPunct(tokens, k - 1, u'.') &&
                   !scopes.isEmpty()) {
            // `symbol:` also as a key of a script's object ({ title: ..., symbol: ... }).
            if (t.text == u"symbol" || (t.text == u"name" && scopes.last() == u"Symbol"))
                uses += bindingLiterals(tokens, k + 2);
        } else if (t.kind == Token::Identifier && t.text == u"Symbols" && isPunct(tokens, k + 1, u'.') &&
                   k + 4 < tokens.size() && tokens[k + 2].text == u"glyph" && isPunct(tokens, k + 3, u'(') &&
                   tokens[k + 4].kind == Token::String) {
            uses.append({tokens[k + 4].line, tokens[k + 4].text});
        }
    }
    return uses;
}

QString readAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

class TestSymbols : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }

    // The scanner itself, on the forms the views write.
    void scanner_data() {
        QTest::addColumn<QString>("qml");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("symbol item") << "Item {\n  Symbol { name: \"chevron.left\"; size: 12 }\n}"
                                     << QStringList{"chevron.left"};
        QTest::newRow("button") << "Row {\n  SymbolButton {\n    symbol: \"gearshape\"\n    help: \"Settings\"\n  }\n}"
                                << QStringList{"gearshape"};
        QTest::newRow("choice, compared literal skipped")
            << "Item {\n  Symbol {\n    name: model.kind === \"churn\" ? \"xmark\"\n"
               "        : \"arrow.uturn.left\"\n    color: \"white\"\n  }\n}"
            << QStringList{"xmark", "arrow.uturn.left"};
        QTest::newRow("script block") << "Item {\n  SymbolButton {\n    symbol: {\n      if (open) return \"chevron.up\";\n"
                                         "      return \"chevron.down\";\n    }\n    help: \"More\"\n  }\n}"
                                      << QStringList{"chevron.up", "chevron.down"};
        QTest::newRow("names of other objects are not symbols")
            << "Item {\n  Text { text: \"name\" }\n  QtObject { property string name: \"Stripe\" }\n"
               "  ListModel { ListElement { name: \"A\" } }\n}"
            << QStringList{};
        QTest::newRow("key of a script object")
            << "Item {\n  Repeater { model: [{ title: \"General\", symbol: \"gearshape\" }] }\n}"
            << QStringList{"gearshape"};
        QTest::newRow("glyph call and comments")
            << "Text {\n  // symbol: \"nothing\"\n  text: Symbols.glyph(\"trash\") /* name: \"x\" */\n}"
            << QStringList{"trash"};
    }
    void scanner() {
        QFETCH(QString, qml);
        QFETCH(QStringList, names);
        QStringList found;
        for (const Use &use : symbolUses(qml))
            found.append(use.name);
        QCOMPARE(found, names);
    }

    void everyUsedNameResolves() {
        const QString root = sourceRoot();
        QVERIFY2(QFileInfo(root + QStringLiteral("/ui/kit/Symbol.qml")).isFile(), qPrintable(root));
        QStringList unknown;
        int uses = 0;
        QDirIterator files(root, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            for (const Use &use : symbolUses(readAll(path))) {
                ++uses;
                if (!Symbols::contains(use.name))
                    unknown.append(QDir(root).relativeFilePath(path) + u':' + QString::number(use.line) +
                                   QStringLiteral(": \"") + use.name + u'"');
            }
        }
        // The back button's "chevron.left" at least: a scanner that finds nothing proves nothing.
        QVERIFY(uses > 0);
        QVERIFY2(unknown.isEmpty(), qPrintable(QStringLiteral("symbols missing from the table:\n") +
                                               unknown.join(u'\n')));
    }

    void everyGlyphIsInTheFont() {
        QVERIFY2(QFileInfo::exists(QString::fromLatin1(Symbols::fontPath)),
                 "the icon font is missing: scripts/setup installs fonts-material-design-icons-iconfont");
        const QRawFont font(QString::fromLatin1(Symbols::fontPath), 16);
        QVERIFY(font.isValid());
        QStringList missing;
        for (auto it = Symbols::table().cbegin(); it != Symbols::table().cend(); ++it) {
            if (!font.supportsCharacter(QChar(it.value().codepoint)))
                missing.append(it.key());
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u' ')));
        QVERIFY(Symbols::glyph(QStringLiteral("no.such.symbol")).isEmpty());
    }

    // A name that asks for a filled symbol gets a solid glyph, and one without
    // ".fill" never does: the outline and the solid form of a shape differ.
    void eachNameHasItsFill() {
        using Fill = Symbols::Fill;
        // The icon font has no solid form of these shapes.
        const QSet<QString> noSolidForm{QStringLiteral("creditcard.fill"), QStringLiteral("p.circle.fill")};
        QStringList wrong;
        for (auto it = Symbols::table().cbegin(); it != Symbols::table().cend(); ++it) {
            const QStringList parts = it.key().split(u'.');
            const bool filled = parts.contains(QStringLiteral("fill"));
            const bool shape = std::any_of(parts.cbegin(), parts.cend(), [](const QString &part) {
                return part == QLatin1String("circle") || part == QLatin1String("square") ||
                       part == QLatin1String("triangle") || part == QLatin1String("seal");
            });
            const Fill fill = it.value().fill;
            if (noSolidForm.contains(it.key()) ? fill == Fill::Solid
                : filled                        ? fill != Fill::Solid
                : shape                         ? fill != Fill::Outline
                                                : false)
                wrong.append(it.key());
        }
        wrong.sort();
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u' ')));
        QCOMPARE(Symbols::glyph(QStringLiteral("info.circle")), QString(QChar(0xe88f)));
        QCOMPARE(Symbols::turn(QStringLiteral("arrow.up.circle.fill")), 270);
    }

    // Drawn larger than the point size, the more so where a glyph leaves
    // more room in its box; a name the table lacks keeps its size.
    void glyphScale_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qreal>("size");
        QTest::addColumn<qreal>("fontSize");
        QTest::newRow("chevron") << "chevron.down" << 8.0 << 12.0;
        QTest::newRow("stroke") << "arrow.uturn.left" << 10.0 << 14.0;
        QTest::newRow("solid circle") << "xmark.circle.fill" << 12.0 << 14.0;
        QTest::newRow("outline") << "info.circle" << 10.0 << 12.0;
        QTest::newRow("unknown") << "no.such.symbol" << 10.0 << 10.0;
    }
    void glyphScale() {
        QFETCH(QString, name);
        QFETCH(qreal, size);
        QFETCH(qreal, fontSize);
        QCOMPARE(Symbols::fontSize(name, size), fontSize);
    }

    // The item draws its glyph with the icon font itself, not a fallback.
    void symbolItemUsesTheIconFont() {
        ViewRig view;
        view.startEngine();
        QVERIFY(view.show(QStringLiteral("ui/frame/ContentView.qml")));
        QQmlComponent component(view.qml.get());
        component.setData("import QtQuick\nimport Quillfen\nSymbol { name: \"doc.on.doc\"; size: 9 }", QUrl());
        std::unique_ptr<QObject> symbol(component.create());
        QVERIFY2(symbol, qPrintable(component.errorString()));
        QCOMPARE(symbol->property("text").toString(), Symbols::glyph(QStringLiteral("doc.on.doc")));
        const QFont font = symbol->property("font").value<QFont>();
        QCOMPARE(QFontInfo(font).family(), Symbols::family());
        QVERIFY(QRawFont::fromFont(font).supportsCharacter(Symbols::glyph(QStringLiteral("doc.on.doc"))[0]));
    }
};

QTEST_MAIN(TestSymbols)
#include "tst_symbols.moc"
