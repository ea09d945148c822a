// The listed form of a message a listing or a search found.

#include "mail/store/StoreHelpers.h"

#include "mail/model/MailMessage.h"
#include "mail/model/RemoteMessage.h"

namespace qb {

MailMessage listedMessage(RemoteMessage &&r, const MailFolder &folder)
{
    MailMessageFields f(folder.id() + QLatin1Char('|') + QString::number(r.uid), folder.accountID());
    f.folderID = folder.id();
    f.from = std::move(r.from);
    f.to = std::move(r.to);
    f.cc = std::move(r.cc);
    f.bcc = std::move(r.bcc);
    f.replyTo = std::move(r.replyTo);
    f.subject = std::move(r.subject);
    f.date = r.date;
    f.isUnread = r.isUnread;
    f.isFlagged = r.isFlagged;
    f.uid = r.uid;
    f.messageID = std::move(r.messageID);
    f.inReplyTo = std::move(r.inReplyTo);
    f.unsubscribe = std::move(r.unsubscribe);
    f.gmailLabels = std::move(r.gmailLabels);
    f.traits = r.traits;
    if (r.traits)
        f.listHeadersRead = true;
    return MailMessage(std::move(f));
}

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

} // namespace qb
