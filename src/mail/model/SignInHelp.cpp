#include "mail/model/SignInHelp.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/model/ZohoRegion.h"
#include "platform/base/Text.h"

#include <QHostAddress>

namespace qb {

namespace {

const char *const reasonComment = "The placeholder is the server's reason, in its own words.";
const char *const providerNameComment = "Both placeholders are the provider's name: Yahoo or AOL.";

// The desktop's word for this computer, used inside sentences.
QString thisMachine()
{
    return localized("this computer", "this computer",
                     "Used inside sentences, such as “Check that this computer is online, then try again.”");
}

QString portText(qint64 port) { return QString::number(port); }

QString googleAccountHost() { return QStringLiteral("myaccount.google.com"); }
QString icloudMailDomain() { return QStringLiteral("icloud.com"); }
QUrl outlookSettingsPage() { return QUrl(QStringLiteral("https://outlook.live.com/mail/0/options/mail/accounts")); }

bool isGoogleConsumerDomain(const QString &domain)
{
    return domain == QLatin1String("gmail.com") || domain == QLatin1String("googlemail.com");
}

} // namespace

SignInFailure::Help SignInFailure::Help::appPasswords(const QUrl &page, MailProvider provider)
{
    return Help{localized("Open %1's app passwords").arg(provider.title()), page};
}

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

bool isLocalServerHost(const QString &host)
{
    QString h = text::trimmedSpacesAndTabs(host).toLower();
    if (h.endsWith(QLatin1Char('.')))
        h.chop(1);
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    if (h == QLatin1String("localhost") || h == QLatin1String("::1"))
        return true;
    // Dotted quads only: "127.1" or "2130706433" are not host names people type.
    const QStringList parts = h.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    QHostAddress address;
    return address.setAddress(h) && address.protocol() == QAbstractSocket::IPv4Protocol && (address.toIPv4Address() >> 24) == 127;
}

SignInFailure signInFailure(const std::exception &error, MailProvider provider, const QString &address, const QString &host)
{
    if (const auto *already = dynamic_cast<const AccountAlreadyAdded *>(&error))
        return SignInFailure{already->userMessage(), std::nullopt};
    if (const auto *e = dynamic_cast<const MailServiceError *>(&error)) {
        using Case = MailServiceError::Case;
        switch (e->errorCase()) {
        case Case::outgoingRefused:
            return SignInFailure{localized("Incoming mail signed in, but the outgoing server refused the username or "
                                           "password: %1. Check the outgoing server's settings.",
                                           "Incoming mail signed in, but the outgoing server refused the username or "
                                           "password: %1. Check the outgoing server's settings.",
                                           reasonComment)
                                     .arg(e->reason()),
                                 std::nullopt};
        case Case::unreachable: return unreachableText(e->unreachableReason(), e->host(), e->port(), provider);
        case Case::outgoingUnreachable:
            return outgoingUnreachableText(e->unreachableReason(), e->host(), e->port(), provider);
        case Case::signInRefused:
            if (provider == MailProvider::outlook)
                return signInRefusedText(e->reason(), provider, address);
            if (MailProvider::isMicrosoftAddress(address) || MailProvider::isMicrosoftHost(host))
                return SignInFailure{SignInFailure::microsoftSignInText(), std::nullopt};
            return signInRefusedText(e->reason(), provider, address);
        default: break;
        }
    }
    return SignInFailure{localized("Couldn't sign in: %1").arg(describeMailError(error)), std::nullopt};
}

SignInFailure signInRefusedText(const QString &reason, MailProvider provider, const QString &address)
{
    SignInFailure out;
    if (const auto page = provider.appPasswordPage())
        out.help = SignInFailure::Help::appPasswords(*page, provider);
    switch (MailProvider::Value(provider)) {
    case MailProvider::gmail: {
        const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
        const QString domain = (at < 0 ? address : address.mid(at + 1)).toLower();
        out.message = localized("Gmail refused the password. Gmail needs an app password, not your Google password: "
                                "make one at %1 (2-Step Verification must be on) and paste it here.")
                          .arg(googleAccountHost() + QStringLiteral("/apppasswords"));
        if (!domain.isEmpty() && !isGoogleConsumerDomain(domain))
            out.message += QLatin1Char(' ')
                + localized("For a work or school account, its admin may have turned off app passwords or IMAP: ask "
                            "them to allow it.");
        break;
    }
    case MailProvider::outlook:
        if (reason.contains(QLatin1String("authenticated but not connected"), Qt::CaseInsensitive)) {
            out.message = localized(
                "Microsoft accepted the sign-in but does not let apps open this mailbox over IMAP. In Outlook.com, open "
                "Settings → Mail → Sync email and turn on \"Let devices and apps use IMAP\". New accounts have it off, "
                "and Microsoft may keep turning it back off for a day or two until the account is established; once it "
                "stays on, wait a few minutes, then sign in again.");
            out.help = SignInFailure::Help{localized("Open Outlook.com settings"), outlookSettingsPage()};
        } else {
            out.message = localized("Microsoft refused the sign-in: %1. Use Edit Account → Sign In Again.",
                                    "Microsoft refused the sign-in: %1. Use Edit Account → Sign In Again.",
                                    "The placeholder is Microsoft's reason, in its own words.")
                              .arg(reason);
            out.help.reset();
        }
        break;
    case MailProvider::icloud:
        out.message = localized("iCloud refused the sign-in. It needs an app-specific password, not your Apple Account "
                                "password, and the username must be your @%1 address, even for a custom domain.")
                          .arg(icloudMailDomain());
        break;
    case MailProvider::yahoo:
    case MailProvider::aol:
        out.message = localized("%1 refused the password. %1 needs an app password, not your account password: make one "
                                "under Account Security → Generate and manage app passwords, and paste it here.",
                                "%1 refused the password. %1 needs an app password, not your account password: make one "
                                "under Account Security → Generate and manage app passwords, and paste it here.",
                                providerNameComment)
                          .arg(provider.title());
        break;
    case MailProvider::fastmail:
        out.message = localized("Fastmail refused the sign-in. It needs an app password with access to Mail (IMAP, POP, "
                                "SMTP), made under Settings → Privacy & Security.");
        break;
    case MailProvider::zoho:
        out.message = localized("Zoho refused the sign-in. With two-factor authentication on, Zoho needs an app-specific "
                                "password; IMAP access must be turned on in Zoho Mail's settings; and accounts in the EU "
                                "or India use %1 or %2 as the server.")
                          .arg(ZohoRegion(ZohoRegion::europe).imapHost(), ZohoRegion(ZohoRegion::india).imapHost());
        break;
    case MailProvider::hostedMail:
        out.message = localized("%1 refused the sign-in: %2. Use your full email address and the mailbox's own password, "
                                "and check in the %1 management console that IMAP/SMTP is on for this mailbox (the ⋯ "
                                "menu by the mailbox, then IMAP/POP3/SMTP).",
                                "%1 refused the sign-in: %2. Use your full email address and the mailbox's own password, "
                                "and check in the %1 management console that IMAP/SMTP is on for this mailbox (the ⋯ "
                                "menu by the mailbox, then IMAP/POP3/SMTP).",
                                "The second placeholder is the server's reason, in its own words.")
                          .arg(MailProvider::hostedService().name, reason);
        out.help.reset();
        break;
    case MailProvider::other:
        out.message = localized("The server refused the username or password: %1. Many providers want an app password "
                                "rather than the account password, and some want a username other than the address.",
                                "The server refused the username or password: %1. Many providers want an app password "
                                "rather than the account password, and some want a username other than the address.",
                                reasonComment)
                          .arg(reason);
        out.help.reset();
        break;
    }
    return out;
}

std::optional<QString> noAnswerOnPortText(Unreachable why, const QString &host, qint64 port)
{
    if (why != Unreachable::noAnswer && why != Unreachable::refused)
        return std::nullopt;
    return localized("Nothing answered on port %1 of %2 (%3). If this is Proton Mail Bridge, check that Bridge is open, "
                     "and use the ports and security it shows: usually 1143 for IMAP and 1025 for SMTP, both with STARTTLS.")
        .arg(portText(port), thisMachine(), host);
}

SignInFailure unreachableText(Unreachable why, const QString &host, qint64 port, MailProvider provider)
{
    if (isLocalServerHost(host))
        if (auto local = noAnswerOnPortText(why, host, port))
            return SignInFailure{*local, std::nullopt};
    const bool known = provider != MailProvider::other;
    QString m;
    switch (why) {
    case Unreachable::unknownHost:
        m = known ? localized("%1 could not be looked up. Check that %2 is online, then try again.").arg(host, thisMachine())
                  : localized("There is no server called %1. Check the server name.").arg(host);
        break;
    case Unreachable::refused:
        m = known ? localized("%1 refused the connection on port %2. A firewall or security software on %3 or on the "
                              "network may be blocking it.")
                        .arg(host, portText(port), thisMachine())
                  : localized("%1 refused the connection on port %2. Check the port and the security setting: IMAP "
                              "usually uses port 993 with TLS.")
                        .arg(host, portText(port));
        break;
    case Unreachable::offline:
        m = localized("%1 could not be reached: %2 seems to be offline. Check the connection, then try again.")
                .arg(host, thisMachine());
        break;
    case Unreachable::untrustedCertificate:
        m = localized("A secure connection to %1 couldn't be made: its certificate isn't trusted. Security software that "
                      "scans email (Avast, AVG, ESET, Kaspersky, Bitdefender) or a company network can cause this: turn "
                      "off its scanning of secure mail connections, or try another network. If the server's own "
                      "certificate has expired, its provider has to renew it.")
                .arg(host);
        break;
    case Unreachable::noSignInAnswer:
        m = localized("%1 answered, but did not answer the sign-in in time. Check the username and password, then try "
                      "again: some servers take a long while to refuse a wrong one.")
                .arg(host);
        break;
    case Unreachable::noAnswer:
    case Unreachable::slowGreeting:
        m = known ? localized("%1's server %2 did not answer on port %3. Some work, school and hotel networks block secure "
                              "mail ports, and so do some VPNs and security software: try another network, then try again.")
                        .arg(provider.title(), host, portText(port))
                  : localized("%1 did not answer on port %2. Check the server name, the port and the security setting "
                              "(IMAP usually uses port 993 with TLS), and that this network allows them.")
                        .arg(host, portText(port));
        break;
    }
    return SignInFailure{m, std::nullopt};
}

QString outgoingFailureText(Unreachable why, const QString &host, qint64 port)
{
    QString ending;
    switch (why) {
    case Unreachable::noAnswer: ending = localized(" did not answer on port %1.").arg(portText(port)); break;
    case Unreachable::unknownHost: ending = localized(" could not be found."); break;
    case Unreachable::refused: ending = localized(" refused the connection on port %1.").arg(portText(port)); break;
    case Unreachable::offline: ending = localized(" could not be reached: %1 seems to be offline.").arg(thisMachine()); break;
    case Unreachable::untrustedCertificate:
        ending = localized(" couldn't be reached securely on port %1: its certificate isn't trusted.").arg(portText(port));
        break;
    case Unreachable::slowGreeting:
        ending = localized(" answered on port %1 but took too long to say hello.").arg(portText(port));
        break;
    case Unreachable::noSignInAnswer: ending = localized(" did not answer the sign-in in time."); break;
    }
    return localized("Incoming mail signed in, but the outgoing server ") + host + ending;
}

SignInFailure outgoingUnreachableText(Unreachable why, const QString &host, qint64 port, MailProvider provider)
{
    if (isLocalServerHost(host))
        if (auto local = noAnswerOnPortText(why, host, port))
            return SignInFailure{localized("Incoming mail signed in, but the outgoing server did not answer. %1",
                                           "Incoming mail signed in, but the outgoing server did not answer. %1",
                                           "The placeholder is advice of a sentence or two.")
                                     .arg(*local),
                                 std::nullopt};
    QString advice;
    switch (why) {
    case Unreachable::noAnswer:
    case Unreachable::refused: {
        const bool suggests465 = port != 465
            && (provider == MailProvider::gmail || provider == MailProvider::yahoo || provider == MailProvider::aol
                || provider == MailProvider::fastmail || provider == MailProvider::zoho);
        advice = suggests465 ? localized("Some networks block port %1: try another network, or set the outgoing port to "
                                         "465 with TLS in the server settings.")
                                   .arg(portText(port))
                             : localized("Some networks block that port: try another network, or check the outgoing "
                                         "server's port and security setting.");
        break;
    }
    case Unreachable::unknownHost:
        advice = provider == MailProvider::other ? localized("Check the outgoing server's name.")
                                                 : localized("Check that %1 is online, then try again.").arg(thisMachine());
        break;
    case Unreachable::offline: advice = localized("Check the connection, then try again."); break;
    case Unreachable::untrustedCertificate:
        advice = localized("Security software that scans email (Avast, AVG, ESET, Kaspersky, Bitdefender) or a company "
                           "network can cause this: turn off its scanning of secure mail connections, or try another network.");
        break;
    case Unreachable::slowGreeting:
        advice = localized("The server is up and the port is open, but it answers slowly from this network. Try again in "
                           "a minute, or choose Add Anyway to read your mail now and send once it answers.");
        break;
    case Unreachable::noSignInAnswer:
        advice = localized("Try again in a minute, or choose Add Anyway to read your mail now and send once it answers.");
        break;
    }
    return SignInFailure{outgoingFailureText(why, host, port) + QLatin1Char(' ') + advice, std::nullopt};
}

} // namespace qb
