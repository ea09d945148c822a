#pragma once

// What the Graph session asks of the account's companion IMAP session: its
// folder list (to find the IMAP folder of a Graph folder), storing raw
// messages, IDLE on the inbox as the push signal, and closing and resetting
// its connections. Mail is never read through it.

#include "mail/model/FolderWatch.h"
#include "mail/model/MailSession.h"
#include "mail/model/RemoteFolder.h"
#include "platform/base/Date.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace qb {

class GraphDoorbell {
public:
    virtual ~GraphDoorbell() = default;

    // The account's IMAP folders (path as the server names it, shown name,
    // role, delimiter).
    virtual QCoro::Task<QList<RemoteFolder>> folders() = 0;
    // Stores a raw message in the IMAP folder of that path.
    virtual QCoro::Task<void> appendRaw(QByteArray source, QString path, bool seen, bool flagged,
                                        std::optional<Date> date) = 0;
    // Starts IDLE on "INBOX": `changes` rings whenever the server announces a
    // change and ends when IDLE ends; `stop` ends it.
    virtual QCoro::Task<FolderWatch> watchInbox() = 0;
    virtual QCoro::Task<void> close() = 0;
    virtual QCoro::Task<void> reset() = 0;

    // The doorbell of an IMAP session: its folders(), appendRaw(),
    // watch("INBOX"), close() and reset().
    static std::shared_ptr<GraphDoorbell> over(std::shared_ptr<MailSession> imap);
};

} // namespace qb
