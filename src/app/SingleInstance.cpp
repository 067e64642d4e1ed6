/*
 * Claims a name on the session bus so that one process owns it, and lets a later process ask that
 * owner to show its panel. The caller runs claim() first and uses askToShowPanel() when the name
 * is taken; in the owner, the call arrives at ShowPanel(), which passes it on as a signal.
 */
#include "app/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcInstance, "quillfen.instance", QtWarningMsg)

namespace quillfen::ui {

namespace {
// Long enough for a busy first process to answer, short enough for a person waiting.
constexpr int askTimeoutMs = 5000;
} // namespace

SingleInstance::SingleInstance(QDBusConnection bus, QObject *parent) : QObject(parent), bus_(std::move(bus)) {}

SingleInstance::~SingleInstance() {
    // claim() withdraws the object itself when it fails to get the name, so there is nothing to
    // undo here.
    if (!registered_)
        return;
    bus_.unregisterService(QString::fromLatin1(serviceName));
    bus_.unregisterObject(QString::fromLatin1(objectPath));
}

SingleInstance::Claim SingleInstance::claim() {
    if (!bus_.isConnected() || !bus_.interface())
        return Claim::NoBus;
    if (!bus_.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportScriptableSlots)) {
        qCWarning(lcInstance) << "could not export the instance object";
        return Claim::NoBus;
    }
    // DontQueueService makes a taken name fail at once; otherwise this process would wait in line
    // and inherit the name when the owner exits.
    const auto reply = bus_.interface()->registerService(
        QString::fromLatin1(serviceName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        registered_ = true;
        return Claim::First;
    }
    bus_.unregisterObject(QString::fromLatin1(objectPath));
    if (!reply.isValid()) {
        qCWarning(lcInstance).noquote() << "could not ask the session bus for the name:" << reply.error().message();
        return Claim::NoBus;
    }
    return Claim::Running;
}

bool SingleInstance::askToShowPanel(QDBusConnection bus) {
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
                                                       QString::fromLatin1(serviceName), QStringLiteral("ShowPanel"));
    // Blocks the calling thread for up to 5000 ms. An error and a timeout both come back as
    // something other than a ReplyMessage.
    const QDBusMessage reply = bus.call(call, QDBus::Block, askTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCWarning(lcInstance).noquote() << "the running Quillfen did not answer:" << reply.errorMessage();
        return false;
    }
    return true;
}

void SingleInstance::ShowPanel() { Q_EMIT showPanelRequested(); }

} // namespace quillfen::ui
