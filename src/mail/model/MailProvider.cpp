/*
 * Holds the setup presets of each known mail provider and works out which provider an address or
 * account belongs to. A single enum value is the only state, and the presets, labels and help
 * texts are switches over it, so a new provider needs an entry in each switch, in the raw value
 * table and in allCases(). Detection has two ways in: detect() sees only an address, while of()
 * sees a whole account and trusts its sign-in method first, its server host next and its address
 * last. Domain names are compared by hostMatchesDomain() for hosts and by whole text or first
 * label for addresses.
 */
#include "mail/model/MailProvider.h"

#include "mail/model/Localized.h"
#include "mail/model/ZohoRegion.h"
#include "platform/base/Text.h"

namespace qb {

namespace {

using Security = MailAccount::Security;

// Indexed by MailProvider::Value, so the order and number of entries must follow the enum. A
// swapped pair would make rawValue() and fromRawValue() name the wrong provider without any error.
const char *const providerRawValues[] = {"gmail", "outlook", "icloud", "yahoo", "aol", "fastmail", "zoho", "hostedMail", "other"};

const QStringList googleDomains{QStringLiteral("gmail.com"), QStringLiteral("googlemail.com")};
// Compared with the first label of an address domain, not the whole domain, so hotmail.com and
// hotmail.co.uk both match through "hotmail".
const QStringList microsoftBrands{QStringLiteral("outlook"), QStringLiteral("hotmail"), QStringLiteral("live"),
                                  QStringLiteral("msn"), QStringLiteral("windowslive")};
// Parent domains for server hosts: outlook.office365.com and smtp.office365.com both lie under the
// first entry.
const QStringList microsoftHostDomains{QStringLiteral("office365.com"), QStringLiteral("outlook.com"),
                                       QStringLiteral("hotmail.com"), QStringLiteral("live.com")};
// The order matters. instructions() shows the first entry as the address ending to use, and of()
// matches hosts against the first two, of which me.com covers the preset imap.mail.me.com.
const QStringList appleDomains{QStringLiteral("icloud.com"), QStringLiteral("me.com"), QStringLiteral("mac.com")};
const QStringList yahooDomains{QStringLiteral("yahoo.com"), QStringLiteral("ymail.com")};
// of() looks only for the first entry in host names; the second counts for addresses alone.
const QStringList aolDomains{QStringLiteral("aol.com"), QStringLiteral("aim.com")};
const QStringList fastmailDomains{QStringLiteral("fastmail.com"), QStringLiteral("fastmail.fm")};

QString normalisedHost(const QString &host)
{
    // Trimming comes before the test for a final dot, because a trailing space would hide the dot.
    // " IMAP.Gmail.com. " becomes "imap.gmail.com".
    QString h = text::trimmedWhitespaceAndNewlines(host).toLower();
    if (h.endsWith(QLatin1Char('.')))
        h.chop(1);
    return h;
}

} // namespace

const MailProvider::HostedService &MailProvider::hostedService()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const HostedService service{QStringLiteral("Private Email"), QStringLiteral("mail.privateemail.com"),
                                       QStringLiteral("privateemail.com")};
    return service;
}

const QList<MailProvider> &MailProvider::allCases()
{
    // fromRawValue() searches this list, so a provider left out of it could not be read back from
    // its raw value.
    static const QList<MailProvider> all{gmail, outlook, icloud, yahoo, aol, fastmail, zoho, hostedMail, other};
    return all;
}

// Takes only an exact match, letter case included: "hostedMail" is found, "hostedmail" gives
// nothing.
std::optional<MailProvider> MailProvider::fromRawValue(QStringView raw)
{
    for (const MailProvider p : allCases())
        if (raw == QLatin1String(providerRawValues[p.m_value]))
            return p;
    return std::nullopt;
}

QString MailProvider::rawValue() const { return QString::fromLatin1(providerRawValues[m_value]); }

QString MailProvider::title() const
{
    switch (m_value) {
    case gmail: return QStringLiteral("Gmail");
    case outlook: return QStringLiteral("Outlook");
    case icloud: return QStringLiteral("iCloud");
    case yahoo: return QStringLiteral("Yahoo");
    case aol: return QStringLiteral("AOL");
    case fastmail: return QStringLiteral("Fastmail");
    case zoho: return QStringLiteral("Zoho");
    case hostedMail: return hostedService().name;
    case other: return localized("Other (IMAP)");
    }
    // Reached only by a value outside the enum. With no default label, the compiler can warn when
    // a new provider is missing from the switch.
    return {};
}

std::optional<QString> MailProvider::iconName() const
{
    if (m_value == other)
        return std::nullopt;
    // The icon name follows the raw value, as in "brand-gmail", so renaming a raw value also
    // changes which icon is asked for.
    return QStringLiteral("brand-") + rawValue();
}

std::optional<MailProvider::ServerPreset> MailProvider::incomingServer() const
{
    switch (m_value) {
    case gmail: return ServerPreset{QStringLiteral("imap.gmail.com"), 993, Security::tls};
    case outlook: return ServerPreset{QStringLiteral("outlook.office365.com"), 993, Security::tls};
    case icloud: return ServerPreset{QStringLiteral("imap.mail.me.com"), 993, Security::tls};
    case yahoo: return ServerPreset{QStringLiteral("imap.mail.yahoo.com"), 993, Security::tls};
    case aol: return ServerPreset{QStringLiteral("imap.aol.com"), 993, Security::tls};
    case fastmail: return ServerPreset{QStringLiteral("imap.fastmail.com"), 993, Security::tls};
    // Uses the global region's host; an account in another Zoho region needs that region's host
    // instead.
    case zoho: return ServerPreset{ZohoRegion(ZohoRegion::global).imapHost(), 993, Security::tls};
    case hostedMail: return ServerPreset{hostedService().host, 993, Security::tls};
    case other: return std::nullopt;
    }
    return std::nullopt;
}

// Port and security go together: 465 speaks TLS from the first byte, while 587 opens in plain text
// and upgrades with STARTTLS. Changing one without the other would make the connection fail.
std::optional<MailProvider::ServerPreset> MailProvider::outgoingServer() const
{
    switch (m_value) {
    case gmail: return ServerPreset{QStringLiteral("smtp.gmail.com"), 465, Security::tls};
    case outlook: return ServerPreset{QStringLiteral("smtp.office365.com"), 587, Security::startTLS};
    case icloud: return ServerPreset{QStringLiteral("smtp.mail.me.com"), 587, Security::startTLS};
    case yahoo: return ServerPreset{QStringLiteral("smtp.mail.yahoo.com"), 465, Security::tls};
    case aol: return ServerPreset{QStringLiteral("smtp.aol.com"), 465, Security::tls};
    case fastmail: return ServerPreset{QStringLiteral("smtp.fastmail.com"), 465, Security::tls};
    case zoho: return ServerPreset{ZohoRegion(ZohoRegion::global).smtpHost(), 465, Security::tls};
    case hostedMail: return ServerPreset{hostedService().host, 465, Security::tls};
    case other: return std::nullopt;
    }
    return std::nullopt;
}

// The providers labelled "App password" are the same five whose passwords cleanedPassword() strips
// of spaces. Zoho stays with "Password" because it may take either kind, as passwordCaption()
// says.
QString MailProvider::passwordLabel() const
{
    switch (m_value) {
    case gmail:
    case icloud:
    case yahoo:
    case aol:
    case fastmail: return localized("App password");
    case outlook:
    case zoho:
    case hostedMail:
    case other: return localized("Password");
    }
    return {};
}

QString MailProvider::passwordCaption() const
{
    switch (m_value) {
    case gmail:
    case yahoo:
    case aol: return localized("16-character app password");
    case icloud: return localized("App-specific password");
    case fastmail: return localized("App password");
    case zoho: return localized("Password, or app-specific password");
    case hostedMail: return localized("Mailbox password");
    case outlook:
    case other: return localized("Password");
    }
    return {};
}

// Goes with instructions(): providers that have a page here also have a link title there. The
// hosted service has neither, and for Outlook and other servers both methods return nothing.
std::optional<QUrl> MailProvider::appPasswordPage() const
{
    switch (m_value) {
    case gmail: return QUrl(QStringLiteral("https://myaccount.google.com/apppasswords"));
    // instructions() dereferences this result to show the host name, so iCloud must keep a page
    // here.
    case icloud: return QUrl(QStringLiteral("https://account.apple.com/account/manage"));
    case yahoo: return QUrl(QStringLiteral("https://login.yahoo.com/account/security"));
    case aol: return QUrl(QStringLiteral("https://login.aol.com/account/security"));
    case fastmail: return QUrl(QStringLiteral("https://app.fastmail.com/settings/security/devices"));
    case zoho: return QUrl(QStringLiteral("https://accounts.zoho.com/home#security"));
    case outlook:
    case hostedMail:
    case other: return std::nullopt;
    }
    return std::nullopt;
}

bool MailProvider::insetsIcon() const
{
    // The generic provider gives false, in line with iconName(), which has no icon for it.
    return m_value == gmail || m_value == outlook || m_value == icloud || m_value == zoho || m_value == hostedMail;
}

// Removes white space anywhere in the text, tabs and no-break spaces included: "abcd efgh ijkl
// mnop" goes from 19 characters to the 16 of the real password.
QString MailProvider::cleanedPassword(const QString &password) const
{
    switch (m_value) {
    case gmail:
    case icloud:
    case yahoo:
    case aol:
    case fastmail: {
        QString out;
        out.reserve(password.size());
        for (const QChar c : password)
            if (!c.isSpace())
                out.append(c);
        return out;
    }
    // Here the user may have chosen the password, and a space can be part of it, so nothing is
    // changed.
    default: return password;
    }
}

// Each %@ is filled from the list of arguments that follows its text. Outlook and other servers
// have no instructions, so the caller must handle an absent result.
std::optional<MailProvider::Instructions> MailProvider::instructions(const QString &appName) const
{
    switch (m_value) {
    case gmail:
        return Instructions{localized("Gmail signs in with an app password, not your Google password."),
                            {localized("Turn on 2-Step Verification in your Google Account, if it is off."),
                             localized("Open Google's app passwords page and make one named %@.", {appName}),
                             localized("Paste the 16-character password below.")},
                            localized("Open Google app passwords")};
    case icloud:
        return Instructions{localized("iCloud signs in with an app-specific password, not your Apple Account password."),
                            {localized("Sign in at %@ and open Sign-In and Security → App-Specific Passwords.",
                                       {appPasswordPage()->host()}),
                             localized("Make one named %@ and copy it.", {appName}),
                             localized("Paste it below. For a custom domain, the username under Server settings must be "
                                       "your @%@ address.",
                                       {appleDomains.first()})},
                            localized("Open Apple Account")};
    case yahoo:
    case aol: {
        // Yahoo and AOL share one set of texts, and title() supplies the name that differs.
        const char *comment = "The placeholder is the provider's name: Yahoo or AOL.";
        return Instructions{
            localized("%@ signs in with an app password, not your account password.",
                      "%@ signs in with an app password, not your account password.", comment, {title()}),
            {localized("Open %@'s Account Security page.", "Open %@'s Account Security page.", comment, {title()}),
             localized("Choose Generate and manage app passwords, and make one named %@.", {appName}),
             localized("Paste the password below.")},
            localized("Open %@ Account Security", "Open %@ Account Security", comment, {title()})};
    }
    case fastmail:
        return Instructions{
            localized("Fastmail signs in with an app password, not your account password."),
            {localized("In Fastmail, open Settings → Privacy & Security → Integrations."),
             localized("Choose New app password, name it %@, and give it access to Mail (IMAP, POP, SMTP).", {appName}),
             localized("Paste the password below.")},
            localized("Open Fastmail app passwords")};
    case zoho:
        return Instructions{
            localized("Zoho needs IMAP access turned on, and an app-specific password when two-factor authentication is on."),
            {localized("In Zoho Mail's settings, turn on IMAP access (Mail Accounts → IMAP Access)."),
             localized("With two-factor authentication on, make an app-specific password under Zoho Accounts → Security."),
             localized("Pick your region below: an account made in the EU or India lives on its own servers.")},
            localized("Open Zoho Accounts")};
    case hostedMail:
        return Instructions{
            localized("%@ signs in with your mailbox's own password.", {hostedService().name}),
            {localized("Type your full email address and the password you use for %@ webmail.", {hostedService().name}),
             localized("IMAP and SMTP are on for a new mailbox. If signing in fails, check them in the %@ management "
                       "console: the ⋯ menu by the mailbox, then IMAP/POP3/SMTP.",
                       {hostedService().name})},
            QString()};
    case outlook:
    case other: return std::nullopt;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- detection

bool MailProvider::hostMatchesDomain(const QString &host, const QString &domain)
{
    // Only the host gets the full clean-up. The domain is just lower-cased, so it has to be passed
    // without spaces or a final dot.
    const QString h = normalisedHost(host);
    const QString d = domain.toLower();
    if (h.isEmpty() || d.isEmpty())
        return false;
    // The character before the suffix must be a dot. For "imap.gmail.com" (14) and "gmail.com" (9)
    // that is index 4, a dot, so it matches; for "nothotmail.com" and "hotmail.com" (11) it is
    // index 2, a "t", so it does not. The size test keeps that index from going below zero.
    return h == d || (h.size() > d.size() && h.endsWith(d) && h.at(h.size() - d.size() - 1) == QLatin1Char('.'));
}

std::optional<QString> MailProvider::addressDomain(const QString &address)
{
    if (!address.contains(QLatin1Char('@')))
        return std::nullopt;
    // A text made of nothing but "@" leaves no pieces, and last() must not be called on an empty
    // list.
    const QStringList pieces = address.split(QLatin1Char('@'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    return text::trimmedWhitespaceAndNewlines(pieces.last().toLower());
}

bool MailProvider::isMicrosoftAddress(const QString &address)
{
    const auto domain = addressDomain(address);
    if (!domain)
        return false;
    const QStringList labels = domain->split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // The domain can be empty after trimming, as for "a@ ", so the labels are checked before
    // first() is used.
    return !labels.isEmpty() && microsoftBrands.contains(labels.first());
}

bool MailProvider::isMicrosoftHost(const QString &host)
{
    for (const QString &d : microsoftHostDomains)
        if (hostMatchesDomain(host, d))
            return true;
    return false;
}

// Apart from Microsoft's brands and Zoho's regions, the whole domain must equal a list entry: a
// subdomain such as mail.aol.com is not taken for AOL.
std::optional<MailProvider> MailProvider::detect(const QString &address)
{
    const auto domain = addressDomain(address);
    if (!domain)
        return std::nullopt;
    if (googleDomains.contains(*domain))
        return gmail;
    if (isMicrosoftAddress(address))
        return outlook;
    if (appleDomains.contains(*domain))
        return icloud;
    if (yahooDomains.contains(*domain))
        return yahoo;
    if (aolDomains.contains(*domain))
        return aol;
    if (fastmailDomains.contains(*domain))
        return fastmail;
    const ZohoRegion zohoGlobal(ZohoRegion::global);
    if (*domain == zohoGlobal.domain() || *domain == zohoGlobal.mailProductDomain())
        return zoho;
    // Addresses that ZohoRegion ties to a region count as Zoho too, not just those at the global
    // domains above.
    if (ZohoRegion::detect(address))
        return zoho;
    return std::nullopt;
}

// The order runs from the surest sign to the weakest. The host outranks the address because a
// custom domain says nothing about its provider: an account at example.com on imap.fastmail.com is
// Fastmail, though detect() would find nothing.
MailProvider MailProvider::of(const MailAccount &account)
{
    if (account.signIn == MailAccount::SignIn::google || account.kind == MailAccount::Kind::gmail)
        return gmail;
    if (account.signIn == MailAccount::SignIn::microsoft)
        return outlook;
    const QString &host = account.server.host;
    if (isMicrosoftHost(host))
        return outlook;
    // Domains count only as the host's own domain or a parent of it; the
    // brand words may stand anywhere in the name.
    struct Fragment {
        QString text;
        bool isDomain;
        Value provider;
    };
    // The first match wins. Several entries are picked from the domain lists by position, so
    // reordering those lists changes which hosts are recognised here.
    static const QList<Fragment> fragments{
        {googleDomains[0], true, gmail},       {googleDomains[1], true, gmail},
        {appleDomains[0], true, icloud},       {appleDomains[1], true, icloud},
        {QStringLiteral("yahoo"), false, yahoo}, {aolDomains[0], true, aol},
        {QStringLiteral("fastmail"), false, fastmail}, {QStringLiteral("zoho"), false, zoho},
        {hostedService().domain, true, hostedMail},
    };
    const QString lower = host.toLower();
    for (const Fragment &f : fragments)
        if (f.isDomain ? hostMatchesDomain(host, f.text) : lower.contains(f.text))
            return f.provider;
    // detect() never yields the hosted service, so an account is classed as that only through its
    // server host.
    return detect(account.address).value_or(other);
}

} // namespace qb
