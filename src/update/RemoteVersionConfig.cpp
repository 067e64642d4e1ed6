/*
 * Reads the version document from JSON and filters its link. Decoding fills a local object, so a
 * key that throws leaves the caller nothing half filled. The link is judged separately: an
 * unusable one does not reject the document.
 */
#include "RemoteVersionConfig.h"

#include "model/Json.h"

namespace quillfen {

RemoteVersionConfig RemoteVersionConfig::decode(QByteArrayView bytes) {
    const json::Document document = json::read(bytes);
    const json::Reader reader(document);
    RemoteVersionConfig config;
    config.latest_version = reader.string("latest_version");
    config.minimum_version = reader.string("minimum_version");
    config.download_url = reader.string("download_url");
    config.release_notes = reader.optString("release_notes");
    config.force_update = reader.optBoolean("force_update");
    config.blocking_message = reader.optString("blocking_message");
    return config;
}

std::optional<QUrl> RemoteVersionConfig::downloadUrl() const {
    const QUrl url(download_url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace quillfen
