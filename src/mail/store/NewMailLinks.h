#pragma once

// What new mail asks of the owners built before it, and what the follow-up
// reminders, built before it too, ask of new mail. New mail is built last:
// the owners it asks implement these and are handed to it; it implements
// the reminders' and sets itself on them while it lives.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

namespace qb {

class MailCategory;
class MailMessage;

// The AI reply drafts see every new message, before any is kept quiet.
class NewMailDrafting {
public:
    virtual void draftFor(const QList<MailMessage> &messages) = 0;

protected:
    ~NewMailDrafting() = default;
};

// The Smart Inbox's sorting: announcing only Primary keeps the rest quiet
// unless it needs a reply.
class MailSorting {
public:
    virtual MailCategory category(const MailMessage &message) const = 0;
    virtual bool needsReply(const MailMessage &message) const = 0;

protected:
    ~MailSorting() = default;
};

// Whether an account's new mail is announced: its notifications are on and
// it is in the active workspace.
class AnnouncedAccounts {
public:
    virtual bool announcesAccount(const QString &accountID) const = 0;

protected:
    ~AnnouncedAccounts() = default;
};

// Lists an account's Sent far enough back for a reminder's message.
class SentFills {
public:
    virtual QCoro::Task<void> fillSent(QString accountID) = 0;

protected:
    ~SentFills() = default;
};

} // namespace qb
