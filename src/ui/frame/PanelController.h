#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;
class QQuickWindow;
class QScreen;

namespace quillfen::ui {

// The panel under the tray item: one frameless window, kept out of taskbars and
// pagers, placed beside the tray icon (or at the point the tray was activated
// at) inside that screen's available area and never taller than it, hidden when
// it loses focus or on Escape. Its content is made on each showing and destroyed
// on hiding, so a closed panel holds no scene, and what the scene used is given
// back to the system.
//
// On X11 a press anywhere outside the panel hides it too, as a desktop click
// there takes no focus on some desktops: the controller hears of every press
// through XInput 2 raw events while the panel is shown, with no grab of its own.
//
// QML knows the controller as the singleton PanelController. A view that opens
// a menu or picker of its own calls popupOpened() and, when it closes,
// popupClosed(): while any is open, neither focus loss nor Escape hides the panel.
class PanelController : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int popupsOpen READ popupsOpen NOTIFY popupsOpenChanged)
    Q_PROPERTY(bool shown READ isShown NOTIFY shownChanged)

public:
    // No default argument: QML of Qt 6.4 would build its singleton with a
    // default constructor in preference to create(), a second controller that
    // the panel never hears from.
    explicit PanelController(QObject *parent);
    ~PanelController() override;

    // Makes the window from Panel.qml in `qml`; false (with the errors logged) when it fails.
    // The controller becomes the one that QML's PanelController names.
    bool load(QQmlEngine &qml);

    QQuickWindow *window() const;
    bool isShown() const { return shown_; }
    int popupsOpen() const { return popupsOpen_; }

    // Shows the panel at `anchor` (global coordinates). Without one, where the
    // tray was last activated (beside its icon when that was known), and at the
    // pointer only when the tray never was.
    void showAt(std::optional<QPoint> anchor = std::nullopt);
    // Shows the panel beside the tray icon that covers `icon` (global coordinates).
    void showBeside(QRect icon);
    // What the tray's click does: hides a shown panel, else shows it at `anchor`.
    void toggleAt(std::optional<QPoint> anchor = std::nullopt);
    void toggleBeside(QRect icon);
    Q_INVOKABLE void hide();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    Q_INVOKABLE void popupOpened();
    Q_INVOKABLE void popupClosed();

    // Where a panel of `size` goes for a click at `anchor` within `available`:
    // centred on the anchor, below it in the upper half of the area and above it
    // in the lower half, then moved (and if need be cut) to lie inside the area.
    static QRect placement(QPoint anchor, QSize size, QRect available);
    // Where a panel of `size` goes beside a tray icon covering `icon` on a screen
    // of `screen` whose bars leave `available`: off the edge the icon sits on
    // (the nearest; top or bottom on a tie), so never over the icon or its bar,
    // centred on the icon along that edge, and inside the area.
    static QRect placement(QRect icon, QSize size, QRect available, QRect screen);
    // The tallest the panel may be in `available`: all of it but a margin.
    static int heightLimit(QRect available);

    // The installed controller, or null.
    static PanelController *instance();
    // QML's factory of the singleton: the installed controller; a bare counter
    // for views shown without a panel.
    static PanelController *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

Q_SIGNALS:
    void popupsOpenChanged();
    void shownChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void place();

private:
    void onActiveChanged();
    void toggle();
    void show();
    void releaseMemory();
    void hearPressesOutside(bool on);
    void onPressSomewhere();
    QScreen *screenAt(QPoint point) const;

    std::unique_ptr<QQuickWindow> window_;
    bool shown_ = false;
    bool wasActive_ = false;
    int popupsOpen_ = 0;
    // Where the panel goes: beside `icon_` when it is valid, else at `anchor_`.
    // Both stay as the last activation's for showings without one.
    QPoint anchor_;
    QRect icon_;
    bool anchorKnown_ = false;
    QRect placed_;
    qint64 hiddenByFocusLossAt_ = 0;
    // XInput's major opcode on this X connection; 0 where there is none.
    int xinputOpcode_ = -1;
    bool hearingPresses_ = false;
};

} // namespace quillfen::ui
