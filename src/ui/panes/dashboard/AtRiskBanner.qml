import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillfen

// Subscriptions stuck on a failed payment: opens the at-risk pane; the cross
// hides it for as long as the dashboard stays shown.
Rectangle {
    id: banner
    objectName: "atRiskBanner"
    required property MetricCardsModel model
    required property Navigator navigator
    signal dismissed()

    readonly property color bannerOrange: Qt.rgba(0.95, 0.55, 0.20, 1)

    implicitHeight: content.implicitHeight + 20
    radius: 8
    color: Qt.rgba(0.95, 0.55, 0.20, 0.1)
    border.width: 1
    border.color: Qt.rgba(0.95, 0.55, 0.20, 0.3)

    RowLayout {
        id: content
        x: 10
        y: 10
        width: banner.width - 20
        spacing: 8

        AbstractButton {
            id: open
            objectName: "atRiskBannerOpen"
            Layout.fillWidth: true
            focusPolicy: Qt.StrongFocus
            padding: 0
            Accessible.name: banner.model.atRiskTitle
            Accessible.description: banner.model.atRiskSubtitle
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: banner.navigator.showAtRisk()
            background: Rectangle {
                radius: 4
                color: "transparent"
                border.width: open.visualFocus ? 1 : 0
                border.color: Theme.blue
            }
            contentItem: RowLayout {
                spacing: 8
                Symbol {
                    name: "exclamationmark.triangle.fill"
                    size: 16
                    color: banner.bannerOrange
                }
                ColumnLayout {
                    spacing: 1
                    Text {
                        objectName: "atRiskBannerTitle"
                        text: banner.model.atRiskTitle
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: Theme.primary
                    }
                    Text {
                        objectName: "atRiskBannerSubtitle"
                        text: banner.model.atRiskSubtitle
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        color: Theme.secondary
                    }
                }
                Item { Layout.fillWidth: true }
                Symbol {
                    name: "chevron.right"
                    size: 10
                    color: Theme.secondary
                }
            }
        }

        SymbolButton {
            objectName: "atRiskBannerHide"
            symbol: "xmark"
            size: 10
            color: Theme.secondary
            help: "Hide banner (still accessible via the warning icon in the footer)"
            onClicked: banner.dismissed()
        }
    }
}
