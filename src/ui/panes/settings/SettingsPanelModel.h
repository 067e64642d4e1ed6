#pragma once

#include "ui/frame/QmlEnums.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillfen::ui {

// The settings panel's view state: the tab shown. It starts from the tab the
// panel was opened with; choosing another tab changes only this.
class SettingsPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillfen::ui::Tab activeTab READ activeTab WRITE setActiveTab NOTIFY activeTabChanged)
    // One entry per tab, in order: {tab, title, symbol, objectName}.
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    // "v" and the running application's version.
    Q_PROPERTY(QString versionText READ versionText CONSTANT)

public:
    using QObject::QObject;

    Tab activeTab() const { return activeTab_; }
    void setActiveTab(Tab tab);
    static QVariantList tabs();
    static QString versionText();

Q_SIGNALS:
    void activeTabChanged();

private:
    Tab activeTab_ = Tab::General;
};

} // namespace quillfen::ui
