/*
 * Gathers the lines of one SMTP reply, checking each against those before it. The caller feeds
 * lines until the reply is complete, then takes it, which also resets the parser; without that,
 * the next reply would be compared with the old code.
 */
#include "platform/smtp/SmtpReply.h"

#include <QRegularExpression>

namespace qb::smtp {

SmtpReplyParser::Status SmtpReplyParser::feed(const QByteArray &rawLine)
{
    QByteArray line = rawLine;
    while (line.endsWith('\r'))
        line.chop(1);
    if (line.size() < 3)
        return Status::Malformed;
    for (int i = 0; i < 3; ++i)
        if (line[i] < '0' || line[i] > '9')
            return Status::Malformed;
    if (line[0] < '2' || line[0] > '5')
        return Status::Malformed;
    const int code = line.left(3).toInt();
    if (line.size() > 3 && line[3] != ' ' && line[3] != '-')
        return Status::Malformed;
    if (m_started && code != m_reply.code)
        return Status::Malformed;
    m_started = true;
    m_reply.code = code;
    QString text = QString::fromUtf8(line.mid(4));
    // An enhanced status code leads each line when the server sends them.
    static const QRegularExpression enhanced(QStringLiteral(R"(^([245])\.(\d{1,3})\.(\d{1,3})(?:\s+|$))"));
    const auto m = enhanced.match(text);
    // The first digit must agree with the reply code: after 250, "2.1.0 Ok" is split into status
    // and text, while "5.1.0 Ok" stays whole.
    if (m.hasMatch() && m.captured(1).at(0) == QChar(u'0' + code / 100)) {
        if (m_reply.enhancedStatus.isEmpty())
            m_reply.enhancedStatus = m.captured(1) + u'.' + m.captured(2) + u'.' + m.captured(3);
        text = text.mid(m.capturedLength());
    }
    m_reply.lines.append(text);
    // "250" and "250 Ok" end a reply; "250-SIZE" announces another line.
    const bool last = line.size() == 3 || line[3] == ' ';
    return last ? Status::Complete : Status::NeedMore;
}

SmtpReply SmtpReplyParser::take()
{
    SmtpReply reply = std::move(m_reply);
    m_reply = {};
    m_started = false;
    return reply;
}

} // namespace qb::smtp
