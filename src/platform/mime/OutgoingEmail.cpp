/*
 * Reads and creates message ids, and gathers the mailboxes a message goes to. parse and generate
 * both fill the two halves without brackets, and toString joins them again.
 */
#include "platform/mime/OutgoingEmail.h"

#include <QRandomGenerator>
#include <QSet>

namespace qb::mime {

std::optional<MessageId> MessageId::parse(const QString &text)
{
    QString s = text;
    while (!s.isEmpty() && (s.front() == u' ' || s.front() == u'\t'))
        s.remove(0, 1);
    while (!s.isEmpty() && (s.back() == u' ' || s.back() == u'\t'))
        s.chop(1);
    // Outer blanks are already gone here, so "< a@b >" keeps its inner ones and is refused below.
    if (s.startsWith(u'<'))
        s.remove(0, 1);
    if (s.endsWith(u'>'))
        s.chop(1);
    const qsizetype at = s.indexOf(u'@');
    if (at <= 0 || at + 1 >= s.size())
        return std::nullopt;
    MessageId id{s.left(at), s.mid(at + 1)};
    // Line breaks or brackets inside would break the header it goes into.
    for (const QString &piece : {id.localPart, id.domain})
        for (const QChar c : piece)
            if (c.unicode() < 0x21 || c == u'<' || c == u'>')
                return std::nullopt;
    return id;
}

MessageId MessageId::generate(const QString &domain)
{
    QByteArray random(16, Qt::Uninitialized);
    // The generator fills whole 32-bit words, so the buffer size must stay a multiple of 4. 16
    // bytes give 32 hex digits.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(random.data()),
                                         reinterpret_cast<quint32 *>(random.data() + random.size()));
    QString host = domain.trimmed();
    if (host.isEmpty() || host.contains(u'>') || host.contains(u'<') || host.contains(u' '))
        host = QStringLiteral("quillbox.invalid");
    return {QString::fromLatin1(random.toHex()), host};
}

QList<Mailbox> OutgoingEmail::envelopeRecipients() const
{
    QList<Mailbox> out;
    QSet<QString> seen;
    for (const QList<Mailbox> *list : {&to, &cc, &bcc})
        for (const Mailbox &m : *list) {
            // The key serves only for comparing; the first mailbox is kept as written. With "Bo@x"
            // in To and "bo@x" in Bcc, the To entry stays.
            const QString key = m.address.trimmed().toLower();
            if (key.isEmpty() || seen.contains(key))
                continue;
            seen.insert(key);
            out.append(m);
        }
    return out;
}

} // namespace qb::mime
