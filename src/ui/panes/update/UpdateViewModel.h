#pragma once

#include "update/UpdateChecker.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillfen::ui {

// The texts and links of the update-required screen and the update banner,
// derived from the checker at each read. The texts come from the update server:
// the views show them as plain text.
class UpdateViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillfen::UpdateChecker *checker READ checker WRITE setChecker NOTIFY checkerChanged)
    Q_PROPERTY(bool hasOptionalUpdate READ hasOptionalUpdate NOTIFY changed)
    // The server's message, else the fixed one.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // Empty when there are none.
    Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY changed)
    Q_PROPERTY(bool hasDownload READ hasDownload NOTIFY changed)
    // "Download 1.3.0", or "Download latest" without a version.
    Q_PROPERTY(QString downloadText READ downloadText NOTIFY changed)
    Q_PROPERTY(QString currentText READ currentText CONSTANT)
    // "New version: 1.3.0".
    Q_PROPERTY(QString newVersionText READ newVersionText NOTIFY changed)

public:
    using QObject::QObject;

    UpdateChecker *checker() const { return checker_; }
    void setChecker(UpdateChecker *checker);

    bool hasOptionalUpdate() const;
    QString message() const;
    QString releaseNotes() const;
    bool hasDownload() const;
    QString downloadText() const;
    static QString currentText();
    QString newVersionText() const;

    // Opens the download link in the browser (https only).
    Q_INVOKABLE bool openDownload() const;

Q_SIGNALS:
    void checkerChanged();
    void changed();

private:
    QPointer<UpdateChecker> checker_;
};

} // namespace quillfen::ui
