#pragma once

#include "engine/RevenueEngine.h"
#include "update/UpdateChecker.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace quillfen::ui {

// What the panel's content is: a quiet note until the engine has read its files
// (no control may write before then), then the update-required screen while an
// update is required, else the panes.
class UpdateGateModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillfen::RevenueEngine *engine READ engine WRITE setEngine NOTIFY changed)
    Q_PROPERTY(quillfen::UpdateChecker *checker READ checker WRITE setChecker NOTIFY changed)
    Q_PROPERTY(Screen screen READ screen NOTIFY changed)

public:
    enum Screen { Loading, UpdateRequired, Content };
    Q_ENUM(Screen)

    using QObject::QObject;

    RevenueEngine *engine() const { return engine_; }
    void setEngine(RevenueEngine *engine);
    UpdateChecker *checker() const { return checker_; }
    void setChecker(UpdateChecker *checker);

    Screen screen() const;

Q_SIGNALS:
    void changed();

private:
    QPointer<RevenueEngine> engine_;
    QPointer<UpdateChecker> checker_;
};

} // namespace quillfen::ui
