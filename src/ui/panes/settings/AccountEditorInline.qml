import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillfen

// The form of one account being added or edited. It edits the editor model's
// copy only; Save and Cancel go to the account list through the model.
ColumnLayout {
    id: form
    objectName: "accountEditor"
    required property AccountEditorModel editor

    spacing: 14
    Keys.onReturnPressed: editor.save()
    Keys.onEnterPressed: editor.save()

    readonly property color providerColor: editor.isStripe ? Theme.purple : Theme.blue

    component Caption: Text {
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: 11
        color: Theme.secondary
    }

    component Field: TextField {
        Layout.fillWidth: true
        // One more than the model takes: a longer paste is refused with a message, not cut to fit.
        maximumLength: form.editor.fieldCapacity + 1
        selectByMouse: true
        color: Theme.primary
        placeholderTextColor: Theme.tertiary
        font.pixelSize: 12
        background: Rectangle {
            implicitHeight: 26
            radius: 5
            color: Theme.controlBackground
            border.width: 1
            border.color: parent.activeFocus ? Theme.accent : Theme.separator
        }
        Keys.onReturnPressed: form.editor.save()
        Keys.onEnterPressed: form.editor.save()
        // The style lays the placeholder out as rich text, and it can show the account's name.
        Component.onCompleted: {
            for (let i = 0; i < children.length; ++i) {
                if (String(children[i]).startsWith("QQuickPlaceholderText"))
                    children[i].textFormat = Text.PlainText
            }
        }
    }

    // Header: badge, title, close mark.
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Rectangle {
            objectName: "providerBadge"
            implicitWidth: 28
            implicitHeight: 28
            radius: 6
            color: Qt.rgba(form.providerColor.r, form.providerColor.g, form.providerColor.b, 0.15)
            Text {
                anchors.centerIn: parent
                text: form.editor.badgeLetter
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.bold: true
                color: form.providerColor
            }
        }
        Text {
            objectName: "editorTitle"
            Layout.fillWidth: true
            text: form.editor.titleText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        SymbolButton {
            objectName: "editorClose"
            symbol: "xmark"
            size: 12
            help: "Close"
            enabled: !form.editor.saving
            onClicked: form.editor.cancel()
        }
    }

    // Provider and, for PayPal, its environment.
    ColumnLayout {
        spacing: 4
        Caption { text: "Provider" }
        RowLayout {
            spacing: 6
            PanelComboBox {
                id: providerPicker
                objectName: "providerPicker"
                Accessible.name: "Provider"
                model: ["Stripe", "PayPal"]
                currentIndex: form.editor.isStripe ? 0 : 1
                onActivated: index => form.editor.provider = index === 0 ? Enums.Stripe : Enums.PayPal
                implicitHeight: 28
            }
            Caption {
                visible: !form.editor.isStripe
                text: "on the"
            }
            PanelComboBox {
                objectName: "environmentPicker"
                visible: !form.editor.isStripe
                Accessible.name: "Environment"
                model: ["Live environment", "Sandbox"]
                currentIndex: form.editor.paypalLive ? 0 : 1
                onActivated: index => form.editor.paypalLive = index === 0
                implicitHeight: 28
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        Caption { text: "Display name" }
        Field {
            objectName: "nameField"
            Accessible.name: "Display name"
            text: form.editor.name
            placeholderText: form.editor.fallbackTitle
            onTextEdited: form.editor.name = text
        }
    }

    // Stripe's key and the way to create one.
    ColumnLayout {
        objectName: "stripeCredentials"
        visible: form.editor.isStripe
        Layout.fillWidth: true
        spacing: 8
        Caption { text: "Stripe API key" }
        Field {
            objectName: "stripeKeyField"
            Accessible.name: "Stripe API key"
            echoMode: TextInput.Password
            font.family: "monospace"
            text: form.editor.stripeRestrictedKey
            placeholderText: form.editor.stripeKeyPlaceholder
            onTextEdited: form.editor.stripeRestrictedKey = text
        }
        AbstractButton {
            id: createKeyCard
            objectName: "createKeyLink"
            Layout.fillWidth: true
            focusPolicy: Qt.StrongFocus
            Accessible.name: "Click here to create a read-only API key."
            Accessible.role: Accessible.Link
            onClicked: form.editor.openCreateKeyPage()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            padding: 10
            contentItem: RowLayout {
                spacing: 8
                ColumnLayout {
                    spacing: 3
                    Layout.alignment: Qt.AlignTop
                    Repeater {
                        model: ["Click here to create a read-only API key.",
                                "1. Scroll down and click 'Create key'",
                                "2. Don't change the permissions",
                                "3. Don't delete the key or we can't refresh revenue"]
                        delegate: Text {
                            required property string modelData
                            required property int index
                            text: modelData
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: 11
                            font.weight: index === 0 ? Font.Medium : Font.Normal
                            font.underline: true
                            color: Theme.primary
                        }
                    }
                }
                Item { Layout.fillWidth: true }
                Symbol {
                    Layout.alignment: Qt.AlignTop
                    name: "arrow.up.right.square"
                    size: 12
                    color: Theme.primary
                }
            }
            background: Rectangle {
                radius: 8
                color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.05)
                border.width: createKeyCard.visualFocus ? 2 : 1
                border.color: createKeyCard.visualFocus ? Theme.accent
                            : Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.3)
            }
        }
    }

    // PayPal's client id and secret, and where to get them.
    ColumnLayout {
        objectName: "paypalCredentials"
        visible: !form.editor.isStripe
        Layout.fillWidth: true
        spacing: 10
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Caption { text: "Client ID" }
            Field {
                objectName: "paypalClientIdField"
                Accessible.name: "Client ID"
                font.family: "monospace"
                text: form.editor.paypalClientId
                onTextEdited: form.editor.paypalClientId = text
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Caption { text: "Secret" }
            Field {
                objectName: "paypalSecretField"
                Accessible.name: "Secret"
                echoMode: TextInput.Password
                font.family: "monospace"
                text: form.editor.paypalSecret
                onTextEdited: form.editor.paypalSecret = text
            }
        }
        Flow {
            objectName: "paypalHelp"
            Layout.fillWidth: true
            spacing: 3
            Repeater {
                model: form.editor.paypalHelpPieces
                delegate: AbstractButton {
                    id: piece
                    required property var modelData
                    objectName: modelData.link ? "paypalHelpLink" : "paypalHelpText"
                    enabled: modelData.link
                    focusPolicy: modelData.link ? Qt.StrongFocus : Qt.NoFocus
                    hoverEnabled: modelData.link
                    Accessible.name: modelData.text
                    Accessible.role: modelData.link ? Accessible.Link : Accessible.StaticText
                    onClicked: form.editor.openPayPalDashboard()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    contentItem: Text {
                        text: piece.modelData.text
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: 11
                        font.underline: piece.modelData.link && (piece.hovered || piece.visualFocus)
                        color: piece.modelData.link ? Theme.accent : Theme.secondary
                    }
                    background: null
                }
            }
        }
        Text {
            text: "Enable: Transaction Search feature on the app."
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.tertiary
        }
    }

    Text {
        objectName: "editorError"
        Layout.fillWidth: true
        visible: text.length > 0
        text: form.editor.errorText
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.family: Theme.fontFamily
        font.pixelSize: 11
        color: Theme.red
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        PanelSwitch {
            objectName: "editorEnabled"
            text: "Enabled"
            Accessible.name: text
            checked: form.editor.enabled
            onToggled: form.editor.enabled = checked
            Keys.onReturnPressed: form.editor.save()
            font.pixelSize: 12
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "editorSaving"
            visible: form.editor.saving
            text: "Saving…"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 11
            color: Theme.secondary
        }
        Button {
            objectName: "editorCancel"
            topPadding: 5
            bottomPadding: 5
            leftPadding: 14
            rightPadding: 14
            text: "Cancel"
            Accessible.name: text
            enabled: !form.editor.saving
            onClicked: form.editor.cancel()
            Keys.onReturnPressed: clicked()
            font.pixelSize: 12
        }
        Button {
            objectName: "editorSave"
            topPadding: 5
            bottomPadding: 5
            leftPadding: 14
            rightPadding: 14
            text: "Save"
            Accessible.name: text
            highlighted: true
            enabled: form.editor.canSave
            onClicked: form.editor.save()
            Keys.onReturnPressed: clicked()
            font.pixelSize: 12
        }
    }
}
