/*
 * Turns raw message files into the handful of header values and the short body excerpt that the
 * bench builds its messages from. Each file is read up to a limit, split at the blank line after
 * the headers, and its header lines are matched by name, with addresses going through a small
 * pattern-based parser. Values are taken as they stand in the file, without decoding encoded
 * words.
 */
#pragma once

// The few headers the assistant bench needs, read from corpus files.

#include "mail/model/MailAddress.h"
#include "platform/base/Date.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

namespace qb::bench {

struct CorpusHeaders {
    QString subject;
    MailAddress from;
    QList<MailAddress> to;
    Date date;
    std::optional<QString> messageID;
    std::optional<QString> inReplyTo;
    QString snippet;
};

inline MailAddress corpusAddress(const QString &value)
{
    static const QRegularExpression angle(QStringLiteral("^\\s*\"?([^\"<]*)\"?\\s*<([^>]+)>"));
    const auto m = angle.match(value);
    if (m.hasMatch())
        return MailAddress(m.captured(1).trimmed(), m.captured(2).trimmed());
    return MailAddress(QString(), value.trimmed());
}

inline QList<CorpusHeaders> readCorpusHeaders(const QStringList &files)
{
    QList<CorpusHeaders> out;
    out.reserve(files.size());
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Caps the work per file, so large attachments cost nothing here.
        const QByteArray data = file.read(64 * 1024);
        const qsizetype end = data.indexOf("\r\n\r\n");
        // Joins folded headers: a line break followed by a space or tab continues the value, and
        // has to go before the text is split into lines.
        const QString head = QString::fromUtf8(data.left(end < 0 ? data.size() : end)).replace(QStringLiteral("\r\n "), QStringLiteral(" "))
                                 .replace(QStringLiteral("\r\n\t"), QStringLiteral(" "));
        CorpusHeaders h;
        for (const QString &line : head.split(QStringLiteral("\r\n"))) {
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            // Skips lines without a colon and lines that start with one.
            if (colon <= 0)
                continue;
            const QString name = line.left(colon).toLower();
            const QString value = line.mid(colon + 1).trimmed();
            if (name == QLatin1String("subject"))
                h.subject = value;
            else if (name == QLatin1String("from"))
                h.from = corpusAddress(value);
            else if (name == QLatin1String("to"))
                for (const QString &one : value.split(QLatin1Char(',')))
                    h.to.append(corpusAddress(one));
            else if (name == QLatin1String("date"))
                h.date = Date::fromDateTime(QDateTime::fromString(value, Qt::RFC2822Date));
            else if (name == QLatin1String("message-id"))
                h.messageID = value;
            else if (name == QLatin1String("in-reply-to"))
                h.inReplyTo = value;
        }
        if (end >= 0)
            h.snippet = QString::fromUtf8(data.mid(end + 4, 300)).simplified();
        out.append(h);
    }
    return out;
}

} // namespace qb::bench
