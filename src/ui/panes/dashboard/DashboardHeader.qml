import QtQuick
import QtQuick.Layouts
import Quillfen

// The range's title and headline revenue at the left; the refresh status at the right.
RowLayout {
    id: header
    objectName: "dashboardHeader"
    required property DashboardModel model

    spacing: 8

    ColumnLayout {
        Layout.alignment: Qt.AlignTop | Qt.AlignLeft
        spacing: 0

        Text {
            id: rangeTitle
            objectName: "rangeTitle"
            text: header.model.rangeTitle
            font.family: Theme.fontFamily
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Theme.secondary
            textFormat: Text.PlainText
        }

        RowLayout {
            objectName: "rangeLoading"
            visible: header.model.rangeDataIncomplete
            spacing: 8
            ProgressSpinner { size: 18 }
            Text {
                objectName: "rangeLoadingText"
                text: "Loading…"
                font.family: Theme.fontFamily
                font.pixelSize: 26
                font.bold: true
                color: Theme.secondary
            }
        }

        RowLayout {
            objectName: "revenueUnavailable"
            visible: header.model.revenueUnavailable
            spacing: 6
            Symbol {
                name: "exclamationmark.triangle.fill"
                size: 16
                color: Theme.orange
            }
            Text {
                objectName: "revenueUnavailableText"
                text: "Couldn't load revenue"
                font.family: Theme.fontFamily
                font.pixelSize: 20
                font.bold: true
                color: Theme.secondary
            }
        }

        Text {
            objectName: "headline"
            visible: text.length > 0
            text: header.model.headline
            font.family: Theme.fontFamily
            font.pixelSize: 30
            font.bold: true
            color: Theme.primary
            textFormat: Text.PlainText
        }

        Text {
            objectName: "churnLine"
            visible: text.length > 0
            Layout.topMargin: 2
            text: header.model.churnLine
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.secondary
            textFormat: Text.PlainText
        }
    }

    Item { Layout.fillWidth: true }

    ColumnLayout {
        id: status
        Layout.alignment: Qt.AlignTop | Qt.AlignRight
        // The first lines of both columns share a baseline.
        Layout.topMargin: Math.max(0, rangeTitle.baselineOffset - firstBaseline)
        spacing: 2

        readonly property real firstBaseline: progressBlock.visible ? elapsed.y + elapsed.baselineOffset
                                            : progressText.visible ? progressText.baselineOffset
                                            : updated.visible ? updated.baselineOffset
                                            : took.visible ? took.baselineOffset
                                            : filling.visible ? fillingText.y + fillingText.baselineOffset
                                            : 0

        RowLayout {
            id: progressBlock
            objectName: "refreshProgressBlock"
            visible: header.model.refreshing
            Layout.alignment: Qt.AlignRight
            spacing: 5
            ProgressSpinner { size: 14 }
            Text {
                id: elapsed
                objectName: "elapsedText"
                text: header.model.elapsedText
                font.family: Theme.fontFamily
                font.pixelSize: 10
                font.weight: Font.Medium
                color: Theme.secondary
                textFormat: Text.PlainText
            }
            SymbolButton {
                objectName: "cancelRefreshButton"
                // As wide as its glyph, so that it ends where the lines below end.
                implicitWidth: contentItem.implicitWidth
                implicitHeight: contentItem.implicitHeight
                symbol: "xmark.circle.fill"
                size: 12
                help: "Cancel refresh"
                onClicked: header.model.cancelRefresh()
            }
        }

        Text {
            id: progressText
            objectName: "refreshProgressText"
            visible: text.length > 0
            Layout.alignment: Qt.AlignRight
            Layout.maximumWidth: 220
            text: header.model.refreshProgress
            font.family: Theme.fontFamily
            font.pixelSize: 9
            color: Theme.tertiary
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
        }

        Text {
            id: updated
            objectName: "updatedText"
            visible: text.length > 0
            Layout.alignment: Qt.AlignRight
            text: header.model.updatedText
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.tertiary
            textFormat: Text.PlainText
        }

        Text {
            id: took
            objectName: "tookText"
            visible: text.length > 0
            Layout.alignment: Qt.AlignRight
            text: header.model.tookText
            font.family: Theme.fontFamily
            font.pixelSize: 9
            color: Theme.tertiary
            textFormat: Text.PlainText
        }

        RowLayout {
            id: filling
            objectName: "fillingHistory"
            visible: header.model.fillingHistory
            Layout.alignment: Qt.AlignRight
            spacing: 4
            ProgressSpinner { size: 10 }
            Text {
                id: fillingText
                text: "Filling 30-90 day history…"
                font.family: Theme.fontFamily
                font.pixelSize: 9
                color: Theme.tertiary
            }
        }
    }
}
