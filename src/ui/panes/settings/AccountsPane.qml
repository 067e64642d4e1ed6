import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillfen

// The Accounts tab: the connected accounts in stored order, or, while one is
// being added or edited, only the editor.
Item {
    id: pane
    objectName: "accountsPane"

    AccountsModel {
        id: accounts
        engine: App.engine
    }
    property alias accountsModel: accounts

    implicitHeight: editorLoader.active ? editorLoader.implicitHeight : list.implicitHeight

    Loader {
        id: editorLoader
        width: pane.width
        active: accounts.editor !== null
        sourceComponent: AccountEditorInline {
            width: editorLoader.width
            editor: accounts.editor
        }
    }

    ColumnLayout {
        id: list
        objectName: "accountList"
        width: pane.width
        visible: accounts.editor === null
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Text {
                text: "Connected accounts"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.primary
            }
            Item { Layout.fillWidth: true }
            AbstractButton {
                id: addButton
                objectName: "addAccountButton"
                enabled: accounts.writable
                focusPolicy: Qt.StrongFocus
                Accessible.name: "Add"
                Accessible.role: Accessible.ButtonMenu
                opacity: enabled ? 1 : 0.4
                onClicked: addMenu.open()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                padding: 4
                contentItem: Row {
                    spacing: 4
                    Symbol { name: "plus"; size: 12; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: "Add"
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        color: Theme.primary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                background: Rectangle {
                    radius: 4
                    color: addButton.visualFocus || addButton.hovered ? Theme.controlBackground : "transparent"
                }

                // Holds the panel while open, in the theme's colours.
                FilterMenu {
                    id: addMenu
                    objectName: "addMenu"
                    x: addButton.width - width
                    y: addButton.height
                    padding: 4
                    background: PopupBackground { implicitWidth: 180 }
                    PanelMenuItem {
                        objectName: "addStripeAccount"
                        text: "Add Stripe account"
                        onTriggered: accounts.addStripeAccount()
                    }
                    PanelMenuItem {
                        objectName: "addPayPalAccount"
                        text: "Add PayPal account"
                        onTriggered: accounts.addPayPalAccount()
                    }
                }
            }
        }

        Text {
            objectName: "keyringNote"
            Layout.fillWidth: true
            visible: text.length > 0
            text: accounts.keyringNote
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            font.pixelSize: 11
            color: Theme.orange
        }

        Text {
            objectName: "accountListError"
            Layout.fillWidth: true
            visible: text.length > 0
            text: accounts.listError
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            font.pixelSize: 11
            color: Theme.red
        }

        ColumnLayout {
            objectName: "accountsEmpty"
            visible: accounts.count === 0
            Layout.fillWidth: true
            Layout.topMargin: 30
            Layout.bottomMargin: 30
            spacing: 8
            Symbol {
                Layout.alignment: Qt.AlignHCenter
                name: "key.slash"
                size: 28
                color: Theme.tertiary
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "No accounts yet."
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: Theme.secondary
            }
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                text: "Use the + button to add a Stripe restricted key or PayPal API credentials."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.fontFamily
                font.pixelSize: 10
                color: Theme.tertiary
            }
        }

        ColumnLayout {
            objectName: "accountRows"
            visible: accounts.count > 0
            Layout.fillWidth: true
            spacing: 6

            Repeater {
                model: accounts
                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string accountId
                    required property string name
                    required property string providerText
                    required property bool scopeNote
                    required property bool accountEnabled
                    required property url iconSource
                    required property bool showIcon
                    required property string fallbackSymbol
                    required property string fallbackTone
                    required property string enabledHelp
                    required property string editHelp
                    required property string deleteHelp

                    objectName: "accountRow"
                    Layout.fillWidth: true
                    implicitHeight: rowLine.implicitHeight + 16
                    radius: 6
                    color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.06)

                    RowLayout {
                        id: rowLine
                        anchors.fill: parent
                        anchors.margins: 8
                        spacing: 10

                        Item {
                            objectName: "accountIcon"
                            implicitWidth: 24
                            implicitHeight: 24
                            Rectangle {
                                anchors.fill: parent
                                visible: row.showIcon
                                radius: 5
                                color: "white"
                                clip: true
                                Image {
                                    objectName: "accountIconImage"
                                    anchors.fill: parent
                                    source: row.iconSource
                                    // Decoded at the drawn size (times the pixel ratio), not the file's.
                                    sourceSize: Qt.size(width, height)
                                    fillMode: Image.PreserveAspectFit
                                    cache: false
                                    asynchronous: false
                                    smooth: true
                                }
                                Rectangle {
                                    anchors.fill: parent
                                    radius: 5
                                    color: "transparent"
                                    border.width: 1
                                    border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
                                }
                            }
                            Symbol {
                                objectName: "accountIconSymbol"
                                anchors.centerIn: parent
                                visible: !row.showIcon
                                name: row.fallbackSymbol
                                size: 16
                                color: Theme[row.fallbackTone]
                            }
                        }

                        ColumnLayout {
                            spacing: 1
                            Layout.fillWidth: true
                            Text {
                                objectName: "accountName"
                                Layout.fillWidth: true
                                text: row.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.family: Theme.fontFamily
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: Theme.primary
                            }
                            RowLayout {
                                spacing: 4
                                Text {
                                    objectName: "accountProvider"
                                    text: row.providerText
                                    textFormat: Text.PlainText
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 9
                                    color: Theme.secondary
                                }
                                Text {
                                    objectName: "scopeNote"
                                    visible: row.scopeNote
                                    text: "• needs Events scope for churn"
                                    textFormat: Text.PlainText
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 9
                                    color: Theme.orange
                                }
                            }
                        }

                        PanelSwitch {
                            objectName: "accountEnabled"
                            checked: row.accountEnabled
                            enabled: accounts.writable
                            focusPolicy: Qt.StrongFocus
                            Accessible.name: row.enabledHelp
                            onToggled: accounts.setAccountEnabled(row.index, checked)
                            Keys.onReturnPressed: { toggle(); toggled() }
                            padding: 0
                        }
                        SymbolButton {
                            objectName: "editAccount"
                            symbol: "pencil"
                            help: row.editHelp
                            color: Theme.secondary
                            onClicked: accounts.edit(row.index)
                        }
                        SymbolButton {
                            objectName: "deleteAccount"
                            symbol: "trash"
                            help: row.deleteHelp
                            color: Theme.red
                            enabled: accounts.writable
                            onClicked: accounts.remove(row.index)
                        }
                    }
                }
            }
        }
    }
}
