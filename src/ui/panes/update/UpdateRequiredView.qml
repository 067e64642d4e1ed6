import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillfen

// Stands in the panel, in place of everything else, while an update is
// required: why, the way to the new version and the way out. It leaves only
// when a later version document lifts the requirement.
Rectangle {
    id: screen
    objectName: "updateRequiredView"
    property UpdateChecker checker

    implicitHeight: column.implicitHeight + 40
    color: Theme.background

    UpdateViewModel {
        id: update
        checker: screen.checker
    }

    ColumnLayout {
        id: column
        width: 360
        anchors.horizontalCenter: parent.horizontalCenter
        y: 20
        spacing: 14

        Symbol {
            Layout.alignment: Qt.AlignHCenter
            name: "arrow.up.circle.fill"
            size: 44
            color: Theme.accent
        }
        Text {
            objectName: "updateTitle"
            Layout.alignment: Qt.AlignHCenter
            text: "Update required"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Text {
            objectName: "updateMessage"
            Layout.fillWidth: true
            text: update.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.secondary
        }
        Text {
            objectName: "updateNotes"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            visible: update.releaseNotes.length > 0
            text: update.releaseNotes
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 6
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.tertiary
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            AbstractButton {
                id: download
                objectName: "downloadLink"
                visible: update.hasDownload
                text: update.downloadText
                Accessible.name: text
                Accessible.role: Accessible.Link
                focusPolicy: Qt.StrongFocus
                leftPadding: 14
                rightPadding: 14
                topPadding: 6
                bottomPadding: 6
                onClicked: update.openDownload()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                contentItem: Text {
                    text: download.text
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: "white"
                }
                background: Rectangle {
                    radius: 6
                    color: Theme.accent
                    border.width: download.visualFocus ? 1 : 0
                    border.color: Theme.primary
                }
            }
            AbstractButton {
                id: quit
                objectName: "updateQuit"
                text: "Quit"
                Accessible.name: text
                Accessible.role: Accessible.Button
                focusPolicy: Qt.StrongFocus
                leftPadding: 12
                rightPadding: 12
                topPadding: 6
                bottomPadding: 6
                onClicked: App.quit()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                contentItem: Text {
                    text: quit.text
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    color: Theme.primary
                }
                background: Rectangle {
                    radius: 6
                    color: "transparent"
                    border.width: 1
                    border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b,
                                          quit.visualFocus ? 0.6 : 0.2)
                }
            }
        }
        Text {
            objectName: "updateCurrent"
            Layout.alignment: Qt.AlignHCenter
            text: update.currentText
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 9
            color: Theme.tertiary
        }
    }
}
