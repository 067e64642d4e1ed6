import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillfen

// The dashboard: header, then the accounts' content or the empty state, the
// feed and the footer. Its view state lives as long as the pane is shown.
// Given less height than it needs, everything above the footer scrolls and the
// footer stays in view.
Item {
    id: pane
    objectName: "dashboardPane"
    required property Navigator navigator

    property string expandedEventId: ""
    property string copiedEmail: ""
    property alias atRiskBannerDismissed: dashboard.atRiskBannerDismissed

    implicitHeight: 14 + column.implicitHeight + 14 + footer.implicitHeight + 14

    DashboardModel {
        id: dashboard
        objectName: "dashboardModel"
        engine: App.engine
    }

    MetricCardsModel {
        id: metrics
        objectName: "metricCardsModel"
        engine: App.engine
    }

    Flickable {
        id: scroller
        objectName: "dashboardScroller"
        width: pane.width
        height: Math.max(0, pane.height - footer.implicitHeight - 28)
        contentWidth: width
        contentHeight: 14 + column.implicitHeight
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: OverlayScrollBar {}

        ColumnLayout {
            id: column
            x: 14
            y: 14
            width: pane.width - 28
            spacing: 10

            DashboardHeader {
                Layout.fillWidth: true
                model: dashboard
            }

            UpdateBanner {
                Layout.fillWidth: true
                checker: App.updateChecker
            }

            DashboardEmptyState {
                visible: dashboard.showsEmptyState
                Layout.fillWidth: true
                navigator: pane.navigator
            }

            FilterRow {
                visible: dashboard.showsFilters
                Layout.fillWidth: true
            }

            AtRiskBanner {
                visible: dashboard.showsAtRiskBanner
                Layout.fillWidth: true
                model: metrics
                navigator: pane.navigator
                onDismissed: dashboard.atRiskBannerDismissed = true
            }

            RangeLoadingPlaceholder {
                visible: dashboard.showsRangePlaceholder
                Layout.fillWidth: true
            }

            MetricCards {
                visible: dashboard.showsRangeFigures
                Layout.fillWidth: true
                model: metrics
                navigator: pane.navigator
            }

            RevenueChart {
                visible: dashboard.showsRangeFigures
                Layout.fillWidth: true
            }

            ChartLimitNote {
                visible: dashboard.showsChartLimitNote
                Layout.fillWidth: true
                Layout.topMargin: 2
            }

            Rectangle {
                objectName: "divider"
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.separator
                opacity: 0.3
            }

            EventFeed {
                Layout.fillWidth: true
                expandedEventId: pane.expandedEventId
                copiedEmail: feedCopier.copiedEmail
                onToggled: (eventId) => pane.expandedEventId = eventId
                onCopyRequested: (email) => feedCopier.copy(email)
                EmailCopier {
                    id: feedCopier
                    onCopiedEmailChanged: pane.copiedEmail = copiedEmail
                }
            }
        }
    }

    DashboardFooter {
        id: footer
        x: 14
        y: pane.height - 14 - height
        width: pane.width - 28
        model: dashboard
        navigator: pane.navigator
    }
}
