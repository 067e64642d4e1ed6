// The application's typeface, requested by name, resolves to the free
// substitute where it is not installed, in C++ and in the views.

#include "ui/kit/Fonts.h"
#include "ui/kit/Theme.h"
#include "support/view/ViewRig.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QQmlComponent>
#include <QTest>

using namespace quillfen;
using namespace quillfen::test;

class TestFonts : public QObject {
    Q_OBJECT

    const QString substitute_ = QString::fromLatin1(ui::substituteFamily);

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        if (QFontDatabase::families().contains(ui::Theme::fontFamily()))
            QSKIP("the typeface itself is installed: nothing stands in for it");
        QVERIFY2(QFontDatabase::families().contains(substitute_),
                 "the substitute typeface is missing: scripts/setup installs fonts-inter");
    }

    void weights_data() {
        QTest::addColumn<int>("weight");
        QTest::newRow("regular") << int(QFont::Normal);
        QTest::newRow("medium") << int(QFont::Medium);
        QTest::newRow("semibold") << int(QFont::DemiBold);
        QTest::newRow("bold") << int(QFont::Bold);
    }
    void weights() {
        QFETCH(int, weight);
        ViewRig view; // sets the fonts up, as the application's start does
        QFont font(ui::Theme::fontFamily(), 11);
        font.setWeight(QFont::Weight(weight));
        const QFontInfo info(font);
        QCOMPARE(info.family(), substitute_);
        QCOMPARE(info.weight(), weight);
    }

    void setUpTwiceIsSetUpOnce() {
        ui::setUpFonts();
        ui::setUpFonts();
        QCOMPARE(QFont::substitutes(ui::Theme::fontFamily()).size(), 1);
    }

    void viewsGetTheSubstitute() {
        ViewRig view;
        view.startEngine();
        QVERIFY(view.show(QStringLiteral("ui/frame/ContentView.qml")));
        QQmlComponent component(view.qml.get());
        component.setData("import QtQuick\nimport Quillfen\n"
                          "Text { text: \"Dashboard\"; font.family: Theme.fontFamily; font.weight: Font.Medium }",
                          QUrl());
        std::unique_ptr<QObject> text(component.create());
        QVERIFY2(text, qPrintable(component.errorString()));
        QCOMPARE(QFontInfo(text->property("font").value<QFont>()).family(), substitute_);
    }
};

QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
