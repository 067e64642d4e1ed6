import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillfen

// The feed section: "Recent" with the engine's count, then the events of the
// filtered feed, those of the selected range first. The open row and the copied
// address are the dashboard's view state, handed in and reported back.
ColumnLayout {
    id: section
    objectName: "eventFeed"
    property string expandedEventId
    property string copiedEmail
    signal toggled(string eventId)
    signal copyRequested(string email)

    readonly property alias model: feed
    spacing: 4

    FeedModel {
        id: feed
        objectName: "feedModel"
        engine: App.engine
        expandedEventId: section.expandedEventId
        copiedEmail: section.copiedEmail
    }

    component FeedText: Text {
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        color: Theme.primary
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.bottomMargin: 2
        spacing: 4
        FeedText {
            objectName: "feedTitle"
            text: "Recent"
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.secondary
        }
        FeedText {
            objectName: "feedCount"
            text: feed.countText
            font.pixelSize: 10
            color: Theme.tertiary
        }
        Item { Layout.fillWidth: true }
    }

    FeedText {
        objectName: "feedEmptyText"
        visible: feed.emptyTextShown
        text: "No events yet \u2014 pulling\u2026"
        font.pixelSize: 11
        color: Theme.tertiary
    }

    ListView {
        id: list
        objectName: "feedList"
        visible: !feed.feedEmpty
        Layout.fillWidth: true
        Layout.preferredHeight: Math.max(200, Math.min(340, contentHeight))
        clip: true
        model: feed
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        // Rows beyond the edge would be moved and culled by the renderer at
        // every frame; a row from the pool is bound as it scrolls in instead.
        cacheBuffer: 0

        ListTabbing {
            id: tabbing
            list: list
        }

        delegate: Column {
            id: row
            required property int index
            required property string eventId
            required property bool isDivider
            required property string dividerText
            required property bool lastInList
            required property string description
            required property string dateText
            required property string codeText
            required property string amountText
            required property bool amountColored
            required property color amountColor
            required property string badgeSymbol
            required property color badgeColor
            required property string letter
            required property color letterColor
            required property url iconUrl
            required property string accountName
            required property string email
            required property string fullEmail
            required property bool copied
            required property bool expanded
            required property bool hasLink
            required property string chipText

            objectName: isDivider ? "olderDivider" : "feedRow"
            // A closing row's controls are still drawn while it folds, but no longer reached.
            readonly property var tabStops: expanded && details.item
                                            ? [lineArea, details.item.copyButton, details.item.chipButton] : [lineArea]
            function toggle() { section.toggled(feed.toggledId(index)) }
            width: list.width
            // Counted from texts, not left to the column: it sizes itself only
            // in the polish before a frame, and the list, seeing rows of no
            // height meanwhile, would make a delegate for every event.
            height: isDivider ? olderText.implicitHeight + 20
                              : lineArea.height + details.implicitHeight * openness + (lastInList ? 0 : 1)
            // 0 closed, 1 open: a click opens or closes the row in 0.18 s. A row
            // taken from the pool for another event takes its state at once.
            property real openness: expanded ? 1 : 0
            property bool animates: false
            Behavior on openness {
                enabled: row.animates
                NumberAnimation { duration: 180; easing.type: Easing.InOutQuad }
            }
            Component.onCompleted: animates = true
            ListView.onPooled: animates = false
            ListView.onReused: animates = true
            clip: details.visible && openness < 1

            RowLayout {
                visible: row.isDivider
                width: parent.width
                height: row.isDivider ? implicitHeight + 20 : 0
                spacing: 8
                Rectangle { Layout.fillWidth: true; height: 1; color: Theme.primary; opacity: 0.15 }
                FeedText {
                    id: olderText
                    objectName: "olderText"
                    text: row.dividerText
                    font.pixelSize: 9
                    font.weight: Font.Medium
                    color: Theme.tertiary
                }
                Rectangle { Layout.fillWidth: true; height: 1; color: Theme.primary; opacity: 0.15 }
            }

            MouseArea {
                id: lineArea
                objectName: "feedRowLine"
                visible: !row.isDivider
                width: parent.width
                height: row.isDivider ? 0 : Math.max(30, description.implicitHeight + 1 + dateText.implicitHeight) + 16
                onClicked: row.toggle()
                // The line is the row's own stop: Return or Space opens and closes it.
                activeFocusOnTab: !row.isDivider
                Accessible.role: Accessible.Button
                Accessible.name: row.description + ", " + row.amountText + ", " + row.dateText
                Accessible.onPressAction: row.toggle()
                Keys.onReturnPressed: row.toggle()
                Keys.onEnterPressed: row.toggle()
                Keys.onSpacePressed: row.toggle()
                Keys.onTabPressed: event => tabbing.tab(row, lineArea, event)
                Keys.onBacktabPressed: event => tabbing.tab(row, lineArea, event)

                // The window's colour, opaque, under the line: the software
                // renderer then repaints a moved row as one rectangle rather than
                // merging the outline of each of its texts into what it repaints.
                Rectangle {
                    anchors.fill: parent
                    color: Theme.background
                }

                Rectangle {
                    anchors.fill: parent
                    radius: 6
                    color: "transparent"
                    visible: lineArea.activeFocus
                    border.width: 1
                    border.color: Theme.accent
                }

                RowLayout {
                    id: line
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    spacing: 11

                    Item {
                        objectName: "productIcon"
                        Layout.preferredWidth: 30
                        Layout.preferredHeight: 30
                        HoverHandler { id: iconHover }
                        PlainToolTip {
                            text: row.accountName
                            visible: iconHover.hovered && row.accountName.length > 0
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 7
                            color: icon.status === Image.Ready ? "white" : row.letterColor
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
                                asynchronous: false
                                fillMode: Image.PreserveAspectFit
                                visible: status === Image.Ready
                            }
                            FeedText {
                                objectName: "letterBadge"
                                anchors.centerIn: parent
                                visible: icon.status !== Image.Ready
                                text: row.letter
                                font.pixelSize: 14
                                font.bold: true
                                color: "white"
                            }
                        }
                        // The kind's badge, over the lower right corner.
                        Rectangle {
                            objectName: "statusBadge"
                            readonly property bool dot: row.badgeSymbol.length === 0
                            // The ring lies on the circle's edge, half of it outside.
                            width: (dot ? 9 : 15) + border.width
                            height: width
                            x: 30 + 4 - width
                            y: 30 + 4 - height
                            radius: width / 2
                            color: row.badgeColor
                            border.width: dot ? 1.5 : 1.8
                            border.color: Theme.background
                            Symbol {
                                anchors.centerIn: parent
                                visible: !parent.dot
                                // A dot has no symbol; any name keeps the table quiet.
                                name: parent.dot ? "xmark" : row.badgeSymbol
                                size: 8
                                font.weight: Font.Black
                                color: "white"
                            }
                        }
                    }

                    Column {
                        Layout.fillWidth: true
                        spacing: 1
                        FeedText {
                            id: description
                            objectName: "eventDescription"
                            width: parent.width
                            text: row.description
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 13
                            font.weight: Font.Medium
                        }
                        Row {
                            spacing: 4
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "calendar"
                                size: 9
                                color: Theme.secondary
                            }
                            FeedText {
                                id: dateText
                                objectName: "eventDate"
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.dateText
                                font.pixelSize: 11
                                color: Theme.secondary
                            }
                            Symbol {
                                objectName: "rowChevron"
                                anchors.verticalCenter: parent.verticalCenter
                                // Turns half a circle with the row; past halfway it is the up chevron.
                                name: row.openness > 0.5 ? "chevron.up" : "chevron.down"
                                rotation: (row.openness > 0.5 ? row.openness - 1 : row.openness) * 180
                                size: 8
                                color: Theme.tertiary
                            }
                        }
                    }

                    Column {
                        spacing: 0
                        FeedText {
                            objectName: "eventCurrency"
                            visible: row.codeText.length > 0
                            anchors.right: parent.right
                            text: row.codeText
                            font.pixelSize: 9
                            font.weight: Font.Medium
                            color: Theme.tertiary
                        }
                        FeedText {
                            objectName: "eventAmount"
                            anchors.right: parent.right
                            text: row.amountText
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: row.amountColored ? row.amountColor : Theme.primary
                        }
                    }
                }
            }

            // Made while the row is open or folding; a closed row has none of it.
            Loader {
                id: details
                active: (row.expanded || row.openness > 0) && !row.isDivider
                visible: active
                x: 41
                width: parent.width - 41
                sourceComponent: Column {
                    objectName: "expandedDetails"
                    readonly property Item copyButton: emailButton
                    readonly property Item chipButton: linkChip
                    bottomPadding: 10
                    spacing: 8

                    AbstractButton {
                        id: emailButton
                        objectName: "feedEmailButton"
                        Keys.onTabPressed: event => tabbing.tab(row, emailButton, event)
                        Keys.onBacktabPressed: event => tabbing.tab(row, emailButton, event)
                        visible: row.email.length > 0
                        width: Math.min(emailRow.implicitWidth, parent.width)
                        height: emailRow.implicitHeight
                        Accessible.name: "Copy " + row.email
                        PlainToolTip {
                            text: "Click to copy"
                            visible: parent.hovered
                        }
                        onClicked: section.copyRequested(row.fullEmail)
                        contentItem: Row {
                            id: emailRow
                            spacing: 6
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "person.crop.circle.fill"
                                size: 14
                                color: Theme.secondary
                            }
                            FeedText {
                                objectName: "feedEmail"
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.email
                                font.pixelSize: 11
                                font.underline: true
                            }
                            FeedText {
                                objectName: "feedCopied"
                                visible: row.copied
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Copied!"
                                font.pixelSize: 10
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
                        background: Rectangle {
                            radius: 3
                            color: "transparent"
                            border.width: emailButton.visualFocus ? 1 : 0
                            border.color: Theme.accent
                        }
                    }

                    Row {
                        spacing: 8
                        AbstractButton {
                            id: linkChip
                            objectName: "linkChip"
                            Keys.onTabPressed: event => tabbing.tab(row, linkChip, event)
                            Keys.onBacktabPressed: event => tabbing.tab(row, linkChip, event)
                            visible: row.hasLink
                            implicitWidth: chip.implicitWidth + 20
                            implicitHeight: chip.implicitHeight + 10
                            Accessible.name: "Open " + row.chipText
                            onClicked: feed.openLink(row.index)
                            contentItem: Item {
                                Row {
                                    id: chip
                                    anchors.centerIn: parent
                                    spacing: 4
                                    FeedText {
                                        objectName: "chipText"
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: row.chipText
                                        font.pixelSize: 11
                                        font.weight: Font.Medium
                                    }
                                    Symbol {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: "arrow.up.right.square"
                                        size: 10
                                    }
                                }
                            }
                            background: Rectangle {
                                radius: 6
                                color: "transparent"
                                border.width: 1
                                border.color: linkChip.visualFocus ? Theme.accent
                                            : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.15)
                            }
                        }
                        FeedText {
                            objectName: "feedAccountName"
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.accountName
                            font.pixelSize: 10
                            color: Theme.tertiary
                        }
                    }
                }
            }

            Rectangle {
                visible: !row.isDivider && !row.lastInList
                width: parent.width
                height: 1
                color: Theme.separator
                opacity: 0.25
            }
        }
    }
}
