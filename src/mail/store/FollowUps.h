#pragma once

#include "mail/model/FollowUp.h"
#include "mail/model/MailAccount.h"
#include "mail/store/ListingAsks.h"
#include "platform/base/Date.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class ListForgets;
class StoreSignals;
class UrgentTicks;

class MailMessage;
class Notices;
class StoreDirectory;
class LaterTimer;
class MailCache;
class StoredMessages;
class MailNotifier;
class SentFills;
namespace store {
struct StoreHooks;
}

// Follow-up reminders: one per sent message, kept in the "later" table,
// dropped as soon as an answer is stored, and told once when its time comes
// with nobody having answered. One of the later timer's sources.
class FollowUps final : public AfterListing {
public:

    // `directory`, `messages`, `later` and `cache` (may be null: nothing is saved) outlive these.
    // A due reminder plays through `hooks` and is shown by `notifier` (may
    // be null) and `hooks`. New mail a listing brought (`after`) drops the reminders it answers.
    FollowUps(UrgentTicks &urgent, StoreSignals &storeSignals, ListForgets &lists, const StoreDirectory &directory, Notices &notices, const StoredMessages &messages,
              LaterTimer &later, MailCache *cache, const store::StoreHooks &hooks, MailNotifier *notifier,
              AfterListings &after);
    ~FollowUps();
    FollowUps(const FollowUps &) = delete;
    FollowUps &operator=(const FollowUps &) = delete;

    const QList<FollowUp> &records() const { return m_records; }
    void setRecords(QList<FollowUp> records);

    // Kept, or replacing the one of the same message, and saved.
    void keep(const FollowUp &followUp);
    void drop(const FollowUp &followUp);
    // A reminder for each of the messages the user sent, at `at`.
    void remindIfNoReply(const QStringList &ids, Date at);
    void reschedule(const QStringList &ids, Date at);
    void clear(const QStringList &ids);
    // The reminder kept for a stored message, found by its account and Message-ID.
    std::optional<FollowUp> of(const QString &id) const;
    // A later message of the account, not from the user: a reply to the sent
    // message, or mail from one of its recipients on the same subject.
    bool isAnswered(const FollowUp &followUp) const;
    void dropAnswered();
    void newMailSettled() override { dropAnswered(); }
    // Lists the account's Sent far enough back for a due reminder's message
    // before it is told (none: told over what is listed).
    void fillSentThrough(SentFills *fills) { m_sentFills = fills; }
    SentFills *sentFills() const { return m_sentFills; }
    // Tells the reminder once, unless it was answered meanwhile.
    QCoro::Task<void> remind(FollowUp followUp);

    // The later timer's source: the earliest moment and the run of the due.
    std::optional<Date> nextMoment() const;
    QCoro::Task<bool> runDue(Date now);

private:
    // A paused account, or one outside the workspace: its reminder is kept quiet.
    bool isQuiet(const QString &accountID) const;
    UrgentTicks &m_urgent;
    StoreSignals &m_signals;
    ListForgets &m_lists;
    const StoreDirectory &m_directory;
    Notices &m_notices;
    const StoredMessages &m_messages;
    LaterTimer &m_later;
    MailCache *m_cache = nullptr;
    const store::StoreHooks &m_hooks;
    MailNotifier *m_notifier = nullptr;
    AfterListings &m_after;
    SentFills *m_sentFills = nullptr;
    QList<FollowUp> m_records;
    // Gone with the owner: a reminder that resumes after a wait checks this first.
    std::shared_ptr<FollowUps *> m_alive;
};

} // namespace qb
