#pragma once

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

// The panel under the tray item: one frameless window, placed at the point the
// tray was activated at and kept inside that screen's available area, hidden
// when it loses focus or on Escape. Its content is made on each showing and
// destroyed on hiding, so a closed panel holds no scene.
//
// QML knows the controller as the singleton PanelController. A view that opens
// a menu or picker of its own calls popupOpened() and, when it closes,
// popupClosed(): while any is open, neither focus loss nor Escape hides the panel.
class PanelController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int popupsOpen READ popupsOpen NOTIFY popupsOpenChanged)
    Q_PROPERTY(bool shown READ isShown NOTIFY shownChanged)

public:
    explicit PanelController(QObject *parent = nullptr);
    ~PanelController() override;

    // Makes the window from Panel.qml in `qml`; false (with the errors logged) when it fails.
    // The controller becomes the one that QML's PanelController names.
    bool load(QQmlEngine &qml);

    QQuickWindow *window() const;
    bool isShown() const { return shown_; }
    int popupsOpen() const { return popupsOpen_; }

    // Shows the panel at `anchor` (global coordinates); at the pointer without one.
    void showAt(std::optional<QPoint> anchor = std::nullopt);
    // What the tray's click does: hides a shown panel, else shows it at `anchor`.
    void toggleAt(std::optional<QPoint> anchor = std::nullopt);
    Q_INVOKABLE void hide();

    Q_INVOKABLE void popupOpened();
    Q_INVOKABLE void popupClosed();

    // Where a panel of `size` goes for a click at `anchor` within `available`:
    // centred on the anchor, below it in the upper half of the area and above it
    // in the lower half, then moved (and if need be cut) to lie inside the area.
    static QRect placement(QPoint anchor, QSize size, QRect available);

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
    QScreen *screenAt(QPoint point) const;

    std::unique_ptr<QQuickWindow> window_;
    bool shown_ = false;
    bool wasActive_ = false;
    int popupsOpen_ = 0;
    QPoint anchor_;
    qint64 hiddenByFocusLossAt_ = 0;
};

} // namespace quillfen::ui
