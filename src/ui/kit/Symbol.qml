import QtQuick
import Quillfen

// A symbol by its name, drawn in the surrounding text colour. `size` is the
// platform symbol's point size; the icon font is drawn larger to match it.
Text {
    property string name
    property real size: 13

    text: Symbols.glyph(name)
    font.family: Symbols.family
    font.pixelSize: Symbols.fontSize(name, size)
    rotation: Symbols.turn(name)
    color: Theme.primary
    textFormat: Text.PlainText
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
}
