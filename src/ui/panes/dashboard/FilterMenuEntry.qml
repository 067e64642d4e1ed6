import QtQuick
import QtQuick.Controls.Basic
import Quillfen

// One entry of a filter menu: a check mark while it is the current choice, then its text.
MenuItem {
    id: item
    property bool current: false

    indicator: null
    arrow: null
    Accessible.checkable: true
    Accessible.checked: current
    contentItem: Row {
        spacing: 6
        Symbol {
            objectName: "filterCheck"
            anchors.verticalCenter: parent.verticalCenter
            name: "checkmark"
            size: 12
            color: Theme.primary
            visible: item.current
        }
        // Keeps the texts aligned whether or not the mark shows.
        Item {
            visible: !item.current
            width: 12
            height: 12
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.primary
        }
    }
    background: Rectangle {
        implicitWidth: 160
        implicitHeight: 26
        color: item.highlighted ? Theme.controlBackground : "transparent"
    }
}
