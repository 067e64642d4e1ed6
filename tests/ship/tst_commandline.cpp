// quillfen's command line, as Linux programs answer it: --help and --version
// on standard output without a display, anything else unknown an error with
// exit code 2.

#include "DesktopRig.h"

#include <QProcess>
#include <QTest>

using namespace quillfen::test;

namespace {

// The default -1 stands for a program that didn't start, hung or crashed. It equals neither exit
// code the tests expect, so such a run fails their first comparison.
struct Answer {
    int exitCode = -1;
    QString out;
    QString err;
};

// Without a display or bus: these answers must not need one.
Answer run(const QStringList &arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: an offscreen setting inherited from the test run would hide that
    // the program needs a display.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    process.start(quillfenExecutable(), arguments);
    // Waiting without the event loop is enough here, as nothing on this thread has to answer the
    // program. QProcess buffers both streams meanwhile, so they can be read after the end.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

// Qt Test runs each test once for every row of the function with the same name and "_data".
// Accepted options must leave standard error empty, refused ones standard output.
class tst_commandline : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answers_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("out");
        // Compared as a prefix, but the newline pins the end of the version: "1.2\n" would not
        // accept "1.2.1\n". QUILLFEN_VERSION has to be a string literal for the pieces to join.
        QTest::newRow("--version") << QStringList{"--version"}
                                   << QStringLiteral("quillfen " QUILLFEN_VERSION "\n");
        QTest::newRow("-v") << QStringList{"-v"} << QStringLiteral("quillfen " QUILLFEN_VERSION "\n");
        QTest::newRow("--help") << QStringList{"--help"} << QStringLiteral("Usage: ");
        QTest::newRow("-h") << QStringList{"-h"} << QStringLiteral("Usage: ");
    }
    void answers() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, out);
        const Answer answer = run(arguments);
        QCOMPARE(answer.exitCode, 0);
        QVERIFY2(answer.out.startsWith(out), qPrintable(answer.out));
        // Even a stray warning from a library fails the row.
        QCOMPARE(answer.err, QString());
        // Only the two help rows get here; their prefix says too little about the text.
        if (out.startsWith(QStringLiteral("Usage"))) {
            QVERIFY(answer.out.contains(QStringLiteral("--version")));
            QVERIFY(answer.out.contains(QStringLiteral("Stripe and PayPal")));
            // Qt's options are not taken, so their help is not offered.
            QVERIFY2(!answer.out.contains(QStringLiteral("help-all")), qPrintable(answer.out));
        }
    }

    void refusals_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("says");
        QTest::newRow("unknown long option") << QStringList{"--frobnicate"} << "Unknown option 'frobnicate'.";
        QTest::newRow("unknown short option") << QStringList{"-x"} << "Unknown option 'x'.";
        // A known option doesn't rescue the line: the version must not be printed at all.
        QTest::newRow("unknown beside a known one")
            << QStringList{"--version", "--nope"} << "Unknown option 'nope'.";
        QTest::newRow("a value where none is taken")
            << QStringList{"--version=2"} << "Unexpected value after '--version'.";
        QTest::newRow("an argument") << QStringList{"accounts.json"} << "unexpected argument 'accounts.json'";
        QTest::newRow("--help-all") << QStringList{"--help-all"} << "Unknown option 'help-all'.";
        // The word is taken as one long option, not as the letters f, r, o and so on, so the
        // message names it whole.
        QTest::newRow("an unknown word after one dash")
            << QStringList{"-frobnicate"} << "Unknown option 'frobnicate'.";
        QTest::newRow("Qt's -platform")
            << QStringList{"-platform", "offscreen"}
            << "Qt's option '-platform' is not taken; set the environment variable QT_QPA_PLATFORM instead, "
               "for example: QT_QPA_PLATFORM=offscreen quillfen";
        // The value may also follow '='. The message still names the option with one dash and
        // carries the value, xcb, into its example.
        QTest::newRow("Qt's --platform=value")
            << QStringList{"--platform=xcb"}
            << "Qt's option '-platform' is not taken; set the environment variable QT_QPA_PLATFORM instead, "
               "for example: QT_QPA_PLATFORM=xcb quillfen";
        QTest::newRow("Qt's -display after a known option")
            << QStringList{"--version", "-display", ":1"}
            << "Qt's option '-display' is not taken; set the environment variable DISPLAY instead, "
               "for example: DISPLAY=:1 quillfen";
        // With no variable to suggest, the expected sentence ends without an example.
        QTest::newRow("Qt's option without a variable")
            << QStringList{"-reverse"} << "Qt's option '-reverse' is not taken.";
    }
    void refusals() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, says);
        const Answer answer = run(arguments);
        QCOMPARE(answer.exitCode, 2);
        QCOMPARE(answer.out, QString());
        // `says` leaves out the program's name, added here, and only has to begin the message,
        // since the hint checked next comes after it.
        QVERIFY2(answer.err.startsWith(QStringLiteral("quillfen: ") + says), qPrintable(answer.err));
        QVERIFY(answer.err.contains(QStringLiteral("Try 'quillfen --help'")));
    }
};

// Makes a QCoreApplication, which quillfenExecutable() needs for its path, without requiring a
// display for the test itself.
QTEST_GUILESS_MAIN(tst_commandline)
#include "tst_commandline.moc"
