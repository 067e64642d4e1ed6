import QtQuick
import Quillfen

Item {
    id: pane
    objectName: "settingsPanel"
    required property Navigator navigator
    property int initialTab: Enums.General

    implicitHeight: 200
    DashboardBackButton { navigator: pane.navigator; x: 12; y: 10 }
}
