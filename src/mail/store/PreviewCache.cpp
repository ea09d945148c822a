/*
 * Picks the text of a list row, trying the snippet first and the body second. Text made from a
 * body is kept under the message id and reused while the body's UTF-8 length stays the same.
 */
#include "mail/store/PreviewCache.h"

#include "mail/model/MailMessage.h"
#include "mail/model/MessagePreview.h"

namespace qb {

namespace {

qsizetype utf8Length(const QString &s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        if (u < 0x80)
            n += 1;
        else if (u < 0x800)
            n += 2;
        else if (QChar::isHighSurrogate(u) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            // A surrogate pair is one character of four bytes; a lone surrogate counts three.
            n += 4;
            ++i;
        } else
            n += 3;
    }
    return n;
}

} // namespace

QString PreviewCache::preview(const MailMessage &message)
{
    const QString &snippet = message->snippet;
    if (!snippet.isEmpty() && (!snippet.contains(u'<') || !looksLikeHTML(snippet)))
        return snippet;
    const QString &body = message->body;
    // Made from the snippet and not kept, so nothing stale awaits the body.
    if (body.isEmpty())
        return messagePreview(QString(), snippet);
    const qsizetype length = utf8Length(body);
    auto it = m_entries.constFind(message.id());
    if (it != m_entries.constEnd() && it->length == length)
        return it->text;
    const QString text = messagePreview(QString(), body);
    m_entries.insert(message.id(), Entry{length, text});
    return text;
}

} // namespace qb
