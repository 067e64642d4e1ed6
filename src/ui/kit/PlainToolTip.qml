import QtQuick
import QtQuick.Controls.Basic

// A tooltip that shows its text as it is. The attached ToolTip lays its text
// out as rich text: an account named <img src=...> would fetch the image.
ToolTip {
    id: tip
    contentItem: Text {
        objectName: "toolTipText"
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}
