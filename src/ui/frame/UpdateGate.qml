import QtQuick
import Quillfen

// The panel's content: nothing but a quiet note until the engine has read its
// files (no control may write before then), then the update-required screen
// while an update is required, else the panes.
Item {
    id: gate
    objectName: "updateGate"

    width: 440
    implicitHeight: loader.item ? loader.item.implicitHeight : 0

    Loader {
        id: loader
        width: parent.width
        height: parent.height
        sourceComponent: !App.engine.isStarted ? loading
                       : App.updateChecker.isBlocked ? updateRequired : content
    }

    Component {
        id: loading
        Rectangle {
            objectName: "loadingView"
            implicitHeight: 80
            color: Theme.background
            Text {
                anchors.centerIn: parent
                text: "Loading…"
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: Theme.secondary
            }
        }
    }
    Component {
        id: updateRequired
        UpdateRequiredView { checker: App.updateChecker }
    }
    Component {
        id: content
        ContentView {}
    }
}
