/*
 * Turns the checker's state into texts and flags for the views. No value is copied: each getter
 * asks the checker again, and its signals are merged into the one changed() that makes bindings
 * read anew. Without a checker, the getters fall back to fixed texts, empty strings or false.
 */
#include "ui/panes/update/UpdateViewModel.h"

#include "ui/kit/LinkOpener.h"

namespace quillfen::ui {

void UpdateViewModel::setChecker(UpdateChecker *checker) {
    if (checker_ == checker)
        return;
    // Without this, the old checker's signals would go on emitting changed() here.
    if (checker_)
        disconnect(checker_, nullptr, this, nullptr);
    checker_ = checker;
    if (checker_) {
        // One applied document makes the checker emit all six signals, so changed() comes six
        // times; only at the last are all values in place.
        for (auto signal : {&UpdateChecker::latestVersionChanged, &UpdateChecker::downloadURLChanged,
                            &UpdateChecker::releaseNotesChanged, &UpdateChecker::blockingMessageChanged,
                            &UpdateChecker::isBlockedChanged, &UpdateChecker::hasOptionalUpdateChanged})
            connect(checker_, signal, this, &UpdateViewModel::changed);
    }
    Q_EMIT checkerChanged();
    // The values depend on which checker is set, so they are announced at once, not at its next
    // signal.
    Q_EMIT changed();
}

bool UpdateViewModel::hasOptionalUpdate() const {
    return checker_ && checker_->hasOptionalUpdate();
}

QString UpdateViewModel::message() const {
    // The checker stores an empty message as absent, so one found here has text.
    if (checker_ && checker_->blockingMessage())
        return *checker_->blockingMessage();
    return QStringLiteral("A newer version of Quillfen is required to continue.");
}

QString UpdateViewModel::releaseNotes() const {
    return checker_ ? checker_->releaseNotes().value_or(QString()) : QString();
}

bool UpdateViewModel::hasDownload() const {
    return checker_ && checker_->downloadURL().has_value();
}

QString UpdateViewModel::downloadText() const {
    const auto version = checker_ ? checker_->latestVersion() : std::nullopt;
    return QStringLiteral("Download ") + version.value_or(QStringLiteral("latest"));
}

QString UpdateViewModel::currentText() {
    return QStringLiteral("Current: v") + UpdateChecker::currentVersion();
}

QString UpdateViewModel::newVersionText() const {
    const auto version = checker_ ? checker_->latestVersion() : std::nullopt;
    return QStringLiteral("New version: ") + version.value_or(QString());
}

bool UpdateViewModel::openDownload() const {
    // This also covers a missing checker, so both dereferences below have something to point at.
    if (!hasDownload())
        return false;
    return LinkOpener::open(*checker_->downloadURL());
}

} // namespace quillfen::ui
