import QtQuick
import Quillfen

// Stands in the panel, in place of everything else, while an update is required.
Rectangle {
    objectName: "updateRequiredView"
    property UpdateChecker checker

    implicitHeight: 120
    color: Theme.background
    Text {
        anchors.centerIn: parent
        text: "Update required"
        font.family: Theme.fontFamily
        font.pixelSize: 14
        font.weight: Font.Bold
        color: Theme.primary
    }
}
