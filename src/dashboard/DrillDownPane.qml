import QtQuick
import Quillfen

Item {
    id: pane
    objectName: "drillDownPane"
    required property Navigator navigator
    property int kind: Enums.New

    implicitHeight: 200
    DashboardBackButton { navigator: pane.navigator; x: 12; y: 10 }
}
