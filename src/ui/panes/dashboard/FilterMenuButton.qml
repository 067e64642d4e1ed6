import QtQuick
import QtQuick.Controls.Basic
import Quillfen

// A pop-up menu drawn as its label alone: the text and a "chevron.down" in a
// thin rounded outline. The menu is declared inside the button and named by `menu`.
AbstractButton {
    id: control

    property string label
    property Menu menu
    // objectName of the label's text.
    property string labelName

    padding: 0
    leftPadding: 10
    rightPadding: 10
    topPadding: 5
    bottomPadding: 5
    focusPolicy: Qt.StrongFocus
    Accessible.name: label
    Accessible.role: Accessible.ButtonMenu
    opacity: enabled ? 1 : 0.4
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    onClicked: if (menu) menu.open()

    contentItem: Row {
        spacing: 4
        Text {
            objectName: control.labelName
            anchors.verticalCenter: parent.verticalCenter
            text: control.label
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Theme.primary
        }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.down"
            size: 8
            color: Theme.secondary
        }
    }
    background: Rectangle {
        radius: 6
        color: "transparent"
        border.width: 1
        border.color: control.visualFocus ? Theme.blue
                                          : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.15)
    }
}
