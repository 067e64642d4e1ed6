#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quillfen {

class SoundPlayer;

// The sound that marks new revenue: the user's own Quillfen/sounds/sale.<extension>
// in the data root, else the desktop theme's message sound, else silence. The
// sounds folder is the user's to fill; nothing here creates it.
class SaleSound {
public:
    static constexpr const char *soundsFolder = "sounds";
    static constexpr const char *baseName = "sale";
    // Tried in this order; the first one that plays wins.
    static constexpr std::array<const char *, 5> extensions{"aiff", "wav", "mp3", "caf", "m4a"};
    static constexpr std::array<const char *, 2> themeSounds{"message-new-instant", "message"};

    // `dataRoot` is the folder that holds Quillfen/ (Storage::standardDataRoot() in
    // production); an empty root has no sounds folder. `player` must outlive this.
    SaleSound(QString dataRoot, SoundPlayer *player);

    // The folder that may hold the user's sale sound; nothing when the root is unknown.
    std::optional<QString> folder() const;

    // Starts the sound and returns; nothing is reported when no sound plays.
    void play() const;

private:
    bool playUserFile() const;

    QString dataRoot_;
    SoundPlayer *player_;
};

} // namespace quillfen
