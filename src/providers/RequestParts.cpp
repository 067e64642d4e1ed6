/*
 * Builds request URLs and authorization values for the provider clients and turns reply bytes into
 * text fit for error messages.
 */
#include "RequestParts.h"

#include <QStringDecoder>

namespace quillfen {

QUrl providerUrl(const QUrl &base, const QString &path, const QList<QueryItem> &query) {
    QUrl url = base;
    QString basePath = url.path();
    // A base path of "/api/" and a path of "/v1/x" join as "/api/v1/x", without a double slash.
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + path);
    if (!query.isEmpty()) {
        QByteArray encoded;
        for (const auto &[name, value] : query) {
            if (!encoded.isEmpty())
                encoded += '&';
            encoded += name.toUtf8().toPercentEncoding() + '=' + value.toUtf8().toPercentEncoding();
        }
        url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    }
    return url;
}

QByteArray basicAuthorization(const QString &user, const QString &password) {
    return "Basic " + (user + u':' + password).toUtf8().toBase64();
}

QString utf8OrEmpty(const QByteArray &bytes) {
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

QString quotedBody(const QString &body) {
    if (body.size() <= quotedBodyLimit)
        return body;
    qsizetype cut = quotedBodyLimit;
    // A cut between the halves of a surrogate pair would leave a lone one, so the whole pair goes.
    if (body.at(cut - 1).isHighSurrogate())
        --cut;
    return body.left(cut) + QChar(0x2026);
}

} // namespace quillfen
