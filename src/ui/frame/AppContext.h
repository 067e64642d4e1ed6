#pragma once

#include "engine/RevenueEngine.h"
#include "update/UpdateChecker.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include <chrono>

class QQmlEngine;
class QJSEngine;

namespace quillfen {
class Storage;
}

namespace quillfen::ui {

// The two objects that live as long as the process, handed to every view: QML
// reads them as App.engine and App.updateChecker, view models are given them
// through their `engine` property. The process (or a test) makes one context and
// installs it before any QML is loaded.
class AppContext : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(quillfen::RevenueEngine *engine READ engine CONSTANT)
    Q_PROPERTY(quillfen::UpdateChecker *updateChecker READ updateChecker CONSTANT)
    Q_PROPERTY(int writesInFlight READ writesInFlight NOTIFY writesInFlightChanged)

public:
    AppContext(RevenueEngine &engine, UpdateChecker &updateChecker, Storage &storage,
               QObject *parent = nullptr);
    ~AppContext() override;

    RevenueEngine *engine() const { return engine_; }
    UpdateChecker *updateChecker() const { return updateChecker_; }
    Storage &storage() const { return storage_; }
    const WebBases &webBases() const { return webBases_; }
    void setWebBases(WebBases bases) { webBases_ = std::move(bases); }

    // The writes that views start (an account's save, switch or delete, with its
    // credentials) are counted, so that quitting can wait for them.
    void beginWrite();
    void endWrite();
    int writesInFlight() const { return writesInFlight_; }

    // Saves the engine's whole preferences to preferences.json; every view that
    // assigns a field of them calls this right after. A failed write is ignored.
    Q_INVOKABLE void savePreferences() const;

    // Ends the application once the writes in flight have ended, or after
    // `quitPatience` at the latest. Returns at once; the event loop goes on meanwhile.
    Q_INVOKABLE void quit();
    static constexpr std::chrono::milliseconds quitPatience{5000};

    // The installed context, or null.
    static AppContext *instance();
    // QML's factory of the singleton: the installed context, owned by C++.
    static AppContext *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

Q_SIGNALS:
    void writesInFlightChanged();
    // Right before the application's event loop is told to end.
    void quitting();

private:
    QPointer<RevenueEngine> engine_;
    QPointer<UpdateChecker> updateChecker_;
    Storage &storage_;
    WebBases webBases_;
    int writesInFlight_ = 0;
    bool quitRequested_ = false;
    bool quitting_ = false;

    void finishQuit();
};

// Makes RevenueEngine and UpdateChecker known to QML as types, so that view
// models can take them as properties; QML never creates them.
struct RevenueEngineForeign {
    Q_GADGET
    QML_FOREIGN(quillfen::RevenueEngine)
    QML_NAMED_ELEMENT(RevenueEngine)
    QML_UNCREATABLE("The application owns the one engine")
};

struct UpdateCheckerForeign {
    Q_GADGET
    QML_FOREIGN(quillfen::UpdateChecker)
    QML_NAMED_ELEMENT(UpdateChecker)
    QML_UNCREATABLE("The application owns the one update checker")
};

} // namespace quillfen::ui
