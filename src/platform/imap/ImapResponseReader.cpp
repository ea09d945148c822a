#include "platform/imap/ImapResponseReader.h"

#include "platform/imap/ImapErrors.h"

namespace qb::imap {

namespace {
constexpr qsizetype HeadKeep = 256;
constexpr qsizetype TailKeep = 32;
constexpr quint64 AbsurdLiteral = quint64(1) << 40;
constexpr quint64 SizeRoom = quint64(1) << 20; // beyond twice a message's RFC822.SIZE

// The literal length announced at the end of the line segment [from, lf).
std::optional<quint64> literalAt(const QByteArray &buf, qsizetype from, qsizetype lf)
{
    qsizetype e = lf;
    if (e > from && buf[e - 1] == '\r')
        --e;
    if (e <= from || buf[e - 1] != '}')
        return std::nullopt;
    qsizetype i = e - 2;
    if (i >= from && buf[i] == '+')
        --i;
    const qsizetype digitsEnd = i + 1;
    while (i >= from && buf[i] >= '0' && buf[i] <= '9')
        --i;
    if (i < from || buf[i] != '{' || i + 1 == digitsEnd)
        return std::nullopt;
    if (digitsEnd - (i + 1) > 15)
        throw ImapDecodingError(QStringLiteral("literal length too long"));
    quint64 n = 0;
    for (qsizetype k = i + 1; k < digitsEnd; ++k)
        n = n * 10 + quint64(buf[k] - '0');
    return n;
}

// The RFC822.SIZE a FETCH response gives in the line segment [from, to),
// outside quoted strings (a segment never starts inside one: a literal
// cannot stand in a quoted string).
std::optional<quint64> announcedSize(const QByteArray &buf, qsizetype from, qsizetype to)
{
    static const QByteArrayView key("RFC822.SIZE ");
    bool quoted = false;
    for (qsizetype i = from; i < to; ++i) {
        const char c = buf[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
            continue;
        }
        if ((c != ' ' && c != '(') || to - (i + 1) <= key.size() ||
            QByteArrayView(buf.constData() + i + 1, key.size()).compare(key, Qt::CaseInsensitive) != 0)
            continue;
        qsizetype k = i + 1 + key.size();
        quint64 n = 0;
        qsizetype digits = 0;
        for (; k < to && buf[k] >= '0' && buf[k] <= '9' && digits < 16; ++k, ++digits)
            n = n * 10 + quint64(buf[k] - '0');
        if (digits > 0)
            return n;
    }
    return std::nullopt;
}

// True when the response starting at `start` is a status response or a
// continuation ("* OK text", "A1 NO text", "+ text"): their text runs to the
// end of the line, so a "{n}" there is text, not a literal. Only a response
// code may hold strings ("[BADCHARSET (...)]"): a "{n}" inside an open "["
// still counts.
bool isTextLine(const QByteArray &buf, qsizetype start, qsizetype brace)
{
    qsizetype i = start;
    auto word = [&](qsizetype from) {
        qsizetype e = from;
        while (e < brace && buf[e] != ' ')
            ++e;
        return QByteArrayView(buf.constData() + from, e - from);
    };
    if (i < brace && buf[i] == '+')
        return true;
    const QByteArrayView tag = word(i);
    if (tag.isEmpty())
        return false;
    i += tag.size();
    if (i >= brace || buf[i] != ' ')
        return false;
    ++i;
    const QByteArrayView status = word(i);
    static const char *const words[] = {"OK", "NO", "BAD", "BYE", "PREAUTH"};
    bool isStatus = false;
    for (const char *w : words)
        isStatus = isStatus || status.compare(QByteArrayView(w), Qt::CaseInsensitive) == 0;
    if (!isStatus)
        return false;
    i += status.size();
    while (i < brace && buf[i] == ' ')
        ++i;
    if (i < brace && buf[i] == '[') {
        const qsizetype close = buf.indexOf(']', i);
        if (close < 0 || close > brace)
            return false; // inside the response code
    }
    return true;
}
} // namespace

void ImapResponseReader::clear()
{
    m_buf.clear();
    m_start = m_pos = m_segStart = 0;
    m_literalLeft = 0;
    m_firstLine = true;
    m_oversize = false;
    m_told = false;
    m_size.reset();
    m_taken = 0;
    m_head.clear();
}

void ImapResponseReader::compact()
{
    qsizetype drop = m_start;
    if (m_oversize) {
        // Keep only what literal detection still needs.
        drop = std::max(m_start, std::min(m_pos, std::max(m_segStart, m_pos - TailKeep)));
        if (m_literalLeft > 0)
            drop = m_pos;
    }
    if (drop == 0)
        return;
    if (!m_oversize && drop < 65536 && drop < m_buf.size() / 2)
        return;
    m_buf.remove(0, drop);
    m_start -= std::min(m_start, drop);
    m_pos -= drop;
    m_segStart = std::max<qsizetype>(0, m_segStart - drop);
    if (m_oversize)
        m_start = 0;
}

std::optional<ImapResponseReader::Frame> ImapResponseReader::next()
{
    while (true) {
        if (m_literalLeft > 0) {
            const quint64 avail = quint64(m_buf.size() - m_pos);
            const quint64 take = std::min(avail, m_literalLeft);
            m_pos += qsizetype(take);
            m_literalLeft -= take;
            if (m_oversize)
                m_taken += take;
            if (m_literalLeft > 0) {
                compact();
                return std::nullopt;
            }
            m_segStart = m_pos;
        }
        const qsizetype lf = m_buf.indexOf('\n', m_pos);
        const qsizetype scannedTo = lf < 0 ? m_buf.size() : lf + 1;
        if (!m_oversize && qint64(scannedTo - m_start) > m_limit) {
            m_oversize = true;
            m_head = m_buf.mid(m_start, HeadKeep);
            m_taken = quint64(m_pos - m_start);
        }
        if (lf < 0) {
            if (m_oversize) {
                m_taken += quint64(m_buf.size() - m_pos);
                // Keep the tail of the segment for literal detection.
                m_pos = m_buf.size();
            } else {
                m_pos = m_buf.size();
            }
            compact();
            return std::nullopt;
        }
        auto literal = literalAt(m_buf, m_segStart, lf);
        if (literal && m_firstLine) {
            // An oversize line's start may be gone from the buffer; its head is kept.
            const bool text = m_oversize ? isTextLine(m_head, 0, m_head.size())
                                         : isTextLine(m_buf, m_start, m_buf.lastIndexOf('{', lf));
            if (text)
                literal.reset();
        }
        if (m_oversize)
            m_taken += quint64(lf + 1 - m_pos);
        m_pos = lf + 1;
        if (literal) {
            if (*literal > AbsurdLiteral)
                throw ImapDecodingError(QStringLiteral("literal of %1 bytes").arg(*literal));
            // No part of a message is much larger than the message: a server
            // that says otherwise would hold the command until its time-out.
            // Some servers give the size only roughly: some room is left.
            if (!m_size)
                m_size = announcedSize(m_buf, m_segStart, lf);
            // A part fetched alone (BODY.PEEK[1]) comes without a size of
            // its own: the commands' size stands in.
            if (const std::optional<quint64> size = m_size ? m_size : m_messageSize;
                size && *literal > 2 * *size + SizeRoom)
                throw ImapDecodingError(
                    QStringLiteral("literal of %1 bytes in a message of %2").arg(*literal).arg(*size));
            bool tellNow = false;
            if (!m_oversize && qint64(m_pos - m_start) + qint64(*literal) > m_limit) {
                m_oversize = true;
                m_head = m_buf.mid(m_start, HeadKeep);
                m_taken = quint64(m_pos - m_start);
                tellNow = true;
            }
            m_literalLeft = *literal;
            m_segStart = m_pos;
            m_firstLine = false;
            if (tellNow) {
                // The command fails now, not once the literal has streamed
                // past (or never, when less than announced comes); its bytes
                // are still read past to keep the stream in step.
                m_told = true;
                Frame f;
                f.bytes = m_head;
                f.oversize = true;
                return f;
            }
            continue;
        }
        // A whole response.
        m_size.reset();
        if (m_told) {
            m_head.clear();
            m_oversize = false;
            m_told = false;
            m_taken = 0;
            m_start = m_pos;
            m_segStart = m_pos;
            m_firstLine = true;
            compact();
            continue;
        }
        Frame f;
        if (m_oversize) {
            f.bytes = std::move(m_head);
            f.oversize = true;
            m_head.clear();
            m_oversize = false;
            m_taken = 0;
        } else {
            f.bytes = m_buf.mid(m_start, m_pos - m_start);
        }
        m_start = m_pos;
        m_segStart = m_pos;
        m_firstLine = true;
        compact();
        return f;
    }
}

} // namespace qb::imap
