#include "ui/frame/PanelController.h"

#include "ui/frame/AppContext.h"
#include "ui/kit/Symbols.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <malloc.h>

Q_LOGGING_CATEGORY(lcPanel, "quillfen.panel", QtWarningMsg)

namespace quillfen::ui {

namespace {
PanelController *installed = nullptr;

// A click on the tray item first takes the focus from the shown panel, which
// hides it; the same click's activation must then not show it again.
constexpr qint64 sameClickMs = 400;
// Kept free at the far edge of the area, so that a full panel still reads as one.
constexpr int screenMargin = 8;
constexpr int panelWidth = 440;
// Once the hidden scene's deferred deletions have run.
constexpr int releaseDelayMs = 500;

// The installed icon where the theme can draw it, else the tray's symbol in its
// green, so that a window manager never shows a generic one.
QIcon applicationIcon() {
    QIcon icon = QIcon::fromTheme(QStringLiteral("quillfen"));
    if (!icon.isNull() && !icon.availableSizes().isEmpty())
        return icon;
    icon = QIcon();
    for (int size : {16, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(
            Symbols::image(QStringLiteral("chart.line.uptrend.xyaxis"), size, QColor::fromRgbF(0.42f, 0.72f, 0.50f))));
    return icon;
}

xcb_atom_t xcbAtom(xcb_connection_t *connection, const char *name) {
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Qt has no window flag for these states; it keeps the ones found on a window
// that is not mapped yet and adds its own, and the window manager takes them at
// the mapping. Window managers drop them when the window is withdrawn, so each
// showing sets them again.
void keepOutOfTaskbars(QWindow &window) {
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    // KWin's window switcher reads a state of its own; the others skip what the taskbar skips.
    const xcb_atom_t states[] = {xcbAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 xcbAtom(connection, "_NET_WM_STATE_SKIP_PAGER"),
                                 xcbAtom(connection, "_KDE_NET_WM_STATE_SKIP_SWITCHER")};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()),
                        xcbAtom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, uint32_t(std::size(states)), states);
    xcb_flush(connection);
}
} // namespace

PanelController::PanelController(QObject *parent) : QObject(parent) {}

PanelController::~PanelController() {
    hearPressesOutside(false);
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
    return new PanelController(nullptr);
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
    // Only the open panel keeps a scene graph and its textures; a hidden one gives them back.
    window->setPersistentGraphics(false);
    window->setPersistentSceneGraph(false);
    window->setIcon(applicationIcon());
    QQmlProperty(window, QStringLiteral("contentHeight")).connectNotifySignal(this, SLOT(place()));
    return true;
}

QQuickWindow *PanelController::window() const { return window_.get(); }

void PanelController::showAt(std::optional<QPoint> anchor) {
    if (anchor) {
        anchor_ = *anchor;
        icon_ = QRect();
        anchorKnown_ = true;
    }
    show();
}

void PanelController::showBeside(QRect icon) {
    icon_ = icon;
    anchor_ = icon.center();
    anchorKnown_ = true;
    show();
}

void PanelController::show() {
    if (!window_)
        return;
    if (!anchorKnown_)
        anchor_ = QCursor::pos();
    const bool wasShown = shown_;
    if (!wasShown)
        window_->setProperty("open", true);
    shown_ = true;
    place();
    if (!window_->isVisible())
        keepOutOfTaskbars(*window_);
    window_->show();
    hearPressesOutside(true);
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
    if (shown_ || QDateTime::currentMSecsSinceEpoch() - hiddenByFocusLossAt_ < sameClickMs) {
        toggle();
        return;
    }
    showAt(anchor);
}

void PanelController::toggleBeside(QRect icon) {
    if (shown_ || QDateTime::currentMSecsSinceEpoch() - hiddenByFocusLossAt_ < sameClickMs) {
        toggle();
        return;
    }
    showBeside(icon);
}

void PanelController::toggle() {
    if (shown_)
        hide();
}

void PanelController::hide() {
    if (!shown_)
        return;
    shown_ = false;
    hearPressesOutside(false);
    window_->hide();
    // Drops the scene: the panes' state goes with it, and a closed panel holds none.
    window_->setProperty("open", false);
    if (popupsOpen_ != 0) {
        popupsOpen_ = 0;
        Q_EMIT popupsOpenChanged();
    }
    qCDebug(lcPanel) << "panel hidden";
    QTimer::singleShot(releaseDelayMs, this, &PanelController::releaseMemory);
    Q_EMIT shownChanged();
}

void PanelController::releaseMemory() {
    if (shown_ || !window_)
        return;
    window_->releaseResources();
    if (QQmlEngine *engine = qmlEngine(window_.get()))
        engine->trimComponentCache();
    // The freed scene lies in the heap's free lists; hand it back to the system.
    malloc_trim(0);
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

int PanelController::heightLimit(QRect available) {
    return std::max(1, available.height() - screenMargin);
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

QRect PanelController::placement(QRect icon, QSize size, QRect available, QRect screen) {
    const int width = std::min(size.width(), available.width());
    const int height = std::min(size.height(), available.height());
    const int fromTop = icon.top() - screen.top();
    const int fromBottom = screen.bottom() - icon.bottom();
    const int fromLeft = icon.left() - screen.left();
    const int fromRight = screen.right() - icon.right();
    int x = icon.center().x() - width / 2;
    int y = icon.center().y() - height / 2;
    if (std::min(fromLeft, fromRight) < std::min(fromTop, fromBottom)) {
        x = fromLeft < fromRight ? std::max(icon.right() + 1, available.left())
                                 : std::min(icon.left(), available.right() + 1) - width;
        y = icon.top();
    } else {
        y = fromTop <= fromBottom ? std::max(icon.bottom() + 1, available.top())
                                  : std::min(icon.top(), available.bottom() + 1) - height;
    }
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
    const QRect available = screen->availableGeometry();
    const int limit = heightLimit(available);
    window_->setProperty("heightLimit", limit);
    const int contentHeight = int(window_->property("contentHeight").toReal());
    const QSize size(panelWidth, std::clamp(contentHeight, 1, limit));
    const QRect rect =
        icon_.isValid() ? placement(icon_, size, available, screen->geometry()) : placement(anchor_, size, available);
    if (window_->screen() != screen)
        window_->setScreen(screen);
    window_->setGeometry(rect);
    placed_ = rect;
}

void PanelController::hearPressesOutside(bool on) {
    if (on == hearingPresses_)
        return;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    if (xinputOpcode_ < 0) {
        const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_input_id);
        xinputOpcode_ = extension && extension->present ? extension->major_opcode : 0;
        if (xinputOpcode_ == 0)
            qCDebug(lcPanel) << "no XInput on this display: only a change of focus hides the panel";
    }
    if (xinputOpcode_ == 0)
        return;
    if (on)
        qApp->installNativeEventFilter(this);
    else
        qApp->removeNativeEventFilter(this);
    // Raw events reach every client that selects them on the root window, whichever
    // window is under the pointer; the all-master-devices mask is ours alone (Qt
    // selects on the root for all devices).
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, on ? uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS) : 0u};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_input_xi_select_events(connection, root, 1, &mask.head);
    xcb_flush(connection);
    hearingPresses_ = on;
}

bool PanelController::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
    if (!shown_ || xinputOpcode_ <= 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
        return false;
    const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
    if (generic->extension != xinputOpcode_ || generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS)
        return false;
    // Buttons 4 to 7 are the wheel's: scrolling elsewhere is no click.
    const auto *press = reinterpret_cast<const xcb_input_raw_button_press_event_t *>(event);
    if (press->detail >= 4 && press->detail <= 7)
        return false;
    QMetaObject::invokeMethod(this, &PanelController::onPressSomewhere, Qt::QueuedConnection);
    return false;
}

void PanelController::onPressSomewhere() {
    // The window's own geometry reads 0,0 for a moment while a window manager reparents it.
    const QPoint at = QCursor::pos();
    if (!shown_ || popupsOpen_ > 0 || placed_.contains(at) || window_->geometry().contains(at))
        return;
    qCDebug(lcPanel) << "a press outside the panel at" << QCursor::pos();
    // As with focus loss: a press on the tray icon hides, and its activation then must not show again.
    hiddenByFocusLossAt_ = QDateTime::currentMSecsSinceEpoch();
    hide();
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
    qCDebug(lcPanel) << "the panel lost the focus";
    hiddenByFocusLossAt_ = QDateTime::currentMSecsSinceEpoch();
    hide();
}

} // namespace quillfen::ui
