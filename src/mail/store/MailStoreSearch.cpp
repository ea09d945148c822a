// What searching (Searches) needs of the store, and the listed form of a
// found message.

#include "mail/store/MessageMoves.h"
#include "mail/store/MailStore.h"
#include "StoreHosts.h"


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

template<>
Searches::Host MailStore::hostFor<Searches>()
{
    Searches::Host host;
    host.tell = [this](Searches::Part part) {
        switch (part) {
        case Searches::Part::searchQuery: tell(Property::searchQuery); break;
        case Searches::Part::serverMatches: tell(Property::serverMatches); break;
        case Searches::Part::searchMatches: tell(Property::searchMatches); break;
        case Searches::Part::isSearchingServer: tell(Property::isSearchingServer); break;
        case Searches::Part::smartServerFinds: tell(Property::smartServerFinds); break;
        case Searches::Part::senderDeletion: tell(Property::senderDeletion); break;
        }
    };
    host.forgetLists = [this] { forgetLists(); };
    host.removeStored = [this](const QSet<QString> &ids) { removeStored(ids); };
    host.storeFresh = [this](const QList<MailMessage> &fresh, const MailFolder &folder) {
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
    };
    return host;
}

} // namespace qb
