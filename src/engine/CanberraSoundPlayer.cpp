#include "CanberraSoundPlayer.h"

#include <QFile>
#include <QLoggingCategory>

#include <canberra.h>

namespace quillfen {

namespace {

Q_LOGGING_CATEGORY(lcSound, "quillfen.sound", QtWarningMsg)

// Sounds are never cancelled or waited for, so every one may share an id.
constexpr uint32_t soundId = 1;

} // namespace

CanberraSoundPlayer::CanberraSoundPlayer(QByteArray driver, QByteArray device)
    : driver_(std::move(driver)), device_(std::move(device)) {}

CanberraSoundPlayer::~CanberraSoundPlayer() {
    if (context_)
        ca_context_destroy(context_);
}

// Opened on first use and again after a failed open: a sound server that was not
// running at one sale may be running at the next.
ca_context *CanberraSoundPlayer::context() {
    if (context_)
        return context_;
    ca_context *context = nullptr;
    if (ca_context_create(&context) != CA_SUCCESS)
        return nullptr;
    int result = ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Quillfen",
                                         CA_PROP_APPLICATION_ID, "quillfen", nullptr);
    if (result == CA_SUCCESS && !driver_.isEmpty())
        result = ca_context_set_driver(context, driver_.constData());
    if (result == CA_SUCCESS && !device_.isEmpty())
        result = ca_context_change_device(context, device_.constData());
    if (result == CA_SUCCESS)
        result = ca_context_open(context);
    if (result != CA_SUCCESS) {
        qCDebug(lcSound) << "no sound output:" << ca_strerror(result);
        ca_context_destroy(context);
        return nullptr;
    }
    context_ = context;
    return context_;
}

bool CanberraSoundPlayer::playFile(const QString &path) {
    ca_context *const context = this->context();
    if (!context)
        return false;
    const QByteArray file = QFile::encodeName(path);
    // "never": a file the user replaced is read anew, not served from a sample cache.
    const int result =
        ca_context_play(context, soundId, CA_PROP_MEDIA_FILENAME, file.constData(), CA_PROP_MEDIA_ROLE,
                        "event", CA_PROP_CANBERRA_CACHE_CONTROL, "never", nullptr);
    if (result != CA_SUCCESS)
        qCDebug(lcSound) << "cannot play" << path << ca_strerror(result);
    return result == CA_SUCCESS;
}

bool CanberraSoundPlayer::playThemeSound(const QString &eventId) {
    ca_context *const context = this->context();
    if (!context)
        return false;
    const QByteArray id = eventId.toUtf8();
    const int result = ca_context_play(context, soundId, CA_PROP_EVENT_ID, id.constData(), CA_PROP_MEDIA_ROLE,
                                       "event", nullptr);
    if (result != CA_SUCCESS)
        qCDebug(lcSound) << "no theme sound" << eventId << ca_strerror(result);
    return result == CA_SUCCESS;
}

} // namespace quillfen
