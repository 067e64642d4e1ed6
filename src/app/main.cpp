// The process: production wiring of the engine, the update checker and the panel.

#include "app/AppContext.h"
#include "engine/CanberraSoundPlayer.h"
#include "engine/Clock.h"
#include "engine/Notifier.h"
#include "engine/RevenueEngine.h"
#include "engine/SaleSound.h"
#include "model/KeychainCredentialStore.h"
#include "model/Storage.h"
#include "platform/Fonts.h"
#include "providers/HttpSession.h"
#include "update/UpdateChecker.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <qcoro/qcorotask.h>

Q_IMPORT_QML_PLUGIN(QuillfenPlugin)

using namespace quillfen;

namespace {
QCoro::Task<void> startEngine(RevenueEngine &engine) { co_await engine.start(); }
} // namespace

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Quillfen"));
    QGuiApplication::setApplicationVersion(QStringLiteral(QUILLFEN_VERSION));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    ui::setUpFonts();

    KeychainCredentialStore credentials;
    Storage storage(Storage::standardDataRoot(), &credentials);
    HttpSession http;
    SystemClock clock;
    CanberraSoundPlayer soundPlayer;
    SaleSound saleSound(Storage::standardDataRoot(), &soundPlayer);
    Notifier notifier(QDBusConnection::sessionBus(), &saleSound);
    RevenueEngine engine(RevenueEngine::Environment{storage, http, ProviderEndpoints{}, clock, notifier});
    UpdateChecker updateChecker;
    ui::AppContext context(engine, updateChecker, storage);

    QQmlApplicationEngine qml;
    qml.addImportPath(QStringLiteral("qrc:/"));
    qml.load(QUrl(QStringLiteral("qrc:/Quillfen/app/Panel.qml")));
    if (qml.rootObjects().isEmpty())
        return 1;

    startEngine(engine);
    return QGuiApplication::exec();
}
