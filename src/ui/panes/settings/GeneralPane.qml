import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillfen

// The General tab: which events the engine keeps, notifications, currency,
// refresh interval, theme and start at login. Every control shows the engine's
// preferences and saves each change at once.
ColumnLayout {
    id: general
    objectName: "generalPane"
    property alias generalModel: settings

    spacing: 18

    GeneralModel {
        id: settings
        engine: App.engine
    }

    component SectionHeader: Text {
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Theme.primary
    }
    component Caption: Text {
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: 11
        color: Theme.secondary
        wrapMode: Text.WordWrap
    }
    // A switch without a visible label. It always shows `value`: a change that
    // did not take (start at login) springs back.
    component Toggle: PanelSwitch {
        id: toggle
        property bool value
        signal changedTo(bool on)
        checked: value
        padding: 0
        onToggled: {
            changedTo(checked)
            checked = Qt.binding(() => toggle.value)
        }
    }
    component SwitchRow: RowLayout {
        id: row
        property string title
        property string note
        property string toggleName
        property bool value
        signal changedTo(bool on)
        Layout.fillWidth: true
        spacing: 6
        Text {
            text: row.title
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.primary
        }
        Text {
            visible: row.note.length > 0
            text: row.note
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 9
            color: Theme.tertiary
        }
        Item { Layout.fillWidth: true }
        Toggle {
            objectName: row.toggleName
            Accessible.name: row.title
            value: row.value
            onChangedTo: on => row.changedTo(on)
        }
    }
    component StepButton: AbstractButton {
        id: step
        property string label
        implicitWidth: 26
        implicitHeight: 22
        focusPolicy: Qt.StrongFocus
        opacity: enabled ? 1 : 0.35
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        contentItem: Text {
            text: step.label
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.family: Theme.fontFamily
            font.pixelSize: 14
            color: Theme.primary
        }
        background: Rectangle {
            radius: 5
            color: step.down ? Theme.separator : Theme.controlBackground
            border.width: step.visualFocus ? 1 : 0
            border.color: Theme.accent
        }
    }

    SectionHeader { text: "Display events" }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6
        SwitchRow {
            title: "Captured payments"
            toggleName: "showCaptured"
            value: settings.showCaptured
            onChangedTo: on => settings.showCaptured = on
        }
        SwitchRow {
            title: "Failed payments"
            note: "* not yet available on PayPal accounts"
            toggleName: "showFailed"
            value: settings.showFailed
            onChangedTo: on => settings.showFailed = on
        }
        SwitchRow {
            title: "Refunds"
            toggleName: "showRefunds"
            value: settings.showRefunds
            onChangedTo: on => settings.showRefunds = on
        }
        SwitchRow {
            title: "Payouts"
            toggleName: "showPayouts"
            value: settings.showPayouts
            onChangedTo: on => settings.showPayouts = on
        }
        SwitchRow {
            title: "New subscriptions"
            toggleName: "showNewSubscriptions"
            value: settings.showNewSubscriptions
            onChangedTo: on => settings.showNewSubscriptions = on
        }
        SwitchRow {
            title: "Canceled subscriptions"
            toggleName: "showCanceledSubscriptions"
            value: settings.showCanceledSubscriptions
            onChangedTo: on => settings.showCanceledSubscriptions = on
        }
    }

    SectionHeader { text: "Show notifications" }
    RowLayout {
        Layout.fillWidth: true
        Caption {
            Layout.fillWidth: true
            text: "Multiple events will be grouped in one notification."
        }
        Toggle {
            objectName: "showNotifications"
            Accessible.name: "Show notifications"
            value: settings.showNotifications
            onChangedTo: on => settings.showNotifications = on
        }
    }

    SectionHeader { text: "Dashboard currency" }
    // The picker and its note are two items of the pane's own stack.
    ColumnLayout {
        Layout.fillWidth: true
        spacing: general.spacing
        PanelComboBox {
            id: currencyMenu
            objectName: "currencyMenu"
            entryName: "currency"
            Accessible.name: "Dashboard currency"
            model: settings.currencyLabels
            currentIndex: settings.currencyIndex
            displayText: settings.currencyText
            onActivated: index => settings.chooseCurrency(index)
        }
        Text {
            text: "Static rates for v1. Used to normalize totals across accounts."
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.tertiary
        }
    }

    SectionHeader { text: "Refresh interval" }
    RowLayout {
        spacing: 8
        Text {
            objectName: "refreshText"
            text: settings.refreshText
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.primary
        }
        RowLayout {
            spacing: 2
            StepButton {
                objectName: "refreshDecrement"
                label: "\u2212"
                Accessible.name: "Shorter refresh interval"
                enabled: settings.canDecrement
                onClicked: settings.decrement()
            }
            StepButton {
                objectName: "refreshIncrement"
                label: "+"
                Accessible.name: "Longer refresh interval"
                enabled: settings.canIncrement
                onClicked: settings.increment()
            }
        }
    }

    SectionHeader { text: "Theme" }
    RowLayout {
        Layout.fillWidth: true
        Caption {
            Layout.fillWidth: true
            text: "Enable dark mode."
        }
        Toggle {
            objectName: "darkMode"
            Accessible.name: "Enable dark mode."
            value: settings.darkMode
            onChangedTo: on => settings.darkMode = on
        }
    }

    SectionHeader { text: "Start automatically" }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            Caption {
                Layout.fillWidth: true
                text: "Launch on system startup."
            }
            Toggle {
                objectName: "startAtLogin"
                Accessible.name: "Launch on system startup."
                value: settings.startAtLogin
                onChangedTo: on => settings.startAtLogin = on
            }
        }
        Text {
            objectName: "autostartError"
            Layout.fillWidth: true
            visible: settings.autostartError.length > 0
            text: settings.autostartError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.red
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 12
        Item { Layout.fillWidth: true }
        Button {
            id: quitButton
            objectName: "quitButton"
            Accessible.name: "Quit the app"
            implicitHeight: 28
            onClicked: App.quit()
            contentItem: Row {
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "power"
                    size: 13
                    color: Theme.primary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Quit the app"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    color: Theme.primary
                }
            }
        }
        Item { Layout.fillWidth: true }
    }
}
