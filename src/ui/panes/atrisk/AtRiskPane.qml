import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillfen

// The subscriptions stuck on a failed payment, by kind, with a retry of each
// one's unpaid invoice.
Item {
    id: pane
    objectName: "atRiskPane"
    required property Navigator navigator

    readonly property AtRiskViewModel model: AtRiskViewModel {
        objectName: "atRiskModel"
        engine: App.engine
    }
    readonly property color riskOrange: Qt.rgba(0.95, 0.55, 0.20, 1)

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
        PaneText {
            objectName: "atRiskTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            height: 22
            verticalAlignment: Text.AlignVCenter
            text: "At risk \u00b7 recover revenue"
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
    }

    ListView {
        id: list
        objectName: "atRiskList"
        anchors.top: topBar.bottom
        width: parent.width
        height: 660
        clip: true
        model: pane.model.rows
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: OverlayScrollBar {}
        ListTabbing {
            id: tabbing
            list: list
        }

        header: Column {
            width: list.width
            topPadding: 14
            leftPadding: 14
            rightPadding: 14
            bottomPadding: pane.model.empty ? 14 : 16
            spacing: 16

            Rectangle {
                objectName: "summaryCard"
                width: parent.width - 28
                height: card.implicitHeight + 28
                radius: 10
                color: Qt.rgba(0.95, 0.55, 0.20, 0.08)
                RowLayout {
                    id: card
                    x: 14
                    y: 14
                    width: parent.width - 28
                    Column {
                        Layout.alignment: Qt.AlignTop
                        spacing: 2
                        PaneText {
                            text: "Potentially recoverable"
                            font.pixelSize: 11
                            color: Theme.secondary
                        }
                        PaneText {
                            objectName: "atRiskTotal"
                            text: pane.model.totalText
                            font.pixelSize: 26
                            font.bold: true
                        }
                        Row {
                            spacing: 6
                            PaneText {
                                objectName: "atRiskCount"
                                anchors.verticalCenter: parent.verticalCenter
                                text: pane.model.countText
                                font.pixelSize: 11
                                color: Theme.tertiary
                            }
                            // The toolkit's busy indicator draws nothing at this size.
                            ProgressSpinner {
                                objectName: "atRiskScanSpinner"
                                visible: pane.model.scanning
                                size: 12
                                color: Theme.tertiary
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            PaneText {
                                objectName: "atRiskScanning"
                                visible: pane.model.scanning
                                anchors.verticalCenter: parent.verticalCenter
                                text: "scanning\u2026"
                                font.pixelSize: 10
                                color: Theme.tertiary
                            }
                        }
                    }
                    Item { Layout.fillWidth: true }
                    Symbol {
                        Layout.alignment: Qt.AlignTop
                        name: "exclamationmark.triangle.fill"
                        size: 28
                        color: pane.riskOrange
                    }
                }
            }

            Column {
                objectName: "allClear"
                visible: pane.model.empty
                width: parent.width - 28
                topPadding: 30
                bottomPadding: 30
                spacing: 8
                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "checkmark.seal.fill"
                    size: 32
                    color: Theme.green
                }
                PaneText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "All clear"
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
                PaneText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: "No subscriptions are stuck on payment failure right now."
                    font.pixelSize: 11
                    color: Theme.secondary
                }
            }
        }

        delegate: Column {
            id: row
            required property int index
            required property string subId
            required property bool firstInSection
            required property bool lastInSection
            required property string sectionTitle
            required property string sectionSummary
            required property string plan
            required property string email
            required property bool copied
            required property string since
            required property string codeLine
            required property string amountLine
            required property string accountName
            required property url iconUrl
            required property string letter
            required property bool showRetry
            required property bool needsNewCard
            required property int retryState
            required property bool retrying
            required property bool retryEnabled
            required property string retryCaption
            required property string retrySymbol
            required property string retryTone
            required property string retryAccessibleName
            required property bool showOpen
            required property string errorText

            objectName: "atRiskRow"
            readonly property var tabStops: [emailButton, retryButton, openButton]
            x: 14
            width: list.width - 28
            topPadding: firstInSection && index > 0 ? 16 : 0

            RowLayout {
                objectName: "sectionHeader"
                visible: row.firstInSection
                width: parent.width
                spacing: 6
                PaneText {
                    objectName: "sectionTitle"
                    text: row.sectionTitle
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
                PaneText {
                    objectName: "sectionSummary"
                    text: row.sectionSummary
                    font.pixelSize: 10
                    color: Theme.secondary
                }
                Item { Layout.fillWidth: true }
            }
            Item { width: 1; height: row.firstInSection ? 6 : 0 }

            Column {
                width: parent.width
                topPadding: 8
                bottomPadding: 8
                spacing: 6

                RowLayout {
                    width: parent.width
                    spacing: 9

                    Rectangle {
                        objectName: "accountIcon"
                        Layout.alignment: Qt.AlignTop
                        Layout.preferredWidth: 30
                        Layout.preferredHeight: 30
                        radius: 7
                        color: icon.status === Image.Ready ? "white" : Qt.rgba(0.69, 0.32, 0.87, 0.6)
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
                            objectName: "accountLetter"
                            anchors.centerIn: parent
                            visible: icon.status !== Image.Ready
                            text: row.letter
                            font.pixelSize: 14
                            font.bold: true
                            color: "white"
                        }
                    }

                    Column {
                        Layout.alignment: Qt.AlignTop
                        Layout.fillWidth: true
                        spacing: 2
                        PaneText {
                            objectName: "planLabel"
                            width: parent.width
                            text: row.plan
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 13
                            font.weight: Font.Medium
                        }
                        AbstractButton {
                            id: emailButton
                            objectName: "emailButton"
                            Keys.onTabPressed: event => tabbing.tab(row, emailButton, event)
                            Keys.onBacktabPressed: event => tabbing.tab(row, emailButton, event)
                            visible: row.email.length > 0
                            width: Math.min(emailRow.implicitWidth, parent.width)
                            height: emailRow.implicitHeight
                            Accessible.name: "Copy " + row.email
                            onClicked: pane.model.copyEmail(row.index)
                            contentItem: Row {
                                id: emailRow
                                spacing: 4
                                PaneText {
                                    objectName: "emailText"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: row.email
                                    font.pixelSize: 11
                                    font.underline: true
                                    color: Theme.secondary
                                }
                                PaneText {
                                    objectName: "copiedText"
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
                        PaneText {
                            objectName: "sinceText"
                            text: row.since
                            font.pixelSize: 10
                            color: Theme.tertiary
                        }
                    }

                    Column {
                        Layout.alignment: Qt.AlignTop
                        spacing: 1
                        PaneText {
                            objectName: "currencyCode"
                            visible: row.codeLine.length > 0
                            anchors.right: parent.right
                            text: row.codeLine
                            font.pixelSize: 9
                            color: Theme.tertiary
                        }
                        PaneText {
                            objectName: "amountText"
                            anchors.right: parent.right
                            text: row.amountLine
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                        PaneText {
                            objectName: "accountName"
                            anchors.right: parent.right
                            text: row.accountName
                            font.pixelSize: 9
                            color: Theme.tertiary
                        }
                    }
                }

                // The action row.
                Column {
                    x: 39
                    width: parent.width - 39
                    spacing: 4
                    Row {
                        spacing: 6
                        AbstractButton {
                            id: retryButton
                            objectName: "retryButton"
                            Keys.onTabPressed: event => tabbing.tab(row, retryButton, event)
                            Keys.onBacktabPressed: event => tabbing.tab(row, retryButton, event)
                            visible: row.showRetry
                            enabled: row.retryEnabled
                            implicitWidth: retryLabel.implicitWidth + 18
                            implicitHeight: retryLabel.implicitHeight + 8
                            Accessible.name: row.retryAccessibleName
                            onClicked: pane.model.retry(row.index)
                            contentItem: Item {
                                Row {
                                    id: retryLabel
                                    anchors.centerIn: parent
                                    spacing: 4
                                    ProgressSpinner {
                                        objectName: "retrySpinner"
                                        visible: row.retrying
                                        size: 12
                                        color: Theme.accent
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                    Symbol {
                                        visible: !row.retrying
                                        anchors.verticalCenter: parent.verticalCenter
                                        size: 12
                                        name: row.retrySymbol
                                        color: Theme[row.retryTone]
                                    }
                                    PaneText {
                                        objectName: "retryLabel"
                                        visible: !row.retrying
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: row.retryCaption
                                        font.pixelSize: 11
                                        font.weight: Font.Medium
                                        color: Theme.accent
                                    }
                                }
                            }
                            background: Rectangle {
                                radius: 5
                                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
                                border.width: retryButton.visualFocus ? 1 : 0
                                border.color: Theme.accent
                            }
                        }
                        Rectangle {
                            objectName: "needsNewCard"
                            visible: row.needsNewCard
                            width: badge.implicitWidth + 18
                            height: badge.implicitHeight + 8
                            radius: 5
                            color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.12)
                            Row {
                                id: badge
                                anchors.centerIn: parent
                                spacing: 4
                                Symbol {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "person.fill.questionmark"
                                    size: 12
                                    color: Theme.orange
                                }
                                PaneText {
                                    objectName: "needsNewCardText"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "Needs new card"
                                    font.pixelSize: 11
                                    font.weight: Font.Medium
                                    color: Theme.orange
                                }
                            }
                        }
                        AbstractButton {
                            id: openButton
                            objectName: "openInStripe"
                            Keys.onTabPressed: event => tabbing.tab(row, openButton, event)
                            Keys.onBacktabPressed: event => tabbing.tab(row, openButton, event)
                            visible: row.showOpen
                            implicitWidth: openLabel.implicitWidth + 18
                            implicitHeight: openLabel.implicitHeight + 8
                            Accessible.name: "Open in Stripe"
                            onClicked: pane.model.openInStripe(row.index)
                            contentItem: Item {
                                Row {
                                    id: openLabel
                                    anchors.centerIn: parent
                                    spacing: 4
                                    PaneText {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: "Open in Stripe"
                                        font.pixelSize: 11
                                        font.weight: Font.Medium
                                    }
                                    Symbol {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: "arrow.up.right.square"
                                        size: 12
                                    }
                                }
                            }
                            background: Rectangle {
                                radius: 5
                                color: "transparent"
                                border.width: 1
                                border.color: openButton.visualFocus ? Theme.accent
                                            : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.18)
                            }
                        }
                    }
                    PaneText {
                        objectName: "retryError"
                        visible: row.errorText.length > 0
                        width: parent.width
                        text: row.errorText
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        font.pixelSize: 10
                        color: Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, 0.85)
                    }
                }
            }

            Rectangle {
                visible: !row.lastInSection
                width: parent.width
                height: 1
                color: Theme.separator
                opacity: 0.25
            }
        }
        footer: Item { width: 1; height: 14 }
    }
}
