#pragma once

#include <QString>

namespace quillfen::ui {

// Starting at login the freedesktop way: an entry in the autostart folder of
// the user's configuration ($XDG_CONFIG_HOME/autostart, ~/.config/autostart
// when unset) that starts the installed quillfen.
class Autostart {
public:
    static constexpr const char *entryName = "quillfen.desktop";

    // The entry's path, read from the environment at each call.
    static QString entryPath();
    static bool isEnabled();

    // The entry's whole content.
    static QByteArray entry();

    // Writes the entry (whole and atomically) or removes it. Empty on success,
    // else the text that tells the user what went wrong.
    static QString enable();
    static QString disable();
};

} // namespace quillfen::ui
