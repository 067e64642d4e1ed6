#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace quillfen::ui {

// A customer's e-mail address copied by a click, and the short "Copied!"
// feedback after it. Each pane that offers the copy makes one; the feedback dies
// with the pane.
class EmailCopier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The address copied last, while its feedback shows; empty otherwise.
    Q_PROPERTY(QString copiedEmail READ copiedEmail NOTIFY copiedEmailChanged)

public:
    using QObject::QObject;

    static constexpr std::chrono::milliseconds feedbackTime{1600};

    QString copiedEmail() const { return copiedEmail_; }

    // Replaces the clipboard's whole content with the address as plain text (the
    // full address, also where the view shows it masked) and shows the feedback
    // for it. The feedback ends `feedbackTime` after this copy unless another
    // address was copied meanwhile; that copy's own time then ends it.
    Q_INVOKABLE void copy(const QString &email);

Q_SIGNALS:
    void copiedEmailChanged();

private:
    QString copiedEmail_;
};

} // namespace quillfen::ui
