#include "ui/frame/PanelController.h"

#include "ui/frame/AppContext.h"

#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>

Q_LOGGING_CATEGORY(lcPanel, "quillfen.panel", QtWarningMsg)

namespace quillfen::ui {

namespace {
PanelController *installed = nullptr;

// A click on the tray item first takes the focus from the shown panel, which
// hides it; the same click's activation must then not show it again.
constexpr qint64 sameClickMs = 400;
} // namespace

PanelController::PanelController(QObject *parent) : QObject(parent) {}

PanelController::~PanelController() {
    // The window's scene may still name the singleton while it goes.
    window_.reset();
    if (installed == this)
        installed = nullptr;
}

PanelController *PanelController::instance() { return installed; }

PanelController *PanelController::create(QQmlEngine *, QJSEngine *) {
    if (installed) {
        QQmlEngine::setObjectOwnership(installed, QQmlEngine::CppOwnership);
        return installed;
    }
    return new PanelController;
}

bool PanelController::load(QQmlEngine &qml) {
    installed = this;
    QQmlComponent component(&qml, QUrl(QStringLiteral("qrc:/Quillfen/ui/frame/Panel.qml")));
    QObject *object = component.create();
    auto *window = qobject_cast<QQuickWindow *>(object);
    if (!window) {
        qCWarning(lcPanel).noquote() << "the panel could not be made:" << component.errorString();
        delete object;
        return false;
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    window_.reset(window);
    connect(window, &QQuickWindow::activeChanged, this, &PanelController::onActiveChanged);
    window->installEventFilter(this);
    QQmlProperty(window, QStringLiteral("contentHeight")).connectNotifySignal(this, SLOT(place()));
    return true;
}

QQuickWindow *PanelController::window() const { return window_.get(); }

void PanelController::showAt(std::optional<QPoint> anchor) {
    if (!window_)
        return;
    anchor_ = anchor.value_or(QCursor::pos());
    const bool wasShown = shown_;
    if (!wasShown)
        window_->setProperty("open", true);
    shown_ = true;
    place();
    window_->show();
    window_->raise();
    window_->requestActivate();
    qCDebug(lcPanel) << "panel shown at" << window_->geometry();
    if (wasShown)
        return;
    // Each showing checks for an update once and (re)starts the checker's poll.
    if (AppContext *context = AppContext::instance(); context && context->updateChecker())
        context->updateChecker()->start();
    Q_EMIT shownChanged();
}

void PanelController::toggleAt(std::optional<QPoint> anchor) {
    if (shown_) {
        hide();
        return;
    }
    if (QDateTime::currentMSecsSinceEpoch() - hiddenByFocusLossAt_ < sameClickMs)
        return;
    showAt(anchor);
}

void PanelController::hide() {
    if (!shown_)
        return;
    shown_ = false;
    window_->hide();
    // Drops the scene: the panes' state goes with it, and a closed panel holds none.
    window_->setProperty("open", false);
    if (popupsOpen_ != 0) {
        popupsOpen_ = 0;
        Q_EMIT popupsOpenChanged();
    }
    qCDebug(lcPanel) << "panel hidden";
    Q_EMIT shownChanged();
}

void PanelController::popupOpened() {
    ++popupsOpen_;
    Q_EMIT popupsOpenChanged();
}

void PanelController::popupClosed() {
    if (popupsOpen_ == 0)
        return;
    --popupsOpen_;
    Q_EMIT popupsOpenChanged();
}

QRect PanelController::placement(QPoint anchor, QSize size, QRect available) {
    const int width = std::min(size.width(), available.width());
    const int height = std::min(size.height(), available.height());
    int x = anchor.x() - width / 2;
    int y = anchor.y() < available.center().y() ? anchor.y() : anchor.y() - height;
    x = std::clamp(x, available.left(), available.right() + 1 - width);
    y = std::clamp(y, available.top(), available.bottom() + 1 - height);
    return {x, y, width, height};
}

void PanelController::place() {
    if (!window_ || !shown_)
        return;
    QScreen *screen = screenAt(anchor_);
    if (!screen)
        return;
    const int contentHeight = int(window_->property("contentHeight").toReal());
    const QRect rect = placement(anchor_, QSize(440, std::max(1, contentHeight)), screen->availableGeometry());
    if (window_->screen() != screen)
        window_->setScreen(screen);
    window_->setGeometry(rect);
}

QScreen *PanelController::screenAt(QPoint point) const {
    if (QScreen *screen = QGuiApplication::screenAt(point))
        return screen;
    return QGuiApplication::primaryScreen();
}

bool PanelController::eventFilter(QObject *watched, QEvent *event) {
    // A menu or picker of the panel's own closes first on Escape.
    if (watched == window_.get() && event->type() == QEvent::KeyPress && popupsOpen_ == 0) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            hide();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void PanelController::onActiveChanged() {
    if (!shown_ || window_->isActive() || popupsOpen_ > 0)
        return;
    hiddenByFocusLossAt_ = QDateTime::currentMSecsSinceEpoch();
    hide();
}

} // namespace quillfen::ui
