import QtQuick

// The General tab's place; its settings come later.
Item {
    objectName: "generalPane"
    implicitHeight: 40
}
