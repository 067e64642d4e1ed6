import QtQuick
import Quillfen

Item {
    id: pane
    objectName: "dashboardPane"
    required property Navigator navigator


    implicitHeight: 200

}
