/*
 * Gives the session plain versions of its richer calls, built on simpler ones such as a plain
 * search, a move or a reset. Where there is nothing simpler to build on, the answer is an empty
 * result, no value or an error. Extra arguments such as deadlines and progress callbacks are
 * dropped on the way.
 */
#include "mail/model/MailSession.h"

#include "mail/model/MailServiceError.h"

namespace qb {

MailSession::~MailSession() = default;

// Strips any mix of angle brackets and whitespace from both ends, leaving the inside alone: "
// <x1>\r\n" gives "x1", and "<>" gives an empty string.
QString MailSession::trimmedMessageID(const QString &messageID)
{
    const auto trimmable = [](QChar c) {
        return c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char(' ') || c == QLatin1Char('\t')
            || c == QLatin1Char('\r') || c == QLatin1Char('\n');
    };
    qsizetype begin = 0;
    qsizetype end = messageID.size();
    while (begin < end && trimmable(messageID.at(begin)))
        ++begin;
    while (end > begin && trimmable(messageID.at(end - 1)))
        --end;
    return messageID.mid(begin, end - begin);
}

QCoro::Task<QList<RemoteMessage>> MailSession::foundByMessageID(QString messageID, QString folder)
{
    const QString wanted = trimmedMessageID(messageID);
    if (wanted.isEmpty())
        co_return QList<RemoteMessage>{};
    // The search may return other messages too, so of at most 10 hits only those whose trimmed ID
    // is exactly equal, case included, are kept.
    const auto hits = co_await plainSearch(wanted, folder, 10);
    QList<RemoteMessage> out;
    for (const auto &m : hits)
        if (m.messageID && trimmedMessageID(*m.messageID) == wanted)
            out.append(m);
    co_return out;
}

QCoro::Task<MailSession::MovedUIDs> MailSession::moveNamingUIDs(UIDs uids, QString from, QString to)
{
    co_await move(std::move(uids), std::move(from), std::move(to));
    // An empty result means the new UIDs are unknown, not that nothing moved; a failed move throws
    // before this.
    co_return MovedUIDs{};
}

QCoro::Task<MailSession::MovedUIDs> MailSession::moveNotingSteps(UIDs uids, QString from, QString to, MoveSteps,
                                                                  MoveNote)
{
    co_return co_await moveNamingUIDs(std::move(uids), std::move(from), std::move(to));
}

QCoro::Task<QList<RemoteMessage>> MailSession::foundByKeyword(QString, QString, int)
{
    co_return QList<RemoteMessage>{};
}

QCoro::Task<void> MailSession::search(QString query, QString folder, int limit, MonotonicClock::time_point, Found found)
{
    auto hits = co_await plainSearch(std::move(query), std::move(folder), limit);
    // Called once with all hits, even when there are none.
    if (found)
        co_await found(std::move(hits));
}

QCoro::Task<QList<RemoteMessage>> MailSession::olderMessagesWithListHeaders(QString folder, UID before, int limit)
{
    return olderMessages(std::move(folder), before, limit);
}

QCoro::Task<std::optional<QList<RemoteMessage>>> MailSession::unreadMessages(QString, UIDs, int)
{
    // No value, which a caller can tell from an empty list of unread messages.
    co_return std::nullopt;
}

QCoro::Task<std::optional<MailSession::UIDs>> MailSession::unreadUIDs(QString)
{
    co_return std::nullopt;
}

QCoro::Task<QList<RemoteMessage>> MailSession::messages(UIDs, QString)
{
    co_return QList<RemoteMessage>{};
}

QCoro::Task<QByteArray> MailSession::attachment(MailAttachment attachment, UID uid, QString folder,
                                                std::shared_ptr<AttachmentDownload>)
{
    // `this->` is needed because the parameter hides the method of the same name.
    co_return co_await this->attachment(std::move(attachment), uid, std::move(folder));
}

QCoro::Task<std::map<MailSession::UID, QStringList>> MailSession::gmailLabels(UIDs, QString)
{
    co_return std::map<UID, QStringList>{};
}

QCoro::Task<void> MailSession::setGmailLabel(QString, bool, UIDs, QStringList, QString)
{
    throw MailServiceError::invalidFolderName();
    // Never reached, but it makes this a coroutine, so the error arrives when the task is awaited,
    // not at the call.
    co_return;
}

QCoro::Task<bool> MailSession::isThrottled() { co_return false; }

QCoro::Task<void> MailSession::resume() { co_await reset(); }

} // namespace qb
