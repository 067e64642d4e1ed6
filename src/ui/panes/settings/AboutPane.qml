import QtQuick
import QtQuick.Layouts
import Quillfen

// The product's card: name, version, maker and what it does.
ColumnLayout {
    id: about
    objectName: "aboutPane"
    property string versionText

    spacing: 12

    Item { implicitHeight: 6 }
    Symbol {
        Layout.alignment: Qt.AlignHCenter
        name: "chart.line.uptrend.xyaxis"
        size: 36
        color: Theme.green
    }
    Text {
        objectName: "aboutName"
        Layout.alignment: Qt.AlignHCenter
        text: "Quillfen"
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: 18
        font.bold: true
        color: Theme.primary
    }
    Text {
        objectName: "aboutVersion"
        Layout.alignment: Qt.AlignHCenter
        text: about.versionText
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.secondary
    }
    Text {
        objectName: "aboutMaker"
        Layout.alignment: Qt.AlignHCenter
        text: "Harrowvinell Tech Private Limited"
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: 11
        color: Theme.secondary
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        implicitHeight: 1
        color: Theme.separator
    }
    Text {
        objectName: "aboutDescription"
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        text: "Real-time MRR tracker for Stripe + PayPal.\nSeparates new revenue, recurring, and churn so you see the actual movers."
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        font.family: Theme.fontFamily
        font.pixelSize: 11
        color: Theme.secondary
    }
    Item { implicitHeight: 6 }
}
