import QtQuick
import QtQuick.Layouts
import Quillfen

// The dashboard's row of actions.
RowLayout {
    id: footer
    objectName: "dashboardFooter"
    required property DashboardModel model
    required property Navigator navigator

    spacing: 8

    SymbolButton {
        objectName: "refreshButton"
        symbol: "arrow.clockwise"
        enabled: footer.model.canRefresh
        Accessible.name: "Refresh"
        onClicked: footer.model.refresh()
    }

    Text {
        objectName: "lastErrorText"
        visible: footer.model.hasError
        Layout.fillWidth: true
        text: footer.model.lastError
        font.family: Theme.fontFamily
        font.pixelSize: 9
        color: Theme.red
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideRight
    }

    Item {
        visible: !footer.model.hasError
        Layout.fillWidth: true
    }

    SymbolButton {
        objectName: "atRiskButton"
        visible: footer.model.atRiskShown
        symbol: "exclamationmark.triangle.fill"
        color: Qt.rgba(0.95, 0.55, 0.20, 1)
        help: footer.model.atRiskHelp
        onClicked: footer.navigator.showAtRisk()
    }

    SymbolButton {
        objectName: "achievementsButton"
        symbol: "trophy.fill"
        color: Qt.rgba(1.0, 0.78, 0.30, 1)
        help: "Achievements"
        onClicked: footer.navigator.showAchievements()
    }

    SymbolButton {
        objectName: "privacyButton"
        symbol: footer.model.privacySymbol
        color: footer.model.privacyMode ? Theme.orange : Theme.secondary
        help: footer.model.privacyHelp
        enabled: footer.model.canWrite
        onClicked: footer.model.togglePrivacy()
    }

    SymbolButton {
        objectName: "settingsButton"
        symbol: "gearshape"
        Accessible.name: "Settings"
        onClicked: footer.navigator.showSettings(Enums.General)
    }

    SymbolButton {
        objectName: "quitButton"
        symbol: "power"
        Accessible.name: "Quit"
        onClicked: App.quit()
    }
}
