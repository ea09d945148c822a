/*
 * Converts between stored accounts and the editable values of a form. make(), applyProvider() and
 * apply() fill the draft's fields; makeAccount() reads them back, trimming text and putting
 * defaults where a field is blank. Blank therefore carries meaning: it stands for the address or
 * for the suggested outgoing host. The alias text goes through pieces() and then addresses(), for
 * aliases() as well as for linesWithoutAddress(). makeAccount() leaves out pieces without an
 * address and says nothing, so checkAliases() has to be asked before a save.
 */
#include "mail/service/AccountDraft.h"

#include "mail/model/Localized.h"
#include "platform/base/Text.h"
#include "platform/base/TextScan.h"

#include <QRegularExpression>
#include <QSet>

namespace qb {

namespace {

QString trimmed(const QString &s) { return text::trimmedWhitespaceAndNewlines(s); }
bool isBlank(const QString &s) { return trimmed(s).isEmpty(); }

// The pieces of the list: lines, cut at commas and semicolons that stand
// outside quotes and angle brackets, so that a quoted name with a comma (as
// a stored alias is written back) stays whole.
QStringList pieces(const QString &list)
{
    QStringList out;
    for (const QString &line : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        for (const QString &piece : splitAddressList(line))
            if (!piece.isEmpty())
                out.append(piece);
    return out;
}

// Trims the given characters from both ends.
QString stripped(const QString &s, const QString &characters)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && characters.contains(s.at(begin)))
        ++begin;
    while (end > begin && characters.contains(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}

// Whether a signature's HTML carries formatting that its text lacks: any tag
// besides plain divisions, block quotes and line breaks.
bool hasFormatting(const QString &html)
{
    // Only blanks may stand between the tag name and ">", so a division with attributes, such as a
    // style, is not plain and counts as formatting.
    static const QRegularExpression plainTags(QStringLiteral("</?(div|blockquote)\\s*>|<br\\s*/?>"),
                                              QRegularExpression::CaseInsensitiveOption);
    // A letter, "!" or "/" must follow the "<", so text like "a < b" is not taken for a tag.
    static const QRegularExpression anyTag(QStringLiteral("<[a-zA-Z!/]"));
    QString rest = html;
    rest.remove(plainTags);
    return anyTag.match(rest).hasMatch();
}

} // namespace

bool AccountDraft::operator==(const AccountDraft &o) const
{
    // Compares the raw text of every field, so a host with a trailing blank differs from one
    // without, although makeAccount() would store the same. A new field must be added here too, or
    // changes to it go unnoticed.
    return provider == o.provider && zohoRegion == o.zohoRegion && kind == o.kind && name == o.name && label == o.label
        && tint == o.tint && address == o.address && host == o.host && port == o.port && security == o.security
        && username == o.username && outgoingHost == o.outgoingHost && outgoingPort == o.outgoingPort
        && outgoingSecurity == o.outgoingSecurity && signature == o.signature && signatureHTML == o.signatureHTML
        && sendAs == o.sendAs && signsInWithGoogle == o.signsInWithGoogle && signsInWithMicrosoft == o.signsInWithMicrosoft;
}

AccountDraft AccountDraft::make(const MailAccount &account)
{
    AccountDraft d;
    d.provider = MailProvider::other;
    // The region is read back from the host, so that a later applyProvider() with Zoho starts from
    // the account's own region. Hosts that match no region give global.
    d.zohoRegion = ZohoRegion::forHost(account.server.host).value_or(ZohoRegion::global);
    d.kind = account.kind;
    d.address = account.address;
    d.tint = account.tint;
    // A name equal to the address is what makeAccount() fills in for a blank one. Showing it as
    // blank lets it follow when the address is edited; the username below works the same way.
    d.name = account.name == account.address ? QString() : account.name;
    d.label = account.label.value_or(QString());
    d.host = account.server.host;
    d.port = account.server.port;
    d.security = account.server.security;
    d.username = account.server.username == account.address ? QString() : account.server.username;
    if (account.outgoing) {
        d.outgoingHost = account.outgoing->host;
        d.outgoingPort = account.outgoing->port;
        d.outgoingSecurity = account.outgoing->security;
    } else {
        // The blank host makes makeAccount() use suggestedOutgoingHost(), so an account stored
        // without an outgoing server gets one when it is saved from the draft.
        d.outgoingHost.clear();
        d.outgoingPort = 587;
        d.outgoingSecurity = MailAccount::Security::startTLS;
    }
    d.signature = account.signature.value_or(QString());
    d.signatureHTML = account.signatureHTML.value_or(QString());
    QStringList lines;
    // headerText() quotes a name that holds a comma or semicolon; without the quotes pieces()
    // would cut the line in two when it is read back.
    for (const auto &a : account.sendAs.value_or(QList<MailAddress>()))
        lines.append(headerText(a));
    d.sendAs = lines.join(QLatin1Char('\n'));
    d.signsInWithGoogle = account.signIn == MailAccount::SignIn::google;
    d.signsInWithMicrosoft = account.signIn == MailAccount::SignIn::microsoft;
    return d;
}

void AccountDraft::applyProvider(MailProvider p)
{
    provider = p;
    kind = p == MailProvider::gmail ? MailAccount::Kind::gmail : MailAccount::Kind::imap;
    // A preset without a server leaves the host, port and security fields as they were, so
    // switching to such a provider keeps what was entered.
    if (const auto in = p.incomingServer()) {
        host = in->host;
        port = in->port;
        security = in->security;
    }
    if (const auto out = p.outgoingServer()) {
        outgoingHost = out->host;
        outgoingPort = out->port;
        outgoingSecurity = out->security;
    }
    // Must come after the preset's servers, since it replaces their hosts with those of the
    // region. Port and security stay as the preset set them.
    if (p == MailProvider::zoho) {
        host = zohoRegion.imapHost();
        outgoingHost = zohoRegion.smtpHost();
    }
}

void AccountDraft::apply(const AccountDetection &detection)
{
    // The region has to be set before applyProvider(), which builds the Zoho hosts from it.
    if (detection.zohoRegion)
        zohoRegion = *detection.zohoRegion;
    applyProvider(detection.provider);
    // For a known provider the preset wins over the servers detected. Those are used only for
    // "other", and only when an incoming server was found.
    if (detection.provider != MailProvider::other || !detection.incoming)
        return;
    host = detection.incoming->host;
    port = detection.incoming->port;
    security = detection.incoming->security;
    // Without a detected username the field is emptied, so that makeAccount() signs in with the
    // address and not with a name left from before.
    username = detection.incoming->username.value_or(QString());
    if (detection.outgoing) {
        outgoingHost = detection.outgoing->host;
        outgoingPort = detection.outgoing->port;
        outgoingSecurity = detection.outgoing->security;
    } else {
        // Clears a host left from an earlier choice, which would otherwise be paired with the
        // newly detected incoming server.
        outgoingHost.clear();
        outgoingPort = 587;
        outgoingSecurity = MailAccount::Security::startTLS;
    }
}

QString AccountDraft::suggestedOutgoingHost() const
{
    const QString h = trimmed(host);
    // The prefix is tested without regard to case but cut from the original text:
    // "IMAP.Example.com" gives "smtp." plus everything after the first 5 characters,
    // "smtp.Example.com". A host without the prefix is suggested unchanged.
    if (h.toLower().startsWith(QLatin1String("imap.")))
        return QStringLiteral("smtp.") + h.mid(5);
    return h;
}

bool AccountDraft::isComplete() const
{
    // Username and outgoing host may be blank because makeAccount() has defaults for them. The
    // alias list is not looked at here; checkAliases() answers for it.
    return address.contains(QLatin1Char('@')) && !isBlank(host) && port >= 1 && port <= 65535 && outgoingPort >= 1
        && outgoingPort <= 65535;
}

MailAccount AccountDraft::makeAccount(const QString &id) const
{
    MailAccount a;
    a.id = id;
    const QString trimmedAddress = trimmed(address);
    a.name = isBlank(name) ? trimmedAddress : trimmed(name);
    a.address = trimmedAddress;
    a.kind = kind;
    // One user name serves both servers, so the draft cannot hold separate sign-in names for
    // incoming and outgoing mail.
    const QString user = isBlank(username) ? trimmedAddress : trimmed(username);
    a.server = MailAccount::Server{trimmed(host), port, security, user};
    a.outgoing = MailAccount::Server{isBlank(outgoingHost) ? suggestedOutgoingHost() : trimmed(outgoingHost),
                                     outgoingPort, outgoingSecurity, user};
    // The HTML is stored only beside a text that is not blank, and only if it adds formatting;
    // otherwise the text alone is the signature. The text is tested trimmed but stored as typed.
    if (!isBlank(signature)) {
        a.signature = signature;
        if (hasFormatting(signatureHTML))
            a.signatureHTML = signatureHTML;
    }
    // If both flags are set, Google wins. With neither set the account signs in with a password.
    a.signIn = signsInWithGoogle      ? MailAccount::SignIn::google
             : signsInWithMicrosoft   ? MailAccount::SignIn::microsoft
                                      : MailAccount::SignIn::password;
    // An empty list leaves sendAs unset, which make() reads back as empty text.
    if (const auto list = aliases(); !list.isEmpty())
        a.sendAs = list;
    if (!isBlank(label))
        a.label = trimmed(label);
    a.tint = tint;
    return a;
}

// ---------------------------------------------------------------- "Also send as"

QList<MailAddress> AccountDraft::addresses(const QString &piece)
{
    // The whole piece is tried first; the search by tokens below is for text that parse() does not
    // accept as one address.
    if (auto whole = MailAddress::parse(piece))
        return {*whole};
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QString brackets = QStringLiteral("<>()[]\"'");
    const QStringList tokens = piece.split(blanks, Qt::SkipEmptyParts);
    QList<MailAddress> found;
    QStringList nameTokens;
    for (const QString &token : tokens) {
        if (!token.contains(QLatin1Char('@')))
            nameTokens.append(token);
        if (auto a = MailAddress::parse(stripped(token, brackets)))
            found.append(MailAddress(QString(), a->email));
    }
    // Leftover words can be a name only when there is exactly one address. With several it is
    // unclear whose they are, so the addresses are returned without names; with none the list is
    // empty.
    if (found.size() != 1)
        return found;
    static const QString nameEdges = QStringLiteral("\"'-\u2013\u2014:|");
    QString name = nameTokens.join(QLatin1Char(' '));
    // Blanks and dashes, quotes, colons or bars between name and address.
    QString previous;
    // Repeats because removing a mark can expose a blank and the reverse. From the name Sales - "
    // the passes leave "Sales - ", then "Sales ", then "Sales"; the next pass changes nothing and
    // ends the loop. A pass that changes the name shortens it, so the loop terminates.
    while (previous != name) {
        previous = name;
        name = stripped(trimmed(name), nameEdges);
    }
    return {MailAddress(name, found.first().email)};
}

QList<MailAddress> AccountDraft::aliases() const
{
    const QString own = trimmed(address);
    QList<MailAddress> out;
    QSet<QString> seen;
    for (const QString &piece : pieces(sendAs)) {
        for (const MailAddress &a : addresses(piece)) {
            const QString key = a.email.toLower();
            if (a.email.compare(own, Qt::CaseInsensitive) == 0 || seen.contains(key))
                continue;
            seen.insert(key);
            out.append(a);
        }
    }
    return out;
}

QStringList AccountDraft::linesWithoutAddress() const
{
    QStringList out;
    for (const QString &piece : pieces(sendAs)) {
        const QString t = text::trimmedSpacesAndTabs(piece);
        // Blank pieces, such as the gap between two commas, are no mistake and are passed over.
        // The account's own address and duplicates are not reported either, though aliases() drops
        // them.
        if (!t.isEmpty() && addresses(t).isEmpty())
            out.append(t);
    }
    return out;
}

std::optional<QString> AccountDraft::checkAliases() const
{
    const QStringList lines = linesWithoutAddress();
    if (lines.isEmpty())
        return std::nullopt;
    QStringList quoted;
    // Quotes at most three pieces, each cut to 40 graphemes, so that a long text pasted into the
    // field does not flood the message.
    for (const QString &line : lines.mid(0, 3))
        quoted.append(QStringLiteral("\u201C") + textscan::graphemePrefix(line, 40) + QStringLiteral("\u201D"));
    // The examples use the account's own domain if the address splits into exactly two parts.
    // "ann@" gives only one part, so the examples then show example.com.
    const QStringList parts = trimmed(address).split(QLatin1Char('@'), Qt::SkipEmptyParts);
    const QString domain = parts.size() == 2 ? parts.last() : QStringLiteral("example.com");
    const QString first = QStringLiteral("Sales <sales@") + domain + QLatin1Char('>');
    const QString second = QStringLiteral("sales@") + domain;
    // The arg() with three strings fills all placeholders in one pass. Chained calls would also
    // replace a "%2" that happens to stand in the user's quoted text.
    return localized("Also send as has no email address in %1. Write one address on each line, as %2 or %3.",
                     "Also send as has no email address in %1. Write one address on each line, as %2 or %3.",
                     "Shown when Save finds lines under Also send as that hold no address. The first placeholder is "
                     "those lines, quoted; the second and third are two examples of an address line.")
        .arg(quoted.join(QStringLiteral(", ")), first, second);
}

QString AccountDraft::aliasHelp() const
{
    // There is no default label, so a compiler can warn when a new provider has no help text.
    switch (MailProvider::Value(provider)) {
    case MailProvider::gmail: return localized("Gmail: the addresses under Settings → Accounts → \"Send mail as\".");
    case MailProvider::outlook:
        return localized("Outlook: the aliases under your Microsoft account's \"Manage how you sign in\".");
    case MailProvider::icloud: return localized("iCloud: a custom domain's addresses, or Hide My Email addresses that can send.");
    case MailProvider::yahoo:
    case MailProvider::aol:
        return localized("%1: the extra addresses under Settings → Mailboxes.", "%1: the extra addresses under Settings → Mailboxes.",
                         "The placeholder is the provider's name: Yahoo or AOL.")
            .arg(provider.title());
    case MailProvider::fastmail: return localized("Fastmail: the aliases under Settings → Aliases; each must be able to send.");
    case MailProvider::zoho: return localized("Zoho: the addresses under Settings → Mail Accounts → \"Send mail as\".");
    case MailProvider::hostedMail:
        return localized("%1: the mailbox's aliases, made in %1's own management tool.",
                         "%1: the mailbox's aliases, made in %1's own management tool.",
                         "The placeholder is the name of a hosted mail service.")
            .arg(provider.title());
    case MailProvider::other: return localized("The server must know them: aliases of the mailbox, or addresses it may send as.");
    }
    return {};
}

QString headerText(const MailAddress &address)
{
    if (address.name.isEmpty())
        return address.email;
    static const QString special = QStringLiteral(",;<>\"@:()[]\\");
    const bool needsQuotes = std::any_of(address.name.cbegin(), address.name.cend(), [](QChar c) { return special.contains(c); });
    QString name = address.name;
    if (needsQuotes) {
        // Backslashes are doubled before quotes are escaped; in the other order the backslashes
        // added for the quotes would be doubled too. The name Lee, "Al" becomes "Lee, \"Al\"".
        name.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        name = QLatin1Char('"') + name + QLatin1Char('"');
    }
    return name + QStringLiteral(" <") + address.email + QLatin1Char('>');
}

} // namespace qb
