#pragma once

#include "CancelToken.h"
#include "PayPalRecords.h"
#include "ProviderEndpoints.h"
#include "model/Account.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace quillfen {

class HttpSession;

// Reads one PayPal account's recent transactions: a client-credentials token,
// then the transaction search, page by page. Made per use; keeps nothing between
// calls, so every fetch asks for a fresh token.
class PayPalClient {
public:
    // what() is the text the user reads.
    class PPError : public std::exception {
    public:
        enum class Kind { http, decoding, missingCreds };

        static PPError http(qint64 status, const QString &body);
        static PPError decoding(const QString &text);
        static PPError missingCreds();

        Kind kind() const { return kind_; }
        qint64 status() const { return status_; }       // http only
        const QString &body() const { return text_; }   // http only
        const QString &detail() const { return text_; } // decoding only
        QString description() const { return QString::fromStdString(description_); }
        const char *what() const noexcept override { return description_.c_str(); }

    private:
        PPError(Kind kind, qint64 status, QString text);
        Kind kind_;
        qint64 status_;
        QString text_;
        std::string description_;
    };

    using Clock = std::function<QDateTime()>;

    // `session` must outlive every call; `clock` gives the search's end date
    // (the system clock when empty).
    PayPalClient(Account account, HttpSession &session, ProviderEndpoints endpoints = {}, Clock clock = {});

    const Account &account() const { return account_; }

    // The access token. Throws PPError, TransportError or CancelledError.
    QCoro::Task<QString> token(CancelToken cancel = {}) const;

    // The longest span one transaction search may cover.
    static constexpr qint64 maxSearchDays = 31;

    // Every transaction from `since` up to now, over all pages of the search, in
    // consecutive searches of at most maxSearchDays each.
    // A failure of any page fails the whole fetch. Throws PPError,
    // TransportError or CancelledError.
    //
    // With `each`, every transaction goes to it as its page is read (no list of
    // the whole search is held) and the result's list is empty; after a failure
    // it may have seen the pages before.
    QCoro::Task<PPFetchResult> fetchTransactions(QDateTime since, CancelToken cancel = {},
                                                 std::function<void(PPTransaction &&)> each = {}) const;

    // PayPal's date-time form for the search: UTC, whole seconds, "Z".
    static QString formatDate(const QDateTime &moment);

private:
    QUrl base() const;

    Account account_;
    HttpSession *session_;
    ProviderEndpoints endpoints_;
    Clock clock_;
};

} // namespace quillfen
