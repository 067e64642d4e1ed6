#pragma once

#include "SoundPlayer.h"

#include <QByteArray>

struct ca_context;

namespace quillfen {

// SoundPlayer over libcanberra. The file is decoded when it is started, so a file
// that cannot be decoded is refused at once rather than played as silence.
class CanberraSoundPlayer final : public SoundPlayer {
public:
    // An empty driver or device leaves the choice to libcanberra (and to its
    // CANBERRA_DRIVER and CANBERRA_DEVICE variables).
    explicit CanberraSoundPlayer(QByteArray driver = {}, QByteArray device = {});
    ~CanberraSoundPlayer() override;
    CanberraSoundPlayer(const CanberraSoundPlayer &) = delete;
    CanberraSoundPlayer &operator=(const CanberraSoundPlayer &) = delete;

    bool playFile(const QString &path) override;
    bool playThemeSound(const QString &eventId) override;

private:
    ca_context *context();

    QByteArray driver_;
    QByteArray device_;
    ca_context *context_ = nullptr;
};

} // namespace quillfen
