#pragma once

// The sheet in which the user adds a mail account or edits one: the
// provider choice, the account form (servers found from the address, with
// the servers only DNS or a guess named held back until the user confirms
// them), the sign-in by password, with Google or with Microsoft, and the
// offer of a signature once an account is added. What is kept goes through
// the mail store, which writes the secret to the keychain only after the
// sign-in check succeeded.

#include "mail/model/MailAccount.h"
#include "mail/model/MailProvider.h"
#include "mail/model/SignInHelp.h"
#include "mail/service/AccountDetector.h"
#include "mail/service/AccountDraft.h"
#include "mail/service/BrowserSignIn.h"
#include "platform/base/Cancellation.h"
#include "ui/accounts/AccountMail.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace qb {

class HTTPClient;
class PillButton;
class Spinner;

// What the build says about sign-ins: the application's name and the OAuth
// client ids the maker registered (empty: that browser sign-in isn't offered).
struct AccountSheetConfig {
    QString appName = QStringLiteral("Quillbox");
    QString googleClientID;
    QString microsoftClientID;
    // Sent with the Google client id at Google's token endpoint when not empty.
    QString googleClientSecret;
};

class AccountSheet : public QDialog {
    Q_OBJECT
public:
    enum class Step { edit, signatureOffer, providerForm, providerChoice };
    struct DetectionNote {
        QString domain;
        QString text;
        bool found = false;
    };

    AccountSheet(AccountMail mail, std::optional<MailAccount> editing, AccountSheetConfig config,
                 QWidget *parent = nullptr);
    ~AccountSheet() override;

    // ---- what tests and the frame replace ----
    // The lookups of server detection.
    AccountDetector detector;
    // Opens Google's and Microsoft's sign-in pages.
    BrowserOpener browser = systemBrowser();
    // The token exchange's transport; none: the network.
    std::shared_ptr<HTTPClient> http;
    // Opens help pages and the admin mail; false when it could not.
    std::function<bool(const QUrl &)> openURL;
    // Whether a Google or Microsoft sign-in also checks the provider's
    // outgoing server before the account is kept (tests without the
    // provider's servers turn it off).
    bool browserSignInChecksOutgoing = true;

    // Closing the sheet stops a browser sign-in that is still waiting.
    void done(int result) override;

    // ---- state ----
    Step step() const;
    const AccountDraft &draft() const { return m_draft; }
    const std::optional<MailProvider> &chosen() const { return m_chosen; }
    const std::optional<MailAccount> &added() const { return m_added; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<SignInFailure::Help> &help() const { return m_help; }
    bool outgoingFailed() const { return m_outgoingFailed; }
    bool isConnecting() const { return m_isConnecting; }
    bool isDetecting() const { return m_isDetecting; }
    bool showsServers() const { return m_showsServers; }
    const std::optional<DetectionNote> &detectionNote() const { return m_detectionNote; }
    // Servers a detection found that wait for the user's agreement.
    const QStringList &serversToConfirm() const { return m_serversToConfirm; }
    bool offersGoogleSignIn() const;
    bool offersMicrosoftSignIn() const;
    bool microsoftAddressOnOtherProvider() const;
    bool canConnect() const;
    // The main button of the footer: Connect, Save or Save Signature (none
    // while the grid shows or a browser sign-in carries the form).
    QPushButton *mainButton() const;

    // ---- actions ----
    void chooseProvider(MailProvider provider);
    void backToProviders();
    void connectAccount(bool checksOutgoing);
    void saveSignature();
    void detectServers();
    void autoDetectServers();
    void confirmServers();
    void signInWithGoogle();
    void signInWithMicrosoft();
    void useAppPassword();
    void showServerSettings();
    void showSendAs();
    void setPassword(const QString &password);
    // Edits the draft as the form does, then shows the change.
    void editDraft(const std::function<void(AccountDraft &)> &change);

signals:
    // A sign-in, detection or save ended (for tests and the frame).
    void settled();

private:
    QCoro::Task<void> runConnect(bool checksOutgoing);
    QCoro::Task<void> runDetection(QString address, QString domain);
    void startBrowserSignIn(MailProvider provider);
    QCoro::Task<BrowserSignInResult> browserSignIn(MailProvider provider, std::optional<QString> hint);
    QCoro::Task<void> runBrowserSignIn(MailProvider provider);
    void showBrowserSignInFailure(const std::exception &error, MailProvider provider, const AccountMail &mail);
    QCoro::Task<void> importGmailSignature(QString accountID, QString refreshToken);
    void recheckAliases();
    void clearFailure();
    void showFailure(const std::exception &error, MailProvider provider);
    void addressChanged(const QString &address);
    void openLink(const QUrl &url);

    // ---- the view ----
    void buildFrame();
    void refresh();
    void rebuildContent();
    QString structureKey() const;
    QWidget *makeGrid();
    QWidget *makeForm();
    void addGoogleSection(QVBoxLayout *column);
    void addIdentitySection(QVBoxLayout *column, bool adding);
    void addDetectionRow(QVBoxLayout *column);
    void addConfirmBox(QVBoxLayout *column);
    QWidget *identityNote();
    void addServerSections(QVBoxLayout *column, const std::optional<QString> &outgoingNote);
    void addSendAsSection(QVBoxLayout *column);
    void addSignatureSection(QVBoxLayout *column);
    void addMicrosoftRow(QVBoxLayout *column);

    AccountMail m_mail;
    std::optional<MailAccount> m_editing;
    AccountSheetConfig m_config;
    AccountDraft m_draft;
    QString m_password;
    bool m_isConnecting = false;
    std::optional<QString> m_error;
    std::optional<SignInFailure::Help> m_help;
    bool m_outgoingFailed = false;
    bool m_sendAsRefused = false;
    std::optional<MailProvider> m_chosen;
    std::optional<MailAccount> m_added;
    bool m_showsServers = false;
    bool m_showsSendAs = false;
    bool m_usesAppPassword = false;
    bool m_isDetecting = false;
    std::optional<DetectionNote> m_detectionNote;
    std::optional<QString> m_autoDetectedDomain;
    QStringList m_serversToConfirm;
    QString m_confirmAddress;
    CancellationSource m_browserCancel;

    // header, content, error area, footer
    QPushButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QVBoxLayout *m_contentSlot = nullptr;
    QWidget *m_content = nullptr;
    QString m_builtKey;
    QList<std::function<void()>> m_updaters;
    QWidget *m_errorArea = nullptr;
    QLabel *m_errorText = nullptr;
    QPushButton *m_helpLink = nullptr;
    QPushButton *m_anywayLink = nullptr;
    Spinner *m_spinner = nullptr;
    QLabel *m_signingIn = nullptr;
    PillButton *m_cancel = nullptr;
    PillButton *m_main = nullptr;
    bool m_refreshing = false;
};

} // namespace qb
