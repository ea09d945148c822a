/*
 * Converts between what an IMAP server writes and the value types the rest of the program reads:
 * flags, addresses, body parts, header fields and mailbox names. Input that can't be understood is
 * mostly kept as text or skipped rather than reported as an error. Body parts stay as the server
 * sent them until toMimePart() decodes them, and the file name and attachment questions are
 * answered from that decoded part. Answers about one message that arrive in pieces are gathered by
 * merge().
 */
#include "platform/imap/ImapValues.h"

#include "platform/mime/Charset.h"
#include "platform/mime/EncodedWords.h"
#include "platform/mime/MimeParameters.h"

#include <algorithm>
#include <limits>

namespace qb::imap {

ImapAddress::ImapAddress(QString name, const QString &mailbox, const QString &host) : name(std::move(name))
{
    if (host.isEmpty()) {
        m_email = mailbox;
        return;
    }
    m_email.reserve(mailbox.size() + 1 + host.size());
    m_email.append(mailbox).append(QLatin1Char('@')).append(host);
    m_hostAt = mailbox.size();
}

ImapAddress ImapAddress::joined(QString name, QString email, qsizetype hostAt)
{
    ImapAddress a;
    a.name = std::move(name);
    a.m_email = std::move(email);
    // At least one character must follow the '@'. For "ann@" with hostAt 3, 3 + 1 < 4 fails, so
    // the address becomes "ann" with -1, just as the constructor builds it; the defaulted
    // operator== relies on both giving the same form.
    a.m_hostAt = hostAt >= 0 && hostAt + 1 < a.m_email.size() ? hostAt : -1;
    if (a.m_hostAt < 0 && hostAt >= 0)
        a.m_email.truncate(hostAt); // an empty host: the mailbox alone
    return a;
}

ImapFlag ImapFlag::keyword(QString k)
{
    // A system flag given as text ("\SEEN") is that flag, in any case.
    if (k.startsWith(QLatin1Char('\\')))
        return fromImap(k.toUtf8());
    return {Kind::Keyword, std::move(k)};
}

// An unknown name with a backslash falls through to the last line and keeps its backslash in
// `text`. toImap() can then write it back unchanged, and isKeyword() tells it from a real keyword
// by that backslash.
ImapFlag ImapFlag::fromImap(QByteArrayView atom)
{
    if (atom.startsWith('\\')) {
        const QByteArrayView n = atom.sliced(1);
        auto is = [&](const char *s) { return n.compare(QByteArrayView(s), Qt::CaseInsensitive) == 0; };
        if (is("Seen"))
            return seen();
        if (is("Answered"))
            return answered();
        if (is("Flagged"))
            return flagged();
        if (is("Deleted"))
            return deleted();
        if (is("Draft"))
            return draft();
        if (is("Recent"))
            return {Kind::Recent, {}};
        if (n == "*")
            return {Kind::Wildcard, {}};
    }
    return {Kind::Keyword, QString::fromUtf8(atom)};
}

QByteArray ImapFlag::toImap() const
{
    switch (kind) {
    case Kind::Seen: return "\\Seen";
    case Kind::Answered: return "\\Answered";
    case Kind::Flagged: return "\\Flagged";
    case Kind::Deleted: return "\\Deleted";
    case Kind::Draft: return "\\Draft";
    case Kind::Recent: return "\\Recent";
    case Kind::Wildcard: return "\\*";
    case Kind::Keyword: break;
    }
    return text.toUtf8();
}

bool ImapFlag::operator==(const ImapFlag &o) const
{
    if (kind != o.kind)
        return false;
    // Keywords are case-insensitive atoms.
    return kind != Kind::Keyword || text.compare(o.text, Qt::CaseInsensitive) == 0;
}

QString ImapBodyPart::contentType() const
{
    QString s = mimeType();
    for (const auto &[k, v] : parameters)
        s += QStringLiteral("; ") + k + QLatin1Char('=') + v;
    return s;
}

QString ImapBodyPart::sectionString() const
{
    QString s;
    for (int n : section) {
        if (!s.isEmpty())
            s += QLatin1Char('.');
        s += QString::number(n);
    }
    return s;
}

// The comparison is exact, so the caller must pass the name in lower case. If a name occurs twice,
// the first value wins.
std::optional<QString> ImapBodyPart::parameter(const QString &lowerName) const
{
    for (const auto &[k, v] : parameters)
        if (k == lowerName)
            return v;
    return std::nullopt;
}

// The MIME decoder takes raw bytes, so the texts go back to UTF-8 before it joins and decodes
// them.
static mime::Parameters decoded(const QList<std::pair<QString, QString>> &params)
{
    mime::RawParameters raw;
    raw.reserve(params.size());
    for (const auto &[k, v] : params)
        raw.append({k.toUtf8(), v.toUtf8()});
    return mime::decodeParameters(raw);
}

mime::MimePart ImapBodyPart::toMimePart() const
{
    mime::MimePart p;
    p.section = section;
    p.mimeType = mimeType();
    p.parameters = decoded(parameters);
    p.disposition = disposition;
    p.dispositionParameters = decoded(dispositionParameters);
    if (encoding)
        p.transferEncoding = encoding->toLower();
    // A name made only of blanks counts as missing, so the content type's name gets its turn; if
    // that is blank too, the part is left without a file name.
    QString name = p.dispositionParameters.value("filename").trimmed();
    if (name.isEmpty())
        name = p.parameters.value("name").trimmed();
    if (!name.isEmpty())
        p.filename = name;
    p.contentId = contentId;
    p.description = description;
    // The server's number is unsigned. One above the signed maximum would turn negative in the
    // cast, so it is capped first.
    if (size)
        p.size = qint64(std::min<quint64>(*size, quint64(std::numeric_limits<qint64>::max())));
    return p;
}

QList<mime::MimePart> toMimeParts(const std::vector<ImapBodyPart> &parts)
{
    QList<mime::MimePart> out;
    out.reserve(qsizetype(parts.size()));
    for (const auto &p : parts)
        out.append(p.toMimePart());
    return out;
}

// Converts the whole part on each call, as isAttachment() does; take toMimePart() once when
// several answers are needed.
std::optional<QString> ImapBodyPart::filename() const
{
    return toMimePart().filename;
}

bool ImapBodyPart::isAttachment() const
{
    return mime::isAttachment(toMimePart());
}

// The pointer leads into `sections` and must not be used after that list changes, for example
// through merge(). When a section was answered twice, the earlier answer is returned.
const ImapSectionData *ImapMessageInfo::section(QStringView name) const
{
    for (const auto &s : sections)
        if (s.section.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

// A field present in `o` replaces the one here and an absent one leaves it alone, so a later
// answer with only flags does not lose the envelope. Sections are appended without a check for
// duplicates, and `sequence` is not touched.
void ImapMessageInfo::merge(ImapMessageInfo &&o)
{
    if (o.uid)
        uid = o.uid;
    if (o.flags)
        flags = std::move(o.flags);
    if (o.internalDate)
        internalDate = o.internalDate;
    if (o.size)
        size = o.size;
    if (o.envelope)
        envelope = std::move(o.envelope);
    if (o.bodyStructure)
        bodyStructure = std::move(o.bodyStructure);
    if (o.modSeq)
        modSeq = o.modSeq;
    if (o.gmailMessageId)
        gmailMessageId = o.gmailMessageId;
    if (o.gmailThreadId)
        gmailThreadId = o.gmailThreadId;
    if (o.gmailLabels)
        gmailLabels = std::move(o.gmailLabels);
    for (auto &s : o.sections)
        sections.append(std::move(s));
}

QList<std::pair<QString, QString>> parseHeaderFields(QByteArrayView bytes)
{
    QList<std::pair<QString, QString>> out;
    QByteArray name, value;
    // Emits the field collected so far. An empty `name` means that no field is open, which makes a
    // second call harmless.
    auto flush = [&] {
        if (!name.isEmpty())
            out.append({QString::fromLatin1(name.trimmed()), mime::decodeEncodedWords(value.trimmed())});
        name.clear();
        value.clear();
    };
    qsizetype i = 0;
    while (i < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', i);
        if (end < 0)
            end = bytes.size();
        QByteArrayView line = bytes.sliced(i, end - i);
        if (line.endsWith('\r'))
            line.chop(1);
        i = end + 1;
        if (line.isEmpty()) {
            flush();
            break; // end of the header
        }
        // A folded line continues the open field, joined by a single space: "Subject: Hi" followed
        // by " there" gives "Hi there". With no field open it is dropped.
        if (line[0] == ' ' || line[0] == '\t') {
            if (!name.isEmpty()) {
                value += ' ';
                value += line.trimmed();
            }
            continue;
        }
        // The previous field can only be closed here, once a line is known not to continue it.
        flush();
        // A line without a colon, or with nothing before it, is skipped. `name` stays empty after
        // the flush, so folded lines below it are dropped as well.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        name = line.first(colon).toByteArray();
        value = line.sliced(colon + 1).trimmed().toByteArray();
    }
    // Needed when the bytes end without the blank line; after the `break` above it finds nothing
    // to emit.
    flush();
    return out;
}

QString ImapMailbox::displayName() const { return decodeMailboxName(name); }

// A "\*" among the permanent flags is the server's word that clients may create keywords of their
// own.
bool ImapSelectInfo::allowsNewKeywords() const
{
    for (const auto &f : permanentFlags)
        if (f.kind == ImapFlag::Kind::Wildcard)
            return true;
    return false;
}

// Both sets are expanded in ascending order and matched by position: 4:6 and 10:12 give (4,10),
// (5,11), (6,12). toList() returns nothing for a set of more than a million, so such a set yields
// no pairs either.
QList<std::pair<quint32, quint32>> ImapCopyUid::pairs() const
{
    QList<std::pair<quint32, quint32>> out;
    const auto a = source.toList(1'000'000), b = destination.toList(1'000'000);
    if (a.size() != b.size())
        return out;
    for (qsizetype i = 0; i < a.size(); ++i)
        out.append({a[i], b[i]});
    return out;
}

// Modified base64 alphabet uses ',' in place of '/'. Bytes outside ASCII are
// not modified UTF-7 at all: servers that send them mean UTF-8, else a
// Windows code page.
QString decodeMailboxName(QByteArrayView raw)
{
    QString out;
    out.reserve(raw.size());
    qsizetype i = 0;
    while (i < raw.size()) {
        if (raw[i] != '&') {
            // The run up to the next '&' is decoded in one go, so that a character of several
            // bytes is not split.
            qsizetype end = raw.indexOf('&', i);
            if (end < 0)
                end = raw.size();
            out += mime::decodeUndeclared(raw.sliced(i, end - i));
            i = end;
            continue;
        }
        // '-' is not in the base64 alphabet used here, so the first one ends the encoded run.
        const qsizetype end = raw.indexOf('-', i + 1);
        if (end < 0) { // malformed: keep as is
            out += mime::decodeUndeclared(raw.sliced(i));
            break;
        }
        // "&-" stands for a plain ampersand.
        if (end == i + 1) {
            out += QLatin1Char('&');
        } else {
            QByteArray b64 = raw.sliced(i + 1, end - i - 1).toByteArray();
            b64.replace(',', '/');
            // A run that isn't valid base64 is shown as it was sent, with its '&' and '-'.
            const auto res = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
            if (!res) {
                out += mime::decodeUndeclared(raw.sliced(i, end - i + 1));
            } else {
                const QByteArray &d = *res;
                QString part;
                // The bytes are UTF-16, high byte first: "&AOk-" decodes to 00 E9, which is "é". A
                // leftover odd byte is ignored, and surrogate pairs simply come out as two units.
                for (qsizetype k = 0; k + 1 < d.size(); k += 2)
                    part += QChar(char16_t((uchar(d[k]) << 8) | uchar(d[k + 1])));
                out += part;
            }
        }
        i = end + 1;
    }
    return out;
}

QByteArray encodeMailboxName(const QString &name)
{
    QByteArray out;
    qsizetype i = 0;
    while (i < name.size()) {
        const QChar c = name[i];
        if (c.unicode() >= 0x20 && c.unicode() <= 0x7e) {
            out += c == QLatin1Char('&') ? QByteArray("&-") : QByteArray(1, char(c.unicode()));
            ++i;
            continue;
        }
        // Neighbouring characters outside printable ASCII share one encoded run, as modified UTF-7
        // demands. An '&' is printable, so it ends the run and is written as "&-" by the branch
        // above.
        QByteArray utf16;
        while (i < name.size() && (name[i].unicode() < 0x20 || name[i].unicode() > 0x7e)) {
            utf16 += char(name[i].unicode() >> 8);
            utf16 += char(name[i].unicode() & 0xff);
            ++i;
        }
        QByteArray b64 = utf16.toBase64(QByteArray::OmitTrailingEquals);
        b64.replace('/', ',');
        out += '&' + b64 + '-';
    }
    return out;
}

} // namespace qb::imap
