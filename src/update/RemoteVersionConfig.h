#pragma once

#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <optional>

namespace quillfen {

// The update server's version document. Accepted only whole: a required key that
// is missing or null, or any listed key holding another JSON type, rejects it.
struct RemoteVersionConfig {
    QString latest_version;
    QString minimum_version;
    QString download_url;
    std::optional<QString> release_notes;
    std::optional<bool> force_update;
    std::optional<QString> blocking_message;

    bool operator==(const RemoteVersionConfig &) const = default;

    // Throws json::DecodeError.
    static RemoteVersionConfig decode(QByteArrayView bytes);

    // download_url as a link the user may be sent to: an https URL with a host,
    // else nothing.
    std::optional<QUrl> downloadUrl() const;
};

} // namespace quillfen
