/*
 * Polls one URL for a version document and publishes what follows from it. start() launches a
 * check and a poll loop; each check sends the request, decodes the body and hands it to apply(),
 * the one place that sets the published values. The loop ends through a cancel token, which
 * start() replaces and the destructor cancels. After waiting, both coroutines test a QPointer
 * before touching the checker, as it may be gone by then.
 */
#include "UpdateChecker.h"

#include "SemVer.h"
#include "model/Json.h"
#include "providers/HttpSession.h"
#include "providers/RequestParts.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace quillfen {

namespace {

QCoro::Task<void> timerSleep(std::chrono::milliseconds interval, CancelToken stop) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(interval);
    // Cancelling restarts the timer with 0 ms, so the wait ends from the event loop and not inside
    // the cancelling call.
    const auto registration = stop.onCancel([&timer] { timer.start(0); });
    co_await timer;
}

// An empty base must stay empty and not become a bare path: start() and check() stay idle by
// testing for that.
QUrl configUrlFor(const QUrl &base) {
    if (base.isEmpty())
        return {};
    return providerUrl(base, QStringLiteral("/quillfen/version.json"));
}

template <typename T> QVariant orNull(const std::optional<T> &value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace

UpdateChecker::UpdateChecker(QObject *parent) : UpdateChecker(Settings{}, parent) {}

// Only `sleep` is moved out of the settings, so the timeout can still be read when the session is
// built last.
UpdateChecker::UpdateChecker(Settings settings, QObject *parent)
    : QObject(parent), configURL_(configUrlFor(settings.baseUrl)), pollInterval_(settings.pollInterval),
      timeout_(settings.timeout), sleep_(settings.sleep ? std::move(settings.sleep) : Sleep(timerSleep)),
      // Its own session, apart from the providers' one, with the check's own limits.
      session_(new HttpSession(HttpSession::Limits{settings.timeout, settings.timeout}, this)) {}

UpdateChecker::~UpdateChecker() {
    // The poll loop is not owned by this object and may be asleep; cancelling wakes it, and it
    // then ends without waiting out its interval.
    pollStop_.cancel();
}

QUrl UpdateChecker::productionBaseUrl() {
    return QUrl(QStringLiteral(QUILLFEN_UPDATE_BASE_URL));
}

QString UpdateChecker::currentVersion() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0.0.0") : version;
}

void UpdateChecker::start() {
    if (configURL_.isEmpty())
        return;
    // Neither task is kept: dropping a QCoro task lets it run to its end. A
    // later start() neither waits for this check nor stops it.
    auto immediate = check();
    // The old token is cancelled before it is replaced, or the earlier loop would go on polling
    // beside the new one.
    pollStop_.cancel();
    pollStop_ = CancelToken::create();
    auto loop = pollLoop(this, pollStop_, sleep_, pollInterval_);
}

// Static, with its own copies of token, sleep function and interval, so that it can sleep on after
// the checker is destroyed.
QCoro::Task<void> UpdateChecker::pollLoop(QPointer<UpdateChecker> checker, CancelToken stop, Sleep sleep,
                                          std::chrono::milliseconds interval) {
    while (!stop.isCancelled()) {
        co_await sleep(interval, stop);
        // A stopped loop ends here, and so does one whose checker is gone.
        if (stop.isCancelled() || !checker)
            co_return;
        // The check is awaited before the next sleep, so polls are one interval plus the check's
        // duration apart, and the loop's own checks never overlap.
        co_await checker->check();
    }
}

QCoro::Task<void> UpdateChecker::check() {
    if (configURL_.isEmpty())
        co_return;
    const QPointer<UpdateChecker> self(this);
    HttpRequest request;
    request.url = configURL_;
    request.timeout = timeout_;
    request.ignoreCaches = true;

    HttpResponse response;
    try {
        response = co_await session_->send(std::move(request));
    } catch (...) {
        co_return; // a failed check changes nothing
    }
    // `self` is null if the checker was destroyed during the request. A status above 399 counts as
    // a failure; any other goes on to decoding, which drops a body that is not the document.
    if (!self || response.status > 399)
        co_return;
    RemoteVersionConfig config;
    try {
        config = RemoteVersionConfig::decode(response.body);
    } catch (const json::DecodeError &) {
        co_return;
    }
    apply(config);
}

// Signals go out between the assignments, so a slot on latestVersionChanged() still reads the
// previous link and flags.
void UpdateChecker::apply(const RemoteVersionConfig &config) {
    latestVersion_ = config.latest_version;
    Q_EMIT latestVersionChanged();
    downloadURL_ = config.downloadUrl();
    Q_EMIT downloadURLChanged();
    releaseNotes_ = config.release_notes;
    Q_EMIT releaseNotesChanged();
    // An empty message would leave the required screen without any explanation.
    blockingMessage_ = config.blocking_message && !config.blocking_message->isEmpty()
                           ? config.blocking_message
                           : std::nullopt;
    Q_EMIT blockingMessageChanged();

    const SemVer current(currentVersion());
    const SemVer minimum(config.minimum_version);
    const SemVer latest(config.latest_version);
    // Version 1.2.0 is blocked by a minimum of 1.3.0; with minimum 1.1.0 and latest 1.3.0 it only
    // has an optional update, unless the server forces it.
    if (current < minimum || config.force_update.value_or(false)) {
        isBlocked_ = true;
        Q_EMIT isBlockedChanged();
        // Cleared so that a required update is not offered as optional too: once apply() returns,
        // the two flags are never both true.
        hasOptionalUpdate_ = false;
        Q_EMIT hasOptionalUpdateChanged();
    } else {
        isBlocked_ = false;
        Q_EMIT isBlockedChanged();
        // False for an equal version, and for a running one newer than the server's latest.
        hasOptionalUpdate_ = current < latest;
        Q_EMIT hasOptionalUpdateChanged();
    }
}

QVariant UpdateChecker::latestVersionValue() const {
    return orNull(latestVersion_);
}
QVariant UpdateChecker::downloadURLValue() const {
    return orNull(downloadURL_);
}
QVariant UpdateChecker::releaseNotesValue() const {
    return orNull(releaseNotes_);
}
QVariant UpdateChecker::blockingMessageValue() const {
    return orNull(blockingMessage_);
}

} // namespace quillfen
