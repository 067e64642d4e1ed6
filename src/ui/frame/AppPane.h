#pragma once

#include "ui/frame/QmlEnums.h"

#include <QHash>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillfen::ui {

// The pane the panel shows. The payload counts only for the cases that carry
// one: `tab` for Settings, `drillDown` for DrillDown.
struct AppPane {
    Pane kind = Pane::Dashboard;
    Tab tab = Tab::General;
    Kind drillDown = Kind::New;

    static AppPane dashboard() { return {}; }
    static AppPane settings(Tab tab) { return {Pane::Settings, tab, Kind::New}; }
    static AppPane atRisk() { return {Pane::AtRisk, Tab::General, Kind::New}; }
    static AppPane achievements() { return {Pane::Achievements, Tab::General, Kind::New}; }
    static AppPane drillDownOf(Kind kind) { return {Pane::DrillDown, Tab::General, kind}; }

    bool operator==(const AppPane &other) const;
};

// The case's position, and for Settings and DrillDown the payload's stored name.
size_t qHash(const AppPane &pane, size_t seed = 0);

// ContentView's one piece of view state: the pane shown. Every pane gets this
// object and changes the panel only through it.
class Navigator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillfen::ui::Pane kind READ kind NOTIFY paneChanged)
    Q_PROPERTY(quillfen::ui::Tab tab READ tab NOTIFY paneChanged)
    Q_PROPERTY(quillfen::ui::Kind drillDown READ drillDown NOTIFY paneChanged)

public:
    explicit Navigator(QObject *parent = nullptr);

    const AppPane &pane() const { return pane_; }
    void setPane(const AppPane &pane);
    Pane kind() const { return pane_.kind; }
    Tab tab() const { return pane_.tab; }
    Kind drillDown() const { return pane_.drillDown; }

    Q_INVOKABLE void showDashboard() { setPane(AppPane::dashboard()); }
    Q_INVOKABLE void showSettings(quillfen::ui::Tab tab) { setPane(AppPane::settings(tab)); }
    Q_INVOKABLE void showAtRisk() { setPane(AppPane::atRisk()); }
    Q_INVOKABLE void showAchievements() { setPane(AppPane::achievements()); }
    Q_INVOKABLE void showDrillDown(quillfen::ui::Kind kind) { setPane(AppPane::drillDownOf(kind)); }

Q_SIGNALS:
    void paneChanged();

private:
    AppPane pane_;
};

} // namespace quillfen::ui
