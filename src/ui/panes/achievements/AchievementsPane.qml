import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillfen

// Today, this week and this month against the best ever, the next milestone of
// each ladder and the milestones unlocked so far; the top bar's button opens
// the editor of the best records.
Item {
    id: pane
    objectName: "achievementsPane"
    required property Navigator navigator

    readonly property AchievementsViewModel model: AchievementsViewModel {
        objectName: "achievementsModel"
        engine: App.engine
    }
    readonly property color gold: Qt.rgba(0.92, 0.72, 0.16, 1)

    implicitWidth: 440
    implicitHeight: topBar.height + scroll.height

    component PaneText: Text {
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        color: Theme.primary
    }
    component SectionHeader: PaneText {
        font.pixelSize: 10
        font.weight: Font.DemiBold
        font.capitalization: Font.AllUppercase
        font.letterSpacing: 0.6
        color: Theme.secondary
    }

    component EditRow: Column {
        id: editRow
        property string label
        property string draftName
        property string dateName
        property string fieldName
        spacing: 4
        PaneText {
            text: editRow.label
            font.pixelSize: 9
            font.weight: Font.Medium
            font.capitalization: Font.AllUppercase
            font.letterSpacing: 0.5
            color: Theme.tertiary
        }
        Row {
            spacing: 6
            PaneText {
                objectName: "draftCurrency"
                anchors.verticalCenter: parent.verticalCenter
                text: pane.model.currencySymbol
                font.pixelSize: 13
                color: Theme.secondary
            }
            TextField {
                objectName: editRow.draftName
                Accessible.name: editRow.fieldName
                anchors.verticalCenter: parent.verticalCenter
                width: 120
                placeholderText: "Amount"
                font.family: Theme.fontFamily
                font.pixelSize: 13
                color: Theme.primary
                placeholderTextColor: Theme.tertiary
                text: pane.model[editRow.draftName]
                onTextEdited: pane.model[editRow.draftName] = text
                background: Rectangle {
                    radius: 5
                    color: Theme.controlBackground
                    border.width: 1
                    border.color: Theme.separator
                }
            }
            DateField {
                objectName: editRow.dateName
                fieldName: editRow.fieldName + " date"
                anchors.verticalCenter: parent.verticalCenter
                date: pane.model[editRow.dateName]
                maximumDate: pane.model.now
                onEdited: (value) => pane.model[editRow.dateName] = value
            }
        }
    }

    Item {
        id: topBar
        width: parent.width
        height: 10 + 22 + 10
        DashboardBackButton {
            navigator: pane.navigator
            x: 12
            y: 10 + (22 - height) / 2
        }
        PaneText {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            height: 22
            verticalAlignment: Text.AlignVCenter
            text: "Achievements"
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
        AbstractButton {
            id: editButton
            objectName: "editBests"
            anchors.right: parent.right
            anchors.rightMargin: 12
            y: 10
            height: 22
            implicitWidth: editLabel.implicitWidth + 8
            focusPolicy: Qt.StrongFocus
            Accessible.name: pane.model.editLabel
            Keys.onReturnPressed: clicked()
            onClicked: pane.model.toggleEditing()
            contentItem: Item {
                Row {
                    id: editLabel
                    anchors.centerIn: parent
                    spacing: 3
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: pane.model.editSymbol
                        size: 11
                        color: Theme.secondary
                    }
                    PaneText {
                        objectName: "editBestsText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: pane.model.editLabel
                        font.pixelSize: 10
                        font.weight: Font.Medium
                        color: Theme.secondary
                    }
                }
            }
            background: Rectangle {
                radius: 4
                color: editButton.visualFocus ? Theme.controlBackground : "transparent"
            }
        }
    }

    Flickable {
        id: scroll
        objectName: "achievementsScroll"
        anchors.top: topBar.bottom
        width: parent.width
        height: 620
        clip: true
        contentHeight: content.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: OverlayScrollBar {}

        Column {
            id: content
            x: 14
            width: scroll.width - 28
            topPadding: 4
            bottomPadding: 4
            spacing: 22

            // Live cells, or the editor of the best records.
            Item {
                width: parent.width
                height: (pane.model.editing ? form.implicitHeight : cells.implicitHeight) + 4

                RowLayout {
                    id: cells
                    objectName: "liveCells"
                    visible: !pane.model.editing
                    y: 4
                    width: parent.width
                    spacing: 10
                    Repeater {
                        model: pane.model.cells
                        RowLayout {
                            id: cellBox
                            required property var modelData
                            required property int index
                            // The three cells share the row's width equally; the
                            // rules between them take their own.
                            readonly property real cellWidth: (cells.width - 2 * cells.spacing
                                                               - 2 * (1 + spacing)) / 3
                            spacing: 10
                            Rectangle {
                                visible: cellBox.index > 0
                                Layout.preferredWidth: 1
                                Layout.preferredHeight: 50
                                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
                            }
                            Column {
                                objectName: "liveCell"
                                Layout.preferredWidth: cellBox.cellWidth
                                Layout.minimumWidth: cellBox.cellWidth
                                Layout.maximumWidth: cellBox.cellWidth
                                Layout.alignment: Qt.AlignTop
                                spacing: 4
                                PaneText {
                                    objectName: "cellLabel"
                                    text: cellBox.modelData.label
                                    font.pixelSize: 9
                                    font.weight: Font.Medium
                                    font.capitalization: Font.AllUppercase
                                    font.letterSpacing: 0.5
                                    color: Theme.tertiary
                                }
                                PaneText {
                                    objectName: "cellAmount"
                                    text: cellBox.modelData.amount
                                    font.pixelSize: 18
                                    font.bold: true
                                }
                                Row {
                                    spacing: 4
                                    Symbol {
                                        visible: cellBox.modelData.line === 0
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: "star.fill"
                                        size: 8
                                        color: pane.gold
                                    }
                                    PaneText {
                                        objectName: "cellLine"
                                        text: cellBox.modelData.lineText
                                        font.pixelSize: 9
                                        font.weight: cellBox.modelData.line === 0 ? Font.Medium : Font.Normal
                                        color: cellBox.modelData.line === 0 ? pane.gold : Theme.tertiary
                                    }
                                }
                            }
                        }
                    }
                }

                Column {
                    id: form
                    objectName: "bestsForm"
                    visible: pane.model.editing
                    y: 4
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 10

                    EditRow { label: "Best Day"; fieldName: "Best day"; draftName: "draftDay"; dateName: "draftDayDate" }
                    EditRow { label: "Best Week"; fieldName: "Best week"; draftName: "draftWeek"; dateName: "draftWeekDate" }
                    EditRow { label: "Best Month"; fieldName: "Best month"; draftName: "draftMonth"; dateName: "draftMonthDate" }
                    PaneText {
                        text: "Editing only increases values \u2014 recent records won't get overwritten."
                        font.pixelSize: 10
                        color: Theme.tertiary
                    }
                }
            }

            Column {
                objectName: "nextUpSection"
                width: parent.width
                spacing: 10
                SectionHeader { text: "Next up" }
                Column {
                    width: parent.width
                    spacing: 12
                    Repeater {
                        model: pane.model.nextUp
                        Column {
                            id: milestone
                            required property var modelData
                            objectName: "milestoneRow"
                            width: parent.width
                            spacing: 5
                            RowLayout {
                                width: parent.width
                                PaneText {
                                    objectName: "milestoneTitle"
                                    Layout.alignment: Qt.AlignBaseline
                                    text: milestone.modelData.title
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                }
                                Item { Layout.fillWidth: true }
                                PaneText {
                                    objectName: "milestoneRemaining"
                                    Layout.alignment: Qt.AlignBaseline
                                    text: milestone.modelData.remaining
                                    font.pixelSize: 11
                                    color: Theme.secondary
                                }
                            }
                            Rectangle {
                                width: parent.width
                                height: 3
                                radius: 1.5
                                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.06)
                                Rectangle {
                                    objectName: "milestoneFill"
                                    height: 3
                                    radius: 1.5
                                    width: Math.max(parent.width * milestone.modelData.progress, 3)
                                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.55)
                                }
                            }
                            RowLayout {
                                width: parent.width
                                PaneText {
                                    objectName: "milestoneBest"
                                    text: milestone.modelData.best
                                    font.pixelSize: 9
                                    color: Theme.tertiary
                                }
                                Item { Layout.fillWidth: true }
                                PaneText {
                                    objectName: "milestonePercent"
                                    text: milestone.modelData.percent
                                    font.pixelSize: 9
                                    color: Theme.tertiary
                                }
                            }
                        }
                    }
                }
            }

            Column {
                objectName: "unlockedSection"
                width: parent.width
                spacing: 8
                SectionHeader {
                    objectName: "unlockedHeader"
                    text: pane.model.unlockedHeader
                }
                PaneText {
                    objectName: "noMilestones"
                    visible: unlockedRows.count === 0
                    topPadding: 10
                    bottomPadding: 10
                    text: "No milestones yet \u2014 keep going."
                    font.pixelSize: 11
                    color: Theme.tertiary
                }
                Column {
                    width: parent.width
                    Repeater {
                        id: unlockedRows
                        model: pane.model.unlocked
                        Column {
                            id: unlockedRow
                            required property string title
                            required property string dateText
                            required property bool last
                            objectName: "unlockedRow"
                            width: parent.width
                            RowLayout {
                                width: parent.width
                                height: 12 + 14
                                spacing: 10
                                Symbol {
                                    Layout.preferredWidth: 16
                                    name: "star.fill"
                                    size: 11
                                    color: pane.gold
                                }
                                PaneText {
                                    objectName: "unlockedTitle"
                                    text: unlockedRow.title
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                }
                                Item { Layout.fillWidth: true }
                                PaneText {
                                    objectName: "unlockedDate"
                                    text: unlockedRow.dateText
                                    font.pixelSize: 10
                                    color: Theme.tertiary
                                }
                            }
                            Rectangle {
                                objectName: "unlockedDivider"
                                visible: !unlockedRow.last
                                width: parent.width
                                height: 1
                                color: Theme.separator
                                opacity: 0.18
                            }
                        }
                    }
                }
            }
        }
    }
}
