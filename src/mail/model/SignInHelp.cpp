/*
 * Turns a failed sign-in or server check into a message for the user, sometimes with a page to
 * open. signInFailure looks at the type of the error, then at its case, and hands over to
 * signInRefusedText, unreachableText or outgoingUnreachableText. The last two first try
 * noAnswerOnPortText when the host is this computer, and otherwise choose a text by reason and
 * provider. Outgoing failures are built from two parts: what happened, from outgoingFailureText,
 * and then advice. Nothing is kept between calls but the two fixed Microsoft texts.
 */
#include "mail/model/SignInHelp.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/model/ZohoRegion.h"
#include "platform/base/Hosts.h"

namespace qb {

namespace {

const char *const reasonComment = "The placeholder is the server's reason, in its own words.";
const char *const providerNameComment = "Both placeholders are the provider's name: Yahoo or AOL.";

// Plain digits without a group separator: 1143 stays "1143" in every locale, as the user has to
// type it into a port field.
QString portText(qint64 port) { return QString::number(port); }

QString googleAccountHost() { return QStringLiteral("myaccount.google.com"); }
QString icloudMailDomain() { return QStringLiteral("icloud.com"); }
QUrl outlookSettingsPage() { return QUrl(QStringLiteral("https://outlook.live.com/mail/0/options/mail/accounts")); }

// Compares exactly, so the domain must already be in lower case.
bool isGoogleConsumerDomain(const QString &domain)
{
    return domain == QLatin1String("gmail.com") || domain == QLatin1String("googlemail.com");
}

} // namespace

SignInFailure::Help SignInFailure::Help::appPasswords(const QUrl &page, MailProvider provider)
{
    return Help{localized("Open %@'s app passwords", {provider.title()}), page};
}

// The text is looked up on the first call and then kept, so the reference stays valid, but a later
// change of language does not alter it. The same holds for microsoftUnsupportedText.
const QString &SignInFailure::microsoftSignInText()
{
    static const QString text = localized("Outlook.com, Hotmail, Live and Microsoft 365 accounts sign in with Microsoft, "
                                          "not with a password: go back and choose Outlook.");
    return text;
}

const QString &SignInFailure::microsoftUnsupportedText()
{
    static const QString text = localized("Outlook.com, Hotmail, Live and Microsoft 365 accounts are not supported yet. "
                                          "Microsoft only allows its own sign-in, which is coming in a later update.");
    return text;
}

// The address and the host only matter for a refused sign-in, where they can show that the account
// is a Microsoft one. The unreachable cases use the host and port carried by the error, not the
// host passed in, so an outgoing failure names the server that really failed.
SignInFailure signInFailure(const std::exception &error, MailProvider provider, const QString &address, const QString &host)
{
    if (const auto *already = dynamic_cast<const AccountAlreadyAdded *>(&error))
        return SignInFailure{already->userMessage(), std::nullopt};
    if (const auto *e = dynamic_cast<const MailServiceError *>(&error)) {
        using Case = MailServiceError::Case;
        switch (e->errorCase()) {
        // The incoming side has already worked here, so the message says so and points at the
        // outgoing settings alone. No app password link is offered.
        case Case::outgoingRefused:
            return SignInFailure{localized("Incoming mail signed in, but the outgoing server refused the username or "
                                           "password: %@. Check the outgoing server's settings.",
                                           "Incoming mail signed in, but the outgoing server refused the username or "
                                           "password: %@. Check the outgoing server's settings.",
                                           reasonComment, {e->reason()}),
                                 std::nullopt};
        case Case::unreachable: return unreachableText(e->unreachableReason(), e->host(), e->port(), provider);
        case Case::outgoingUnreachable:
            return outgoingUnreachableText(e->unreachableReason(), e->host(), e->port(), provider);
        case Case::signInRefused:
            // Outlook has to be tested before the Microsoft check below: such an account has
            // usually a Microsoft address, and would be told to choose Outlook when it already
            // has.
            if (provider == MailProvider::outlook)
                return signInRefusedText(e->reason(), provider, address);
            // Either sign is enough: a Microsoft address, or a Microsoft host typed in for an
            // address on another domain. The server's reason is left out, since no password would
            // help.
            if (MailProvider::isMicrosoftAddress(address) || MailProvider::isMicrosoftHost(host))
                return SignInFailure{SignInFailure::microsoftSignInText(), std::nullopt};
            return signInRefusedText(e->reason(), provider, address);
        // Other cases leave the switch and get the general text at the end, as do errors of other
        // types.
        default: break;
        }
    }
    return SignInFailure{localized("Couldn't sign in: %@", {describeMailError(error)}), std::nullopt};
}

SignInFailure signInRefusedText(const QString &serverReason, MailProvider provider, const QString &address)
{
    // The reason is followed by our own full stop.
    QString reason = serverReason.trimmed();
    // A loop, since a reason may end in several stops: "Login failed..." becomes "Login failed".
    // Only the texts that quote the reason use the result.
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    SignInFailure out;
    // The link is set before the switch, for providers that have an app password page. Branches
    // where an app password is not the answer must clear or replace it; the others keep it by
    // doing nothing.
    if (const auto page = provider.appPasswordPage())
        out.help = SignInFailure::Help::appPasswords(*page, provider);
    // Every branch has to set the message, as it starts out empty. A provider added without a
    // branch here would show a blank text.
    switch (MailProvider::Value(provider)) {
    case MailProvider::gmail: {
        const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
        const QString domain = (at < 0 ? address : address.mid(at + 1)).toLower();
        out.message = localized("Gmail refused the password. Gmail needs an app password, not your Google password: "
                                "make one at %@ (2-Step Verification must be on) and paste it here.",
                                {googleAccountHost() + QStringLiteral("/apppasswords")});
        // A domain of one's own at Gmail means a managed account, where an admin may be the one to
        // act. The sentence is added after the usual advice, which still applies. An empty domain
        // tells nothing, so it adds nothing.
        if (!domain.isEmpty() && !isGoogleConsumerDomain(domain))
            out.message += QLatin1Char(' ')
                + localized("For a work or school account, its admin may have turned off app passwords or IMAP: ask "
                            "them to allow it.");
        break;
    }
    case MailProvider::outlook:
        // This case is known only by the words in the server's reason, matched in any letter case.
        // Microsoft has accepted the sign-in by then, so signing in again would not help until
        // IMAP is on; the link therefore leads to the mailbox settings. If the server worded it
        // differently, the general refusal below would be shown.
        if (reason.contains(QLatin1String("authenticated but not connected"), Qt::CaseInsensitive)) {
            out.message = localized(
                "Microsoft accepted the sign-in but does not let apps open this mailbox over IMAP. In Outlook.com, open "
                "Settings → Mail → Sync email and turn on \"Let devices and apps use IMAP\". New accounts have it off, "
                "and Microsoft may keep turning it back off for a day or two until the account is established; once it "
                "stays on, wait a few minutes, then sign in again.");
            out.help = SignInFailure::Help{localized("Open Outlook.com settings"), outlookSettingsPage()};
        } else {
            out.message = localized("Microsoft refused the sign-in: %@. Use Edit Account → Sign In Again.",
                                    "Microsoft refused the sign-in: %@. Use Edit Account → Sign In Again.",
                                    "The placeholder is Microsoft's reason, in its own words.", {reason});
            // The way on is inside the app, under Edit Account, so there is no page to open.
            out.help.reset();
        }
        break;
    case MailProvider::icloud:
        out.message = localized("iCloud refused the sign-in. It needs an app-specific password, not your Apple Account "
                                "password, and the username must be your @%@ address, even for a custom domain.",
                                {icloudMailDomain()});
        break;
    case MailProvider::yahoo:
    case MailProvider::aol:
        // Plain placeholders are filled in order, one value each, so the name is passed twice.
        // Yahoo and AOL differ in nothing but this name.
        out.message = localized("%@ refused the password. %@ needs an app password, not your account password: make one "
                                "under Account Security → Generate and manage app passwords, and paste it here.",
                                "%@ refused the password. %@ needs an app password, not your account password: make one "
                                "under Account Security → Generate and manage app passwords, and paste it here.",
                                providerNameComment, {provider.title(), provider.title()});
        break;
    case MailProvider::fastmail:
        out.message = localized("Fastmail refused the sign-in. It needs an app password with access to Mail (IMAP, POP, "
                                "SMTP), made under Settings → Privacy & Security.");
        break;
    case MailProvider::zoho:
        // The two servers must stay in the order of the sentence: the EU one first, then the
        // Indian one.
        out.message = localized("Zoho refused the sign-in. With two-factor authentication on, Zoho needs an app-specific "
                                "password; IMAP access must be turned on in Zoho Mail's settings; and accounts in the EU "
                                "or India use %@ or %@ as the server.",
                                {ZohoRegion(ZohoRegion::europe).imapHost(), ZohoRegion(ZohoRegion::india).imapHost()});
        break;
    case MailProvider::hostedMail:
        // Numbered placeholders let one value appear more than once: the service's name fills both
        // places marked 1 and the reason the one marked 2, so two values serve three placeholders.
        out.message = localized("%1$@ refused the sign-in: %2$@. Use your full email address and the mailbox's own "
                                "password, and check in the %1$@ management console that IMAP/SMTP is on for this mailbox "
                                "(the ⋯ menu by the mailbox, then IMAP/POP3/SMTP).",
                                "%1$@ refused the sign-in: %2$@. Use your full email address and the mailbox's own "
                                "password, and check in the %1$@ management console that IMAP/SMTP is on for this mailbox "
                                "(the ⋯ menu by the mailbox, then IMAP/POP3/SMTP).",
                                "The second placeholder is the server's reason, in its own words.",
                                {MailProvider::hostedService().name, reason});
        // This text asks for the mailbox's own password, so an app password link would contradict
        // it.
        out.help.reset();
        break;
    case MailProvider::other:
        out.message = localized("The server refused the username or password: %@. Many providers want an app password "
                                "rather than the account password, and some want a username other than the address.",
                                "The server refused the username or password: %@. Many providers want an app password "
                                "rather than the account password, and some want a username other than the address.",
                                reasonComment, {reason});
        out.help.reset();
        break;
    }
    return out;
}

// Only for hosts on this computer: the text names this computer as the place where nothing
// answered, and it does not check the host itself. Both callers test isLoopbackHost first. Reasons
// other than no answer or a refusal give nullopt, and the caller goes on to its usual texts.
std::optional<QString> noAnswerOnPortText(Unreachable why, const QString &host, qint64 port)
{
    if (why != Unreachable::noAnswer && why != Unreachable::refused)
        return std::nullopt;
    return localized("Nothing answered on port %@ of %@ (%@). If this is Proton Mail Bridge, check that Bridge is open, "
                     "and use the ports and security it shows: usually 1143 for IMAP and 1025 for SMTP, both with STARTTLS.",
                     {portText(port), thisComputer(), host});
}

// The result never has a link. The advice depends on whether the provider is known: with a known
// one it looks to the network or this computer, while with "other" it asks the user to check the
// server name, port or security they entered.
SignInFailure unreachableText(Unreachable why, const QString &host, qint64 port, MailProvider provider)
{
    // On this computer, silence or a refusal usually means that a local mail bridge is not
    // running, so advice about firewalls or hotel networks would mislead. Other reasons, such as
    // an untrusted certificate, fall through to the texts below.
    if (isLoopbackHost(host))
        if (auto local = noAnswerOnPortText(why, host, port))
            return SignInFailure{*local, std::nullopt};
    const bool known = provider != MailProvider::other;
    QString m;
    switch (why) {
    case Unreachable::unknownHost:
        m = known ? localized("%@ could not be looked up. Check that %@ is online, then try again.", {host, thisComputer()})
                  : localized("There is no server called %@. Check the server name.", {host});
        break;
    case Unreachable::refused:
        m = known ? localized("%@ refused the connection on port %@. A firewall or security software on %@ or on the "
                              "network may be blocking it.",
                              {host, portText(port), thisComputer()})
                  : localized("%@ refused the connection on port %@. Check the port and the security setting: IMAP "
                              "usually uses port 993 with TLS.",
                              {host, portText(port)});
        break;
    // Being offline has nothing to do with the server or its settings, so known and other
    // providers share one text.
    case Unreachable::offline:
        m = localized("%@ could not be reached: %@ seems to be offline. Check the connection, then try again.",
                      {host, thisComputer()});
        break;
    case Unreachable::untrustedCertificate:
        m = localized("A secure connection to %@ couldn't be made: its certificate isn't trusted. Security software that "
                      "scans email (Avast, AVG, ESET, Kaspersky, Bitdefender) or a company network can cause this: turn "
                      "off its scanning of secure mail connections, or try another network. If the server's own "
                      "certificate has expired, its provider has to renew it.",
                      {host});
        break;
    case Unreachable::noSignInAnswer:
        m = localized("%@ answered, but did not answer the sign-in in time. Check the username and password, then try "
                      "again: some servers take a long while to refuse a wrong one.",
                      {host});
        break;
    case Unreachable::closedConnection:
        m = localized("%@ closed the connection on port %@. The server may be busy or restarting: try again in a "
                      "minute, and if it keeps closing, check the port and the security setting.",
                      {host, portText(port)});
        break;
    // A slow greeting reads the same as no answer here. The outgoing texts keep the two apart,
    // because there the mail can be read even before sending works.
    case Unreachable::noAnswer:
    case Unreachable::slowGreeting:
        m = known ? localized("%@'s server %@ did not answer on port %@. Some work, school and hotel networks block secure "
                              "mail ports, and so do some VPNs and security software: try another network, then try again.",
                              {provider.title(), host, portText(port)})
                  : localized("%@ did not answer on port %@. Check the server name, the port and the security setting "
                              "(IMAP usually uses port 993 with TLS), and that this network allows them.",
                              {host, portText(port)});
        break;
    }
    return SignInFailure{m, std::nullopt};
}

// The sentence is joined from three parts: the opening, the host and the ending. The opening ends
// with a space and each ending starts with one, and translations must keep both, or the host would
// run into the words around it. For noAnswer on port 465 the ending is " did not answer on port
// 465."
QString outgoingFailureText(Unreachable why, const QString &host, qint64 port)
{
    QString ending;
    switch (why) {
    case Unreachable::noAnswer: ending = localized(" did not answer on port %@.", {portText(port)}); break;
    case Unreachable::unknownHost: ending = localized(" could not be found."); break;
    case Unreachable::refused: ending = localized(" refused the connection on port %@.", {portText(port)}); break;
    case Unreachable::offline: ending = localized(" could not be reached: %@ seems to be offline.", {thisComputer()}); break;
    case Unreachable::untrustedCertificate:
        ending = localized(" couldn't be reached securely on port %@: its certificate isn't trusted.", {portText(port)});
        break;
    case Unreachable::slowGreeting:
        ending = localized(" answered on port %@ but took too long to say hello.", {portText(port)});
        break;
    case Unreachable::noSignInAnswer: ending = localized(" did not answer the sign-in in time."); break;
    case Unreachable::closedConnection:
        ending = localized(" closed the connection on port %@.", {portText(port)});
        break;
    }
    return localized("Incoming mail signed in, but the outgoing server ") + host + ending;
}

SignInFailure outgoingUnreachableText(Unreachable why, const QString &host, qint64 port, MailProvider provider)
{
    // The local advice is a complete text of its own, so it is put after a sentence saying that
    // incoming mail worked, and outgoingFailureText is not used.
    if (isLoopbackHost(host))
        if (auto local = noAnswerOnPortText(why, host, port))
            return SignInFailure{localized("Incoming mail signed in, but the outgoing server did not answer. %@",
                                           "Incoming mail signed in, but the outgoing server did not answer. %@",
                                           "The placeholder is advice of a sentence or two.", {*local}),
                                 std::nullopt};
    QString advice;
    switch (why) {
    case Unreachable::noAnswer:
    case Unreachable::refused: {
        // Port 465 is suggested only for the providers listed and only when it is not the port
        // that just failed. Gmail on port 587 is told to try 465 with TLS; Gmail on 465, or a
        // provider not listed, gets the general advice to check the port and security.
        const bool suggests465 = port != 465
            && (provider == MailProvider::gmail || provider == MailProvider::yahoo || provider == MailProvider::aol
                || provider == MailProvider::fastmail || provider == MailProvider::zoho);
        advice = suggests465 ? localized("Some networks block port %@: try another network, or set the outgoing port to "
                                         "465 with TLS in the server settings.",
                                         {portText(port)})
                             : localized("Some networks block that port: try another network, or check the outgoing "
                                         "server's port and security setting.");
        break;
    }
    case Unreachable::unknownHost:
        // Only with "other" can a mistyped server name be the likely cause; for the rest the
        // lookup itself is suspected.
        advice = provider == MailProvider::other ? localized("Check the outgoing server's name.")
                                                 : localized("Check that %@ is online, then try again.", {thisComputer()});
        break;
    case Unreachable::offline: advice = localized("Check the connection, then try again."); break;
    case Unreachable::untrustedCertificate:
        advice = localized("Security software that scans email (Avast, AVG, ESET, Kaspersky, Bitdefender) or a company "
                           "network can cause this: turn off its scanning of secure mail connections, or try another network.");
        break;
    // The port did open, so changing it would not help. Because incoming mail works, the account
    // can be added now and sending left for later; the same choice is offered for noSignInAnswer.
    case Unreachable::slowGreeting:
        advice = localized("The server is up and the port is open, but it answers slowly from this network. Try again in "
                           "a minute, or choose Add Anyway to read your mail now and send once it answers.");
        break;
    case Unreachable::noSignInAnswer:
        advice = localized("Try again in a minute, or choose Add Anyway to read your mail now and send once it answers.");
        break;
    case Unreachable::closedConnection:
        advice = localized("The server may be busy or restarting: try again in a minute, and if it keeps closing, check "
                           "the outgoing server's port and security setting.");
        break;
    }
    // The first part ends with its own full stop, so a space is all that is needed before the
    // advice.
    return SignInFailure{outgoingFailureText(why, host, port) + QLatin1Char(' ') + advice, std::nullopt};
}

} // namespace qb
