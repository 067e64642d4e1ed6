#pragma once

// Pieces that the provider clients build their requests and read their replies from.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <utility>

namespace quillfen {

using QueryItem = std::pair<QString, QString>;

// base + path + "?" + the items in order, each name and value percent-encoded
// with only RFC 3986's unreserved characters left as they are (so "created[gte]"
// goes out as "created%5Bgte%5D" and a ":" as "%3A").
QUrl providerUrl(const QUrl &base, const QString &path, const QList<QueryItem> &query = {});

// "Basic " + Base64 of the UTF-8 of user + ":" + password.
QByteArray basicAuthorization(const QString &user, const QString &password);

// The bytes as UTF-8 text, or empty text when they are not valid UTF-8.
QString utf8OrEmpty(const QByteArray &bytes);

// The longest part of a reply body that an error text quotes. The providers'
// own error bodies and proxies' error pages are far shorter; a body gone wrong
// can be megabytes, which no view of the error could show.
constexpr qsizetype quotedBodyLimit = 16384;
// The body as an error text quotes it: whole up to the limit, else its start and "…".
QString quotedBody(const QString &body);

} // namespace quillfen
