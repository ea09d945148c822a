// What searching (Searches) needs of the store, and the listed form of a
// found message.

#include "mail/store/MessageMoves.h"
#include "mail/store/MailStore.h"
#include "mail/store/FolderListing.h"
#include "mail/store/Searches.h"
#include "mail/store/StoredMessages.h"

namespace qb {

MailMessage listedMessage(const RemoteMessage &r, const MailFolder &folder)
{
    MailMessageFields f(folder.id() + QLatin1Char('|') + QString::number(r.uid), folder.accountID());
    f.folderID = folder.id();
    f.from = r.from;
    f.to = r.to;
    f.cc = r.cc;
    f.bcc = r.bcc;
    f.replyTo = r.replyTo;
    f.subject = r.subject;
    f.date = r.date;
    f.isUnread = r.isUnread;
    f.isFlagged = r.isFlagged;
    f.uid = r.uid;
    f.messageID = r.messageID;
    f.inReplyTo = r.inReplyTo;
    f.unsubscribe = r.unsubscribe;
    f.gmailLabels = r.gmailLabels;
    f.traits = r.traits;
    if (r.traits)
        f.listHeadersRead = true;
    return MailMessage(std::move(f));
}

void MailStore::storeFresh(const QList<MailMessage> &fresh, const MailFolder &folder)
{
    ChangeHints hints;
    hints.quietly = true;
    changeMessages(hints, [&](StoredMessages &table) {
        for (const MailMessage &m : fresh)
            table.append(m);
    });
    // The hits show at once; their preview lines follow.
    QPointer<MailStore> self(this);
    m_background.keep(TaskHandle::spawn([self, fresh, folder](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await self->m_folderListing->loadPreviews(fresh, folder, std::chrono::milliseconds(30000), false);
    }));
}

} // namespace qb
