/*
 * Vets a link before it reaches the desktop: a URL that is invalid, not https or without a host is
 * logged and turned down.
 */
#include "ui/kit/LinkOpener.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QQmlEngine>

namespace quillfen::ui {

Q_LOGGING_CATEGORY(lcLinks, "quillfen.links", QtWarningMsg)

LinkOpener *LinkOpener::create(QQmlEngine *qmlEngine, QJSEngine *) { return new LinkOpener(qmlEngine); }

bool LinkOpener::open(const QUrl &url) {
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        // The query can carry ids or tokens: never logged.
        qCWarning(lcLinks) << "refused to open"
                           << url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
        return false;
    }
    return QDesktopServices::openUrl(url);
}

} // namespace quillfen::ui
