import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillfen

// The metric row: New, Recurring and Churn of the selected range, each a
// button that opens the drill-down of its kind.
RowLayout {
    id: row
    objectName: "metricRow"
    required property MetricCardsModel model
    required property Navigator navigator

    spacing: 16

    Repeater {
        model: row.model.cards

        RowLayout {
            id: slot
            required property var modelData
            required property int index
            spacing: 16

            Rectangle {
                objectName: "statDivider"
                visible: slot.index > 0
                implicitWidth: 1
                implicitHeight: 22
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
            }

            AbstractButton {
                id: card
                objectName: "metricCard" + slot.modelData.title
                focusPolicy: Qt.StrongFocus
                padding: 0
                Accessible.name: slot.modelData.accessibleName
                Accessible.description: slot.modelData.help
                PlainToolTip {
                    text: slot.modelData.help
                    visible: card.hovered
                    delay: 600
                }
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: row.navigator.showDrillDown(slot.modelData.kind)

                background: Rectangle {
                    radius: 4
                    color: "transparent"
                    border.width: card.visualFocus ? 1 : 0
                    border.color: Theme.blue
                }
                contentItem: ColumnLayout {
                    spacing: 1
                    RowLayout {
                        spacing: 4
                        Rectangle {
                            implicitWidth: 5
                            implicitHeight: 5
                            radius: 2.5
                            color: slot.modelData.color
                        }
                        Text {
                            objectName: "metricTitle"
                            text: slot.modelData.title
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: 9
                            font.weight: Font.Medium
                            font.letterSpacing: 0.4
                            color: Theme.secondary
                        }
                        Symbol {
                            objectName: "metricWarning"
                            visible: slot.modelData.unavailable
                            name: "exclamationmark.circle.fill"
                            size: 8
                            color: Theme.orange
                            // The tooltip needs the pointer; the symbol alone takes none.
                            HoverHandler { id: warningHover }
                            PlainToolTip {
                                text: "Data not loaded — fetch failed for this metric"
                                visible: warningHover.hovered
                                delay: 300
                            }
                        }
                    }
                    Text {
                        objectName: "metricValue"
                        text: slot.modelData.value
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme[slot.modelData.valueTone]
                    }
                }
            }
        }
    }

    Item { Layout.fillWidth: true }
}
