import QtQuick
import QtQuick.Controls.Basic
import Quillfen

// A menu entry in the panel's typeface, highlighted under the pointer.
MenuItem {
    id: item
    Accessible.name: text

    indicator: null
    arrow: null
    font.family: Theme.fontFamily
    font.pixelSize: 12
    leftPadding: 10
    rightPadding: 10
    contentItem: Text {
        text: item.text
        textFormat: Text.PlainText
        font: item.font
        color: item.highlighted ? "white" : Theme.primary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitWidth: 160
        implicitHeight: 24
        x: 4
        width: item.width - 8
        radius: 4
        color: item.highlighted ? Theme.accent : "transparent"
    }
}
