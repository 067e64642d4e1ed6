import QtQuick
import Quillfen

// A small indeterminate progress indicator: a ring of dots that turns while it is shown.
Item {
    id: spinner
    property real size: 14
    property color color: Theme.secondary

    implicitWidth: size
    implicitHeight: size

    Item {
        id: ring
        anchors.fill: parent

        Repeater {
            model: 8
            Rectangle {
                required property int index
                readonly property real dot: Math.max(2, spinner.size / 6)
                width: dot
                height: dot
                radius: dot / 2
                color: spinner.color
                opacity: 0.25 + 0.75 * index / 7
                x: spinner.size / 2 - dot / 2 + (spinner.size / 2 - dot / 2) * Math.cos(index * Math.PI / 4)
                y: spinner.size / 2 - dot / 2 + (spinner.size / 2 - dot / 2) * Math.sin(index * Math.PI / 4)
            }
        }

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.visible
        }
    }
}
