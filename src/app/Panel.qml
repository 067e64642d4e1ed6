import QtQuick
import QtQuick.Window
import Quillfen

// The panel under the tray item. Its content exists only while it is shown.
Window {
    id: panel
    objectName: "panel"

    width: 440
    height: Math.max(1, gate.item ? gate.item.implicitHeight : 1)
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: Theme.background
    title: "Quillfen"

    Loader {
        id: gate
        active: panel.visible
        width: panel.width
        sourceComponent: UpdateGate {}
    }
}
