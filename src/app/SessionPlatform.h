#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace quillfen::ui {

// The Qt platform the process asks for before its application exists. Qt 6.4
// cannot place a client's window on Wayland, so the panel would open as an
// ordinary tiled window there: where XWayland runs, Quillfen uses it, as tray
// applications do, unless the user chose a platform.
struct SessionPlatform {
    // Empty: Qt's own choice stands.
    QByteArray platform;
    // What the log says about the choice; empty when there is nothing to say.
    QString note;
    // Whether the note is worth a warning (something will not work as it should).
    bool limited = false;

    static SessionPlatform choose(const QProcessEnvironment &environment);
};

} // namespace quillfen::ui
