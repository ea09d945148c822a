/*
 * Works out which smart inbox entries a message menu offers and adds them to the menu. Each of the
 * two types splits this in two: a static of() reads the store and settings into a plain value, and
 * addTo() turns that value into actions. The actions carry the IDs or addresses found while the
 * menu was built, so a later change of selection doesn't alter what a click affects. They hold the
 * store through a QPointer and do nothing once it is gone.
 */
#include "ui/sidebar/SmartMenuItems.h"

#include "settings/PreferencesStore.h"
#include "mail/settings/SmartInboxSettings.h"
#include "mail/model/LaterDates.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/FollowUps.h"
#include "ui/workspaces/WaitingNotice.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPointer>

namespace qb {

namespace {

// Free functions have no tr() of their own, so the texts are looked up under one fixed context,
// which the translation files must use too.
QString smartItemsTr(const char *text)
{
    return QCoreApplication::translate("SmartMenuItems", text);
}

// Looks the messages up in the order of the IDs. IDs the store doesn't find are dropped, so the
// result can be shorter than the list or empty.
QList<MailMessage> storedOf(const MailStore &store, const QStringList &ids)
{
    QList<MailMessage> out;
    for (const QString &id : ids)
        if (auto m = store.message(id))
            out.append(std::move(*m));
    return out;
}

// The sender is lower-cased before the lookup, so the set must hold lower-case addresses to match.
// With no own addresses, no message counts as the user's.
bool isFromUser(const MailMessage &m, const QSet<QString> &own)
{
    return !own.isEmpty() && own.contains(m->from->email.toLower());
}

QStringList idsOf(const QList<MailMessage> &messages)
{
    QStringList out;
    for (const MailMessage &m : messages)
        out.append(m.id());
    return out;
}

} // namespace

// Leaves a part unset when no message qualifies for it, and all parts unset without preferences or
// with the smart inbox off. A mixed selection can fill several parts, each with its own IDs.
SmartMenuItems SmartMenuItems::of(MailStore &store, const QStringList &ids, const std::optional<MailMessage> &one)
{
    SmartMenuItems items;
    PreferencesStore *prefs = store.preferences();
    if (!prefs || !prefs->area<SmartInboxSettings>()->smartInbox())
        return items;
    const QSet<QString> own = store.directory().ownAddresses();
    const QList<MailMessage> messages = storedOf(store, ids);

    // When one is given, the sender entry concerns that message alone, while the other entries
    // still cover all of ids. With three IDs and one set to the second message, only that
    // message's ID goes into the move.
    QList<MailMessage> senders;
    if (one) {
        if (!isFromUser(*one, own))
            senders.append(*one);
    } else {
        for (const MailMessage &m : messages)
            if (!isFromUser(m, own))
                senders.append(m);
    }
    if (!senders.isEmpty()) {
        MoveSender move;
        move.categories = prefs->area<SmartInboxSettings>()->smartCategories();
        // The current category is looked up only for a single message; two messages count as
        // several even if they share a sender.
        if (senders.size() == 1)
            move.current = store.smartInbox().category(senders.first());
        move.ids = idsOf(senders);
        items.moveSender = move;
    }

    if (prefs->area<SmartInboxSettings>()->marksNeedsReply()) {
        QList<MailMessage> others;
        for (const MailMessage &m : messages)
            if (!own.contains(m->from->email.toLower()))
                others.append(m);
        if (!others.isEmpty()) {
            NeedsReply needs;
            // One message that needs a reply is enough to turn the entry into "Mark as Done",
            // which then applies to all the others too. With three messages of which one is
            // marked, a click clears the mark on all three IDs.
            needs.marksDone = std::any_of(others.cbegin(), others.cend(), [&](const MailMessage &m) { return store.smartInbox().needsReply(m); });
            needs.ids = idsOf(others);
            items.needsReply = needs;
        }
    }

    QList<MailMessage> mine;
    for (const MailMessage &m : messages)
        if (isFromUser(m, own))
            mine.append(m);
    if (!mine.isEmpty()) {
        QList<MailMessage> waiting;
        for (const MailMessage &m : mine) {
            // Follow-up records are matched by account and message ID, so a message without that
            // header value can't be found as waiting.
            if (!m->messageID)
                continue;
            // The qb:: prefix is needed because plain FollowUp names the menu part's own type
            // inside this class.
            const bool kept = std::any_of(store.followUps().records().cbegin(), store.followUps().records().cend(), [&](const qb::FollowUp &f) {
                return f.accountID == m.accountID() && f.messageID == *m->messageID;
            });
            if (kept)
                waiting.append(m);
        }
        FollowUp follow;
        follow.waiting = !waiting.isEmpty();
        // If some messages are already waited for, the entry covers just those; otherwise it
        // covers all of the user's messages. Of three sent messages with one waiting, only that
        // one is rescheduled or cleared; with none waiting, a reminder is set for all three.
        follow.ids = idsOf(waiting.isEmpty() ? mine : waiting);
        items.followUp = follow;
    }
    return items;
}

// The store must not be null, as it is dereferenced at once. Parts left unset add nothing to the
// menu.
void SmartMenuItems::addTo(QMenu *menu, MailStore *store, const QStringList &ids, const std::optional<MailMessage> &one)
{
    const SmartMenuItems items = of(*store, ids, one);
    QPointer<MailStore> kept(store);
    if (items.moveSender) {
        QMenu *sub = menu->addMenu(smartItemsTr("Move Sender To"));
        for (const MailCategory &c : items.moveSender->categories) {
            QAction *a = sub->addAction(c.title());
            a->setCheckable(true);
            a->setChecked(items.moveSender->current == c);
            // Choosing the checked entry applies its category again.
            QObject::connect(a, &QAction::triggered, sub, [kept, senders = items.moveSender->ids, c] {
                if (kept)
                    kept->smartInbox().setSenderRule(senders, c);
            });
        }
    }
    if (items.needsReply) {
        const bool done = items.needsReply->marksDone;
        QAction *a = menu->addAction(done ? smartItemsTr("Mark as Done") : smartItemsTr("Mark as Needs Reply"));
        // The new state is the opposite of done: "Mark as Done" passes false, "Mark as Needs
        // Reply" passes true.
        QObject::connect(a, &QAction::triggered, menu, [kept, done, others = items.needsReply->ids] {
            if (kept)
                kept->smartInbox().setNeedsReply(!done, others);
        });
    }
    if (items.followUp) {
        const QStringList which = items.followUp->ids;
        if (items.followUp->waiting) {
            QMenu *again = menu->addMenu(smartItemsTr("Remind Me Again"));
            FollowUpTimes::fill(again, Date::now(), LaterCalendar{}, [kept, which](Date at) {
                if (kept)
                    kept->followUps().reschedule(which, at);
            });
            QAction *stop = menu->addAction(smartItemsTr("Stop Waiting"));
            QObject::connect(stop, &QAction::triggered, menu, [kept, which] {
                if (kept)
                    kept->followUps().clear(which);
            });
        } else {
            QMenu *remind = menu->addMenu(smartItemsTr("Remind Me If No Reply"));
            FollowUpTimes::fill(remind, Date::now(), LaterCalendar{}, [kept, which](Date at) {
                if (kept)
                    kept->followUps().remindIfNoReply(which, at);
            });
        }
    }
}

// Uses one alone if given, else the stored messages of ids, and gives nullopt when they yield no
// counterparts. Unlike the entries above, it doesn't ask whether the smart inbox is on.
std::optional<VIPMenuItem> VIPMenuItem::of(MailStore &store, const QStringList &ids, const std::optional<MailMessage> &one)
{
    const QList<MailMessage> messages = one ? QList<MailMessage>{*one} : storedOf(store, ids);
    const QList<MailAddress> senders = store.smartInbox().counterparts(messages);
    if (senders.isEmpty())
        return std::nullopt;
    VIPMenuItem item;
    const PreferencesStore *prefs = store.preferences();
    const QStringList vips = prefs ? prefs->area<SmartInboxSettings>()->vipSenders() : QStringList();
    // Starts as a removal and falls back to adding at the first address that isn't a VIP. With one
    // VIP and one other sender the entry adds both; it removes only when every address is already
    // listed. Without preferences it always adds.
    item.removes = prefs != nullptr;
    for (const MailAddress &a : senders) {
        // The list is compared in lower case, but the address is handed on as it was written.
        const QString email = a.email.toLower();
        if (email.isEmpty() || !vips.contains(email))
            item.removes = false;
        item.addresses.append(a.email);
    }
    return item;
}

QString VIPMenuItem::title() const
{
    return removes ? smartItemsTr("Remove Sender from VIPs") : smartItemsTr("Add Sender to VIPs");
}

void VIPMenuItem::addTo(QMenu *menu, MailStore *store, const QStringList &ids, const std::optional<MailMessage> &one)
{
    const auto item = of(*store, ids, one);
    if (!item)
        return;
    QPointer<MailStore> kept(store);
    QAction *a = menu->addAction(item->title());
    // The flag is turned round here: toggleVIP takes true for adding, while the item records
    // whether it removes.
    QObject::connect(a, &QAction::triggered, menu, [kept, add = !item->removes, addresses = item->addresses] {
        if (kept)
            kept->smartInbox().toggleVIP(add, addresses);
    });
}

} // namespace qb
