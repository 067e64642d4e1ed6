#pragma once

#include "RemoteVersionConfig.h"
#include "providers/CancelToken.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace quillfen {

class HttpSession;

// Fetches the version document from the update server, compares it with the
// running version and publishes whether an update is required or available.
// Every failure of a check is silent and changes nothing. With no update server
// configured it makes no request at all. GUI thread only.
class UpdateChecker : public QObject {
    Q_OBJECT
    // The optional texts and the link are null while absent.
    Q_PROPERTY(QVariant latestVersion READ latestVersionValue NOTIFY latestVersionChanged)
    Q_PROPERTY(QVariant downloadURL READ downloadURLValue NOTIFY downloadURLChanged)
    Q_PROPERTY(QVariant releaseNotes READ releaseNotesValue NOTIFY releaseNotesChanged)
    Q_PROPERTY(QVariant blockingMessage READ blockingMessageValue NOTIFY blockingMessageChanged)
    Q_PROPERTY(bool isBlocked READ isBlocked NOTIFY isBlockedChanged)
    Q_PROPERTY(bool hasOptionalUpdate READ hasOptionalUpdate NOTIFY hasOptionalUpdateChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)

public:
    // Waits `interval`, or less when `stop` is cancelled.
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds interval, CancelToken stop)>;

    struct Settings {
        // The update server's origin; empty: no checks.
        QUrl baseUrl = productionBaseUrl();
        std::chrono::milliseconds pollInterval = std::chrono::hours(6);
        std::chrono::milliseconds timeout = std::chrono::seconds(10);
        // Empty: a timer.
        Sleep sleep;
    };

    explicit UpdateChecker(QObject *parent = nullptr);
    explicit UpdateChecker(Settings settings, QObject *parent = nullptr);
    ~UpdateChecker() override;

    // The build's update server (QUILLFEN_UPDATE_BASE_URL); empty unless a packager set one.
    static QUrl productionBaseUrl();

    // The base followed by "/quillfen/version.json"; empty when the base is.
    const QUrl &configURL() const { return configURL_; }

    const std::optional<QString> &latestVersion() const { return latestVersion_; }
    const std::optional<QUrl> &downloadURL() const { return downloadURL_; }
    const std::optional<QString> &releaseNotes() const { return releaseNotes_; }
    const std::optional<QString> &blockingMessage() const { return blockingMessage_; }
    bool isBlocked() const { return isBlocked_; }
    bool hasOptionalUpdate() const { return hasOptionalUpdate_; }

    // The application's own version, "0.0.0" when it has none.
    static QString currentVersion();

    // Checks once now and (re)starts the poll loop, whose first check comes one
    // interval later. Returns at once.
    void start();

    // Fetches the document and applies it when it is accepted. Never throws.
    QCoro::Task<void> check();

Q_SIGNALS:
    // Each is emitted on every assignment, also of an equal value.
    void latestVersionChanged();
    void downloadURLChanged();
    void releaseNotesChanged();
    void blockingMessageChanged();
    void isBlockedChanged();
    void hasOptionalUpdateChanged();

private:
    void apply(const RemoteVersionConfig &config);
    static QCoro::Task<void> pollLoop(QPointer<UpdateChecker> checker, CancelToken stop, Sleep sleep,
                                      std::chrono::milliseconds interval);

    QVariant latestVersionValue() const;
    QVariant downloadURLValue() const;
    QVariant releaseNotesValue() const;
    QVariant blockingMessageValue() const;

    std::optional<QString> latestVersion_;
    std::optional<QUrl> downloadURL_;
    std::optional<QString> releaseNotes_;
    std::optional<QString> blockingMessage_;
    bool isBlocked_ = false;
    bool hasOptionalUpdate_ = false;
    QUrl configURL_;

    std::chrono::milliseconds pollInterval_;
    std::chrono::milliseconds timeout_;
    Sleep sleep_;
    CancelToken pollStop_; // stops the running poll loop
    HttpSession *session_;
};

} // namespace quillfen
