import QtQuick
import Quillfen

// The daily revenue bars of the selected range: new and recurring stacked up,
// churn down, over a dashed grid with day labels below and dollar labels on the
// leading side (bullets in privacy mode).
Item {
    id: chart
    objectName: "revenueChart"
    readonly property alias model: bars
    readonly property real labelWidth: 40
    readonly property real axisHeight: 14

    implicitHeight: 140

    ChartModel {
        id: bars
        objectName: "chartModel"
        engine: App.engine
    }

    Item {
        id: plot
        x: chart.labelWidth
        y: 4
        width: chart.width - chart.labelWidth
        height: chart.height - chart.axisHeight - 4

        ChartGrid {
            anchors.fill: parent
            xLines: bars.gridX
            yLines: bars.gridY
            color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.18)
        }

        Repeater {
            model: bars
            delegate: Rectangle {
                required property real barX
                required property real barWidth
                required property real barTop
                required property real barBottom
                required property color barColor
                objectName: "chartBar"
                x: barX * plot.width
                width: Math.max(1, barWidth * plot.width)
                y: barTop * plot.height
                height: Math.max(0.5, (barBottom - barTop) * plot.height)
                radius: Math.min(2, width / 2)
                color: barColor
            }
        }
    }

    Repeater {
        model: bars.yMarks
        delegate: Text {
            required property var modelData
            objectName: "yLabel"
            x: 0
            width: chart.labelWidth - 6
            y: plot.y + modelData.y * plot.height - height / 2
            horizontalAlignment: Text.AlignRight
            text: modelData.label
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 9
            color: Theme.secondary
        }
    }

    Repeater {
        model: bars.xMarks
        delegate: Text {
            required property var modelData
            objectName: "xLabel"
            x: plot.x + modelData.x * plot.width + 2
            y: plot.y + plot.height + 2
            text: modelData.label
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 9
            color: Theme.secondary
        }
    }
}
