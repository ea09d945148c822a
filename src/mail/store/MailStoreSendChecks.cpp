// Checks and texts the sending side shares: the provider's size limit, large
// attachments, the inbox mail a reply answers, the waiting sentence of a
// scheduled send and the words the user wrote in a reply.

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"
#include "mail/model/MailProvider.h"

#include <QLocale>
#include <QRegularExpression>

namespace qb {

namespace {

std::optional<qint64> sizeLimit(MailProvider provider)
{
    switch (provider) {
    case MailProvider::gmail:
    case MailProvider::yahoo:
    case MailProvider::aol: return 25'000'000;
    case MailProvider::icloud: return 20'000'000;
    default: return std::nullopt;
    }
}

// An attachment travels base64 encoded in lines of 76 characters, each
// ended by CRLF: that, not its raw size, is what counts against a limit.
qint64 encodedSize(qint64 raw)
{
    const qint64 encoded = (raw + 2) / 3 * 4;
    const qint64 lines = (encoded + 75) / 76;
    return encoded + 2 * lines;
}

// A byte count as the file browser shows it: decimal units.
QString formattedBytes(qint64 bytes)
{
    const QLocale locale;
    if (bytes < 1000)
        return localized("%@ bytes", {locale.toString(bytes)});
    const auto scaled = [&](double value, int decimals, const char *unit) {
        QString number = locale.toString(value, 'f', decimals);
        if (decimals > 0) {
            const QString zero = locale.decimalPoint() + QString(decimals, QLatin1Char('0'));
            if (number.endsWith(zero))
                number.chop(zero.size());
        }
        return number + QLatin1Char(' ') + QLatin1String(unit);
    };
    if (bytes < 1'000'000)
        return scaled(double(bytes) / 1e3, 0, "KB");
    if (bytes < 1'000'000'000)
        return scaled(double(bytes) / 1e6, 1, "MB");
    return scaled(double(bytes) / 1e9, 2, "GB");
}

QString oneLine(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.split(space, Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

} // namespace

std::optional<QString> MailStore::checkSendSize(const Draft &draft, const MailAccount &account)
{
    const MailProvider provider = MailProvider::of(account);
    const auto limit = sizeLimit(provider);
    if (!limit)
        return std::nullopt;
    qint64 size = draft.body.toUtf8().size();
    if (draft.html)
        size += draft.html->toUtf8().size();
    for (const OutgoingAttachment &a : draft.attachments)
        size += encodedSize(a.data.size());
    if (size <= *limit)
        return std::nullopt;
    return localized("Not sent: with its attachments this message is %@, and %@ takes up to %@. Remove an attachment, "
                     "or share a large file as a link.",
                     "Not sent: with its attachments this message is %@, and %@ takes up to %@. Remove an attachment, "
                     "or share a large file as a link.",
                     "First placeholder: the message's size; second: the provider; third: its limit.",
                     {formattedBytes(size), provider.title(), formattedBytes(*limit)});
}

bool MailStore::hasLargeAttachments(const Draft &draft) { return SendQueue::hasLargeAttachments(draft); }

QStringList MailStore::repliedInboxMessages(const Draft &draft, const QList<MailMessage> &messages) const
{
    QSet<QString> answered;
    if (draft.inReplyTo && !draft.inReplyTo->isEmpty())
        answered.insert(*draft.inReplyTo);
    for (const QString &r : draft.references)
        if (!r.isEmpty())
            answered.insert(r);
    if (answered.isEmpty())
        return {};
    QStringList out;
    for (const MailMessage &m : messages) {
        if (m.accountID() != draft.accountID || !m->messageID || !answered.contains(*m->messageID))
            continue;
        const MailFolder *f = m_folders.byID(m->folderID);
        if (f && f->role == MailFolder::Role::inbox)
            out.append(m.id());
    }
    return out;
}

QString MailStore::scheduledStillWaitingText(const ScheduledSend &send)
{
    return ScheduledSends::stillWaitingText(send);
}

QString MailStore::draftOwnText(const QString &text, const QString &signature)
{
    QString line = oneLine(text);
    if (const qsizetype wrote = line.lastIndexOf(QStringLiteral(" wrote:")); wrote >= 0) {
        const qsizetype on = line.left(wrote).lastIndexOf(QStringLiteral("On "));
        if (on >= 0)
            line = line.left(on);
    }
    const QString sig = oneLine(signature);
    if (!sig.isEmpty())
        if (const qsizetype at = line.lastIndexOf(sig); at >= 0)
            line = line.left(at);
    return line.trimmed();
}

} // namespace qb
