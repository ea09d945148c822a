/*
 * Reads a provider's autoconfiguration XML in one forward pass and turns it into an account
 * detection. The pass only gathers raw texts, keeping the first encrypted IMAP and the first
 * encrypted SMTP server; after it, `server` checks each one and fills in its placeholders. An
 * unusable incoming server makes the whole result empty, while an unusable outgoing one is merely
 * left out.
 */
#include "mail/service/SettingsFileReader.h"

#include "platform/base/Text.h"

#include <QXmlStreamReader>

namespace qb {

namespace {

QString trimmedSetting(const QString &s) { return text::trimmedWhitespaceAndNewlines(s); }

QString filledIn(QString text, const QString &address, const QString &localPart, const QString &domain)
{
    // Placeholders match in upper case only. The trimming comes last, so white space brought in by
    // a value goes too.
    text.replace(QStringLiteral("%EMAILADDRESS%"), address);
    text.replace(QStringLiteral("%EMAILLOCALPART%"), localPart);
    text.replace(QStringLiteral("%EMAILDOMAIN%"), domain);
    return trimmedSetting(text);
}

bool isEncrypted(const QString &socketType)
{
    // "plain", an empty type or any other word counts as not encrypted, and read() then drops the
    // server.
    const QString t = socketType.toUpper();
    return t == u"SSL" || t == u"TLS" || t == u"STARTTLS";
}

} // namespace

std::optional<AccountDetection> SettingsFileReader::read(const QByteArray &document, const QString &address,
                                                         const QString &domain, AccountDetection::Source source)
{
    bool isSettingsFile = false;
    std::optional<QString> displayName;
    std::optional<Found> incoming;
    std::optional<Found> outgoing;
    // Set only between the start and end of a server element, which tells a server's own fields
    // from those elsewhere in the document.
    std::optional<Found> current;
    bool currentIsWanted = false;
    QString text;

    // External entities are never resolved by this reader.
    QXmlStreamReader xml(document);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            // Text is cleared at each start and end tag, so a value never picks up the white space
            // or text of its neighbours.
            text.clear();
            const auto name = xml.name();
            if (name == u"clientConfig") {
                isSettingsFile = true;
            } else if (name == u"incomingServer" || name == u"outgoingServer") {
                const bool in = name == u"incomingServer";
                current = Found{};
                const QString type = xml.attributes().value(QStringLiteral("type")).toString().toLower();
                // Judged at the start tag, where the attributes are at hand. `incoming` is filled
                // only by an encrypted server, so after a plain IMAP entry on 143 a following SSL
                // entry on 993 is still wanted.
                currentIsWanted = in ? (type == u"imap" && !incoming) : (type == u"smtp" && !outgoing);
            }
            break;
        }
        // One element's text can arrive in several pieces, so it is added up until the end tag.
        case QXmlStreamReader::Characters: text += xml.text(); break;
        case QXmlStreamReader::EndElement: {
            const QString value = trimmedSetting(text);
            text.clear();
            const auto name = xml.name();
            if (name == u"displayName") {
                // The first name outside a server element wins, even when it is empty; the name is
                // then left as withServers set it.
                if (!displayName && !current)
                    displayName = value;
            } else if (name == u"hostname" || name == u"port" || name == u"socketType" || name == u"username") {
                if (current) {
                    if (name == u"hostname")
                        current->hostname = value;
                    else if (name == u"port")
                        current->port = value;
                    else if (name == u"socketType")
                        current->socketType = value;
                    else
                        current->username = value;
                }
            } else if (name == u"incomingServer" || name == u"outgoingServer") {
                // Emptying `current` here ends the server's scope, whether or not the server is
                // kept.
                std::optional<Found> taken = std::exchange(current, std::nullopt);
                if (taken && currentIsWanted && isEncrypted(taken->socketType))
                    (name == u"incomingServer" ? incoming : outgoing) = taken;
                currentIsWanted = false;
            }
            break;
        }
        default: break;
        }
    }
    // Checked only after the loop: a document that breaks off late is refused even if both servers
    // were already read.
    if (xml.hasError() || !isSettingsFile)
        return std::nullopt;

    const QString trimmedAddress = trimmedSetting(address);
    const QStringList pieces = trimmedAddress.split(QLatin1Char('@'), Qt::SkipEmptyParts);
    const QString localPart = trimmedAddress.contains(QLatin1Char('@')) && !pieces.isEmpty() ? pieces.first() : trimmedAddress;
    const auto in = server(incoming, trimmedAddress, localPart, domain);
    if (!in)
        return std::nullopt;
    AccountDetection d =
        AccountDetection::withServers(domain, source, in, server(outgoing, trimmedAddress, localPart, domain));
    if (displayName) {
        const QString n = trimmedSetting(*displayName);
        if (!n.isEmpty())
            d.name = n;
    }
    return d;
}

std::optional<AccountDetection::Server> SettingsFileReader::server(const std::optional<Found> &found,
                                                                    const QString &address, const QString &localPart,
                                                                    const QString &domain)
{
    if (!found)
        return std::nullopt;
    bool ok = false;
    // A missing port is an empty text, which fails the conversion, so no standard port is assumed.
    const int port = trimmedSetting(found->port).toInt(&ok, 10);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    const QString host = filledIn(found->hostname, address, localPart, domain);
    if (host.isEmpty())
        return std::nullopt;
    AccountDetection::Server s;
    s.host = host.toLower();
    s.port = port;
    // Every type but STARTTLS becomes tls, which holds only because read() has already dropped
    // unencrypted servers. Other callers must do the same.
    s.security = found->socketType.toUpper() == u"STARTTLS" ? MailAccount::Security::startTLS : MailAccount::Security::tls;
    const QString user = filledIn(found->username, address, localPart, domain);
    if (!user.isEmpty() && user.compare(address, Qt::CaseInsensitive) != 0)
        s.username = user;
    return s;
}

} // namespace qb
