import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillfen

// The settings pane: the way back, a bar of three tabs and the chosen tab's
// pane in a scrolling area. Each switch of tab makes that tab's pane anew.
Control {
    id: panel
    objectName: "settingsPanel"
    required property Navigator navigator
    property int initialTab: Enums.General
    property alias activeTab: panelModel.activeTab

    SettingsPanelModel {
        id: panelModel
        activeTab: panel.initialTab
    }

    implicitWidth: 440
    implicitHeight: column.implicitHeight
    padding: 0
    palette.window: Theme.background
    palette.windowText: Theme.primary
    palette.text: Theme.primary
    palette.base: Theme.controlBackground
    palette.alternateBase: Theme.controlBackground
    palette.button: Theme.controlBackground
    palette.buttonText: Theme.primary
    palette.highlight: Theme.accent
    palette.highlightedText: "white"
    palette.placeholderText: Theme.tertiary
    palette.light: Theme.background
    palette.midlight: Theme.separator
    palette.mid: Theme.secondary
    palette.dark: Theme.accent
    font.family: Theme.fontFamily
    font.pixelSize: 12

    contentItem: ColumnLayout {
        id: column
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            spacing: 8
            DashboardBackButton { navigator: panel.navigator }
            Item { Layout.fillWidth: true }
        }

        RowLayout {
            objectName: "tabBar"
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.bottomMargin: 8
            spacing: 0

            Repeater {
                model: panelModel.tabs
                delegate: AbstractButton {
                    id: tabButton
                    required property var modelData
                    readonly property bool active: panelModel.activeTab === modelData.tab
                    objectName: modelData.objectName
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    focusPolicy: Qt.StrongFocus
                    checkable: false
                    Accessible.name: modelData.title
                    Accessible.role: Accessible.PageTab
                    Accessible.selected: active
                    onClicked: panelModel.activeTab = modelData.tab
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    topPadding: 8
                    bottomPadding: 8

                    contentItem: Column {
                        spacing: 3
                        Symbol {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: tabButton.modelData.symbol
                            size: 14
                            color: tabButton.active ? Theme.accent : Theme.secondary
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tabButton.modelData.title
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: 10
                            font.weight: Font.Medium
                            color: tabButton.active ? Theme.accent : Theme.secondary
                        }
                    }
                    background: Rectangle {
                        radius: 6
                        color: tabButton.active ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18) : "transparent"
                        border.width: tabButton.visualFocus ? 1 : 0
                        border.color: Theme.accent
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        ScrollView {
            id: scroller
            objectName: "settingsScroll"
            Layout.fillWidth: true
            Layout.preferredHeight: 460
            contentWidth: availableWidth
            contentHeight: paneLoader.implicitHeight + 28
            clip: true
            ScrollBar.vertical: OverlayScrollBar {
                parent: scroller
                x: scroller.mirrored ? 0 : scroller.width - width
                y: scroller.topPadding
                height: scroller.availableHeight
            }

            Loader {
                id: paneLoader
                objectName: "settingsPaneLoader"
                x: 14
                y: 14
                width: scroller.availableWidth - 28
                sourceComponent: {
                    switch (panelModel.activeTab) {
                    case Enums.Accounts: return accountsPane
                    case Enums.About: return aboutPane
                    }
                    return generalPane
                }
            }
        }
    }

    Component {
        id: generalPane
        GeneralPane {}
    }
    Component {
        id: accountsPane
        AccountsPane {}
    }
    Component {
        id: aboutPane
        AboutPane { versionText: panelModel.versionText }
    }
}
