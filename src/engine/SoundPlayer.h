#pragma once

#include <QString>

namespace quillfen {

// Starts one sound and returns without waiting for it to end. False when the sound
// cannot be played (no such file or theme sound, data that cannot be decoded, no
// sound device), so that the caller can try the next one.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual bool playFile(const QString &path) = 0;
    // `eventId` names a sound of the desktop's sound theme ("message-new-instant").
    virtual bool playThemeSound(const QString &eventId) = 0;
};

} // namespace quillfen
