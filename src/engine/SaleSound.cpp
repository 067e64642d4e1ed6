/*
 * Tries sounds one after another until the player reports that one started. play() asks
 * playUserFile() first, which looks in folder(), and goes on to the theme sounds only when that
 * returns false.
 */
#include "SaleSound.h"

#include "SoundPlayer.h"
#include "model/Storage.h"

#include <QDir>
#include <QFileInfo>

namespace quillfen {

SaleSound::SaleSound(QString dataRoot, SoundPlayer *player)
    : dataRoot_(std::move(dataRoot)), player_(player) {}

std::optional<QString> SaleSound::folder() const {
    if (dataRoot_.isEmpty())
        return std::nullopt;
    return QDir(dataRoot_).filePath(QLatin1String(Storage::folderName) + QLatin1Char('/') +
                                    QLatin1String(soundsFolder));
}

bool SaleSound::playUserFile() const {
    const auto path = folder();
    if (!path || !QFileInfo(*path).isDir())
        return false;
    const QDir dir(*path);
    for (const char *extension : extensions) {
        const QString file =
            dir.filePath(QLatin1String(baseName) + QLatin1Char('.') + QLatin1String(extension));
        // A file that exists but does not play is passed over: after a broken sale.aiff, sale.wav
        // still gets its turn.
        if (QFileInfo(file).isFile() && player_->playFile(file))
            return true;
    }
    return false;
}

void SaleSound::play() const {
    // The null test must stay first, as playUserFile() uses player_ unchecked.
    if (!player_ || playUserFile())
        return;
    for (const char *id : themeSounds)
        if (player_->playThemeSound(QLatin1String(id)))
            return;
}

} // namespace quillfen
