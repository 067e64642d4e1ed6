/*
 * Turns termination signals into a Qt signal emitted from the event loop. The handler writes the
 * signal's number to one end of a socket pair, a notifier on the other end wakes drain, and drain
 * emits received. The pair is shared by the process, so a second object made while one is
 * installed gets no notifier.
 */
#include "app/QuitSignals.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSignals, "quillfen.app", QtWarningMsg)

namespace quillfen::ui {

namespace {
constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};
// [0] is written by the handler, [1] read by the event loop.
int pipeEnds[2] = {-1, -1};

extern "C" void onSignal(int which) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(which);
    // Non-blocking: when the pipe is full, the quit it asks for is already on its way.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &number, 1);
    errno = saved;
}
} // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent) {
    if (pipeEnds[0] != -1 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pipeEnds) != 0) {
        qCWarning(lcSignals) << "termination signals end the process at once: no pipe for them";
        return;
    }
    notifier_ = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::drain);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // The handlers go in last, when the sockets they write to are open.
    for (int i = 0; i < 3; ++i)
        sigaction(handled[i], &action, &previous_[i]);
}

QuitSignals::~QuitSignals() {
    if (!notifier_)
        return;
    // Handlers are put back before the sockets close, so that no signal writes to a closed or
    // reused descriptor.
    for (int i = 0; i < 3; ++i)
        sigaction(handled[i], &previous_[i], nullptr);
    delete notifier_;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void QuitSignals::drain() {
    unsigned char number = 0;
    // Reads until the non-blocking socket is empty; two queued signals give two emissions.
    while (::read(pipeEnds[1], &number, 1) == 1) {
        qCDebug(lcSignals) << "signal" << int(number) << "asks the application to quit";
        Q_EMIT received(int(number));
    }
}

} // namespace quillfen::ui
