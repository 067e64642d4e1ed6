import QtQuick
import QtQuick.Controls.Basic
import Quillfen

// A borderless button that shows only a symbol. Its help text is also its
// accessible name, so that a screen reader can name it.
AbstractButton {
    id: control
    property string symbol
    property real size: 14
    property color color: Theme.secondary
    property string help

    implicitWidth: Math.max(size + 8, 22)
    implicitHeight: Math.max(size + 8, 22)
    focusPolicy: Qt.StrongFocus
    Accessible.name: help
    Accessible.role: Accessible.Button
    opacity: enabled ? 1 : 0.4
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    PlainToolTip {
        text: control.help
        visible: control.help.length > 0 && control.hovered
        delay: 600
    }

    contentItem: Symbol {
        name: control.symbol
        size: control.size
        color: control.color
    }
    background: Rectangle {
        radius: 4
        color: control.visualFocus ? Theme.controlBackground : "transparent"
        border.width: control.visualFocus ? 1 : 0
        border.color: Theme.accent
    }
}
