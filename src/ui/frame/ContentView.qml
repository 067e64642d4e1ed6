import QtQuick
import QtQuick.Controls.Basic
import Quillfen

// The panel's root below the update gate: exactly one pane, chosen by the
// navigator. Each change of pane makes the pane anew, so the state of the pane
// that was left is gone. It is 440 wide, as tall as its pane, and painted in
// the theme's window colour, which is dark while dark mode is on and follows
// the desktop otherwise. Given less height than its pane needs, it scrolls
// the pane as a whole; the dashboard, given the height, scrolls inside itself
// so that its footer stays in view.
Rectangle {
    id: root
    objectName: "contentView"

    property Navigator navigator: Navigator {}

    implicitWidth: 440
    width: implicitWidth
    implicitHeight: loader.item ? loader.item.implicitHeight : 0
    color: Theme.background

    Flickable {
        id: scroller
        objectName: "paneScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: loader.height
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: scroller.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

        Loader {
            id: loader
            width: scroller.width
        }
        Binding {
            target: loader.item
            property: "height"
            value: scroller.height
            when: loader.item !== null && root.navigator.kind === Enums.Dashboard
        }
    }

    function paneComponent() {
        switch (navigator.kind) {
        case Enums.Settings:
            return settingsPane
        case Enums.AtRisk:
            return atRiskPane
        case Enums.Achievements:
            return achievementsPane
        case Enums.DrillDown:
            return drillDownPane
        }
        return dashboardPane
    }

    function show() {
        scroller.contentY = 0
        loader.sourceComponent = undefined
        loader.sourceComponent = paneComponent()
    }

    Connections {
        target: root.navigator
        function onPaneChanged() { root.show() }
    }
    Component.onCompleted: show()

    Component {
        id: dashboardPane
        DashboardPane { navigator: root.navigator }
    }
    Component {
        id: settingsPane
        SettingsPanel {
            navigator: root.navigator
            initialTab: root.navigator.tab
        }
    }
    Component {
        id: atRiskPane
        AtRiskPane { navigator: root.navigator }
    }
    Component {
        id: achievementsPane
        AchievementsPane { navigator: root.navigator }
    }
    Component {
        id: drillDownPane
        DrillDownPane {
            navigator: root.navigator
            kind: root.navigator.drillDown
        }
    }
}
