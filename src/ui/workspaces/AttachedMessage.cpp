#include "ui/workspaces/AttachedMessage.h"

#include "mail/text/HTMLSanitizer.h"
#include "platform/mime/EncodedWords.h"
#include "platform/mime/Mailbox.h"
#include "platform/mime/MimeMessage.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace qb {

namespace {

// Splits a raw address header at its top-level commas and groups, outside
// quotes, comments and angle brackets.
struct Scanner {
    QByteArrayView text;
    qsizetype at = 0;

    // The next piece up to one of `stops` at the top level; `stop` gets the
    // character found (0 at the end).
    QByteArray until(QByteArrayView stops, char &stop)
    {
        QByteArray out;
        int comment = 0;
        bool quoted = false, angle = false;
        for (; at < text.size(); ++at) {
            const char c = text[at];
            if (quoted) {
                out.append(c);
                if (c == '\\' && at + 1 < text.size())
                    out.append(text[++at]);
                else if (c == '"')
                    quoted = false;
                continue;
            }
            if (comment > 0) {
                out.append(c);
                if (c == '\\' && at + 1 < text.size())
                    out.append(text[++at]);
                else if (c == '(')
                    ++comment;
                else if (c == ')')
                    --comment;
                continue;
            }
            if (c == '"')
                quoted = true;
            else if (c == '(')
                comment = 1;
            else if (c == '<')
                angle = true;
            else if (c == '>')
                angle = false;
            else if (!angle && stops.contains(c)) {
                stop = c;
                ++at;
                return out;
            }
            out.append(c);
        }
        stop = 0;
        return out;
    }
};

AttachedMessage::AddressEntry mailboxEntry(const QByteArray &piece)
{
    AttachedMessage::AddressEntry e;
    const QList<mime::Mailbox> found = mime::parseAddressList(piece);
    if (found.size() == 1 && !found[0].address.isEmpty()) {
        e.name = found[0].name;
        e.address = found[0].address;
        return e;
    }
    e.kind = AttachedMessage::AddressEntry::Kind::unparsed;
    e.raw = mime::decodeEncodedWords(piece.trimmed());
    return e;
}

// A display name as a header phrase: quoted when it holds a character that
// a bare phrase can't.
QString phrase(const QString &name)
{
    static const QString specials = QStringLiteral("()<>[]:;@\\,.\"");
    const bool needsQuotes = std::any_of(name.cbegin(), name.cend(), [](QChar c) { return specials.contains(c); });
    if (!needsQuotes)
        return name;
    QString escaped = name;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + escaped + u'"';
}

QString escapedText(QString text)
{
    return text.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"));
}

bool isBlank(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

QString contentIDOf(const QString &raw)
{
    QString id = raw;
    const auto trims = [](QChar c) { return c == u'<' || c == u'>' || c.isSpace(); };
    qsizetype from = 0, to = id.size();
    while (from < to && trims(id[from]))
        ++from;
    while (to > from && trims(id[to - 1]))
        --to;
    return id.mid(from, to - from);
}

} // namespace

AttachedMessageError::AttachedMessageError()
    : Error(QCoreApplication::translate("AttachedMessage", "The attached message can't be read."),
            QStringLiteral("attached message: no message in the data"))
{
}

QList<AttachedMessage::AddressEntry> AttachedMessage::addressEntries(QByteArrayView headerValue)
{
    QList<AddressEntry> out;
    Scanner scan{headerValue};
    while (scan.at < headerValue.size()) {
        char stop = 0;
        const QByteArray piece = scan.until(",:", stop);
        if (stop == ':') {
            AddressEntry group;
            group.kind = AddressEntry::Kind::group;
            group.name = mime::decodeEncodedWords(piece.trimmed());
            const QByteArray members = scan.until(";", stop);
            for (const mime::Mailbox &m : mime::parseAddressList(members)) {
                AddressEntry member;
                member.name = m.name;
                member.address = m.address;
                group.members.append(member);
            }
            out.append(group);
            // Whatever stands between the group's end and the next comma.
            const QByteArray rest = scan.until(",", stop);
            if (!rest.trimmed().isEmpty())
                out.append(mailboxEntry(rest));
            continue;
        }
        if (!piece.trimmed().isEmpty())
            out.append(mailboxEntry(piece));
    }
    return out;
}

QString AttachedMessage::entryText(const AddressEntry &entry)
{
    switch (entry.kind) {
    case AddressEntry::Kind::mailbox:
        if (entry.name.isEmpty())
            return entry.address;
        return phrase(entry.name) + QStringLiteral(" <") + entry.address + u'>';
    case AddressEntry::Kind::group: {
        QString text = phrase(entry.name) + u':';
        if (!entry.members.isEmpty()) {
            QStringList members;
            for (const AddressEntry &m : entry.members)
                members.append(entryText(m));
            text += u' ' + members.join(QStringLiteral(", "));
        }
        return text + u';';
    }
    case AddressEntry::Kind::unparsed: return entry.raw;
    }
    return {};
}

QString AttachedMessage::addressText(const QList<AddressEntry> &entries, const QStringList &fallback)
{
    QStringList texts;
    for (const AddressEntry &e : entries)
        if (QString t = entryText(e); !t.isEmpty())
            texts.append(t);
    if (texts.isEmpty())
        texts = fallback;
    return texts.join(QStringLiteral(", "));
}

bool AttachedMessage::isSafeMediaType(const QString &type)
{
    // A type and a subtype of the token characters media type names use;
    // nothing that could end the address or the attribute holding it.
    static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]{0,126}/[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]{0,126}$"));
    return token.match(type).hasMatch();
}

QString AttachedMessage::pagePolicy()
{
    return QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                          "img-src data:; media-src data:; font-src data:; style-src 'unsafe-inline'\">");
}

QString AttachedMessage::pageHTML(const mime::MimeMessage &message)
{
    if (message.htmlBody && !isBlank(*message.htmlBody)) {
        QString html = *message.htmlBody;
        for (const mime::MimePart &part : message.parts) {
            if (!part.contentId || !part.data || part.isMultipart())
                continue;
            const QString id = contentIDOf(*part.contentId);
            if (id.isEmpty())
                continue;
            // The declared type goes into the page only as a checked token;
            // a part that declares anything else keeps its cid: reference,
            // which loads nothing.
            const QString type = part.mimeType.isEmpty() ? QStringLiteral("application/octet-stream") : part.mimeType;
            if (!isSafeMediaType(type))
                continue;
            const QString uri = QStringLiteral("data:") + type + QStringLiteral(";base64,")
                                + QString::fromLatin1(part.decodedData().toBase64());
            html.replace(QStringLiteral("cid:") + id, uri);
        }
        // Made inert as any received body: the sanitiser keeps picture data
        // only and drops scripts, frames, forms and handlers; the policy in
        // front blocks every load from outside the page even where the view
        // showing it sets no guards of its own.
        return pagePolicy() + sanitizedHTML(html);
    }
    const QString text = message.textBody.value_or(QString());
    return pagePolicy() + QStringLiteral("<html><body><div style=\"white-space:pre-wrap;word-break:break-word\">")
           + escapedText(text) + QStringLiteral("</div></body></html>");
}

AttachedMessage AttachedMessage::parse(const QByteArray &data, const QString &id)
{
    const std::optional<mime::MimeMessage> parsed = mime::MimeMessage::parse(data);
    if (!parsed)
        throw AttachedMessageError();
    const mime::MimeMessage &m = *parsed;
    const auto texts = [](const QList<mime::Mailbox> &list) {
        QStringList out;
        for (const mime::Mailbox &b : list)
            out.append(b.toString());
        return out;
    };
    const auto entries = [&](const char *field) {
        const auto raw = m.header(field);
        return raw ? addressEntries(*raw) : QList<AddressEntry>();
    };
    AttachedMessage r;
    r.id = id;
    r.subject = m.subject();
    const QList<mime::Mailbox> from = m.from();
    // The library gives From as one text, absent without a From entry.
    const QStringList fromFallback = from.isEmpty() ? QStringList() : QStringList{texts(from).join(QStringLiteral(", "))};
    r.from = addressText(entries("From"), fromFallback);
    r.to = addressText(entries("To"), texts(m.to()));
    r.cc = addressText(entries("Cc"), texts(m.cc()));
    r.date = m.date();
    r.html = pageHTML(m);
    return r;
}

} // namespace qb
