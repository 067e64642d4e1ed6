#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

class QDBusServiceWatcher;
class QTimer;

namespace quillfen::ui {

// Keeps a tray item registered with the session's StatusNotifierWatcher: hands
// it the item's name whenever a watcher appears, and tries again, with a growing
// pause, until the watcher lists the item. Watchers take their name before their
// object answers, and some refuse a call made in that moment.
class WatcherRegistration : public QObject {
    Q_OBJECT

public:
    static constexpr const char *watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char *watcherPath = "/StatusNotifierWatcher";
    static constexpr std::chrono::milliseconds firstPause{50};
    static constexpr std::chrono::milliseconds longestPause{2000};

    // `service` is the item's well-known name on `bus`, already taken.
    WatcherRegistration(QDBusConnection bus, QString service, QObject *parent = nullptr);

    bool isRegistered() const { return registered_; }
    bool hasWatcher() const { return hasWatcher_; }

    // Whether one entry of a watcher's RegisteredStatusNotifierItems stands for
    // the item: watchers list the name as given, the connection's unique name,
    // or either with the object path after it.
    static bool lists(const QStringList &registered, const QString &service, const QString &uniqueName);

Q_SIGNALS:
    // The watcher lists the item.
    void registered();
    // No watcher owns the name any more.
    void watcherGone();
    // The watcher has gone on refusing the item for a few seconds; tries go on.
    void refusing();

private:
    void watcherChanged(const QString &owner);
    void attempt();
    void checkListed(quint64 round);
    void retry(quint64 round);

    QDBusConnection bus_;
    QString service_;
    QDBusServiceWatcher *nameWatcher_ = nullptr;
    QTimer *pause_ = nullptr;
    std::chrono::milliseconds nextPause_ = firstPause;
    // Bumped whenever the watcher changes, so that answers from an earlier one are dropped.
    quint64 round_ = 0;
    int failures_ = 0;
    bool hasWatcher_ = false;
    bool registered_ = false;
};

} // namespace quillfen::ui
