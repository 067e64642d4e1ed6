import QtQuick
import QtQuick.Controls.Basic
import Quillfen

// The panel's switch: a pill track, the accent colour when on and a neutral
// fill when off, with a white knob that slides across it. A text, when given,
// stands to the right of the track.
Switch {
    id: control

    padding: 0
    spacing: 6
    focusPolicy: Qt.StrongFocus
    font.family: Theme.fontFamily
    font.pixelSize: 12
    opacity: enabled ? 1 : 0.4

    indicator: Item {
        objectName: "switchTrack"
        implicitWidth: 32
        implicitHeight: 18
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2

        // The focus ring, outside the track.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.6)
            visible: control.visualFocus
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: control.checked ? Theme.accent
                                   : (Theme.dark ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(0, 0, 0, 0.13))
            border.width: control.checked ? 0 : 1
            border.color: Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.05)
            Behavior on color { ColorAnimation { duration: 150 } }
        }
        // A soft shadow: two faint rings below the knob.
        Rectangle {
            x: knob.x - 0.5
            y: knob.y + 0.5
            width: knob.width + 1
            height: knob.height + 1
            radius: height / 2
            color: Qt.rgba(0, 0, 0, control.checked ? 0.16 : 0.22)
        }
        Rectangle {
            id: knob
            objectName: "switchKnob"
            width: 14
            height: 14
            radius: 7
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: control.down ? "#f2f2f2" : "#ffffff"
            Behavior on x { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
        }
    }

    contentItem: Text {
        leftPadding: control.indicator.width + (control.text.length > 0 ? control.spacing : 0)
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: Theme.primary
        verticalAlignment: Text.AlignVCenter
    }
}
