#pragma once

#include "ui/frame/QmlEnums.h"
#include "model/Account.h"
#include "providers/ProviderEndpoints.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quillfen::ui {

// The inline account editor's state: a copy of one account, edited field by
// field, and the form's derived texts. It checks only the form of the
// credentials and writes nothing: Save hands the finished copy on through
// saveRequested; the account list stores it and closes the editor.
class AccountEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The account list opens the editor")
    Q_PROPERTY(quillfen::ui::Provider provider READ provider WRITE setProvider NOTIFY accountChanged)
    Q_PROPERTY(bool isStripe READ isStripe NOTIFY accountChanged)
    Q_PROPERTY(bool paypalLive READ paypalLive WRITE setPaypalLive NOTIFY accountChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY accountChanged)
    Q_PROPERTY(QString stripeRestrictedKey READ stripeRestrictedKey WRITE setStripeRestrictedKey NOTIFY
                   accountChanged)
    Q_PROPERTY(QString paypalClientId READ paypalClientId WRITE setPaypalClientId NOTIFY accountChanged)
    Q_PROPERTY(QString paypalSecret READ paypalSecret WRITE setPaypalSecret NOTIFY accountChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY accountChanged)
    Q_PROPERTY(QString fallbackTitle READ fallbackTitle CONSTANT)
    Q_PROPERTY(QString titleText READ titleText NOTIFY accountChanged)
    Q_PROPERTY(QString badgeLetter READ badgeLetter NOTIFY accountChanged)
    Q_PROPERTY(bool isValid READ isValid NOTIFY accountChanged)
    // Save can run: the form is valid, no save is under way and the engine has started.
    Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged)
    Q_PROPERTY(QString stripeKeyPlaceholder READ stripeKeyPlaceholder CONSTANT)
    Q_PROPERTY(QUrl stripeCreateURL READ stripeCreateURL CONSTANT)
    Q_PROPERTY(QUrl paypalDashboardURL READ paypalDashboardURL NOTIFY accountChanged)
    // The PayPal help text in pieces, {text, link}: the link's words open the developer dashboard.
    Q_PROPERTY(QVariantList paypalHelpPieces READ paypalHelpPieces CONSTANT)
    // The most characters a text field of the form takes.
    Q_PROPERTY(int fieldCapacity READ fieldCapacity CONSTANT)
    // What stopped the last Save, or what is wrong with a field (see inputProblem); empty otherwise.
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)

public:
    AccountEditorModel(Account account, QString fallbackTitle, WebBases webBases, QObject *parent = nullptr);

    const Account &account() const { return account_; }

    Provider provider() const { return toQml(account_.provider); }
    void setProvider(Provider provider);
    bool isStripe() const { return account_.provider == AccountProvider::stripe; }
    bool paypalLive() const { return account_.paypalLive; }
    void setPaypalLive(bool live);
    QString name() const { return account_.name; }
    void setName(const QString &name);
    QString stripeRestrictedKey() const { return account_.stripeRestrictedKey; }
    void setStripeRestrictedKey(const QString &key);
    QString paypalClientId() const { return account_.paypalClientId; }
    void setPaypalClientId(const QString &clientId);
    QString paypalSecret() const { return account_.paypalSecret; }
    void setPaypalSecret(const QString &secret);
    bool enabled() const { return account_.enabled; }
    void setEnabled(bool enabled);

    QString fallbackTitle() const { return fallbackTitle_; }
    QString titleText() const;
    QString badgeLetter() const { return isStripe() ? QStringLiteral("S") : QStringLiteral("P"); }
    bool isValid() const { return isValid(account_); }
    bool canSave() const;
    static QString stripeKeyPlaceholder();
    QUrl stripeCreateURL() const { return stripeCreateURL(webBases_.stripeDashboard); }
    QUrl paypalDashboardURL() const { return paypalDashboardURL(webBases_.paypalDeveloperDashboard, account_.paypalLive); }
    static QVariantList paypalHelpPieces();
    QString errorText() const;
    bool saving() const { return saving_; }
    // The field holds one character more, so that a longer paste is refused rather than cut to fit.
    static constexpr int fieldCapacity() { return 32767; }

    // Set by the list while it stores the account, and when the store refused it.
    void setSaving(bool saving);
    void setSaveError(const QString &text);
    void setWritable(bool writable);

    // Save: runs when the form can be saved; refuses what inputProblem names;
    // otherwise hands on the copy with the name rule applied and the
    // credentials blank-trimmed.
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE bool openCreateKeyPage() const;
    Q_INVOKABLE bool openPayPalDashboard() const;

    // Removes the white space that is not a line break from both ends.
    static QString blankTrimmed(const QString &text);
    static bool isValid(const Account &account);
    // The message for the first credential that holds a line break; nothing when none does.
    static std::optional<QString> lineBreakProblem(const Account &account);
    // The message for the first field that Save must refuse, naming it: a value
    // longer than fieldCapacity, a line break in a credential, or another control
    // character in a credential or the client id (the credential store would keep
    // only what comes before a NUL, and the key would change after a restart).
    static std::optional<QString> inputProblem(const Account &account);
    // The copy that Save hands on.
    static Account finished(const Account &account, const QString &fallbackTitle);
    static QUrl stripeCreateURL(const QUrl &dashboardBase);
    static QUrl paypalDashboardURL(const QUrl &developerBase, bool live);

Q_SIGNALS:
    void accountChanged();
    void stateChanged();
    void saveRequested(const quillfen::Account &account);
    void cancelRequested();

private:
    void changed();

    Account account_;
    QString fallbackTitle_;
    WebBases webBases_;
    QString saveError_;
    bool saving_ = false;
    bool writable_ = true;
};

} // namespace quillfen::ui
