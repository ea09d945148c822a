/*
 * Turns the bytes of a mail message into a flat, ordered list of parts and picks the readable text
 * and HTML out of it. GMime does the parsing, repeated on a patched copy of the source when body
 * lines were read as headers; its object tree is then walked depth first into entries numbered by
 * section. The bodies come from a second stage that needs only the list: it rebuilds the tree from
 * sections and order, then chooses among alternatives. Lists built elsewhere enter at that stage.
 */
#include "platform/mime/MimeMessage.h"

#include "platform/mime/DateHeader.h"
#include "platform/mime/EncodedWords.h"
#include "platform/mime/GMimeSupport.h"

#include <QStringList>
#include <algorithm>
#include <functional>
#include <vector>

namespace qb::mime {

using detail::GRef;

namespace {

// Drops only the line breaks, so the blank that starts a folded line stays as the separator:
// "text/plain;\r\n charset=x" becomes "text/plain; charset=x". A null value gives empty bytes.
QByteArray unfoldRaw(const char *raw)
{
    QByteArray out;
    if (!raw)
        return out;
    for (const char *p = raw; *p; ++p)
        if (*p != '\r' && *p != '\n')
            out.append(*p);
    return out.trimmed();
}

// Keeps an absent field (nullopt) apart from one that is present but empty. describe relies on
// this: only an absent Content-Type makes it ask GMime for the type.
std::optional<QByteArray> rawHeader(GMimeObject *object, const char *name)
{
    GMimeHeaderList *list = g_mime_object_get_header_list(object);
    if (!list)
        return std::nullopt;
    GMimeHeader *header = g_mime_header_list_get_header(list, name);
    if (!header)
        return std::nullopt;
    return unfoldRaw(g_mime_header_get_raw_value(header));
}

// Fills in what the object's headers tell and leaves data and size to walk. A missing or unusable
// field leaves its member as MimePart initialises it.
MimePart describe(GMimeObject *object, const Section &section)
{
    MimePart part;
    part.section = section;
    if (auto ct = rawHeader(object, "Content-Type")) {
        const HeaderValue hv = parseHeaderValue(*ct);
        if (hv.token.contains('/') && !hv.token.startsWith('/') && !hv.token.endsWith('/'))
            part.mimeType = QString::fromLatin1(hv.token);
        part.parameters = decodeParameters(hv.parameters);
    } else {
        // No Content-Type: what GMime decided (message/rfc822 inside a digest).
        GMimeContentType *type = g_mime_object_get_content_type(object);
        if (type) {
            const char *media = g_mime_content_type_get_media_type(type);
            const char *sub = g_mime_content_type_get_media_subtype(type);
            if (media && sub)
                part.mimeType = QString::fromLatin1(media).toLower() + u'/' + QString::fromLatin1(sub).toLower();
        }
    }
    if (auto cd = rawHeader(object, "Content-Disposition")) {
        const HeaderValue hv = parseHeaderValue(*cd);
        if (!hv.token.isEmpty())
            part.disposition = QString::fromLatin1(hv.token);
        part.dispositionParameters = decodeParameters(hv.parameters);
    }
    if (auto cte = rawHeader(object, "Content-Transfer-Encoding")) {
        const QByteArray token = parseHeaderValue(*cte).token;
        if (!token.isEmpty())
            part.transferEncoding = QString::fromLatin1(token);
    }
    if (auto cid = rawHeader(object, "Content-ID"); cid && !cid->isEmpty())
        part.contentId = QString::fromLatin1(*cid);
    if (auto desc = rawHeader(object, "Content-Description"); desc && !desc->isEmpty())
        part.description = decodeEncodedWords(*desc);
    QString name = part.dispositionParameters.value("filename");
    if (name.trimmed().isEmpty())
        name = part.parameters.value("name");
    if (!name.trimmed().isEmpty())
        part.filename = name.trimmed();
    return part;
}

// The stream holds the content still in its transfer encoding, as named by part.transferEncoding.
// Wrapper and stream are borrowed from the part and must not be unreferenced here.
QByteArray contentBytes(GMimePart *leaf)
{
    GMimeDataWrapper *wrapper = g_mime_part_get_content(leaf);
    if (!wrapper)
        return {};
    return detail::readAll(g_mime_data_wrapper_get_stream(wrapper));
}

QByteArray writeObject(GMimeObject *object)
{
    GRef<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, nullptr, stream.get());
    return detail::readAll(stream.get());
}

void walk(GMimeObject *object, const Section &section, QList<MimePart> &out, int depth);

void walkMessage(GMimeMessage *message, const Section &section, QList<MimePart> &out, int depth)
{
    GMimeObject *body = message ? g_mime_message_get_mime_part(message) : nullptr;
    if (!body)
        return;
    if (GMIME_IS_MULTIPART(body)) {
        walk(body, section, out, depth + 1);
    } else {
        Section child = section;
        child.append(1);
        walk(body, child, out, depth + 1);
    }
}

// Appends an object before its contents, an order that buildTree and attachments depend on. The
// GMime type decides the branch, and mimeType is corrected to agree with it, because the later
// stages see the part and no longer the object.
void walk(GMimeObject *object, const Section &section, QList<MimePart> &out, int depth)
{
    // Bounds the recursion: each step into a multipart or message adds one, and an object deeper
    // than 64 is left out with its contents.
    if (depth > 64) // hostile nesting
        return;
    MimePart part = describe(object, section);
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart *multipart = GMIME_MULTIPART(object);
        if (!part.isMultipart())
            part.mimeType = QStringLiteral("multipart/mixed");
        const int count = g_mime_multipart_get_count(multipart);
        out.append(part);
        if (count == 0) {
            // No boundary ever matched: keep what stood in the body as text.
            const char *prologue = g_mime_multipart_get_prologue(multipart);
            if (prologue && *prologue) {
                MimePart text;
                text.section = section;
                text.section.append(1);
                text.parameters.insert("charset", QString());
                text.data = QByteArray(prologue);
                text.size = text.data->size();
                out.append(text);
            }
            return;
        }
        for (int i = 0; i < count; ++i) {
            Section child = section;
            child.append(i + 1);
            walk(g_mime_multipart_get_part(multipart, i), child, out, depth + 1);
        }
        return;
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
        // Both views are kept: the part carries the message's source as data, and walkMessage
        // lists the contents behind it. Without an inner message the part is still listed, with no
        // data.
        GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (inner) {
            // Attached message: its source as this part's content.
            part.data = writeObject(GMIME_OBJECT(inner));
            part.size = part.data->size();
        }
        if (!part.isMessage())
            part.mimeType = QStringLiteral("message/rfc822");
        out.append(part);
        walkMessage(inner, section, out, depth);
        return;
    }
    if (GMIME_IS_PART(object)) {
        part.data = contentBytes(GMIME_PART(object));
        part.size = part.data->size();
    }
    out.append(part);
}

// RFC 3676: joins the soft-broken lines of format=flowed text.
QString unflow(const QString &text, bool delSp)
{
    // Lines must already end in a bare \n, since a \r would hide the trailing space that marks a
    // soft break. "> one " followed by "> two" gives "> one two", or "> onetwo" with delSp.
    const QStringList lines = text.split(u'\n');
    QStringList out;
    QString current;
    int currentDepth = -1;
    bool open = false; // the previous line was flowed
    for (QString line : lines) {
        int depth = 0;
        while (depth < line.size() && line[depth] == u'>')
            ++depth;
        line = line.mid(depth);
        if (line.startsWith(u' '))
            line.remove(0, 1); // space-stuffing
        // Tested only after quote marks and stuffing are off. "-- " is the signature separator:
        // its trailing space belongs to it and must not pull the next line up.
        const bool flowed = line.endsWith(u' ') && line != QStringLiteral("-- ");
        if (flowed && delSp)
            line.chop(1);
        // A change of quote depth ends the paragraph even after a soft break, so replies don't run
        // into quoted text.
        if (open && depth == currentDepth) {
            current += line;
        } else {
            if (currentDepth >= 0)
                out.append(currentDepth ? QString(currentDepth, u'>') + u' ' + current : current);
            current = line;
            currentDepth = depth;
        }
        open = flowed;
    }
    if (currentDepth >= 0)
        out.append(currentDepth ? QString(currentDepth, u'>') + u' ' + current : current);
    return out.join(u'\n');
}

bool isTextPart(const MimePart &p)
{
    return (p.mimeType == u"text/plain" || p.mimeType == u"text/html") && !p.isAttachmentDisposition();
}

struct Node {
    int index;
    QList<Node> children;
};

struct Bodies {
    QStringList text;
    QStringList html;
};

Bodies collect(const QList<MimePart> &parts, const Node &node)
{
    Bodies b;
    const MimePart &p = parts[node.index];
    if (p.isMessage())
        return b; // an attached message is not this message's text
    if (!p.isMultipart()) {
        // p.data is tested for being set, not for having content: a part without data adds
        // nothing, an empty one adds an empty piece.
        if (isTextPart(p) && p.data) {
            QString text = p.decodedText();
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            if (p.mimeType == u"text/plain" && p.parameters.value("format").trimmed().compare(u"flowed", Qt::CaseInsensitive) == 0)
                text = unflow(text, p.parameters.value("delsp").trimmed().compare(u"yes", Qt::CaseInsensitive) == 0);
            if (p.mimeType == u"text/html")
                b.html.append(text);
            else
                b.text.append(text);
        }
        return b;
    }
    if (p.mimeType == u"multipart/alternative") {
        // The last alternative that has each kind is the sender's favourite.
        for (const Node &child : node.children) {
            // The two kinds are replaced independently: text A, HTML B, HTML C gives text A and
            // HTML C, so a later HTML-only branch keeps the text.
            Bodies cb = collect(parts, child);
            if (!cb.text.isEmpty())
                b.text = cb.text;
            if (!cb.html.isEmpty())
                b.html = cb.html;
        }
        return b;
    }
    if (p.mimeType == u"multipart/related" && !node.children.isEmpty()) {
        // The root is the document; the rest are resources it refers to.
        const QString start = p.parameters.value("start").trimmed();
        const Node *root = &node.children.first();
        if (!start.isEmpty())
            for (const Node &child : node.children)
                if (parts[child.index].contentId.value_or(QString()).trimmed() == start)
                    root = &child;
        return collect(parts, *root);
    }
    for (const Node &child : node.children) {
        Bodies cb = collect(parts, child);
        b.text += cb.text;
        b.html += cb.html;
    }
    return b;
}

// Rebuilds the tree of a flat list from the sections (and the order).
QList<Node> buildTree(const QList<MimePart> &parts)
{
    // open is a stack of containers that may still take parts, innermost at the back. Those that
    // don't enclose the current part are popped for good, and what remains on top is its parent,
    // which works only in structure order.
    QList<Node> roots;
    std::vector<int> parent(parts.size(), -1);
    std::vector<int> open;
    for (int i = 0; i < parts.size(); ++i) {
        const MimePart &p = parts[i];
        while (!open.empty()) {
            const MimePart &top = parts[open.back()];
            // A section extends its container's, except that a message and its multipart body
            // share one. With {} multipart, {1} text, {2} message, {2} multipart, {2,1} text, the
            // fourth goes under the third by the second condition and the fifth under the fourth
            // by the first. Standing directly behind the message is required for the shared case.
            const bool inside = isProperPrefix(top.section, p.section)
                                || (top.isMessage() && p.isMultipart() && top.section == p.section
                                    && open.back() == i - 1);
            if (inside)
                break;
            open.pop_back();
        }
        parent[i] = open.empty() ? -1 : open.back();
        if (p.isMultipart() || p.isMessage())
            open.push_back(i);
    }
    std::vector<std::vector<int>> children(parts.size());
    for (int i = 0; i < parts.size(); ++i)
        if (parent[i] >= 0)
            children[parent[i]].push_back(i);
    std::function<Node(int)> make = [&](int i) {
        Node n{i, {}};
        for (const int j : children[i])
            n.children.append(make(j));
        return n;
    };
    for (int i = 0; i < parts.size(); ++i)
        if (parent[i] == -1)
            roots.append(make(i));
    return roots;
}

QString joinBodies(const QStringList &pieces)
{
    return pieces.join(u'\n');
}

} // namespace

// Sets a result only when a piece was found, so the caller can tell no body (nullopt) from an
// empty one. A list without an outer container has several roots, added in order.
void computeBodies(const QList<MimePart> &parts, std::optional<QString> &text, std::optional<QString> &html)
{
    text.reset();
    html.reset();
    Bodies all;
    for (const Node &root : buildTree(parts)) {
        Bodies b = collect(parts, root);
        all.text += b.text;
        all.html += b.html;
    }
    if (!all.text.isEmpty())
        text = joinBodies(all.text);
    if (!all.html.isEmpty())
        html = joinBodies(all.html);
}

std::optional<QByteArray> MimeMessage::header(QByteArrayView name) const
{
    for (const auto &[n, v] : headers)
        if (QByteArrayView(n).compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return std::nullopt;
}

QString MimeMessage::subject() const { return decodeEncodedWords(header("Subject").value_or(QByteArray())).trimmed(); }
QList<Mailbox> MimeMessage::from() const { return parseAddressList(header("From").value_or(QByteArray())); }
QList<Mailbox> MimeMessage::to() const { return parseAddressList(header("To").value_or(QByteArray())); }
QList<Mailbox> MimeMessage::cc() const { return parseAddressList(header("Cc").value_or(QByteArray())); }
QList<Mailbox> MimeMessage::bcc() const { return parseAddressList(header("Bcc").value_or(QByteArray())); }

namespace {
// Takes what stands between < and the next >: "<a> <b>" gives a, moves i to 3, then gives b. An
// unclosed < ends the search, and the bare form is tried only when no bracketed id was found.
QStringList messageIds(const QByteArray &value)
{
    QStringList ids;
    qsizetype i = 0;
    while (true) {
        const qsizetype open = value.indexOf('<', i);
        if (open < 0)
            break;
        const qsizetype close = value.indexOf('>', open);
        if (close < 0)
            break;
        const QByteArray id = value.mid(open + 1, close - open - 1).trimmed();
        if (!id.isEmpty())
            ids.append(QString::fromUtf8(id));
        i = close + 1;
    }
    if (ids.isEmpty()) {
        // Bare ids without brackets
        for (const QByteArray &piece : value.simplified().split(' '))
            if (piece.contains('@'))
                ids.append(QString::fromUtf8(piece));
    }
    return ids;
}
} // namespace

QString MimeMessage::messageId() const
{
    const QStringList ids = messageIds(header("Message-ID").value_or(QByteArray()));
    return ids.isEmpty() ? QString() : ids.first();
}

QStringList MimeMessage::references() const { return messageIds(header("References").value_or(QByteArray())); }

std::optional<QDateTime> MimeMessage::date() const
{
    const auto raw = header("Date");
    if (!raw)
        return std::nullopt;
    return parseDateHeader(*raw);
}

// A part at or below the section of a message already met is skipped. This covers the message's
// multipart body, which shares its section, and messages nested deeper, and relies on a message
// coming before its contents.
QList<MimePart> MimeMessage::attachments() const
{
    QList<MimePart> out;
    QList<Section> messageSections;
    for (const MimePart &p : parts) {
        bool inside = false;
        for (const Section &s : messageSections)
            if (isProperPrefix(s, p.section) || (s == p.section))
                inside = true;
        if (inside)
            continue;
        if (p.isMessage()) {
            // A forwarded message is one attachment, whatever its headers say.
            messageSections.append(p.section);
            if (!p.section.isEmpty())
                out.append(p);
            continue;
        }
        if (!p.isMultipart() && isAttachment(p))
            out.append(p);
    }
    return out;
}

namespace {

// A line GMime could not read as a header field, where it stood.
struct UnreadHeaderLine {
    gint64 offset; // the line's start, or the start of its part's header block
    QByteArray line;
};

// GMime calls this during the parse, with the vector given to construct as data. Only the first
// line of the item is kept, without its line end, because isLine compares single lines.
void noteUnreadHeader(gint64 offset, GMimeParserWarning code, const gchar *item, gpointer data)
{
    if (code != GMIME_CRIT_INVALID_HEADER_NAME || !item)
        return;
    QByteArray line(item);
    if (const qsizetype end = line.indexOf('\n'); end >= 0)
        line.truncate(end);
    if (line.endsWith('\r'))
        line.chop(1);
    static_cast<std::vector<UnreadHeaderLine> *>(data)->push_back({offset, line});
}

// Returns a message the caller must unreference, or null when GMime builds none. unread is used
// only during this call; null means no callback is installed.
GMimeMessage *construct(const QByteArray &source, std::vector<UnreadHeaderLine> *unread)
{
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(source.constData(), source.size()));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    GMimeParserOptions *options = g_mime_parser_options_new();
    g_mime_parser_options_set_rfc2047_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_address_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    if (unread)
        g_mime_parser_options_set_warning_callback(options, noteUnreadHeader, unread);
    GMimeMessage *message = g_mime_parser_construct_message(parser.get(), options);
    g_mime_parser_options_free(options);
    return message;
}

QByteArrayView lineAt(const QByteArray &text, qsizetype at)
{
    qsizetype end = text.indexOf('\n', at);
    if (end < 0)
        end = text.size();
    if (end > at && text[end - 1] == '\r')
        --end;
    return QByteArrayView(text).sliced(at, end - at);
}

// Gives text.size() after the last line, which the loops here use as their end. Inside the text
// the result lies beyond at, so those loops make progress.
qsizetype nextLine(const QByteArray &text, qsizetype at)
{
    const qsizetype end = text.indexOf('\n', at);
    return end < 0 ? text.size() : end + 1;
}

// "Name: value", the name printable ASCII, blanks allowed before the colon.
bool isHeaderFieldLine(QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return false;
    qsizetype end = colon;
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    if (end == 0)
        return false;
    // Bytes from 0x80 up fail whether char is signed (negative) or unsigned (above 0x7e). A blank
    // inside the name fails too, being below 0x21.
    for (qsizetype i = 0; i < end; ++i)
        if (line[i] < 0x21 || line[i] > 0x7e)
            return false;
    return true;
}

// A damaged field ("X-Odd name: 1") among sound ones is no body: it has a
// colon, and only header fields follow it up to the blank line.
bool isDamagedHeaderField(const QByteArray &text, qsizetype at)
{
    if (!lineAt(text, at).contains(':'))
        return false;
    // The blank line has to be reached: a line starting with "--", a line of plain text or the end
    // of the source before it makes the answer no.
    for (qsizetype p = nextLine(text, at); p < text.size(); p = nextLine(text, p)) {
        const QByteArrayView line = lineAt(text, p);
        if (line.isEmpty())
            return true;
        if (line.startsWith("--") || !(line.startsWith(' ') || line.startsWith('\t') || isHeaderFieldLine(line)))
            return false;
    }
    return false;
}

// Where GMime took body lines for header fields: the start of the first such
// line of each header block. GMime reads everything up to a blank line as
// headers and drops what isn't one, so a header block that runs straight into
// the text (or text with no header block at all) loses that text.
// GMime's text of a line ends at a NUL byte.
bool isLine(QByteArrayView line, QByteArrayView reported)
{
    return line.startsWith(reported) && (line.size() == reported.size() || line[reported.size()] == '\0');
}

QList<qsizetype> headerBlockEnds(const QByteArray &text, const std::vector<UnreadHeaderLine> &unread)
{
    // The offsets returned are line starts in rising order, which constructKeepingText needs for
    // its insertions. The search only moves forward, one report after another.
    QList<qsizetype> ends;
    qsizetype previous = -1;  // the last unread line found
    bool inEndedBlock = false; // no blank line or boundary since the last end
    for (const UnreadHeaderLine &u : unread) {
        if (u.line.isEmpty())
            continue;
        // Starting behind the last line found makes two identical reports match two different
        // lines. The offset may be that of the whole header block, hence the scan below.
        qsizetype at = std::max<qsizetype>(previous + 1, qsizetype(std::clamp<gint64>(u.offset, 0, text.size())));
        if (at > 0 && text[at - 1] != '\n')
            at = nextLine(text, at);
        while (at < text.size() && !isLine(lineAt(text, at), u.line))
            at = nextLine(text, at);
        // Not where it should be: leave the rest to the next round, so that
        // no search runs over the whole text twice.
        if (at >= text.size())
            break;
        // A blank line or one starting with "--" since the previous report means that a new header
        // block may have begun. The line that ended the block is itself passed over; any other
        // previous line was not covered by the last scan, so it is included.
        if (inEndedBlock)
            for (qsizetype p = previous == ends.last() ? nextLine(text, previous) : previous; p < at;
                 p = nextLine(text, p)) {
                const QByteArrayView line = lineAt(text, p);
                if (line.isEmpty() || line.startsWith("--")) {
                    inEndedBlock = false;
                    break;
                }
            }
        previous = at;
        // Later lines of a block already ended are body text now.
        if (inEndedBlock)
            continue;
        // GMime gives up on a message whose first line is no field at all.
        if (at > 0 && isDamagedHeaderField(text, at))
            continue;
        ends.append(at);
        inEndedBlock = true;
    }
    return ends;
}

// Ends each header block where its text begins, as mail programs read it:
// a blank line goes in before the first line that isn't a header field.
// Each round can reveal a block GMime did not reach before; the rounds are
// bounded so a hostile message costs a few parses at most.
GMimeMessage *constructKeepingText(const QByteArray &source)
{
    QByteArray text = source;
    constexpr int maxRounds = 8;
    constexpr qint64 parseBudget = 256 * 1024 * 1024;
    qint64 parsed = 0;
    for (int round = 0;; ++round) {
        // Fresh for each round, because the offsets refer to that round's text and insertions
        // shift them.
        std::vector<UnreadHeaderLine> unread;
        GMimeMessage *message = construct(text, &unread);
        parsed += text.size();
        // Hitting a limit returns the message as it stands. The budget is tested for the coming
        // parse: a 100 MiB source passes with 100 + 100 after the first, then stops at 200 + 100
        // after the second.
        if (unread.empty() || round + 1 >= maxRounds || parsed + text.size() > parseBudget)
            return message;
        const QList<qsizetype> ends = headerBlockEnds(text, unread);
        if (ends.isEmpty())
            return message;
        if (message)
            g_object_unref(message);
        // Goes from the back so that an insertion doesn't shift the offsets still to come. With
        // Hello reported in "X: 1\nHello\n", the offset is 5 and the text becomes "X:
        // 1\n\nHello\n".
        for (auto it = ends.crbegin(); it != ends.crend(); ++it) {
            const QByteArrayView line = lineAt(text, *it);
            // Worked out before the insertion, which would leave the view stale; the new blank
            // line takes its neighbour's line-end style.
            const bool crlf = *it + line.size() < text.size() && text[*it + line.size()] == '\r';
            text.insert(*it, crlf ? "\r\n" : "\n");
        }
    }
}

} // namespace

std::optional<MimeMessage> MimeMessage::parse(const QByteArray &source)
{
    if (source.trimmed().isEmpty())
        return std::nullopt;
    detail::ensureGMime();
    GRef<GMimeMessage> message(constructKeepingText(source));
    if (!message)
        return std::nullopt;

    MimeMessage result;
    GMimeHeaderList *list = g_mime_object_get_header_list(GMIME_OBJECT(message.get()));
    const int count = list ? g_mime_header_list_get_count(list) : 0;
    for (int i = 0; i < count; ++i) {
        GMimeHeader *h = g_mime_header_list_get_header_at(list, i);
        result.headers.append({QByteArray(g_mime_header_get_name(h)), unfoldRaw(g_mime_header_get_raw_value(h))});
    }
    walkMessage(message.get(), {}, result.parts, 0);
    if (result.parts.isEmpty()) {
        // Headers only: an empty text body.
        MimePart text;
        text.section = {1};
        // Set but empty, so collect does not pass it over as it does a part without data.
        text.data = QByteArray();
        text.size = 0;
        result.parts.append(text);
    }
    computeBodies(result.parts, result.textBody, result.htmlBody);
    return result;
}

// The list must have sections and structure order as walk makes them, or buildTree finds the wrong
// containers. headers stays empty, so header finds nothing.
MimeMessage MimeMessage::fromParts(QList<MimePart> parts)
{
    MimeMessage message;
    message.parts = std::move(parts);
    computeBodies(message.parts, message.textBody, message.htmlBody);
    return message;
}

} // namespace qb::mime
