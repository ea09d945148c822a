#pragma once

// One SMTP reply, possibly of several lines (RFC 5321 4.2).

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qb::smtp {

struct SmtpReply {
    int code = 0;
    QString enhancedStatus; // "2.0.0", when the server sends enhanced codes
    QStringList lines;      // text of each line, codes removed

    bool isPositive() const { return code >= 200 && code < 400; }
    QString text() const { return lines.join(u' ').trimmed(); }
};

// Incremental reader of reply lines.
class SmtpReplyParser {
public:
    enum class Status { NeedMore, Complete, Malformed };

    // Feeds one line (without CRLF). Complete when the last line of a reply
    // arrived; Malformed for a line that is not "ddd[ -]text" or whose code
    // differs from the lines before it.
    Status feed(const QByteArray &line);
    SmtpReply take();

private:
    SmtpReply m_reply;
    bool m_started = false;
};

} // namespace qb::smtp
