/*
 * Passes a handful of calls on to a shared mail session, so that a holder of the doorbell reaches
 * nothing else of that session. over() makes the wrapper, whose one piece of state is the shared
 * pointer.
 */
#include "mail/graph/GraphDoorbell.h"

namespace qb {

namespace {

class SessionDoorbell final : public GraphDoorbell {
public:
    explicit SessionDoorbell(std::shared_ptr<MailSession> imap) : m_imap(std::move(imap)) {}

    QCoro::Task<QList<RemoteFolder>> folders() override
    {
        // The coroutine keeps its own reference, so the session outlives a doorbell destroyed
        // while this call is suspended; the methods below copy the pointer for the same reason.
        auto imap = m_imap;
        co_return co_await imap->folders();
    }

    QCoro::Task<void> appendRaw(QByteArray source, QString path, bool seen, bool flagged,
                                std::optional<Date> date) override
    {
        auto imap = m_imap;
        co_await imap->appendRaw(std::move(source), std::move(path), seen, flagged, date);
    }

    QCoro::Task<FolderWatch> watchInbox() override
    {
        auto imap = m_imap;
        co_return co_await imap->watch(QStringLiteral("INBOX"));
    }

    QCoro::Task<void> close() override
    {
        auto imap = m_imap;
        co_await imap->close();
    }

    QCoro::Task<void> reset() override
    {
        auto imap = m_imap;
        co_await imap->reset();
    }

private:
    std::shared_ptr<MailSession> m_imap;
};

} // namespace

std::shared_ptr<GraphDoorbell> GraphDoorbell::over(std::shared_ptr<MailSession> imap)
{
    // No session gives no doorbell, which lets the methods use m_imap without a check.
    if (!imap)
        return nullptr;
    return std::make_shared<SessionDoorbell>(std::move(imap));
}

} // namespace qb
