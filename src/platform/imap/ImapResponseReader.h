#pragma once

#include <QByteArray>
#include <optional>

namespace qb::imap {

// Splits the incoming byte stream into whole responses: a line together with
// the literals it announces ("{n}\r\n" followed by n bytes). A "{n}" ending
// the text of a status response or a continuation is text, not a literal.
// Works incrementally in linear time. A response longer than the limit is not kept:
// it is read past and handed out as an oversize frame holding only its start,
// so the stream stays in step. A literal too large for the limit is handed
// out as soon as it is announced; one far larger than the RFC822.SIZE its
// response gave before it (or, failing that, the size of the message the
// commands in flight are known to read) is a decoding error.
class ImapResponseReader {
public:
    struct Frame {
        QByteArray bytes; // the whole response (its first bytes when oversize)
        bool oversize = false;
    };

    explicit ImapResponseReader(qint64 limit = 1024 * 1024) : m_limit(limit) {}

    void setLimit(qint64 limit) { m_limit = limit; }
    qint64 limit() const { return m_limit; }
    // The largest message the commands in flight read, when each of them knows
    // its own; none leaves literals to the sizes responses give.
    void setMessageSize(std::optional<quint64> size) { m_messageSize = size; }
    void append(QByteArrayView data) { m_buf.append(data.data(), data.size()); }
    // The next complete response, if one is buffered. Throws ImapDecodingError
    // when the stream can no longer be followed (an absurd literal length).
    std::optional<Frame> next();
    qint64 buffered() const { return m_buf.size() - m_start; }
    void clear();

private:
    void compact();

    QByteArray m_buf;
    qint64 m_limit;
    qsizetype m_start = 0;    // start of the response being read
    qsizetype m_pos = 0;      // scanned up to here
    qsizetype m_segStart = 0; // start of the current line segment
    quint64 m_literalLeft = 0;
    bool m_firstLine = true; // still in the response's first line (no literal yet)
    bool m_oversize = false;
    std::optional<quint64> m_size; // the RFC822.SIZE the response gave so far
    std::optional<quint64> m_messageSize;
    bool m_told = false;     // the oversize response was handed out when its literal was announced
    quint64 m_taken = 0; // bytes of an oversize response read so far
    QByteArray m_head;   // first bytes of an oversize response
};

} // namespace qb::imap
