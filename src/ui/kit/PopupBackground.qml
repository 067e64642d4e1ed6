import QtQuick
import Quillfen

// The face of every menu and pop-up: white (light) or one step lighter than
// the panel (dark), a 1 px outline and a soft shadow, so that it stands off
// the panel beneath it.
Item {
    id: face
    property real radius: 6

    // The shadow: rings that fade outwards, a little lower than the face.
    Repeater {
        model: 4
        Rectangle {
            required property int index
            readonly property real spread: index + 1
            x: -spread
            y: -spread + 2
            width: face.width + 2 * spread
            height: face.height + 2 * spread
            radius: face.radius + spread
            color: Qt.rgba(0, 0, 0, (Theme.dark ? 0.16 : 0.05) * (4 - index) / 4)
        }
    }
    Rectangle {
        objectName: "popupFace"
        anchors.fill: parent
        radius: face.radius
        color: Theme.popupBackground
        border.width: 1
        border.color: Theme.popupOutline
    }
}
