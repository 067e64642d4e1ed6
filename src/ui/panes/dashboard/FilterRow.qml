import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillfen

// The account menu, then the range menu with the custom range's days beneath it.
RowLayout {
    id: row
    objectName: "filterRow"
    spacing: 8

    FilterModel {
        id: filters
        objectName: "filterModel"
        engine: App.engine
    }

    FilterMenuButton {
        id: accountButton
        objectName: "accountMenuButton"
        Layout.alignment: Qt.AlignVCenter
        labelName: "accountFilterLabel"
        label: filters.accountLabel
        menu: accountMenu

        FilterMenu {
            id: accountMenu
            objectName: "accountMenu"

            FilterMenuEntry {
                objectName: "allAccountsEntry"
                text: "All accounts"
                current: filters.allAccountsChecked
                onTriggered: filters.chooseAllAccounts()
            }
            MenuSeparator {
                objectName: "accountMenuDivider"
                topPadding: 4
                bottomPadding: 4
                contentItem: Rectangle {
                    implicitHeight: 1
                    color: Theme.separator
                }
            }
            Instantiator {
                model: filters.accountEntries
                delegate: FilterMenuEntry {
                    required property var modelData
                    required property int index
                    objectName: "accountEntry"
                    text: modelData.text
                    // An entry on its way out may outlast its check mark.
                    current: filters.accountChecks[index] ?? false
                    onTriggered: filters.chooseAccount(modelData.id)
                }
                // After "All accounts" and the divider.
                onObjectAdded: (index, object) => accountMenu.insertItem(index + 2, object)
                onObjectRemoved: (index, object) => accountMenu.removeItem(object)
            }
        }
    }

    ColumnLayout {
        Layout.alignment: Qt.AlignVCenter
        spacing: 6

        FilterMenuButton {
            objectName: "rangeMenuButton"
            labelName: "rangeLabel"
            label: filters.rangeLabel
            enabled: filters.canWrite
            menu: rangeMenu

            FilterMenu {
                id: rangeMenu
                objectName: "rangeMenu"

                Instantiator {
                    model: filters.rangeNames
                    delegate: FilterMenuEntry {
                        required property string modelData
                        required property int index
                        objectName: "rangeEntry"
                        text: modelData
                        current: filters.rangeChecks[index] ?? false
                        onTriggered: filters.chooseRange(index)
                    }
                    onObjectAdded: (index, object) => rangeMenu.insertItem(index, object)
                    onObjectRemoved: (index, object) => rangeMenu.removeItem(object)
                }
            }
        }

        RowLayout {
            objectName: "customRangePickers"
            visible: filters.customRange
            spacing: 6

            DateField {
                objectName: "customStartField"
                fieldName: "Start date"
                enabled: filters.canWrite
                date: filters.customStart
                maximumDate: filters.startMaximum
                onEdited: (value) => filters.pickStart(value)
            }
            Text {
                text: "→"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 11
                color: Theme.tertiary
            }
            DateField {
                objectName: "customEndField"
                fieldName: "End date"
                enabled: filters.canWrite
                date: filters.customEnd
                minimumDate: filters.endMinimum
                maximumDate: filters.endMaximum
                onEdited: (value) => filters.pickEnd(value)
            }
        }
    }

    Item { Layout.fillWidth: true }
}
