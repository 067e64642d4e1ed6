#pragma once

#include "engine/RevenueEngine.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace quillfen::ui {

// The dashboard's header, refresh status, footer and empty state as texts and
// flags, derived anew from the engine at each read. The pane creates one and
// sets its engine; it dies with the pane.
class DashboardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillfen::RevenueEngine *engine READ engine WRITE setEngine NOTIFY engineChanged)

    // Layout.
    Q_PROPERTY(bool hasAccounts READ hasAccounts NOTIFY changed)
    Q_PROPERTY(bool rangeHasHistoricalLimit READ rangeHasHistoricalLimit NOTIFY changed)
    Q_PROPERTY(bool rangeDataIncomplete READ rangeDataIncomplete NOTIFY changed)
    // Which sections show: with accounts the filter row, the at-risk banner
    // until dismissed, then the range's placeholder while it is incomplete, or
    // its cards and chart and, for a range with a historical limit, its note.
    Q_PROPERTY(bool showsEmptyState READ showsEmptyState NOTIFY changed)
    Q_PROPERTY(bool showsFilters READ hasAccounts NOTIFY changed)
    Q_PROPERTY(bool atRiskBannerDismissed READ atRiskBannerDismissed WRITE setAtRiskBannerDismissed NOTIFY changed)
    Q_PROPERTY(bool showsAtRiskBanner READ showsAtRiskBanner NOTIFY changed)
    Q_PROPERTY(bool showsRangePlaceholder READ showsRangePlaceholder NOTIFY changed)
    Q_PROPERTY(bool showsRangeFigures READ showsRangeFigures NOTIFY changed)
    Q_PROPERTY(bool showsChartLimitNote READ showsChartLimitNote NOTIFY changed)

    // Header, left column.
    Q_PROPERTY(QString rangeTitle READ rangeTitle NOTIFY changed)
    // Both headline kinds failed to load; never while no account exists.
    Q_PROPERTY(bool revenueUnavailable READ revenueUnavailable NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    // Empty while the line is hidden.
    Q_PROPERTY(QString churnLine READ churnLine NOTIFY changed)

    // Header, right column; an empty text is a hidden line.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedChanged)
    Q_PROPERTY(QString refreshProgress READ refreshProgress NOTIFY changed)
    Q_PROPERTY(QString updatedText READ updatedText NOTIFY changed)
    Q_PROPERTY(QString tookText READ tookText NOTIFY changed)
    Q_PROPERTY(bool fillingHistory READ fillingHistory NOTIFY changed)
    // The elapsed time's one-second tick runs only while a refresh does.
    Q_PROPERTY(bool ticking READ ticking NOTIFY changed)

    // Footer.
    Q_PROPERTY(bool canRefresh READ canRefresh NOTIFY changed)
    Q_PROPERTY(bool canWrite READ canWrite NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastError NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(bool atRiskShown READ atRiskShown NOTIFY changed)
    Q_PROPERTY(QString atRiskHelp READ atRiskHelp NOTIFY changed)
    Q_PROPERTY(bool privacyMode READ privacyMode NOTIFY changed)
    Q_PROPERTY(QString privacySymbol READ privacySymbol NOTIFY changed)
    Q_PROPERTY(QString privacyHelp READ privacyHelp NOTIFY changed)

public:
    explicit DashboardModel(QObject *parent = nullptr);

    RevenueEngine *engine() const { return engine_; }
    void setEngine(RevenueEngine *engine);

    bool hasAccounts() const;
    bool rangeHasHistoricalLimit() const;
    bool rangeDataIncomplete() const;
    bool showsEmptyState() const { return !hasAccounts(); }
    bool atRiskBannerDismissed() const { return atRiskBannerDismissed_; }
    void setAtRiskBannerDismissed(bool dismissed);
    bool showsAtRiskBanner() const { return hasAccounts() && atRiskShown() && !atRiskBannerDismissed_; }
    bool showsRangePlaceholder() const { return hasAccounts() && rangeDataIncomplete(); }
    bool showsRangeFigures() const { return hasAccounts() && !rangeDataIncomplete(); }
    bool showsChartLimitNote() const { return showsRangeFigures() && rangeHasHistoricalLimit(); }

    QString rangeTitle() const;
    bool revenueUnavailable() const;
    QString headline() const;
    QString churnLine() const;

    bool refreshing() const;
    QString elapsedText() const;
    QString refreshProgress() const;
    QString updatedText() const;
    QString tookText() const;
    bool fillingHistory() const;
    bool ticking() const { return tick_.isActive(); }

    bool canWrite() const;
    bool canRefresh() const;
    QString lastError() const;
    bool hasError() const;
    bool atRiskShown() const;
    QString atRiskHelp() const;
    bool privacyMode() const;
    QString privacySymbol() const;
    QString privacyHelp() const;

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void cancelRefresh();
    // Flips privacy mode in the engine's settings and saves them.
    Q_INVOKABLE void togglePrivacy();

    // One step of the elapsed time (the timer's, or a test's after moving the clock).
    void tick();

    // A duration in seconds as the refresh status shows it: "250ms", "12.3s", "2m 5s".
    static QString formatDuration(double seconds);
    // `moment` against `now` as a short relative text in the locale ("5 min. ago"),
    // days and longer counted on the calendar of `zone`.
    static QString relativeText(const QDateTime &moment, const QDateTime &now,
                                const QLocale &locale = QLocale(), const QTimeZone &zone = QTimeZone::utc());
    static QString rangeTitle(TimeRange range);

Q_SIGNALS:
    void engineChanged();
    void changed();
    void elapsedChanged();

private:
    void engineStateChanged();
    QString money(double usd) const;
    QDateTime now() const;

    QPointer<RevenueEngine> engine_;
    QTimer tick_;
    // The pane's own choice: it lasts as long as the pane is shown.
    bool atRiskBannerDismissed_ = false;
};

} // namespace quillfen::ui
