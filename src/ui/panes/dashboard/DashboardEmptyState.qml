import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillfen

// In place of the accounts' content while there is no account: the way to the Accounts tab.
Item {
    id: empty
    objectName: "emptyState"
    required property Navigator navigator

    implicitHeight: content.implicitHeight + 36

    ColumnLayout {
        id: content
        y: 18
        width: parent.width
        spacing: 8

        Symbol {
            Layout.alignment: Qt.AlignHCenter
            name: "chart.line.uptrend.xyaxis"
            size: 24
            color: Theme.tertiary
        }
        Text {
            objectName: "emptyStateText"
            Layout.alignment: Qt.AlignHCenter
            text: "Add a Stripe or PayPal account to start tracking"
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.secondary
        }
        Button {
            id: openSettings
            objectName: "openSettingsButton"
            Layout.alignment: Qt.AlignHCenter
            text: "Open Settings"
            font.family: Theme.fontFamily
            font.pixelSize: 11
            padding: 4
            leftPadding: 10
            rightPadding: 10
            focusPolicy: Qt.StrongFocus
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: empty.navigator.showSettings(Enums.Accounts)

            contentItem: Text {
                text: openSettings.text
                font: openSettings.font
                color: Theme.primary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 5
                color: openSettings.down ? Theme.separator : Theme.controlBackground
                border.width: 1
                border.color: openSettings.visualFocus ? Theme.accent : Theme.separator
            }
        }
    }
}
