import QtQuick
import Quillfen

// The panel's content, as the gate model chooses it.
Item {
    id: gate
    objectName: "updateGate"

    width: 440
    implicitHeight: loader.item ? loader.item.implicitHeight : 0

    UpdateGateModel {
        id: gateModel
        engine: App.engine
        checker: App.updateChecker
    }

    Loader {
        id: loader
        width: parent.width
        height: parent.height
        // In the order of UpdateGateModel.Screen.
        sourceComponent: [loading, updateRequired, content][gateModel.screen]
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
