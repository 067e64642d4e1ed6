import QtQuick
import QtQuick.Window
import Quillfen

// The panel under the tray item. PanelController places, shows and hides it; its
// content exists only while it is open.
Window {
    id: panel
    objectName: "panel"

    // Set by the controller: true from showing to hiding.
    property bool open: false
    readonly property real contentHeight: gate.item ? gate.item.implicitHeight : 0
    // Set by the controller from the screen it opens on; the content scrolls within it.
    property int heightLimit: 100000

    width: 440
    height: Math.max(1, Math.min(contentHeight, heightLimit))
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: Theme.background
    title: "Quillfen"

    Loader {
        id: gate
        objectName: "panelContent"
        active: panel.open
        width: panel.width
        height: panel.height
        sourceComponent: UpdateGate {}
    }
}
