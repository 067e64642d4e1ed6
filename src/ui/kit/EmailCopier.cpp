#include "ui/kit/EmailCopier.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

namespace quillfen::ui {

void EmailCopier::copy(const QString &email) {
    if (email.isEmpty())
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(email);
    copiedEmail_ = email;
    Q_EMIT copiedEmailChanged();
    // Each copy ends only its own feedback: a later copy of another address outlives this one.
    QTimer::singleShot(feedbackTime, Qt::PreciseTimer, this, [this, email] {
        if (copiedEmail_ != email)
            return;
        copiedEmail_.clear();
        Q_EMIT copiedEmailChanged();
    });
}

} // namespace quillfen::ui
