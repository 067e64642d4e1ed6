import QtQuick
import QtQuick.Controls.Basic
import Quillfen

// A thin overlay scroll bar in the desktop's habit: drawn over the content,
// only while the content is taller than its view, and only while it scrolls
// or the pointer is over it.
ScrollBar {
    id: bar

    readonly property bool overflows: size < 1

    policy: ScrollBar.AsNeeded
    interactive: overflows
    visible: overflows
    padding: 2
    minimumSize: 0.08

    contentItem: Rectangle {
        implicitWidth: bar.hovered || bar.pressed ? 7 : 5
        implicitHeight: implicitWidth
        radius: width / 2
        color: Theme.dark ? Qt.rgba(1, 1, 1, bar.pressed ? 0.5 : 0.35)
                          : Qt.rgba(0, 0, 0, bar.pressed ? 0.5 : 0.35)
        opacity: bar.active || bar.hovered ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        Behavior on implicitWidth { NumberAnimation { duration: 100 } }
    }
    background: null
}
