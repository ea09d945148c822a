/*
 * Turns an outgoing e-mail into the bytes of one message, building the body from the inside out.
 * Text, HTML and attachments first become entities, each a header block with a body; multipart()
 * wraps finished entities into larger ones, which may be wrapped again, until a single entity is
 * left. The message's own header fields are then put in front, and the headers of that outermost
 * entity complete the same block. No state is kept between calls, but random boundaries, and a
 * current date and new ID where the caller gave none, can make two results differ.
 */
#include "platform/mime/MessageWriter.h"

#include "platform/mime/DateHeader.h"
#include "platform/mime/EncodedWords.h"
#include "platform/mime/MimeParameters.h"
#include "platform/mime/TransferEncoding.h"

#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>

namespace qb::mime {
namespace {

struct Entity {
    QByteArray headers; // header lines, each ending in CRLF
    QByteArray body;
};

// The extra CRLF is the blank line that ends the headers, so an entity's headers must not contain
// one themselves.
QByteArray toBytes(const Entity &e) { return e.headers + "\r\n" + e.body; }

// 16 random bytes become 32 hex digits, 37 characters with the prefix and so under the limit of 70
// for a boundary. The "=_" in the prefix cannot occur in base64 or valid quoted-printable text;
// for 7bit and 8bit bodies the random part makes a clash improbable.
QByteArray boundary()
{
    quint32 words[4];
    QRandomGenerator::system()->generate(std::begin(words), std::end(words));
    return "=_qb_" + QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}

// CRLF, a lone CR and a lone LF each become one CRLF, so text that already has CRLF line ends is
// not given doubled ones.
QByteArray crlf(const QByteArray &lf)
{
    QByteArray out;
    out.reserve(lf.size() + lf.size() / 40 + 2);
    for (qsizetype i = 0; i < lf.size(); ++i) {
        const char c = lf[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < lf.size() && lf[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// ASCII without NUL, which no header or 7-bit body may carry.
bool isSevenBitClean(QByteArrayView b)
{
    for (const char c : b)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0')
            return false;
    return true;
}

// Counts bytes without line ends. A lone CR does not end a line here although crlf() will break
// there, so the result can be too high but not too low; at worst that picks quoted-printable
// without need.
qsizetype longestLine(QByteArrayView b)
{
    qsizetype longest = 0, current = 0;
    for (const char c : b) {
        if (c == '\n') {
            longest = qMax(longest, current);
            current = 0;
        } else if (c != '\r') {
            ++current;
        }
    }
    return qMax(longest, current);
}

// A text part in UTF-8 with the lightest transfer encoding that is safe.
Entity textEntity(const QByteArray &contentType, const QByteArray &utf8, const WriteOptions &options)
{
    Entity e;
    e.headers = "Content-Type: " + contentType + "\r\n";
    // 998 bytes is the longest line a message may have, not counting CRLF. Plain ASCII with a line
    // of 999 therefore still goes out as quoted-printable, which can break lines softly.
    const bool shortLines = longestLine(utf8) <= 998;
    if (isSevenBitClean(utf8) && shortLines) {
        e.headers += "Content-Transfer-Encoding: 7bit\r\n";
        e.body = crlf(utf8);
    } else if (options.allow8Bit && shortLines && !utf8.contains('\0')) {
        e.headers += "Content-Transfer-Encoding: 8bit\r\n";
        e.body = crlf(utf8);
    } else {
        e.headers += "Content-Transfer-Encoding: quoted-printable\r\n";
        e.body = encodeQuotedPrintable(utf8);
    }
    return e;
}

// The CRLF written after a child belongs to the delimiter that follows, so a child's own final
// line end survives. The boundary is quoted because it contains '='. extraParams is appended as it
// stands and must bring its own leading "; ".
Entity multipart(const QByteArray &subtype, const QList<Entity> &children, const QByteArray &extraParams = {})
{
    const QByteArray b = boundary();
    Entity e;
    e.headers = "Content-Type: multipart/" + subtype + ";\r\n boundary=\"" + b + '"' + extraParams + "\r\n";
    for (const Entity &child : children)
        e.body += "--" + b + "\r\n" + toBytes(child) + "\r\n";
    e.body += "--" + b + "--\r\n";
    return e;
}

bool isToken(QByteArrayView s)
{
    if (s.isEmpty())
        return false;
    static const QByteArray tspecials("()<>@,;:\\\"/[]?= \t");
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || tspecials.contains(c))
            return false;
    }
    return true;
}

// The type and parameters of an attachment's MIME type, sanitised.
HeaderValue attachmentType(const QString &mimeType)
{
    HeaderValue hv = parseHeaderValue(mimeType.toUtf8());
    // A missing slash, an empty half or a second slash ("a/b/c") all fall back to the generic
    // type. The parameters are kept in that case too.
    const qsizetype slash = hv.token.indexOf('/');
    if (slash <= 0 || !isToken(hv.token.left(slash)) || !isToken(hv.token.mid(slash + 1)))
        hv.token = "application/octet-stream";
    return hv;
}

// Names in extra go first and win over the same name in the parsed type, compared without case.
// With "application/pdf; name=a.pdf" and an extra name of "b.pdf", only "b.pdf" is written, so no
// parameter appears twice.
QByteArray typeLine(const HeaderValue &hv, const QList<QPair<QByteArray, QString>> &extra)
{
    QByteArray line = hv.token;
    QSet<QByteArray> written;
    for (const auto &[name, value] : extra) {
        line += ";\r\n " + encodeParameter(name, value);
        written.insert(name.toLower());
    }
    for (const auto &[name, value] : hv.parameters) {
        if (!isToken(name) || written.contains(name.toLower()))
            continue;
        line += ";\r\n " + encodeParameter(name, QString::fromUtf8(value));
        written.insert(name.toLower());
    }
    return line;
}

// Takes the ID with or without its angle brackets, since the caller adds them again. Blanks,
// control characters and non-ASCII bytes are dropped, so the ID cannot break its header line; the
// result may be empty.
QByteArray cleanContentId(const QString &cid)
{
    QString s = cid.trimmed();
    if (s.startsWith(u'<'))
        s.remove(0, 1);
    if (s.endsWith(u'>'))
        s.chop(1);
    QByteArray out;
    for (const char c : s.toUtf8())
        if (static_cast<unsigned char>(c) > 0x20 && c != '<' && c != '>' && static_cast<unsigned char>(c) < 0x7F)
            out += c;
    return out;
}

Entity attachmentEntity(const OutgoingAttachment &a, bool asInline)
{
    const HeaderValue hv = attachmentType(a.mimeType);
    Entity e;
    QList<QPair<QByteArray, QString>> typeParams;
    if (!a.filename.isEmpty())
        typeParams.append({"name", a.filename});
    e.headers = "Content-Type: " + typeLine(hv, typeParams) + "\r\n";
    e.headers += asInline ? "Content-Disposition: inline" : "Content-Disposition: attachment";
    if (!a.filename.isEmpty())
        e.headers += ";\r\n " + encodeParameter("filename", a.filename);
    e.headers += "\r\n";
    if (a.contentId) {
        const QByteArray cid = cleanContentId(*a.contentId);
        // An ID with nothing left after cleaning gets no field rather than an empty "<>".
        if (!cid.isEmpty())
            e.headers += "Content-ID: <" + cid + ">\r\n";
    }
    e.headers += "Content-Transfer-Encoding: base64\r\n";
    // Base64 is used whatever the type, so the attachment's bytes, line ends included, arrive
    // unchanged.
    e.body = encodeBase64Lines(a.data);
    return e;
}

// A calendar invitation travels as an alternative to the text.
std::optional<Entity> calendarEntity(const OutgoingAttachment &a, const WriteOptions &options)
{
    const HeaderValue hv = attachmentType(a.mimeType);
    if (hv.token != "text/calendar")
        return std::nullopt;
    bool hasMethod = false;
    for (const auto &[name, value] : hv.parameters)
        if (name.toLower() == "method" && !value.trimmed().isEmpty())
            hasMethod = true;
    if (!hasMethod)
        return std::nullopt;
    // The part will be labelled utf-8, so the data has to decode as such. On an error the caller
    // gets nothing and keeps the invitation as an ordinary attachment with its bytes untouched.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(a.data);
    if (utf8.hasError())
        return std::nullopt;
    HeaderValue clean = hv;
    // The old charset may name another encoding; the one passed to typeLine() below replaces it.
    clean.parameters.removeIf([](const auto &p) { return p.first.toLower() == "charset"; });
    return textEntity(typeLine(clean, {{"charset", QStringLiteral("utf-8")}}), text.toUtf8(), options);
}

// Returns the complete field with its final CRLF. Folds come only between mailboxes, so a single
// long one can still pass 78 columns.
QByteArray foldAddresses(QByteArrayView field, const QList<Mailbox> &list)
{
    QByteArray out = field.toByteArray() + ": ";
    qsizetype column = out.size();
    bool first = true;
    for (const Mailbox &m : list) {
        Mailbox clean = m;
        QString addr;
        // Dropping blanks, control characters, commas and angle brackets keeps an address from
        // closing its own brackets, starting another list entry or beginning a new header line.
        for (const QChar c : m.address)
            if (c.unicode() > 0x20 && c != u'<' && c != u'>' && c != u',' && c.unicode() != 0x7F)
                addr.append(c);
        // Domains go in their ASCII form (IDNA); only a non-ASCII local part
        // needs a server with SMTPUTF8.
        const qsizetype at = addr.lastIndexOf(u'@');
        if (at > 0) {
            const QByteArray ace = QUrl::toAce(addr.mid(at + 1));
            if (!ace.isEmpty())
                addr = addr.left(at + 1) + QString::fromLatin1(ace);
        }
        clean.address = addr;
        if (addr.isEmpty())
            continue;
        const QByteArray piece = clean.toHeader();
        if (!first) {
            out += ',';
            ++column;
            // The 1 stands for the blank before the piece: at column 70 a piece of 7 fills the
            // line to exactly 78, one of 8 moves to the next line.
            if (column + 1 + piece.size() > 78) {
                out += "\r\n ";
                column = 1;
            } else {
                out += ' ';
                ++column;
            }
        }
        out += piece;
        column += piece.size();
        first = false;
    }
    return out + "\r\n";
}

// Extra fields are mostly structured (References, List-Unsubscribe): ASCII
// values are only folded, never turned into encoded words.
QByteArray extraFieldValue(const QString &rawValue, const QByteArray &name)
{
    QString value = rawValue;
    // With line breaks turned into blanks, a value cannot end its field early and start another.
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
    bool ascii = true;
    for (const QChar c : value)
        if (c.unicode() >= 0x7F || (c.unicode() < 0x20 && c != u'\t'))
            ascii = false;
    if (!ascii)
        return encodeUnstructured(value, name);
    QByteArray out;
    qsizetype column = name.size() + 2;
    bool first = true;
    for (const QByteArray &token : value.toLatin1().split(' ')) {
        if (!first) {
            // The column is 1 here only when a fold was followed by an empty token, which doubled
            // blanks produce. Folding again would leave a line of nothing but white space.
            if (column + 1 + token.size() > 78 && column > 1) {
                out += "\r\n ";
                column = 1;
            } else {
                out += ' ';
                ++column;
            }
        }
        out += token;
        column += token.size();
        first = false;
    }
    return out;
}

bool isValidFieldName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || c == u':')
            return false;
    return true;
}

// Fields that writeMessage() writes itself; an extra header of the same name is skipped so that
// none appears twice. The entries are lower case, so look names up in lower case.
const QSet<QString> &writerFields()
{
    static const QSet<QString> fields = {
        QStringLiteral("from"),      QStringLiteral("to"),           QStringLiteral("cc"),
        QStringLiteral("bcc"),       QStringLiteral("subject"),      QStringLiteral("date"),
        QStringLiteral("message-id"), QStringLiteral("mime-version"),
    };
    return fields;
}

} // namespace

QByteArray writeMessage(const OutgoingEmail &email, const WriteOptions &options)
{
    // Body structure.
    Entity text = textEntity("text/plain; charset=utf-8", email.text.toUtf8(), options);
    // An inline attachment needs HTML to refer to it; without HTML it joins the ordinary ones. The
    // pointers refer into email.attachments, which stays alive and unchanged during the call.
    QList<const OutgoingAttachment *> inlines, attached;
    for (const OutgoingAttachment &a : email.attachments)
        (a.isInline && email.html ? inlines : attached).append(&a);

    std::optional<Entity> calendar;
    // An invitation becomes an alternative only when it is the sole attachment. Clearing the list
    // afterwards keeps it from being sent a second time.
    if (attached.size() == 1 && inlines.isEmpty()) {
        calendar = calendarEntity(*attached.first(), options);
        if (calendar)
            attached.clear();
    }

    Entity body = text;
    if (email.html) {
        Entity html = textEntity("text/html; charset=utf-8", email.html->toUtf8(), options);
        if (!inlines.isEmpty()) {
            // The HTML must be the first child: multipart/related takes that as its root, and the
            // type parameter names the root's type.
            QList<Entity> related{html};
            for (const OutgoingAttachment *a : inlines)
                related.append(attachmentEntity(*a, true));
            html = multipart("related", related, "; type=\"text/html\"");
        }
        // Alternatives run from plainest to richest, because readers show the last one they
        // understand.
        QList<Entity> alternatives{text, html};
        if (calendar)
            alternatives.append(*calendar);
        body = multipart("alternative", alternatives);
    } else if (calendar) {
        body = multipart("alternative", {text, *calendar});
    }
    // Attachments wrap everything built so far. Text, HTML, one inline image and a PDF give
    // mixed(alternative(text, related(html, image)), pdf).
    if (!attached.isEmpty()) {
        QList<Entity> mixed{body};
        for (const OutgoingAttachment *a : attached)
            mixed.append(attachmentEntity(*a, a->isInline));
        body = multipart("mixed", mixed);
    }

    // Header block.
    QByteArray head;
    head += foldAddresses("From", {email.from});
    if (!email.to.isEmpty())
        head += foldAddresses("To", email.to);
    if (!email.cc.isEmpty())
        head += foldAddresses("Cc", email.cc);
    if (options.includeBcc && !email.bcc.isEmpty())
        head += foldAddresses("Bcc", email.bcc);
    head += "Subject: " + encodeUnstructured(email.subject, "Subject") + "\r\n";
    head += "Date: " + formatDateHeader(email.date.value_or(QDateTime::currentDateTime())) + "\r\n";
    // Takes what follows the last '@', or the whole address if it has none.
    const QString domain = email.from.address.section(u'@', -1);
    const MessageId id = email.messageId.value_or(MessageId::generate(domain));
    head += "Message-ID: <" + id.toString().toUtf8() + ">\r\n";
    for (const auto &[name, value] : email.extraHeaders) {
        // Content fields are refused as well, since they describe the body and come from the
        // outermost entity.
        if (!isValidFieldName(name) || writerFields().contains(name.toLower()) || name.toLower().startsWith(u"content-"))
            continue;
        head += name.toLatin1() + ": " + extraFieldValue(value, name.toLatin1()) + "\r\n";
    }
    head += "MIME-Version: 1.0\r\n";
    // The head has no blank line at its end on purpose: the body entity's Content-Type continues
    // the same header block, and toBytes() then closes it.
    return head + toBytes(body);
}

} // namespace qb::mime
