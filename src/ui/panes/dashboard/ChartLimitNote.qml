import QtQuick
import QtQuick.Layouts
import Quillfen

// Under the chart of a range that reaches past the fully classified 30 days.
RowLayout {
    objectName: "chartLimitNote"
    spacing: 6

    Symbol {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 1
        name: "info.circle"
        size: 10
        color: Theme.tertiary
    }
    Text {
        objectName: "chartLimitNoteText"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: "Older than 30 days: bars show total revenue but new/recurring/churn breakdown is incomplete (Stripe API doesn't expose historical classification or churn events)."
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: 10
        color: Theme.tertiary
    }
}
