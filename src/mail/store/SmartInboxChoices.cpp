// The user's own sorting choices in the Smart Inbox: sender rules, marks of
// single messages as needing a reply or done, important senders and the
// smart folders. Each is a list-valued setting rewritten whole; a sender is
// keyed by its lower-cased address, a message by its Message-ID.

#include "mail/store/SmartInbox.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/ListShown.h"
#include "mail/store/ListState.h"
#include "mail/store/Notices.h"
#include "mail/store/Searches.h"
#include "platform/base/Async.h"
#include "mail/store/StoreDirectory.h"

#include "mail/model/Localized.h"
#include "mail/text/ContactNames.h"

#include <QPointer>
#include <algorithm>

namespace qb {

// Looks up each id in the stored messages and skips those no longer there or without a sender
// address. The rest give one rule per lower-cased address, overwriting an earlier rule for that
// sender. With nothing usable left it returns before the setting is written or a notice shown.
void SmartInbox::setSenderRule(const QStringList &ids, MailCategory category)
{
    StorePreferences *prefs = m_ground.directory.preferences();
    if (!prefs)
        return;
    QList<MailAddress> senders;
    for (const QString &id : ids)
        if (const MailMessage *m = m_ground.messages.find(id); m && !(*m)->from->email.isEmpty())
            senders.append((*m)->from);
    if (senders.isEmpty())
        return;
    StorePreferences::StringMap rules = prefs->smartSenderRules();
    // The senders list has an entry per message, this set one per address. Three messages from two
    // people give three entries but a size of 2, and the notice goes by the 2.
    QSet<QString> distinct;
    for (const MailAddress &a : std::as_const(senders)) {
        rules[a.email.toLower()] = category.rawValue();
        distinct.insert(a.email.toLower());
    }
    // The change of the setting forgets those senders' decisions.
    prefs->setSmartSenderRules(rules);
    m_forgets.forgetLists();

    store::Notice notice;
    if (distinct.size() == 1) {
        // With one distinct address the entries differ at most in letter case or display name, so
        // the first stands for them. A contact's name is preferred, then the name in the message,
        // then the bare address.
        const MailAddress &first = senders.first();
        QString name = ContactNames::name(first.email).value_or(QString());
        if (name.isEmpty())
            name = first.name.isEmpty() ? first.email : first.name;
        notice.text = localized("Mail from %@ goes to %@", "Mail from %@ goes to %@",
                                "The placeholders are a sender and a category: “Mail from Anna goes to Updates”.",
                                {name, category.title()});
    } else {
        notice.text = localized("Mail from %lld senders goes to %@", "Mail from %lld senders goes to %@",
                                "The second placeholder is a category.",
                                {QString::number(distinct.size()), category.title()});
    }
    m_ground.notices.setNotice(notice);
}

// Erases the key exactly as given, so the caller must pass the lower-cased form that setSenderRule
// stored.
void SmartInbox::removeSenderRule(const QString &sender)
{
    if (StorePreferences *prefs = m_ground.directory.preferences())
        prefs->updateSmartSenderRules([&](StorePreferences::StringMap &rules) { rules.erase(sender); });
    m_forgets.forgetLists();
}

// Marks the messages as needing a reply, or as done when off. The Message-IDs put into one list
// are taken out of the other, so a choice replaces its opposite. Messages without a Message-ID
// can't be remembered and are skipped.
void SmartInbox::setNeedsReply(bool on, const QStringList &ids)
{
    StorePreferences *prefs = m_ground.directory.preferences();
    if (!prefs)
        return;
    QStringList collected;
    QSet<QString> chosen;
    for (const QString &id : ids)
        if (const MailMessage *m = m_ground.messages.find(id); m && (*m)->messageID && !chosen.contains(*(*m)->messageID)) {
            collected.append(*(*m)->messageID);
            // Two stored copies of a message can share a Message-ID. The set lets the first
            // through and keeps the user's order in the list.
            chosen.insert(*(*m)->messageID);
        }
    if (collected.isEmpty())
        return;
    // The new entries stand first, so the cap drops the oldest.
    const auto firstOf = [&](const QStringList &previous, qsizetype cap) {
        QStringList out = collected;
        for (const QString &p : previous)
            if (!chosen.contains(p))
                out.append(p);
        // With 500 marks kept and 2 new ones under a cap of 500, the list grows to 502 and its
        // last two fall off. A mark chosen again moves to the front instead of standing twice.
        return out.mid(0, cap);
    };
    const auto without = [&](QStringList list) {
        list.removeIf([&](const QString &p) { return chosen.contains(p); });
        return list;
    };
    if (on) {
        prefs->setNeedsReplyMarked(firstOf(prefs->needsReplyMarked(), 500));
        prefs->setNeedsReplyDone(without(prefs->needsReplyDone()));
    } else {
        prefs->setNeedsReplyDone(firstOf(prefs->needsReplyDone(), 1000));
        prefs->setNeedsReplyMarked(without(prefs->needsReplyMarked()));
    }
    m_forgets.forgetLists();
}

// The chosen addresses are taken out first in both directions, so adding can't leave a duplicate.
// With b and c kept, adding C and a leaves b, then appends a and c.
void SmartInbox::toggleVIP(bool add, const QStringList &addresses)
{
    StorePreferences *prefs = m_ground.directory.preferences();
    if (!prefs)
        return;
    QSet<QString> chosen;
    for (const QString &a : addresses)
        if (!a.trimmed().isEmpty())
            chosen.insert(a.toLower());
    QStringList list = prefs->vipSenders();
    list.removeIf([&](const QString &a) { return chosen.contains(a); });
    if (add) {
        // A QSet has no fixed order, so the new addresses are sorted to give the same list each
        // time.
        QStringList sorted(chosen.begin(), chosen.end());
        sorted.sort();
        list += sorted;
    }
    // Skips the write when nothing changed, as when an address already standing last is added
    // again.
    if (list != prefs->vipSenders())
        prefs->setVipSenders(list);
}

bool SmartInbox::isVIPSender(const QString &address) const
{
    const QString lower = address.toLower();
    const StorePreferences *prefs = m_ground.directory.preferences();
    if (lower.isEmpty() || !prefs)
        return false;
    return prefs->vipSenders().contains(lower);
}

// Gives the senders that are not the user's own, in message order. A sender of several messages
// appears once for each.
QList<MailAddress> SmartInbox::counterparts(const QList<MailMessage> &messages) const
{
    const QSet<QString> own = m_ground.directory.ownAddresses();
    QList<MailAddress> out;
    for (const MailMessage &m : messages)
        if (!m->from->email.isEmpty() && !own.contains(m->from->email.toLower()))
            out.append(m->from);
    return out;
}

// Replaces the folder with the same id in place, keeping its position in the list, or appends a
// new one.
void SmartInbox::saveSmartFolder(const SmartFolder &folder)
{
    StorePreferences *prefs = m_ground.directory.preferences();
    if (!prefs)
        return;
    QList<SmartFolder> list = prefs->smartFolders();
    const auto at = std::find_if(list.begin(), list.end(), [&](const SmartFolder &f) { return f.id == folder.id; });
    if (at != list.end())
        *at = folder;
    else
        list.append(folder);
    prefs->setSmartFolders(list);
    // The kept matchers may stem from the rules before this edit, so they go before anything is
    // matched again.
    m_memos.matchers.clear();
    m_forgets.forgetLists();
    m_changes.changeMessages({}, [](StoredMessages &) {});
    if (m_list.selectedMailbox() == Mailbox::smartFolder(folder.id))
        findOnServer(folder.id);
    else
        m_list.selectMailbox(Mailbox::smartFolder(folder.id));
}

void SmartInbox::findOnServer(const QString &id)
{
    // The folder's old finds are forgotten and its servers asked again.
    m_search.forgetSmartServerFinds();
    // The task may start after the Smart Inbox is gone. The QPointer is then null and nothing is
    // asked.
    QPointer<SmartInbox> self(this);
    m_ground.background.keep(TaskHandle::spawn([self, id](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await self->m_search.findSmartFolderOnServer(id);
    }));
}

void SmartInbox::removeSmartFolder(const QString &id)
{
    StorePreferences *prefs = m_ground.directory.preferences();
    if (!prefs)
        return;
    // Leaves the folder while it is still in the settings, so the selection doesn't point at one
    // that has been removed.
    if (m_list.selectedMailbox() == Mailbox::smartFolder(id))
        m_list.selectMailbox(Mailbox::allInboxes());
    QList<SmartFolder> list = prefs->smartFolders();
    list.removeIf([&](const SmartFolder &f) { return f.id == id; });
    prefs->setSmartFolders(list);
    m_memos.matchers.clear();
    m_forgets.forgetLists();
    m_changes.changeMessages({}, [](StoredMessages &) {});
}

} // namespace qb
