#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace quillfen::ui {

// SIGTERM, SIGINT and SIGHUP (a logout, `systemctl --user stop`, `kill`, a
// closed terminal) are handed to the event loop, so that they end the
// application the way its Quit does instead of cutting it off. One at a time:
// the handlers are the process's.
class QuitSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    // Puts back the handlers that were there before.
    ~QuitSignals() override;
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    bool isInstalled() const { return notifier_ != nullptr; }

Q_SIGNALS:
    void received(int number);

private:
    void drain();

    QSocketNotifier *notifier_ = nullptr;
    struct sigaction previous_[3] = {};
};

} // namespace quillfen::ui
