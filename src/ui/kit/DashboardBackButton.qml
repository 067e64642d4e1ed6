import QtQuick
import QtQuick.Controls.Basic
import Quillfen

// The top row's way back to the dashboard, in every pane but the dashboard.
AbstractButton {
    id: control
    required property Navigator navigator

    objectName: "backButton"
    focusPolicy: Qt.StrongFocus
    Accessible.name: "Dashboard"
    Accessible.role: Accessible.Button
    onClicked: navigator.showDashboard()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Row {
        spacing: 4
        Symbol {
            name: "chevron.left"
            size: 12
            color: Theme.secondary
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: "Dashboard"
            font.family: Theme.fontFamily
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Theme.secondary
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: 4
        color: control.visualFocus ? Theme.controlBackground : "transparent"
    }
}
