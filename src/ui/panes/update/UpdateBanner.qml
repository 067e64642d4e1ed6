import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillfen

// The dashboard's note of a newer version. Dismissed, it stays away for as
// long as this dashboard is shown; a new dashboard brings it back.
Rectangle {
    id: banner
    objectName: "updateBanner"
    property UpdateChecker checker
    property bool dismissed: false

    visible: update.hasOptionalUpdate && !dismissed
    implicitHeight: visible ? row.implicitHeight + 20 : 0
    radius: 8
    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.08)
    border.width: 1
    border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.25)

    UpdateViewModel {
        id: update
        checker: banner.checker
    }

    RowLayout {
        id: row
        x: 10
        y: 10
        width: banner.width - 20
        spacing: 8

        Symbol {
            name: "arrow.up.circle"
            size: 16
            color: Theme.accent
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Text {
                objectName: "bannerVersion"
                Layout.fillWidth: true
                text: update.newVersionText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Theme.primary
            }
            Text {
                objectName: "bannerNotes"
                Layout.fillWidth: true
                visible: update.releaseNotes.length > 0
                text: update.releaseNotes
                textFormat: Text.PlainText
                wrapMode: Text.NoWrap
                maximumLineCount: 1
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: 10
                color: Theme.secondary
            }
        }
        AbstractButton {
            id: link
            objectName: "bannerUpdate"
            visible: update.hasDownload
            text: "Update"
            Accessible.name: text
            Accessible.role: Accessible.Link
            focusPolicy: Qt.StrongFocus
            onClicked: update.openDownload()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            contentItem: Text {
                text: link.text
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.weight: Font.Medium
                font.underline: link.hovered || link.visualFocus
                color: Theme.accent
            }
            background: Item {}
        }
        SymbolButton {
            objectName: "bannerDismiss"
            symbol: "xmark"
            size: 10
            color: Theme.secondary
            help: "Dismiss"
            onClicked: banner.dismissed = true
        }
    }
}
