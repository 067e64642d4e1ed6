/*
 * Loads a QML file into a window, finds its items by walking the visual tree and sends them mouse
 * and key events. startEngine must come before show, which needs the application context; show
 * replaces the previous window and QML engine. Input is followed by settle(), and grab() begins
 * with it, so what a test reads reflects the events already queued.
 */
#include "support/view/ViewRig.h"

#include "ui/kit/Fonts.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Registers the statically linked QML module; the macro declares global symbols, so it stays
// outside the namespace.
Q_IMPORT_QML_PLUGIN(QuillfenPlugin)

namespace quillfen::test {

namespace {
void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &found) {
    if (!item)
        return;
    if (item->objectName() == name)
        found.append(item);
    // Parents come before their children, and find() takes the first match in this order.
    for (QQuickItem *child : item->childItems())
        collect(child, name, found);
}
} // namespace

ViewRig::ViewRig(QDateTime now, QUrl updateBase, CredentialStore *store)
    : rig(now, QTimeZone::utc(), {std::chrono::minutes(10), std::chrono::minutes(10)}, store) {
    ui::setUpFonts();
    UpdateChecker::Settings settings;
    settings.baseUrl = updateBase;
    checker = std::make_unique<UpdateChecker>(settings);
}

ViewRig::~ViewRig() {
    // Views first: they hold pointers into the engine and the checker.
    window.reset();
    qml.reset();
    context.reset();
    checker.reset();
}

RevenueEngine &ViewRig::startEngine() {
    RevenueEngine &engine = rig.start();
    context = std::make_unique<ui::AppContext>(engine, *checker, rig.storage);
    return engine;
}

QQuickItem *ViewRig::show(const QString &qmlFile, const QVariantMap &properties) {
    if (!context)
        qFatal("start the engine before showing a view");
    // The old items live in this window and must go before the QML engine that runs their
    // bindings.
    window.reset();
    qml = std::make_unique<QQmlEngine>();
    qml->addImportPath(QStringLiteral("qrc:/"));
    window = std::make_unique<QQuickWindow>();
    window->resize(440, 600);

    QQmlComponent component(qml.get(), QUrl(QStringLiteral("qrc:/Quillfen/") + qmlFile));
    // Qt 6.4 crashes creating a component that failed to load, instead of naming its errors.
    if (component.isError()) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    QObject *object = component.createWithInitialProperties(properties, qml->rootContext());
    if (!object) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    root_ = qobject_cast<QQuickItem *>(object);
    if (!root_)
        qFatal("the view's root is not an item");
    root_->setParentItem(window->contentItem());
    // The parent item makes the view draw; the QObject parent makes the window delete it.
    root_->setParent(window.get());
    root_->setWidth(440);
    const auto fit = [this] {
        // An item without an implicit height keeps the 600 set above.
        if (root_ && root_->implicitHeight() > 0)
            window->resize(440, int(root_->implicitHeight()));
    };
    // The window as context ends the connection when it is destroyed.
    QObject::connect(root_, &QQuickItem::implicitHeightChanged, window.get(), fit);
    fit();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("the view's window was not exposed");
    settle();
    return root_;
}

QQuickItem *ViewRig::find(const QString &name) const {
    const QList<QQuickItem *> found = findAll(name);
    return found.isEmpty() ? nullptr : found.first();
}

QList<QQuickItem *> ViewRig::findAll(const QString &name) const {
    QList<QQuickItem *> found;
    if (window)
        collect(window->contentItem(), name, found);
    return found;
}

bool ViewRig::shown(const QString &name) const {
    for (QQuickItem *item = find(name); item; item = item->parentItem()) {
        // Opacity 0 leaves isVisible() true, so it is checked apart, on ancestors as well.
        if (!item->isVisible() || item->opacity() == 0)
            return false;
        if (item == window->contentItem())
            return true;
    }
    return false;
}

QString ViewRig::text(const QString &name) const {
    QQuickItem *item = find(name);
    return item ? item->property("text").toString() : QString();
}

bool ViewRig::click(const QString &name) {
    if (!shown(name))
        return false;
    clickItem(find(name));
    return true;
}

void ViewRig::clickItem(QQuickItem *item) {
    // A 100 by 40 item at (20, 10) is clicked at (70, 30).
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    settle();
}

void ViewRig::key(int key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(window.get(), Qt::Key(key), modifiers);
    settle();
}

void ViewRig::settle(int turns) {
    // Handling one event can post others, hence several turns.
    for (int turn = 0; turn < turns; ++turn) {
        QCoreApplication::processEvents();
        // Outside a running event loop processEvents() can leave deleteLater() objects alive, so
        // their deletion is forced here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QImage ViewRig::grab() {
    settle();
    return window->grabWindow();
}

} // namespace quillfen::test
