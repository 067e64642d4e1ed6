import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillfen

// One revenue kind of the selected range by customer: a summary card, then a
// row per customer, largest total first.
Item {
    id: pane
    objectName: "drillDownPane"
    required property Navigator navigator
    property int kind: Enums.New

    readonly property DrillDownModel model: DrillDownModel {
        objectName: "drillDownModel"
        engine: App.engine
        kind: pane.kind
        copiedEmail: copier.copiedEmail
    }
    EmailCopier { id: copier }

    implicitWidth: 440
    implicitHeight: topBar.height + list.height

    component PaneText: Text {
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        color: Theme.primary
    }

    Item {
        id: topBar
        width: parent.width
        height: 10 + 22 + 8
        DashboardBackButton {
            navigator: pane.navigator
            x: 12
            y: 10 + (22 - height) / 2
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            height: 22
            spacing: 6
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 7
                height: 7
                radius: 3.5
                color: pane.model.kindColor
            }
            PaneText {
                objectName: "drillDownTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: pane.model.title
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
        }
    }

    ListView {
        id: list
        objectName: "drillDownList"
        anchors.top: topBar.bottom
        width: parent.width
        height: 620
        clip: true
        model: pane.model
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: OverlayScrollBar {}
        ListTabbing {
            id: tabbing
            list: list
        }

        header: Column {
            width: list.width
            padding: 14
            bottomPadding: pane.model.empty ? 14 : 12
            spacing: 12

            Rectangle {
                objectName: "drillDownSummary"
                width: parent.width - 28
                height: summary.implicitHeight + 28
                radius: 10
                color: Qt.rgba(pane.model.kindColor.r, pane.model.kindColor.g, pane.model.kindColor.b, 0.08)
                Column {
                    id: summary
                    x: 14
                    y: 14
                    spacing: 2
                    PaneText {
                        objectName: "drillDownRange"
                        text: pane.model.rangeHeading
                        font.pixelSize: 10
                        font.weight: Font.Medium
                        font.letterSpacing: 0.4
                        color: Theme.tertiary
                    }
                    PaneText {
                        objectName: "drillDownTotal"
                        text: pane.model.totalText
                        font.pixelSize: 26
                        font.bold: true
                    }
                    PaneText {
                        objectName: "drillDownCounts"
                        text: pane.model.countsText
                        font.pixelSize: 11
                        color: Theme.secondary
                    }
                }
            }

            Column {
                objectName: "drillDownEmpty"
                visible: pane.model.empty
                width: parent.width - 28
                topPadding: 30
                bottomPadding: 30
                spacing: 8
                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "tray"
                    size: 28
                    color: Theme.tertiary
                }
                PaneText {
                    objectName: "drillDownEmptyText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: pane.model.emptyText
                    font.pixelSize: 12
                    color: Theme.secondary
                }
            }
        }

        delegate: Column {
            id: row
            required property int index
            required property string displayName
            required property string email
            required property string fullEmail
            required property bool copied
            required property string metaCount
            required property string accountName
            required property string dateText
            required property string amountText
            required property bool hasLink
            required property string letter
            required property url iconUrl
            required property bool last

            objectName: "drillDownRow"
            readonly property var tabStops: [emailButton, linkButton]
            x: 14
            width: list.width - 28
            // Counted from texts: the column would size itself only in the polish
            // before a frame, and the list would meanwhile make every delegate.
            height: Math.max(30, (email.length > 0 ? emailText.implicitHeight : nameText.implicitHeight) + 1
                                 + metaText.implicitHeight) + 16 + (last ? 0 : 1)

            RowLayout {
                width: parent.width
                height: parent.height - (row.last ? 0 : 1)
                spacing: 11

                Item {
                    Layout.preferredWidth: 30
                    Layout.preferredHeight: 30
                    Rectangle {
                        objectName: "accountBadge"
                        anchors.fill: parent
                        radius: 7
                        color: icon.status === Image.Ready ? "white"
                             : Qt.rgba(Theme.purple.r, Theme.purple.g, Theme.purple.b, 0.55)
                        border.width: icon.status === Image.Ready ? 1 : 0
                        border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
                        clip: true
                        Image {
                            id: icon
                            anchors.fill: parent
                            anchors.margins: 1
                            source: row.iconUrl
                            // Decoded at the drawn size (times the pixel ratio), not the file's.
                            sourceSize: Qt.size(width, height)
                            cache: false
                            fillMode: Image.PreserveAspectFit
                            visible: status === Image.Ready
                        }
                        PaneText {
                            objectName: "badgeLetter"
                            anchors.centerIn: parent
                            visible: icon.status !== Image.Ready
                            text: row.letter
                            font.pixelSize: 14
                            font.bold: true
                            color: "white"
                        }
                    }
                    Rectangle {
                        objectName: "kindDot"
                        x: 30 - width + 2
                        y: 30 - height + 2
                        width: 9
                        height: 9
                        radius: 4.5
                        color: pane.model.kindColor
                        border.width: 1.5
                        border.color: Theme.background
                    }
                }

                Column {
                    Layout.fillWidth: true
                    spacing: 1
                    PaneText {
                        id: nameText
                        objectName: "customerName"
                        visible: row.email.length === 0
                        width: parent.width
                        text: row.displayName
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 12
                        font.weight: Font.Medium
                    }
                    AbstractButton {
                        id: emailButton
                        objectName: "drillDownEmailButton"
                        Keys.onTabPressed: event => tabbing.tab(row, emailButton, event)
                        Keys.onBacktabPressed: event => tabbing.tab(row, emailButton, event)
                        visible: row.email.length > 0
                        width: Math.min(emailRow.implicitWidth, parent.width)
                        height: emailRow.implicitHeight
                        Accessible.name: "Copy " + row.email
                        onClicked: copier.copy(row.fullEmail)
                        contentItem: Row {
                            id: emailRow
                            spacing: 4
                            PaneText {
                                id: emailText
                                objectName: "drillDownEmail"
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.email
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                font.underline: true
                            }
                            PaneText {
                                objectName: "drillDownCopied"
                                visible: row.copied
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Copied!"
                                font.pixelSize: 9
                                font.weight: Font.Medium
                                color: Theme.green
                            }
                            Symbol {
                                visible: !row.copied
                                anchors.verticalCenter: parent.verticalCenter
                                name: "doc.on.doc"
                                size: 9
                                color: Theme.tertiary
                            }
                        }
                        // Drawn only while the keyboard's focus is on it.
                        background: Rectangle {
                            radius: 3
                            color: "transparent"
                            border.width: emailButton.visualFocus ? 1 : 0
                            border.color: Theme.accent
                        }
                    }
                    Row {
                        objectName: "metaLine"
                        spacing: 4
                        PaneText { id: metaText; objectName: "metaCount"; text: row.metaCount; font.pixelSize: 10; color: Theme.tertiary }
                        PaneText { text: "\u00b7"; font.pixelSize: 10; color: Theme.tertiary }
                        PaneText { objectName: "metaAccount"; text: row.accountName; font.pixelSize: 10; color: Theme.tertiary }
                        PaneText { text: "\u00b7"; font.pixelSize: 10; color: Theme.tertiary }
                        PaneText { objectName: "metaDate"; text: row.dateText; font.pixelSize: 10; color: Theme.tertiary }
                    }
                }

                Column {
                    spacing: 1
                    PaneText {
                        objectName: "groupAmount"
                        anchors.right: parent.right
                        text: row.amountText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: pane.model.kindColor
                    }
                    AbstractButton {
                        id: linkButton
                        objectName: "stripeLink"
                        Keys.onTabPressed: event => tabbing.tab(row, linkButton, event)
                        Keys.onBacktabPressed: event => tabbing.tab(row, linkButton, event)
                        visible: row.hasLink
                        anchors.right: parent.right
                        implicitWidth: link.implicitWidth
                        implicitHeight: link.implicitHeight
                        Accessible.name: "Open in Stripe"
                        onClicked: pane.model.openLink(row.index)
                        contentItem: Row {
                            id: link
                            spacing: 3
                            PaneText { text: "Stripe"; font.pixelSize: 9; color: Theme.tertiary }
                            Symbol { name: "arrow.up.right.square"; size: 9; color: Theme.tertiary }
                        }
                        // Drawn only while the keyboard's focus is on it.
                        background: Rectangle {
                            radius: 3
                            color: "transparent"
                            border.width: linkButton.visualFocus ? 1 : 0
                            border.color: Theme.accent
                        }
                    }
                }
            }

            Rectangle {
                visible: !row.last
                width: parent.width
                height: 1
                color: Theme.separator
                opacity: 0.25
            }
        }
        footer: Item { width: 1; height: 14 }
    }
}
