import QtQuick
import QtQuick.Layouts
import Quillfen

// Stands in for the cards and the chart while older history is still loading.
ColumnLayout {
    objectName: "rangeLoadingPlaceholder"
    spacing: 10

    Item { Layout.preferredHeight: 20 }
    ProgressSpinner {
        Layout.alignment: Qt.AlignHCenter
        size: 16
    }
    Text {
        objectName: "rangeLoadingTitle"
        Layout.alignment: Qt.AlignHCenter
        text: "Fetching deeper history…"
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.weight: Font.Medium
        color: Theme.secondary
    }
    Text {
        objectName: "rangeLoadingExplanation"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: "Stripe events expire at 30 days. Pulling 30-90 day data via charges API."
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: 10
        color: Theme.tertiary
    }
    Item { Layout.preferredHeight: 20 }
}
