import QtQuick
import QtQuick.Controls.Basic
import Quillfen

// A day picker: the picked day as a small button that opens a month grid.
// Bind `date` one way and take the user's choice from `edited`.
AbstractButton {
    id: field

    property alias date: calendar.value
    property alias maximumDate: calendar.maximum
    property alias minimumDate: calendar.minimum
    signal edited(date value)
    // What the field is for ("Start date"), its accessible name; the date is then its description.
    property string fieldName

    implicitWidth: label.implicitWidth + 28
    implicitHeight: 22
    focusPolicy: Qt.StrongFocus
    Accessible.name: fieldName.length > 0 ? fieldName : calendar.text
    Accessible.description: fieldName.length > 0 ? calendar.text : ""
    Accessible.role: Accessible.Button
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    onClicked: {
        calendar.showPickedMonth()
        gridMade = true
        popup.open()
    }

    // The month grid is made on the first opening: a field that is never
    // opened costs its button only.
    property bool gridMade: false

    DateFieldModel {
        id: calendar
        onPicked: (value) => {
            popup.close()
            field.edited(value)
        }
    }

    contentItem: Row {
        spacing: 4
        leftPadding: 6
        Text {
            id: label
            objectName: "dateFieldText"
            anchors.verticalCenter: parent.verticalCenter
            text: calendar.text
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 11
            color: Theme.primary
        }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "calendar"
            size: 11
            color: Theme.secondary
        }
    }
    background: Rectangle {
        radius: 5
        color: Theme.controlBackground
        border.width: field.visualFocus ? 1 : 0
        border.color: Theme.accent
    }

    // The panel stays up while the grid is open: a click in it must not read as focus loss.
    property bool holdsPanel: false
    Component.onDestruction: if (holdsPanel) PanelController.popupClosed()

    Popup {
        id: popup
        objectName: "dateFieldPicker"
        // Focus lets Escape close the grid (and only the grid).
        focus: true
        y: field.height + 2
        onOpened: {
            field.holdsPanel = true
            PanelController.popupOpened()
        }
        onClosed: {
            if (!field.holdsPanel)
                return
            field.holdsPanel = false
            PanelController.popupClosed()
        }
        padding: 8
        // Kept inside the panel, which is only as tall as its content.
        margins: 4
        background: PopupBackground {
            radius: 8
        }
        contentItem: Loader {
            active: field.gridMade
            sourceComponent: grid
        }
    }

    Component {
        id: grid
        Column {
            objectName: "dateFieldPopup"
            spacing: 6
            Row {
                spacing: 4
                SymbolButton {
                    objectName: "dateFieldPrevious"
                    symbol: "chevron.left"
                    help: "Previous month"
                    size: 12
                    enabled: calendar.canShowPreviousMonth
                    onClicked: calendar.showPreviousMonth()
                }
                Text {
                    width: 7 * 26 - 2 * 26
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: calendar.monthTitle
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: Theme.primary
                }
                SymbolButton {
                    objectName: "dateFieldNext"
                    symbol: "chevron.right"
                    help: "Next month"
                    size: 12
                    enabled: calendar.canShowNextMonth
                    onClicked: calendar.showNextMonth()
                }
            }
            Row {
                Repeater {
                    model: calendar.weekdayNames
                    Text {
                        width: 26
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: 9
                        color: Theme.tertiary
                    }
                }
            }
            Grid {
                columns: 7
                Repeater {
                    model: calendar.days
                    AbstractButton {
                        required property var modelData
                        required property int index
                        objectName: "dateFieldDay"
                        width: 26
                        height: 22
                        enabled: modelData.enabled
                        Accessible.name: String(modelData.day)
                        onClicked: calendar.pick(index)
                        contentItem: Text {
                            text: String(parent.modelData.day)
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            font.family: Theme.fontFamily
                            font.pixelSize: 11
                            color: parent.modelData.selected ? "white"
                                 : !parent.enabled ? Theme.tertiary
                                 : parent.modelData.inMonth ? Theme.primary : Theme.secondary
                            opacity: parent.enabled ? 1 : 0.5
                        }
                        background: Rectangle {
                            radius: 11
                            color: parent.modelData.selected ? Theme.accent
                                 : parent.hovered ? Theme.controlBackground : "transparent"
                        }
                    }
                }
            }
        }
    }
}
