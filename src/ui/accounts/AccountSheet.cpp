/*
 * Holds the state of the sheet that adds or edits a mail account, and runs its sign-ins, server
 * detection and signature save. Edits land in one draft; the actions change it or the flags beside
 * it and then call refresh(), which redraws from that state. Long work runs as coroutines: a plain
 * method sets a busy flag and starts the task, which watches the sheet through a QPointer and
 * stops after a wait if it is gone. A finished sign-in hands the drafted account to the store, and
 * ends in an error, a question about servers, an accepted dialog or the signature offer.
 */
#include "ui/accounts/AccountSheet.h"

#include "platform/base/StartTask.h"
#include "mail/gmail/GmailSession.h"
#include "mail/gmail/GoogleSignInFlow.h"
#include "mail/model/MailErrors.h"
#include "mail/model/MailServiceError.h"
#include "mail/service/GoogleOAuth.h"
#include "mail/service/HostConfirmations.h"
#include "mail/service/ImapMailService.h"
#include "mail/service/MicrosoftOAuth.h"
#include "mail/service/MicrosoftSignInFlow.h"
#include "mail/service/OAuthAccessTokens.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/Notices.h"
#include "mail/text/HTMLSanitizer.h"
#include "platform/base/Async.h"
#include "platform/base/HTMLToText.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QUuid>
#include <QVBoxLayout>

namespace qb {

Q_LOGGING_CATEGORY(lcAccountSheet, "quillbox.accounts")

namespace {

// QUuid's own text is lower case and in braces; ids here are the bare 36 characters in upper case.
QString newAccountID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// Tells a failure of the outgoing server from other sign-in failures. runConnect() keeps the
// answer in m_outgoingFailed, which brings up the link that connects without the outgoing check.
// An error of another type counts as not outgoing.
bool isOutgoingFailure(const std::exception &error)
{
    const auto *e = dynamic_cast<const MailServiceError *>(&error);
    if (!e)
        return false;
    using C = MailServiceError::Case;
    return e->errorCase() == C::outgoingFailed || e->errorCase() == C::outgoingRefused ||
           e->errorCase() == C::outgoingUnreachable;
}

// Tried in order: the browser sign-ins hand back a cancellation of their own kind.
bool isCancelled(const std::exception &error)
{
    // The type decides first: a Google error that isn't a cancellation returns false here, without
    // a look at the Microsoft type.
    if (const auto *g = dynamic_cast<const GoogleOAuthError *>(&error))
        return g->errorCase() == GoogleOAuthError::Case::cancelled;
    if (const auto *m = dynamic_cast<const MicrosoftOAuthError *>(&error))
        return m->errorCase() == MicrosoftOAuthError::Case::cancelled;
    return false;
}

} // namespace

AccountSheet::AccountSheet(AccountMail mail, std::optional<MailAccount> editing, AccountSheetConfig config,
                           QWidget *parent)
    : QDialog(parent), m_mail(std::move(mail)), m_editing(std::move(editing)), m_config(std::move(config))
{
    // The draft must be filled before the first refresh() below, which draws the form from it.
    if (m_editing)
        m_draft = AccountDraft::make(*m_editing);
    // A default only: openLink() reads the public member at each call, so it can be replaced after
    // construction.
    openURL = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    // Detection records the servers to confirm where the mail service looks
    // before it signs in; a sheet without a service keeps its own.
    const auto service = m_mail ? m_mail.directory->service() : nullptr;
    detector.confirmations = service ? service->hostConfirmations : std::make_shared<HostConfirmations>();
    setWindowTitle(m_editing ? tr("Edit Account") : tr("Add Account"));
    setFixedSize(460, 700);
    // The frame comes before refresh(), which writes to its labels and buttons without checking
    // that they exist.
    buildFrame();
    refresh();
}

AccountSheet::~AccountSheet()
{
    // Repeated from done(), since a sheet may be deleted without having been closed.
    m_browserCancel.cancel();
    // The fields go after the sheet's own state: one losing the keyboard then
    // (the address field runs detection) must not reach into it.
    for (QObject *child : findChildren<QObject *>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

// accept() and reject() both end in done(), so this one override covers Save, Cancel and Escape.
void AccountSheet::done(int result)
{
    // The loopback address would otherwise wait for the browser long after the sheet is gone.
    m_browserCancel.cancel();
    QDialog::done(result);
}

// The step is worked out from the members, and the order of the tests is their precedence. m_added
// comes before m_chosen because the provider stays chosen after the account is added; the other
// way round the signature offer would not appear.
AccountSheet::Step AccountSheet::step() const
{
    if (m_editing)
        return Step::edit;
    if (m_added)
        return Step::signatureOffer;
    if (m_chosen)
        return Step::providerForm;
    return Step::providerChoice;
}

// When editing, the account's kept sign-in decides and not its provider, so a Gmail account with
// an app password gets the password row. When adding, Gmail offers the browser until
// useAppPassword() is called.
bool AccountSheet::offersGoogleSignIn() const
{
    if (m_config.googleClientID.isEmpty())
        return false;
    if (m_editing)
        return m_editing->signIn == MailAccount::SignIn::google;
    return m_chosen == MailProvider::gmail && !m_usesAppPassword;
}

bool AccountSheet::offersMicrosoftSignIn() const
{
    if (m_config.microsoftClientID.isEmpty())
        return false;
    if (m_editing)
        return m_editing->signIn == MailAccount::SignIn::microsoft;
    return m_chosen == MailProvider::outlook;
}

// True once a Microsoft address is typed into another provider's form. canConnect() then refuses,
// and identityNote() says why.
bool AccountSheet::microsoftAddressOnOtherProvider() const
{
    return !m_editing && m_chosen && *m_chosen != MailProvider::outlook &&
           MailProvider::isMicrosoftAddress(m_draft.address);
}

bool AccountSheet::canConnect() const
{
    if (!m_draft.isComplete() || m_isConnecting || m_isDetecting || microsoftAddressOnOtherProvider())
        return false;
    // Only a new account needs a password. When editing, an empty field means unchanged, and
    // runConnect() passes no new password on.
    if (!m_editing && m_password.isEmpty() && !m_draft.signsInWithGoogle && !m_draft.signsInWithMicrosoft)
        return false;
    // Servers only DNS or a guess named take the password only once the user agreed.
    if (!m_serversToConfirm.isEmpty())
        return false;
    // Outlook without Microsoft sign-in has no way in.
    if (!m_editing && m_chosen == MailProvider::outlook)
        return false;
    return true;
}

// isVisible() is also false while the sheet itself isn't shown, so this gives null before show().
QPushButton *AccountSheet::mainButton() const { return m_main && m_main->isVisible() ? m_main : nullptr; }

// ---------------------------------------------------------------- actions

void AccountSheet::chooseProvider(MailProvider provider)
{
    // The preset goes in first, because the Zoho region found from the address then replaces its
    // hosts.
    m_draft.applyProvider(provider);
    if (provider == MailProvider::zoho) {
        if (const auto region = ZohoRegion::detect(m_draft.address)) {
            m_draft.zohoRegion = *region;
            m_draft.host = region->imapHost();
            m_draft.outgoingHost = region->smtpHost();
        }
    }
    m_chosen = provider;
    // Only the custom provider starts with its server fields open. For the others a failed
    // sign-in, a detection or the user's click can open them later.
    m_showsServers = provider == MailProvider::other;
    clearFailure();
    refresh();
}

void AccountSheet::backToProviders()
{
    // Without a chosen provider step() falls back to the grid. The draft and the typed password
    // are left alone here.
    m_chosen.reset();
    clearFailure();
    m_detectionNote.reset();
    refresh();
}

// The help link and the "Add Anyway" link belong to the error shown, so the three go together.
// Callers refresh afterwards.
void AccountSheet::clearFailure()
{
    m_error.reset();
    m_help.reset();
    m_outgoingFailed = false;
}

// The password is kept beside the draft, not in it. The refresh matters because canConnect()
// depends on whether it is empty.
void AccountSheet::setPassword(const QString &password)
{
    m_password = password;
    refresh();
}

// Applies the change and compares the result with a copy taken before, so one call may alter
// several fields and each consequence still follows. Changing the draft directly would skip these
// checks.
void AccountSheet::editDraft(const std::function<void(AccountDraft &)> &change)
{
    const AccountDraft before = m_draft;
    change(m_draft);
    if (m_draft.address != before.address)
        addressChanged(m_draft.address);
    // Typed servers replace the detected ones, and with them the question.
    if (!m_serversToConfirm.isEmpty() &&
        (m_draft.host != before.host || m_draft.outgoingHost != before.outgoingHost || m_draft.address != before.address))
        m_serversToConfirm.clear();
    if (m_draft.sendAs != before.sendAs)
        recheckAliases();
    refresh();
}

void AccountSheet::addressChanged(const QString &address)
{
    // An address that names a Zoho region overrides the one chosen before, and the hosts move with
    // it. One that names none leaves the region as it is.
    if (m_chosen == MailProvider::zoho) {
        if (const auto region = ZohoRegion::detect(address)) {
            m_draft.zohoRegion = *region;
            if (m_draft.provider == MailProvider::zoho) {
                m_draft.host = region->imapHost();
                m_draft.outgoingHost = region->smtpHost();
            }
        }
    }
    // The note speaks of one domain. After a look-up of example.com, a change before the @ keeps
    // it, while typing example.org drops it.
    if (m_detectionNote) {
        const auto domain = AccountDetection::addressDomain(address);
        if (!domain || *domain != m_detectionNote->domain)
            m_detectionNote.reset();
    }
}

// Once connectAccount() has refused the aliases, each edit checks them again, so the message
// changes or goes while the user types. Before that a half-typed address raises no error.
void AccountSheet::recheckAliases()
{
    if (!m_sendAsRefused)
        return;
    m_error = m_draft.checkAliases();
    m_sendAsRefused = m_error.has_value();
}

// The flag outlasts a return to the provider grid. refresh() rebuilds the form with a password
// row, as structureKey() includes offersGoogleSignIn().
void AccountSheet::useAppPassword()
{
    m_usesAppPassword = true;
    refresh();
}

void AccountSheet::showServerSettings()
{
    m_showsServers = true;
    refresh();
}

// Unlike m_showsServers, this flag isn't set anew when another provider is chosen.
void AccountSheet::showSendAs()
{
    m_showsSendAs = true;
    refresh();
}

void AccountSheet::openLink(const QUrl &url)
{
    // Calling an empty std::function would throw, so an unset openURL simply opens nothing.
    if (openURL)
        openURL(url);
}

void AccountSheet::connectAccount(bool checksOutgoing)
{
    // A second call while a sign-in runs is dropped; otherwise two tasks could each add the
    // account.
    if (m_isConnecting)
        return;
    // Aliases are checked before the sign-in task starts. The remembered refusal lets
    // recheckAliases() take the message away as soon as the text is right.
    if (const auto refused = m_draft.checkAliases()) {
        m_error = *refused;
        m_help.reset();
        m_outgoingFailed = false;
        m_sendAsRefused = true;
        refresh();
        return;
    }
    m_sendAsRefused = false;
    m_isConnecting = true;
    clearFailure();
    refresh();
    startTask(runConnect(checksOutgoing));
}

// Fills in the message and the optional help link only; the caller sets m_outgoingFailed and
// refreshes.
void AccountSheet::showFailure(const std::exception &error, MailProvider provider)
{
    const SignInFailure failure = signInFailure(error, provider, m_draft.address, m_draft.host);
    m_error = failure.message;
    m_help = failure.help;
}

QCoro::Task<void> AccountSheet::runConnect(bool checksOutgoing)
{
    // What the task needs is copied here, before the first wait. After a wait no member may be
    // touched until self has been checked.
    QPointer<AccountSheet> self(this);
    const AccountMail mail = m_mail;
    const AccountDraft draft = m_draft;
    const QString password = draft.provider.cleanedPassword(m_password);
    const std::optional<MailAccount> editing = m_editing;
    std::exception_ptr failure;
    std::optional<MailAccount> account;
    try {
        // Thrown inside the try, so a sheet without a store shows this like another failed
        // sign-in.
        if (!mail)
            throw MailServiceError::notSignedIn();
        if (!editing) {
            account = draft.makeAccount(newAccountID());
            co_await mail.accountChanges->addAccount(*account, password, checksOutgoing);
        } else {
            account = draft.makeAccount(editing->id);
            // A named value, not a conditional temporary in the await: GCC 12
            // released such a temporary twice when the sign-in failed.
            std::optional<QString> newPassword;
            if (!password.isEmpty())
                newPassword = password;
            co_await mail.accountChanges->signInAgain(*account, newPassword, checksOutgoing);
        }
    } catch (...) {
        // Only kept here and looked at further down, so the check for a deleted sheet comes first
        // on success and failure alike.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_isConnecting = false;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const HostsNotConfirmed &e) {
            // The service refused servers the user hasn't agreed to: ask.
            m_serversToConfirm = e.hosts();
            // confirmServers() records the agreement for this address, the one the attempt was
            // made with.
            m_confirmAddress = draft.address;
            m_showsServers = true;
        } catch (const std::exception &e) {
            showFailure(e, draft.provider);
            m_outgoingFailed = isOutgoingFailure(e);
            // With no help to offer, the server fields open so that the user can check them.
            if (!m_showsServers && !m_help)
                m_showsServers = true;
        }
    } else if (!editing) {
        // Moves the sheet on to the signature offer, since step() looks at m_added before
        // m_chosen.
        m_added = account;
    } else {
        refresh();
        emit settled();
        accept();
        co_return;
    }
    refresh();
    emit settled();
}

void AccountSheet::saveSignature()
{
    if (!m_added || !m_mail)
        return;
    if (m_draft.signature.trimmed().isEmpty())
        return;
    // Made from the draft again under the added account's id, so the signature typed since then
    // goes along.
    m_mail.accountChanges->updateAccount(m_draft.makeAccount(m_added->id));
    accept();
}

// ---------------------------------------------------------------- detection

void AccountSheet::autoDetectServers()
{
    if (m_chosen != MailProvider::other)
        return;
    // A server already typed stops the automatic look-up; spaces and tabs alone count as none.
    QString host = m_draft.host;
    while (!host.isEmpty() && (host.front() == u' ' || host.front() == u'\t'))
        host.remove(0, 1);
    while (!host.isEmpty() && (host.back() == u' ' || host.back() == u'\t'))
        host.chop(1);
    if (!host.isEmpty())
        return;
    const auto domain = AccountDetection::addressDomain(m_draft.address);
    if (!domain || m_autoDetectedDomain == *domain)
        return;
    // Remembered before the look-up, so leaving the field again doesn't repeat it, even if nothing
    // was found. The Detect Settings button isn't bound by this.
    m_autoDetectedDomain = *domain;
    detectServers();
}

void AccountSheet::detectServers()
{
    const auto domain = AccountDetection::addressDomain(m_draft.address);
    if (!domain || m_isDetecting)
        return;
    m_isDetecting = true;
    m_detectionNote.reset();
    // The servers asked about belong to the earlier result, so the question goes before a new
    // look-up starts.
    m_serversToConfirm.clear();
    refresh();
    startTask(runDetection(m_draft.address, *domain));
}

// Both strings are taken by value: the coroutine keeps its own copies, where references could
// dangle after the first wait.
QCoro::Task<void> AccountSheet::runDetection(QString address, QString domain)
{
    QPointer<AccountSheet> self(this);
    std::optional<AccountDetection> result = AccountDetection::fromAddress(address);
    if (!result) {
        // Runs on a copy, which outlives the sheet if need be. The timeout is capped at 8000,
        // while a shorter one, say 50, stays 50.
        AccountDetector run = detector;
        run.timeout = std::min(run.timeout, AccountDetector::Duration(8000));
        result = co_await run.detect(address, domain);
    }
    if (!self)
        co_return;
    m_isDetecting = false;
    // The form stays usable during a look-up, so the user may have typed another domain or gone
    // back to the grid. The result is then dropped.
    const auto now = AccountDetection::addressDomain(m_draft.address);
    if (!m_chosen || !now || *now != domain) {
        refresh();
        emit settled();
        co_return;
    }
    if (!result) {
        m_showsServers = true;
        m_detectionNote = DetectionNote{domain, AccountDetection::notFoundText(domain), false};
    } else {
        // Must come before apply(): choosing a provider puts its preset into the draft, which
        // would overwrite the servers just found.
        if (m_chosen != result->provider)
            chooseProvider(result->provider);
        m_draft.apply(*result);
        m_detectionNote = DetectionNote{domain, result->resultText(), true};
        const QStringList hosts = result->hostsToConfirm();
        const auto service = m_mail ? m_mail.directory->service() : nullptr;
        // Hosts already agreed to for this address are left out, so the user is asked only about
        // the rest.
        const QStringList waiting =
            service ? service->hostConfirmations->unconfirmed(address, hosts) : detector.confirmations->unconfirmed(address, hosts);
        m_serversToConfirm = waiting;
        m_confirmAddress = address;
        if (!waiting.isEmpty())
            m_showsServers = true;
    }
    refresh();
    emit settled();
}

// Records the agreement where the sign-in will look for it and takes the question away, which lets
// canConnect() pass. The user still has to press Connect.
void AccountSheet::confirmServers()
{
    if (m_serversToConfirm.isEmpty())
        return;
    const auto service = m_mail ? m_mail.directory->service() : nullptr;
    if (service)
        service->confirmHosts(m_confirmAddress, m_serversToConfirm);
    else
        detector.confirmations->confirm(m_confirmAddress, m_serversToConfirm);
    qCInfo(lcAccountSheet) << "accounts: the user agreed to" << m_serversToConfirm.size() << "detected servers";
    m_serversToConfirm.clear();
    refresh();
}

// ---------------------------------------------------------------- browser sign-in

void AccountSheet::signInWithGoogle() { startBrowserSignIn(MailProvider::gmail); }

void AccountSheet::signInWithMicrosoft() { startBrowserSignIn(MailProvider::outlook); }

// Shares m_isConnecting with connectAccount(), so a browser sign-in and a password sign-in can't
// run side by side.
void AccountSheet::startBrowserSignIn(MailProvider provider)
{
    if (m_isConnecting)
        return;
    m_isConnecting = true;
    clearFailure();
    refresh();
    startTask(runBrowserSignIn(provider));
}

QCoro::Task<BrowserSignInResult> AccountSheet::browserSignIn(MailProvider provider, std::optional<QString> hint)
{
    // Everything the flow needs is copied before the first wait: the sheet may go while the browser is out.
    const CancellationToken token = m_browserCancel.token();
    if (provider == MailProvider::gmail) {
        // The flow is a local of this coroutine, and awaiting its sign-in here keeps it alive
        // until that ends.
        const GoogleSignInFlow flow(m_config.googleClientID, http, browser, m_config.googleClientSecret);
        co_return co_await flow.signIn(std::move(hint), token);
    }
    const MicrosoftSignInFlow flow(MicrosoftOAuth{m_config.microsoftClientID, {}, MicrosoftOAuth::signInScopes()}, http,
                                   browser);
    co_return co_await flow.signIn(std::move(hint), token);
}

// Google and Microsoft differ in four places only: Google's preset is applied
// when editing too, Google brings the Gmail signature along, a Google failure
// is reported and shown in the general wording, and a Microsoft failure may
// ask for the organisation's admin.
QCoro::Task<void> AccountSheet::runBrowserSignIn(MailProvider provider)
{
    const bool google = provider == MailProvider::gmail;
    QPointer<AccountSheet> self(this);
    const AccountMail mail = m_mail;
    const std::optional<MailAccount> editing = m_editing;
    // The hint is the address the sign-in starts with. Text without an @ isn't passed on.
    std::optional<QString> hint;
    if (editing)
        hint = editing->address;
    else if (m_draft.address.contains(u'@'))
        hint = m_draft.address;
    std::exception_ptr failure;
    std::optional<BrowserSignInResult> signedIn;
    try {
        auto signingIn = browserSignIn(provider, hint);
        signedIn = co_await signingIn;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    std::optional<MailAccount> account;
    if (signedIn) {
        if (editing && signedIn->address.compare(editing->address, Qt::CaseInsensitive) != 0) {
            m_error = tr("You signed in as %1. Sign in as %2 to keep this account.")
                          .arg(signedIn->address, editing->address);
            m_isConnecting = false;
            refresh();
            emit settled();
            co_return;
        }
        if (google || !editing)
            m_draft.applyProvider(provider);
        // The address from the sign-in replaces the typed one, which may be empty or belong to
        // another account.
        m_draft.address = signedIn->address;
        (google ? m_draft.signsInWithGoogle : m_draft.signsInWithMicrosoft) = true;
        account = m_draft.makeAccount(editing ? editing->id : newAccountID());
        try {
            if (!mail)
                throw MailServiceError::notSignedIn();
            if (editing)
                co_await mail.accountChanges->signInAgain(*account, signedIn->refreshToken, browserSignInChecksOutgoing);
            else
                co_await mail.accountChanges->addAccount(*account, signedIn->refreshToken, browserSignInChecksOutgoing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (!failure && google)
            co_await importGmailSignature(account->id, signedIn->refreshToken);
        if (!self)
            co_return;
    }
    m_isConnecting = false;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            // A cancelled sign-in isn't an error to show; the sheet just becomes usable again.
            if (!isCancelled(e))
                showBrowserSignInFailure(e, provider, mail);
        }
    } else if (editing) {
        emit settled();
        accept();
        co_return;
    } else {
        // What the store keeps: the Gmail signature import may have filled the signature in.
        if (mail)
            if (const auto kept = mail.directory->account(account->id))
                account = *kept;
        m_added = account;
    }
    refresh();
    emit settled();
}

// Sets the message and leaves the redraw to runBrowserSignIn(), which refreshes after it.
void AccountSheet::showBrowserSignInFailure(const std::exception &error, MailProvider provider, const AccountMail &mail)
{
    if (provider == MailProvider::gmail) {
        if (mail)
            mail.notices->reportError(error, QStringLiteral("signInWithGoogle()"), m_draft.makeAccount(newAccountID()),
                                         true, false);
        m_error = tr("Couldn't sign in: %1").arg(describeMailError(error));
    } else if (MicrosoftOAuth::needsAdminConsent(error)) {
        m_error = MicrosoftOAuth::adminConsentExplanation();
        m_help = MicrosoftOAuth::adminConsentOffer(m_config.microsoftClientID, m_draft.address);
    } else {
        showFailure(error, MailProvider::outlook);
    }
}

// A failure to fetch the signature is only logged, and the account stays added without one.
QCoro::Task<void> AccountSheet::importGmailSignature(QString accountID, QString refreshToken)
{
    QPointer<AccountSheet> self(this);
    const AccountMail mail = m_mail;
    if (!mail || m_config.googleClientID.isEmpty())
        co_return;
    // Never over a signature the user already has; then no request is made.
    if (!m_draft.signature.trimmed().isEmpty())
        co_return;
    std::optional<QString> html;
    try {
        const QString token =
            co_await GoogleOAuth::accessTokens()->googleToken(refreshToken, QStringLiteral("mail"), nullptr,
                                                              m_config.googleClientID, m_config.googleClientSecret);
        html = co_await GmailSession::gmailSignature(token, http);
    } catch (const std::exception &e) {
        qCInfo(lcAccountSheet).noquote() << "accounts: no Gmail signature:" << describeMailError(e);
    }
    if (!self || !mail || !html)
        co_return;
    // Asked again, since the draft may have gained a signature during the waits.
    if (!m_draft.signature.trimmed().isEmpty())
        co_return;
    // Gmail's HTML is mail from elsewhere: it goes in as received HTML would.
    m_draft.signatureHTML = sanitizedHTML(*html);
    m_draft.signature = flatTextFromHTML(m_draft.signatureHTML).trimmed();
    // Starts from the account the store holds now and replaces only the two signature fields, so
    // its other values aren't overwritten from the draft.
    if (auto account = mail.directory->account(accountID)) {
        const MailAccount made = m_draft.makeAccount(accountID);
        MailAccount updated = *account;
        updated.signature = made.signature;
        updated.signatureHTML = made.signatureHTML;
        mail.accountChanges->updateAccount(updated);
    }
}

} // namespace qb
