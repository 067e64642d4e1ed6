// The process: production wiring of the engine, the update checker, the tray
// item and the panel.

#include "ui/frame/AppContext.h"
#include "app/QuitSignals.h"
#include "app/SessionPlatform.h"
#include "app/Shell.h"
#include "app/SingleInstance.h"
#include "engine/CanberraSoundPlayer.h"
#include "engine/Clock.h"
#include "engine/Notifier.h"
#include "engine/RevenueEngine.h"
#include "engine/SaleSound.h"
#include "model/KeychainCredentialStore.h"
#include "model/Storage.h"
#include "ui/kit/Fonts.h"
#include "providers/EndpointOverrides.h"
#include "providers/HttpSession.h"
#include "update/UpdateChecker.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(QuillfenPlugin)

Q_LOGGING_CATEGORY(lcApp, "quillfen.app", QtWarningMsg)

using namespace quillfen;

namespace {

constexpr const char *noDisplayMessage =
    "Quillfen is a tray application and needs a graphical desktop session: no display could be "
    "opened (neither DISPLAY nor WAYLAND_DISPLAY leads to one). Start it from your desktop session.\n";

bool mayHaveDisplay() {
    const auto set = [](const char *name) {
        const char *value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

// Qt ends the process with a fatal message when no platform can be opened (a
// DISPLAY that leads nowhere); until the application stands, say so plainly.
QtMessageHandler qtHandler = nullptr;
void startupMessages(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtFatalMsg) {
        std::fputs(noDisplayMessage, stderr);
        _exit(1);
    }
    qtHandler(type, context, message);
}

QCoro::Task<void> startEngine(RevenueEngine &engine) { co_await engine.start(); }

// Qt's own command-line options, each with the environment variable that Qt
// takes instead (none for those that have no such variable).
struct QtOption {
    const char *name;
    const char *variable;
};
constexpr QtOption qtOptions[] = {
    {"platform", "QT_QPA_PLATFORM"},
    {"platformpluginpath", "QT_QPA_PLATFORM_PLUGIN_PATH"},
    {"platformtheme", "QT_QPA_PLATFORMTHEME"},
    {"plugin", "QT_QPA_GENERIC_PLUGINS"},
    {"display", "DISPLAY"},
    {"style", "QT_STYLE_OVERRIDE"},
    {"qmljsdebugger", nullptr},
    {"qwindowgeometry", nullptr},
    {"qwindowicon", nullptr},
    {"qwindowtitle", nullptr},
    {"reverse", nullptr},
    {"session", nullptr},
    {"stylesheet", nullptr},
    {"widgetcount", nullptr},
};

// Qt's options would otherwise be refused as unknown, letter by letter; say
// what to use instead. Returns false when one was given.
bool refuseQtOptions(const QStringList &arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (!argument.startsWith(QLatin1Char('-')))
            continue;
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        QString value;
        if (const qsizetype equals = name.indexOf(QLatin1Char('=')); equals >= 0) {
            value = name.mid(equals + 1);
            name.truncate(equals);
        } else if (i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(QLatin1Char('-'))) {
            value = arguments.at(i + 1);
        }
        for (const QtOption &option : qtOptions) {
            if (name != QLatin1String(option.name))
                continue;
            if (option.variable) {
                const QString example = value.isEmpty() ? QStringLiteral("...") : value;
                std::fprintf(stderr,
                             "quillfen: Qt's option '-%s' is not taken; set the environment variable %s "
                             "instead, for example: %s=%s quillfen\n",
                             option.name, option.variable, option.variable, qPrintable(example));
            } else {
                std::fprintf(stderr, "quillfen: Qt's option '-%s' is not taken.\n", option.name);
            }
            std::fputs("Try 'quillfen --help' for more information.\n", stderr);
            return false;
        }
    }
    return true;
}

// --help and --version answer without a display, so the command line is read
// before the GUI application exists. Qt's own options (-platform, -display) are
// not taken here; its environment variables (QT_QPA_PLATFORM, DISPLAY) are.
// Returns the exit code when the process should end here.
std::optional<int> readCommandLine(int argc, char *argv[]) {
    QCoreApplication reader(argc, argv);
    if (!refuseQtOptions(QCoreApplication::arguments()))
        return 2;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows the revenue of your Stripe and PayPal accounts in the tray, with a panel under "
                       "its icon. Starting it again opens the running one's panel."));
    // Not addHelpOption(): that one also offers --help-all, whose Qt options are not taken.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    parser.addOption(help);
    parser.addVersionOption();
    // "-platform" is one unknown option, not eight unknown letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "quillfen: %s\nTry 'quillfen --help' for more information.\n",
                     qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "quillfen: unexpected argument '%s'\nTry 'quillfen --help' for more information.\n",
                     qPrintable(parser.positionalArguments().constFirst()));
        return 2;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication::setApplicationName(QStringLiteral("quillfen"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLFEN_VERSION));
    if (const std::optional<int> exitCode = readCommandLine(argc, argv))
        return *exitCode;
    if (!mayHaveDisplay()) {
        std::fputs(noDisplayMessage, stderr);
        return 1;
    }
    const ui::SessionPlatform platform = ui::SessionPlatform::choose(QProcessEnvironment::systemEnvironment());
    if (!platform.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform.platform);
    qtHandler = qInstallMessageHandler(startupMessages);
    // Widgets only for the XEmbed tray fallback; the panel is Qt Quick.
    QApplication app(argc, argv);
    qInstallMessageHandler(qtHandler);
    // Only this process was meant: what it starts (a browser) chooses for itself.
    if (!platform.platform.isEmpty())
        qunsetenv("QT_QPA_PLATFORM");
    if (platform.limited)
        qCWarning(lcApp).noquote() << platform.note;
    else if (!platform.note.isEmpty())
        qCInfo(lcApp).noquote() << platform.note;
    qCDebug(lcApp).noquote() << "platform:" << QGuiApplication::platformName();
    // A panel this size draws fast enough on the processor, and it is what the
    // views are tested and reviewed with. OpenGL would keep its driver resident
    // from the first window on, shown or not (some 55 MB with Mesa, another 45
    // once the panel has been open). A renderer the user chose is kept.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication::setApplicationName(QStringLiteral("Quillfen"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLFEN_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    ui::setUpFonts();

    QDBusConnection bus = QDBusConnection::sessionBus();
    ui::SingleInstance instance(bus);
    switch (instance.claim()) {
    case ui::SingleInstance::Claim::Running:
        return ui::SingleInstance::askToShowPanel(bus) ? 0 : 1;
    case ui::SingleInstance::Claim::NoBus:
        std::fputs("Quillfen: no session bus; nothing keeps a second Quillfen from starting.\n", stderr);
        break;
    case ui::SingleInstance::Claim::First:
        break;
    }

    KeychainCredentialStore credentials;
    Storage storage(Storage::standardDataRoot(), &credentials);
    HttpSession http;
    SystemClock clock;
    CanberraSoundPlayer soundPlayer;
    SaleSound saleSound(Storage::standardDataRoot(), &soundPlayer);
    Notifier notifier(bus, &saleSound);
    const EndpointOverrides endpoints = EndpointOverrides::fromEnvironment(QProcessEnvironment::systemEnvironment());
    for (const QString &variable : endpoints.ignored)
        std::fprintf(stderr, "Quillfen: %s ignored: only a loopback address (127.0.0.0/8, ::1) is taken there.\n",
                     qPrintable(variable));
    // Runs once the engine and the views below are gone: the engine's loops, woken
    // by its end, get a few turns of the event loop to finish, so that none is left
    // suspended when the process exits.
    struct DrainAtExit {
        ~DrainAtExit() {
            for (int turn = 0; turn < 10; ++turn)
                QCoreApplication::processEvents();
        }
    } drainAtExit;
    RevenueEngine engine(RevenueEngine::Environment{storage, http, endpoints.endpoints, clock, notifier});
    UpdateChecker updateChecker;
    ui::AppContext context(engine, updateChecker, storage);

    QQmlEngine qml;
    qml.addImportPath(QStringLiteral("qrc:/"));
    ui::Shell shell(context, qml, bus);
    if (!shell.isReady())
        return 1;
    QObject::connect(&instance, &ui::SingleInstance::showPanelRequested, &shell, &ui::Shell::showPanel);
    // From here on a termination signal takes the menu's way out; before, nothing
    // was in flight that its default end could cut short.
    ui::QuitSignals quitSignals;
    QObject::connect(&quitSignals, &ui::QuitSignals::received, &shell, &ui::Shell::quit);

    startEngine(engine);
    return QApplication::exec();
}
