// Snoozing: messages move into their account's snooze folder and a record of
// each (found again later by its Message-ID) waits for its time.

#include "mail/store/MailStore.h"

#include "mail/model/LaterDates.h"
#include "mail/model/Localized.h"

namespace qb {

// Replaces the record with the same id, so a message snoozed again has one record with the new
// time, in the list and, if there is a cache, under the same key there.
void MailStore::keepSnooze(const Snooze &snooze)
{
    QList<Snooze> list = m_snoozes;
    const QString key = snooze.id();
    list.removeIf([&](const Snooze &s) { return s.id() == key; });
    list.append(snooze);
    setSnoozes(list);
    if (m_cache)
        m_cache->saveLaterBlocking(snooze, MailCache::LaterKind::snooze, key);
}

// Sorts out what can be snoozed, then works account by account: finds the snooze folder, keeps the
// records, moves the messages. An account whose folder can't be had is reported and passed over
// while the others go on; one notice at the end speaks for all of them.
QCoro::Task<void> MailStore::snooze(QStringList ids, Date until)
{
    bumpUrgentTick();
    if (onAnalytics)
        onAnalytics(QStringLiteral("snoozed"), {{QStringLiteral("count"), ids.size()}});

    QList<MailMessage> snoozable;
    bool lacksMessageID = false;
    for (const MailMessage &m : storedOf(ids)) {
        if (!m->uid)
            continue;   // not on the server yet: nothing to find it by there
        // Without a Message-ID the record could not be matched to the message again. This is only
        // remembered here, as the notice about it is shown just when nothing else was snoozed.
        if (!m->messageID || m->messageID->isEmpty()) {
            lacksMessageID = true;
            continue;
        }
        snoozable.append(m);
    }

    // The store may go away during a wait, so self is looked at after each co_await, in the catch
    // as well, before a member is used.
    QPointer<MailStore> self(this);
    qint64 total = 0;
    const auto byAccount = messagesByAccount(snoozable);
    for (const auto &[accountID, messages] : byAccount) {
        std::optional<MailFolder> found;
        try {
            found = co_await ensureSnoozeFolder(accountID);
        } catch (const std::exception &error) {
            if (!self)
                co_return;
            reportUndoneWrite(localized("Couldn't snooze"), error, accountID, QStringLiteral("snooze(_:until:)"));
            continue;
        }
        if (!self)
            co_return;
        const MailFolder snoozeFolder = *found;
        QStringList moving;
        for (const MailMessage &m : messages) {
            // The record is kept before the move, while folderID still names the folder the
            // message came from. If that folder is no longer known, INBOX stands in as the place
            // to return to.
            if (m->folderID != snoozeFolder.id()) {
                const auto from = folder(m->folderID);
                keepSnooze(Snooze{accountID, *m->messageID, until,
                                  from ? from->path : QStringLiteral("INBOX"), m->subject});
                moving.append(m.id());
                continue;
            }
            // Snoozed already: only its time changes.
            const QString key = Snooze{accountID, *m->messageID, {}, {}, {}}.id();
            // keepSnooze puts a new list in place of the one being walked, so the record is copied
            // first and the loop left right after.
            for (const Snooze &s : std::as_const(m_snoozes))
                if (s.id() == key) {
                    Snooze moved = s;
                    moved.until = until;
                    keepSnooze(moved);
                    break;
                }
        }
        // Takes in messages moved and those given a new time: two moved and one already snoozed
        // make 3 in the notice.
        total += messages.size();
        if (!moving.isEmpty()) {
            co_await move(moving, snoozeFolder.id(), false,
                          localized("Snooze", "Snooze", "The action: puts the message away until later."), true,
                          false);
            if (!self)
                co_return;
        }
    }

    const QString when = LaterDates::title(until, Date::now(), LaterCalendar());
    if (total > 0) {
        Notice notice;
        notice.text = total == 1
            ? localized("Snoozed until %@", "Snoozed until %@",
                        "The placeholder is when: “Tomorrow at 9:00”, “Mon, 3 Nov at 9:00”.", {when})
            : localized("%lld messages snoozed until %@", "%lld messages snoozed until %@",
                        "The second placeholder is when: “Tomorrow at 9:00”, “Mon, 3 Nov at 9:00”.",
                        {QString::number(total), when});
        notice.kind = Notice::Kind::done;
        setNotice(notice);
    } else if (lacksMessageID) {
        playSound(SoundEvent::error);
        Notice notice;
        notice.text = localized("This message can't be snoozed: it has no Message-ID to find it by.");
        notice.kind = Notice::Kind::failed;
        setNotice(notice);
    }
    // The records kept above may fall due sooner than what the timer was set for.
    armLaterTimer();
}

} // namespace qb
