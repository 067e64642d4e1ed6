/*
 * Holds one account while a form edits it and builds the copy that Save hands on. The setters
 * store what they are given unchecked and announce it, while titles, validity, messages and URLs
 * are worked out from the copy when asked for. Two checks stay apart: isValid() asks whether the
 * chosen provider's credentials are there, inputProblem() whether a field holds something that
 * must be refused with a message. save() needs both to pass, then emits the cleaned copy; the
 * receiver reports progress and failure back through setSaving() and setSaveError().
 */
#include "ui/panes/settings/AccountEditorModel.h"

#include "ui/kit/LinkOpener.h"
#include "providers/RequestParts.h"

#include <QVariantMap>

#include <algorithm>

namespace quillfen::ui {

namespace {

// Stripe's restricted keys start with this; its secret and publishable keys do not.
const QString restrictedKeyPrefix = QStringLiteral("rk_");

// Tabs and no-break spaces count as blank; the seven characters excluded here are the ones
// isLineBreak() picks up, so the two tests split isSpace() between them without overlap.
bool isBlank(QChar c) { return c.isSpace() && c != u'\n' && c != u'\r' && c != QChar::LineSeparator &&
                               c != QChar::ParagraphSeparator && c != u'\v' && c != u'\f' && c != QChar(0x85); }

bool isLineBreak(QChar c) { return c.isSpace() && !isBlank(c); }

bool isControl(QChar c) { return c.category() == QChar::Other_Control; }

// The member pointer lets one loop read the same credential from whichever Account it is given.
struct Field {
    QString Account::*value;
    const char *label;
};

// The order decides which field is named first when several are wrong. The list is not filtered by
// provider, so an overlong PayPal secret also blocks saving a Stripe account.
const Field credentialFields[] = {
    {&Account::stripeRestrictedKey, "The Stripe API key"},
    {&Account::paypalClientId, "The Client ID"},
    {&Account::paypalSecret, "The Secret"},
};

} // namespace

AccountEditorModel::AccountEditorModel(Account account, QString fallbackTitle, WebBases webBases, QObject *parent)
    : QObject(parent), account_(std::move(account)), fallbackTitle_(std::move(fallbackTitle)),
      webBases_(std::move(webBases)) {}

// Both signals are needed: canSave and errorText depend on the account too, but their properties
// notify through stateChanged.
void AccountEditorModel::changed() {
    Q_EMIT accountChanged();
    Q_EMIT stateChanged();
}

// Credentials typed for the other provider stay in the copy, so switching back and forth loses
// nothing.
void AccountEditorModel::setProvider(Provider provider) {
    account_.provider = toCore(provider);
    changed();
}

void AccountEditorModel::setPaypalLive(bool live) {
    account_.paypalLive = live;
    changed();
}

void AccountEditorModel::setName(const QString &name) {
    account_.name = name;
    changed();
}

void AccountEditorModel::setStripeRestrictedKey(const QString &key) {
    account_.stripeRestrictedKey = key;
    changed();
}

void AccountEditorModel::setPaypalClientId(const QString &clientId) {
    account_.paypalClientId = clientId;
    changed();
}

void AccountEditorModel::setPaypalSecret(const QString &secret) {
    account_.paypalSecret = secret;
    changed();
}

void AccountEditorModel::setEnabled(bool enabled) {
    account_.enabled = enabled;
    changed();
}

QString AccountEditorModel::titleText() const {
    const QString trimmed = blankTrimmed(account_.name);
    return trimmed.isEmpty() ? fallbackTitle_ : trimmed;
}

// isValid() alone is not enough: a Stripe key "rk_a", line break, "b" has the right prefix and
// passes it, and only inputProblem() stops it.
bool AccountEditorModel::canSave() const {
    return writable_ && !saving_ && isValid() && !inputProblem(account_);
}

QString AccountEditorModel::stripeKeyPlaceholder() { return restrictedKeyPrefix + QStringLiteral("live_..."); }

QVariantList AccountEditorModel::paypalHelpPieces() {
    const auto piece = [](const QString &text, bool link) {
        return QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("link"), link}};
    };
    // Word by word, so that the text wraps like one paragraph; the link is one piece.
    QVariantList pieces;
    // Splitting drops the spaces, so whatever lays out the pieces has to supply the gaps between
    // them.
    const auto words = [&](const QString &text) {
        for (const QString &word : text.split(u' ', Qt::SkipEmptyParts))
            pieces.append(piece(word, false));
    };
    words(QStringLiteral("Create a REST app in your"));
    pieces.append(piece(QStringLiteral("PayPal Developer Dashboard"), true));
    words(QStringLiteral("and paste the credentials above."));
    return pieces;
}

QString AccountEditorModel::errorText() const {
    // A field problem hides the last save error, which shows again once the field is corrected,
    // because only a new save or setSaveError() replaces it.
    if (const auto problem = inputProblem(account_))
        return *problem;
    return saveError_;
}

void AccountEditorModel::setSaving(bool saving) {
    saving_ = saving;
    Q_EMIT stateChanged();
}

void AccountEditorModel::setSaveError(const QString &text) {
    saveError_ = text;
    Q_EMIT stateChanged();
}

void AccountEditorModel::setWritable(bool writable) {
    writable_ = writable;
    Q_EMIT stateChanged();
}

void AccountEditorModel::save() {
    if (!canSave())
        return;
    // The old error must go before saveRequested is emitted: a directly connected slot runs inside
    // the emit and may already set a new one.
    saveError_.clear();
    Q_EMIT stateChanged();
    Q_EMIT saveRequested(finished(account_, fallbackTitle_));
}

void AccountEditorModel::cancel() { Q_EMIT cancelRequested(); }

bool AccountEditorModel::openCreateKeyPage() const { return LinkOpener::open(stripeCreateURL()); }

bool AccountEditorModel::openPayPalDashboard() const { return LinkOpener::open(paypalDashboardURL()); }

// Unlike QString::trimmed(), this stops at a line break, so that lineBreakProblem() can still
// report it. "  rk_a" followed by a space and a newline loses only its two leading spaces. Text of
// blanks alone becomes empty.
QString AccountEditorModel::blankTrimmed(const QString &text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool AccountEditorModel::isValid(const Account &account) {
    switch (account.provider) {
    case AccountProvider::stripe:
        // Only the lowered copy is compared, so " RK_live_x" passes and the key keeps the case it
        // was typed in.
        return blankTrimmed(account.stripeRestrictedKey).toLower().startsWith(restrictedKeyPrefix);
    case AccountProvider::paypal:
        return !blankTrimmed(account.paypalClientId).isEmpty() && !blankTrimmed(account.paypalSecret).isEmpty();
    }
    return false;
}

std::optional<QString> AccountEditorModel::lineBreakProblem(const Account &account) {
    for (const Field &field : credentialFields) {
        const QString trimmed = blankTrimmed(account.*field.value);
        if (std::any_of(trimmed.cbegin(), trimmed.cend(), isLineBreak))
            return QString::fromLatin1(field.label) +
                   QStringLiteral(" contains a line break. Paste it again as one line.");
    }
    return std::nullopt;
}

// Checks run in the order length, line break, control character, and the first hit is returned.
// Line breaks must come before control characters, since a newline is both and would otherwise get
// the vaguer message.
std::optional<QString> AccountEditorModel::inputProblem(const Account &account) {
    const QString tooLong =
        QStringLiteral(" is longer than the %L1 characters the field holds. Check what was pasted.")
            .arg(fieldCapacity());
    // The size counts UTF-16 units before trimming: 32767 pass, 32768 are refused. The name gets
    // no other check.
    if (account.name.size() > fieldCapacity())
        return QStringLiteral("The display name") + tooLong;
    for (const Field &field : credentialFields)
        if ((account.*field.value).size() > fieldCapacity())
            return QString::fromLatin1(field.label) + tooLong;
    if (const auto problem = lineBreakProblem(account))
        return problem;
    for (const Field &field : credentialFields) {
        // Trimming first means that a tab at either end is ignored, as finished() drops it, while
        // a tab in the middle is refused.
        const QString trimmed = blankTrimmed(account.*field.value);
        if (std::any_of(trimmed.cbegin(), trimmed.cend(), isControl))
            return QString::fromLatin1(field.label) +
                   QStringLiteral(" contains a control character. Paste it again without it.");
    }
    return std::nullopt;
}

// Only a blank name is replaced. " Shop " is handed on with its spaces, although titleText() shows
// it as "Shop".
Account AccountEditorModel::finished(const Account &account, const QString &fallbackTitle) {
    Account copy = account;
    if (blankTrimmed(copy.name).isEmpty())
        copy.name = fallbackTitle;
    // A blank pasted along with a key would pass the form and then be refused by the provider.
    copy.stripeRestrictedKey = blankTrimmed(copy.stripeRestrictedKey);
    copy.paypalClientId = blankTrimmed(copy.paypalClientId);
    copy.paypalSecret = blankTrimmed(copy.paypalSecret);
    return copy;
}

QUrl AccountEditorModel::stripeCreateURL(const QUrl &dashboardBase) {
    QList<QueryItem> query{{QStringLiteral("name"), QStringLiteral("Quillfen")}};
    // The key "permissions[]" repeats once per permission, so the query has to be a list; a map
    // would keep only one of them.
    for (const char *permission : {"rak_charge_read", "rak_invoice_read", "rak_subscription_read", "rak_customer_read",
                                   "rak_event_read", "rak_account_read", "rak_invoice_write"})
        query.append({QStringLiteral("permissions[]"), QString::fromLatin1(permission)});
    return providerUrl(dashboardBase, QStringLiteral("/apikeys/create"), query);
}

QUrl AccountEditorModel::paypalDashboardURL(const QUrl &developerBase, bool live) {
    return providerUrl(developerBase, live ? QStringLiteral("/dashboard/applications/live")
                                           : QStringLiteral("/dashboard/applications/sandbox"));
}

} // namespace quillfen::ui
