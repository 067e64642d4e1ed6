import QtQuick
import Quillfen

// A symbol by its name, drawn in the surrounding text colour.
Text {
    property string name
    property real size: 13

    text: Symbols.glyph(name)
    font.family: Symbols.family
    font.pixelSize: size
    color: Theme.primary
    textFormat: Text.PlainText
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
}
