import QtQuick
import QtQuick.Controls.Basic
import Quillfen

// One entry of a filter menu: a check mark while it is the current choice, then its text.
MenuItem {
    id: item
    property bool current: false

    indicator: null
    arrow: null
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: current
    contentItem: Row {
        spacing: 6
        // A slot of the mark's width, so that the texts align whether or not it shows.
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: check.implicitWidth
            height: check.implicitHeight
            Symbol {
                id: check
                objectName: "filterCheck"
                anchors.centerIn: parent
                name: "checkmark"
                size: 12
                color: item.highlighted ? "white" : Theme.primary
                visible: item.current
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: item.highlighted ? "white" : Theme.primary
        }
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
