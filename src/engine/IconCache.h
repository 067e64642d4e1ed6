#pragma once

#include "model/Account.h"
#include "providers/CancelToken.h"
#include "providers/ProviderEndpoints.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quillfen {

class HttpSession;
class Storage;

// Where the account icons are downloaded from. Production uses the defaults;
// tests point every one of them at a local server.
struct IconSources {
    // Answers "/ip3/<domain>.ico".
    QUrl firstService = QUrl(QStringLiteral("https://icons.duckduckgo.com"));
    // Answers "/s2/favicons?domain=<domain>&sz=128".
    QUrl secondService = QUrl(QStringLiteral("https://www.google.com"));
    // The origin of the business's own site. It is only ever handed a host that
    // passed IconCache's host check, in its ASCII (IDNA) form.
    std::function<QUrl(const QString &host)> siteOrigin = httpsOrigin;

    // https://<host> on the default port.
    static QUrl httpsOrigin(const QString &host);
};

// What an icon task asks the engine to store on one account of its list.
struct IconWriteBack {
    enum class Kind {
        // The account's name is a domain: set websiteDomain to it.
        derivedDomain,
        // Stripe's account information: set each field that the stored account
        // still lacks (a field already set is never overwritten); both values
        // may be absent, and the list is saved even when nothing changed.
        accountInfo,
    };

    Kind kind = Kind::derivedDomain;
    QUuid accountId;
    std::optional<QString> websiteDomain;
    std::optional<QString> stripeAccountId; // accountInfo only

    bool operator==(const IconWriteBack &) const = default;
};

// Finds a Stripe account's web domain, has the engine remember it, and downloads
// the favicon for it once into the icons folder as "<UPPER-CASE UUID>.png".
//
// Contract with the engine:
// - The engine's Stripe load calls ensureIconCached() with a copy of the account
//   at the start of every load and drops the returned task: nothing cancels it,
//   a cancelled refresh leaves it running, and the refresh does not wait for it.
//   The IconCache, the session and the storage must outlive every task it
//   returns (the engine owns the cache and keeps itself alive meanwhile).
// - hooks.writeBack is called on the GUI thread with each change to the
//   account list. The engine applies it to its published list with
//   applyWriteBack() and, when that gives a list, publishes it and saves it
//   through Storage::saveAccounts(); the task awaits the returned task before it
//   goes on. When the account is no longer in the list, nothing is published or
//   saved.
// - hooks.iconStored is called on the GUI thread after a download was accepted
//   and its file write tried (whether or not it succeeded): the engine
//   republishes its account list so that the views reload the icon.
// - The hooks must not throw; a hook left empty is skipped.
// - While a task for an account runs, another call for the same account does
//   nothing and returns at once: the running task does the same lookups and
//   downloads.
// Every failure is silent: the task never throws, and the next call starts over.
class IconCache {
public:
    struct Hooks {
        std::function<QCoro::Task<void>(IconWriteBack)> writeBack;
        std::function<void(QUuid accountId)> iconStored;
    };

    // The account lookup goes to `stripeApi`, the downloads to `sources`.
    IconCache(HttpSession &session, Storage &storage, Hooks hooks,
              QUrl stripeApi = ProviderEndpoints{}.stripeApi, IconSources sources = {});

    // Looks up what the account lacks, then downloads its icon unless a file is
    // already in place. Finishes without suspending once the icon file exists
    // and the account carries both its domain and its Stripe account id.
    // Cancelling `cancel` aborts its requests (the owner's end, not a refresh's).
    QCoro::Task<void> ensureIconCached(Account account, CancelToken cancel = {});

    // The name, with blanks and tabs (not line breaks) removed from both ends and
    // lower-cased, when it is a domain of two or three labels as a whole.
    static std::optional<QString> domainFromAccountName(const QString &name);

    // The download candidates for a domain, in the order they are tried. The two
    // services get the domain percent-encoded in their path segment and query
    // value; the site's own two are formed only for a plain DNS host name (labels
    // of letters, digits and hyphens, no IP address in any notation, no port).
    static QList<QUrl> candidateUrls(const QString &domain, const IconSources &sources);

    // The list with the write-back applied to the first account of its id, or
    // nothing when no account has that id.
    static std::optional<QList<Account>> applyWriteBack(QList<Account> accounts,
                                                        const IconWriteBack &writeBack);

    // "<UPPER-CASE UUID>.png", in the icons folder.
    static QString fileName(const QUuid &accountId);

private:
    QCoro::Task<void> run(Account account, CancelToken cancel);
    QCoro::Task<void> writeBack(IconWriteBack change);
    QCoro::Task<std::optional<QByteArray>> download(QList<QUrl> candidates, CancelToken cancel);

    HttpSession *session_;
    Storage *storage_;
    Hooks hooks_;
    QUrl stripeApi_;
    IconSources sources_;
    QSet<QUuid> running_;
};

} // namespace quillfen
