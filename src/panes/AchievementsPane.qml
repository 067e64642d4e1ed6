import QtQuick
import Quillfen

Item {
    id: pane
    objectName: "achievementsPane"
    required property Navigator navigator


    implicitHeight: 200
    DashboardBackButton { navigator: pane.navigator; x: 12; y: 10 }
}
