import QtQuick
import QtQuick.Controls.Basic
import Quillfen

// A menu picker drawn as the panel's menu buttons are: its text and a
// "chevron.down" in a thin rounded outline; the list opens on the panel's
// pop-up face with a check mark at the current entry.
ComboBox {
    id: control
    // objectName of the entries, followed by their index.
    property string entryName: "entry"

    implicitContentWidthPolicy: ComboBox.ContentItemImplicitWidth
    // As wide as its widest entry, so that a choice does not resize it.
    readonly property real widestText: {
        let widest = metrics.advanceWidth(displayText)
        for (let i = 0; i < count; ++i)
            widest = Math.max(widest, metrics.advanceWidth(textAt(i)))
        return Math.ceil(widest)
    }
    FontMetrics {
        id: metrics
        font: control.font
    }

    font.family: Theme.fontFamily
    font.pixelSize: 12
    leftPadding: 10
    rightPadding: 10 + chevron.width + 4
    topPadding: 5
    bottomPadding: 5
    focusPolicy: Qt.StrongFocus

    // Counted while open, so that the panel stays up meanwhile; a pane
    // destroyed with its list open still gives its count back.
    property bool listOpen: false
    Component.onDestruction: {
        if (listOpen)
            PanelController.popupClosed()
    }
    opacity: enabled ? 1 : 0.4

    indicator: Symbol {
        id: chevron
        x: control.width - width - 10
        y: (control.height - height) / 2
        name: "chevron.down"
        size: 8
        color: Theme.secondary
    }
    contentItem: Item {
        implicitWidth: control.widestText
        implicitHeight: label.implicitHeight
        Text {
            id: label
            anchors.fill: parent
            text: control.displayText
            textFormat: Text.PlainText
            font: control.font
            color: Theme.primary
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }
    background: Rectangle {
        radius: 6
        color: control.down ? Theme.controlBackground : "transparent"
        border.width: 1
        border.color: control.visualFocus ? Theme.accent
                                          : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.15)
    }

    delegate: MenuItem {
        id: entry
        required property int index
        required property var modelData
        objectName: control.entryName + index
        width: ListView.view ? ListView.view.width : implicitWidth
        text: modelData
        font: control.font
        highlighted: control.highlightedIndex === index
        indicator: null
        arrow: null
        leftPadding: 8
        rightPadding: 10
        contentItem: Row {
            spacing: 6
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark"
                size: 12
                width: 12
                color: entry.highlighted ? "white" : Theme.primary
                opacity: control.currentIndex === entry.index ? 1 : 0
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: entry.text
                textFormat: Text.PlainText
                font: entry.font
                color: entry.highlighted ? "white" : Theme.primary
            }
        }
        background: Rectangle {
            implicitHeight: 24
            x: 4
            width: entry.width - 8
            radius: 4
            color: entry.highlighted ? Theme.accent : "transparent"
        }
    }

    popup: Popup {
        onAboutToShow: {
            control.listOpen = true
            PanelController.popupOpened()
        }
        onAboutToHide: {
            if (control.listOpen) {
                control.listOpen = false
                PanelController.popupClosed()
            }
        }
        y: control.height + 2
        // Room for the widest entry after its check mark.
        width: Math.max(control.width, control.widestText + 8 + 17 + 6 + 10 + 2 * padding)
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
        padding: 4
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            boundsBehavior: Flickable.StopAtBounds
        }
        background: PopupBackground {}
    }
}
