#include "IconCache.h"

#include "model/ModelJson.h"
#include "model/Storage.h"
#include "providers/HttpSession.h"
#include "providers/StripeClient.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace quillfen {

namespace {

// The services answer an unknown site with a tiny placeholder; a real icon is larger.
constexpr qsizetype minimumIconBytes = 201;

bool isBlankOrTab(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isAsciiLower(QChar c) {
    return c >= u'a' && c <= u'z';
}

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Letters, digits, "-" and "." stay as they are. QUrl writes "_" and "~" plain
// whatever we give it; RFC 3986 makes both forms the same.
QString encodedComponent(const QString &text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArray(), "_~"));
}

bool isPlainLabel(const QString &label) {
    if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
        return false;
    return std::all_of(label.begin(), label.end(),
                       [](QChar c) { return isAsciiLower(c) || isAsciiDigit(c) || c == u'-'; });
}

// The ASCII form of a DNS host name of at least two labels, or nothing. The
// domain may come from Stripe's business profile, where the URL parser also
// accepted IP addresses and other hosts that the user never meant as a site.
std::optional<QString> plainHost(const QString &domain) {
    const QString ace = QString::fromLatin1(QUrl::toAce(domain));
    if (ace.isEmpty() || ace.size() > 253)
        return std::nullopt;
    const QStringList labels = ace.split(u'.');
    if (labels.size() < 2 || !std::all_of(labels.begin(), labels.end(), isPlainLabel))
        return std::nullopt;
    // No top-level label starts with a digit, so no IPv4 address in any of the
    // notations that QUrl reads ("127.1", "0x7f.1") gets through.
    if (!isAsciiLower(labels.last().front()))
        return std::nullopt;
    QUrl probe;
    probe.setHost(ace, QUrl::StrictMode);
    if (!probe.isValid() || probe.host(QUrl::FullyEncoded) != ace)
        return std::nullopt;
    return ace;
}

QUrl withPath(const QUrl &base, const QString &encodedPath, const QString &encodedQuery = {}) {
    QUrl url = base;
    QString basePath = url.path(QUrl::FullyEncoded);
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + encodedPath, QUrl::StrictMode);
    if (!encodedQuery.isEmpty())
        url.setQuery(encodedQuery, QUrl::StrictMode);
    return url;
}

bool isFetchable(const QUrl &url) {
    return url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") && !url.host().isEmpty();
}

} // namespace

QUrl IconSources::httpsOrigin(const QString &host) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host, QUrl::StrictMode);
    return url;
}

IconCache::IconCache(HttpSession &session, Storage &storage, Hooks hooks, QUrl stripeApi, IconSources sources)
    : session_(&session), storage_(&storage), hooks_(std::move(hooks)), stripeApi_(std::move(stripeApi)),
      sources_(std::move(sources)) {}

std::optional<QString> IconCache::domainFromAccountName(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9-]+\\.[a-z]{2,}(\\.[a-z]{2,})?$"));
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && isBlankOrTab(name[begin]))
        ++begin;
    while (end > begin && isBlankOrTab(name[end - 1]))
        --end;
    const QString text = name.mid(begin, end - begin).toLower();
    const QRegularExpressionMatch match = pattern.match(text);
    // "$" also matches before a final line break; the whole text must match.
    if (!match.hasMatch() || match.capturedLength(0) != text.size())
        return std::nullopt;
    return text;
}

QList<QUrl> IconCache::candidateUrls(const QString &domain, const IconSources &sources) {
    if (domain.isEmpty())
        return {};
    const QString encoded = encodedComponent(domain);
    QList<QUrl> formed{
        withPath(sources.firstService, QStringLiteral("/ip3/") + encoded + QStringLiteral(".ico")),
        withPath(sources.secondService, QStringLiteral("/s2/favicons"),
                 QStringLiteral("domain=") + encoded + QStringLiteral("&sz=128")),
    };
    if (const auto host = plainHost(domain)) {
        const QUrl origin = sources.siteOrigin ? sources.siteOrigin(*host) : IconSources::httpsOrigin(*host);
        formed.append(withPath(origin, QStringLiteral("/apple-touch-icon.png")));
        formed.append(withPath(origin, QStringLiteral("/favicon.ico")));
    }
    QList<QUrl> candidates;
    std::copy_if(formed.begin(), formed.end(), std::back_inserter(candidates), isFetchable);
    return candidates;
}

std::optional<QList<Account>> IconCache::applyWriteBack(QList<Account> accounts,
                                                        const IconWriteBack &writeBack) {
    const auto stored = std::find_if(accounts.begin(), accounts.end(), [&](const Account &account) {
        return account.id == writeBack.accountId;
    });
    if (stored == accounts.end())
        return std::nullopt;
    switch (writeBack.kind) {
    case IconWriteBack::Kind::derivedDomain: stored->websiteDomain = writeBack.websiteDomain; break;
    case IconWriteBack::Kind::accountInfo:
        if (!stored->websiteDomain)
            stored->websiteDomain = writeBack.websiteDomain;
        if (!stored->stripeAccountId)
            stored->stripeAccountId = writeBack.stripeAccountId;
        break;
    }
    return accounts;
}

QString IconCache::fileName(const QUuid &accountId) {
    return modeljson::uuidText(accountId) + QStringLiteral(".png");
}

QCoro::Task<void> IconCache::ensureIconCached(Account account, CancelToken cancel) {
    const QUuid id = account.id;
    if (running_.contains(id))
        co_return;
    running_.insert(id);
    try {
        co_await run(std::move(account), std::move(cancel));
    } catch (...) {
        // Nothing the user sees changes; the next refresh starts over.
    }
    running_.remove(id);
}

QCoro::Task<void> IconCache::run(Account account, CancelToken cancel) {
    const QUuid id = account.id;
    const bool isStripe = account.provider == AccountProvider::stripe;
    // The account-information service exists for Stripe accounts only.
    const bool lookupNeeded = isStripe && !account.stripeAccountId;
    std::optional<QString> domain = account.websiteDomain;

    if (!domain) {
        if (auto derived = domainFromAccountName(account.name)) {
            domain = derived;
            // Named, not braced into the call: g++ 12 destroys a braced temporary
            // inside co_await twice.
            IconWriteBack change{.kind = IconWriteBack::Kind::derivedDomain,
                                 .accountId = id,
                                 .websiteDomain = std::move(derived),
                                 .stripeAccountId = std::nullopt};
            co_await writeBack(std::move(change));
        }
    }

    if (isStripe && (lookupNeeded || !domain)) {
        std::optional<StripeAccountInfo> info;
        try {
            const StripeClient client(account, *session_, stripeApi_);
            info = co_await client.fetchAccountInfo(cancel);
        } catch (...) {
            // A failed lookup changes nothing; the icon is still tried for the domain known so far.
        }
        if (info) {
            if (!domain)
                domain = info->resolvedDomain();
            IconWriteBack change{.kind = IconWriteBack::Kind::accountInfo,
                                 .accountId = id,
                                 .websiteDomain = info->resolvedDomain(),
                                 .stripeAccountId = info->id};
            co_await writeBack(std::move(change));
        }
    }

    // Without a folder there is nowhere to keep an icon, so none is fetched.
    const auto folder = storage_->iconsDir();
    if (!folder)
        co_return;
    const QString path = QDir(*folder).filePath(fileName(id));
    const QFileInfo existing(path);
    if (existing.exists() || existing.isSymLink() || !domain)
        co_return;

    QList<QUrl> candidates = candidateUrls(*domain, sources_);
    const std::optional<QByteArray> icon = co_await download(std::move(candidates), cancel);
    if (!icon)
        co_return;
    // A failed write is dropped: the views reload whatever is there, and the next refresh tries again.
    (void)Storage::writeFile(path, *icon);
    if (hooks_.iconStored)
        hooks_.iconStored(id);
}

QCoro::Task<void> IconCache::writeBack(IconWriteBack change) {
    if (hooks_.writeBack)
        co_await hooks_.writeBack(std::move(change));
}

QCoro::Task<std::optional<QByteArray>> IconCache::download(QList<QUrl> candidates, CancelToken cancel) {
    for (const QUrl &url : candidates) {
        HttpRequest request;
        request.url = url;
        request.timeout = session_->limits().total;
        // No credentials go out, and favicons are often served from another host.
        request.sameOriginRedirectsOnly = false;
        try {
            const HttpResponse response = co_await session_->send(std::move(request), cancel);
            if (response.status < 400 && response.body.size() >= minimumIconBytes)
                co_return response.body;
        } catch (...) {
            // No reply: on to the next candidate.
        }
    }
    co_return std::nullopt;
}

} // namespace quillfen
