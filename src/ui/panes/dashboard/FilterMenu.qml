import QtQuick
import QtQuick.Controls.Basic
import Quillfen

// The filter row's menus: below their button, and counted as open by the panel
// so that it stays shown while one is.
Menu {
    id: menu
    y: parent ? parent.height + 2 : 0
    onOpened: PanelController.popupOpened()
    onClosed: PanelController.popupClosed()
    padding: 4
    background: PopupBackground {
        implicitWidth: 180
    }
    // A pane discarded while its menu is open sends no closed().
    Component.onDestruction: if (menu.opened) PanelController.popupClosed()
}
