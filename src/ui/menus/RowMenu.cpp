/*
 * Builds the context menu of message rows and the actions menu of the same messages through one
 * builder, with a flag for the differences. The builder looks up the ids once, gathers messages,
 * folder roles and filing facts, and settles on a single target message where it can; the sections
 * that follow, from reply items to sender items, read those results. Items act later, through the
 * hooks or the store, so they hold copies of what they need and a QPointer to the store, tested
 * when they run. Titles, check marks and enabled states are fixed when the menu is built, so a
 * menu should be made afresh each time it opens.
 */
#include "ui/menus/RowMenu.h"

#include "platform/base/StartTask.h"
#include "ui/kit/LaterChoices.h"
#include "mail/settings/SmartInboxSettings.h"

#include "settings/PreferencesStore.h"
#include "mail/model/LaterDates.h"
#include "mail/model/Localized.h"
#include "mail/smart/SmartChip.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/ListState.h"
#include "mail/store/WindowRequests.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/FollowUps.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/Notices.h"
#include "mail/store/ReadState.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/Searches.h"
#include "mail/store/Snoozes.h"
#include "mail/store/MessageActions.h"
#include "ui/labels/LabelMenus.h"
#include "ui/menus/ClosureMenuItem.h"
#include "ui/menus/MoveToMenu.h"
#include "ui/window/SchemeShortcuts.h"

#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <algorithm>
#include <QPushButton>
#include <QPointer>

namespace qb {

namespace {

using Role = MailFolder::Role;

// Tells the user that an item's work isn't part of this build yet.
void sayNotAvailable(const QPointer<MailStore> &store, const QString &title)
{
    // The store may have gone between building the menu and the click, and then there is nowhere
    // to show a notice.
    if (!store)
        return;
    MailStore::Notice notice;
    notice.text = localized("“%@” isn’t available yet.", {QString(title).remove(QStringLiteral("…"))});
    notice.kind = MailStore::Notice::Kind::info;
    store->notices().setNotice(notice);
}

// An item running `hook` with `arg`, or saying it isn't available yet.
template <typename Hook, typename... Args>
ClosureMenuItem *hookItem(const QString &title, const Hook &hook, QPointer<MailStore> store, QMenu *menu,
                          Args... args)
{
    // Hook and arguments are copied into the item, since the caller's hooks needn't outlive the
    // call that builds the menu. An empty hook still yields an enabled item, which answers with
    // the notice.
    return new ClosureMenuItem(title, [hook, store, title, args...] {
        if (hook)
            hook(args...);
        else
            sayNotAvailable(store, title);
    }, menu);
}

// Asks, over the window, whether scheduled messages go for good; "Cancel" is
// the default, and only "Delete" runs `deletes`.
// `going`: some are being handed to their server now, which may take them.
void askToDeleteScheduled(const QPointer<QWidget> &over, int count, bool going, std::function<void()> deletes)
{
    auto *box = new QMessageBox(over);
    box->setObjectName(QStringLiteral("scheduledDeletion"));
    // open() returns at once and the answer comes later, so the box deletes itself on closing. The
    // click handler holds its own copy of `deletes`, which goes with the box.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(count == 1 ? localized("Delete this scheduled message?")
                            : localized("Delete %@ scheduled messages?", {QLocale().toString(count)}));
    if (going)
        box->setInformativeText(count == 1 ? localized("It’s on its way to the server: if the server takes it, it is sent. "
                                                       "Otherwise it won’t be, and its draft is deleted with it.")
                                           : localized("Some are on their way to the server: those it takes are sent. "
                                                       "The others won’t be, and their drafts are deleted with them."));
    else
        box->setInformativeText(count == 1 ? localized("It won’t be sent, and its draft is deleted with it.")
                                           : localized("They won’t be sent, and their drafts are deleted with them."));
    QPushButton *remove = box->addButton(localized("Delete"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(localized("Cancel"), QMessageBox::RejectRole);
    // Return and Escape both land on Cancel, so a stray key press can't delete anything.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [remove, deletes](QAbstractButton *clicked) {
        if (clicked == remove && deletes)
            deletes();
    });
    box->open();
}

QString senderOf(const MailMessage &m)
{
    // Lower case lets two spellings of an address that differ only in case count as one sender
    // wherever senders are compared.
    return m->from->email.toLower();
}

bool isSnoozed(const MailStore &store, const MailMessage &m)
{
    if (!m->messageID)
        return false;
    // Snoozes are kept by message ID and account, not by list id. Both must match, because the
    // same mail can lie in two accounts and be snoozed in one of them. A message without a message
    // ID can't be matched and counts as not snoozed.
    const QList<Snooze> &snoozes = store.snoozing().records();
    return std::any_of(snoozes.cbegin(), snoozes.cend(), [&](const Snooze &s) {
        return s.accountID == m.accountID() && s.messageID == *m->messageID;
    });
}

bool hasFollowUp(const MailStore &store, const MailMessage &m)
{
    if (!m->messageID)
        return false;
    // Matched like snoozes, by account and message ID together.
    const QList<FollowUp> &followUps = store.followUps().records();
    return std::any_of(followUps.cbegin(), followUps.cend(), [&](const FollowUp &f) {
        return f.accountID == m.accountID() && f.messageID == *m->messageID;
    });
}

QStringList idsOf(const QList<MailMessage> &messages)
{
    QStringList out;
    for (const MailMessage &m : messages)
        out << m.id();
    return out;
}

// "Title (date title)" for a later time, the moment taken afresh.
QString laterTitle(const LaterDates::Choice &choice, const LaterCalendar &calendar)
{
    return choice.title + QStringLiteral(" (") + LaterDates::title(choice.date, Date::now(), calendar)
           + QStringLiteral(")");
}

} // namespace

std::optional<QString> replyTarget(const MailStore &store, const Conversation &conversation)
{
    const QSet<QString> own = store.directory().ownAddresses();
    // Walks back from the end to the last message that isn't the user's own. For one from someone
    // else followed by the user's answer, it gives the first of the two. If all are the user's
    // own, the last one is taken; an empty conversation has no target.
    for (auto it = conversation.messages.crbegin(); it != conversation.messages.crend(); ++it)
        if (!own.contains(senderOf(*it)))
            return it->id();
    if (conversation.messages.isEmpty())
        return std::nullopt;
    return conversation.messages.last().id();
}

QAction *submenuItem(const QString &title, const QList<QAction *> &items, QMenu *parent)
{
    auto *sub = new QMenu(title, parent);
    for (QAction *item : items) {
        // QMenu::addAction doesn't take ownership, so the items are handed to the submenu here and
        // are deleted with it. The submenu in turn belongs to the parent, and the action returned
        // belongs to the submenu.
        item->setParent(sub);
        sub->addAction(item);
    }
    return sub->menuAction();
}

std::optional<QString> commonSender(const MailStore &store, const QList<MailMessage> &messages)
{
    const QSet<QString> own = store.directory().ownAddresses();
    QSet<QString> senders;
    for (const MailMessage &m : messages) {
        const QString sender = senderOf(m);
        // The user's own mail and mail in Sent, Drafts or Trash is passed over, not counted
        // against the result: two messages from one person plus the user's reply still give that
        // person. Blank senders are skipped as well. Two different senders, or none left, give no
        // result.
        if (own.contains(sender))
            continue;
        if (const auto f = store.directory().folder(m->folderID);
            f && (f->role == Role::sent || f->role == Role::drafts || f->role == Role::trash))
            continue;
        if (!sender.isEmpty())
            senders.insert(sender);
    }
    if (senders.size() != 1)
        return std::nullopt;
    return *senders.cbegin();
}

void addSnoozeItems(QMenu *menu, MailStore *store, const QStringList &ids)
{
    QPointer<MailStore> kept(store);
    const LaterCalendar calendar;
    for (const LaterDates::Choice &choice : laterChoicesByTime(Date::now(), calendar)) {
        // The date is fixed with the title, so a menu left open for a while snoozes until the time
        // it shows, not one worked out at the click.
        const Date until = choice.date;
        menu->addAction(new ClosureMenuItem(laterTitle(choice, calendar), [kept, ids, until] {
            if (kept)
                startTask(kept->actions().snooze(ids, until));
        }, menu));
    }
    menu->addSeparator();
    menu->addAction(new ClosureMenuItem(localized("Choose a Time…"), [kept, ids] {
        if (kept)
            kept->requests().requestSnoozeTime(ids);
    }, menu));
    // One snoozed message is enough to offer "Unsnooze", which is then given all the ids. Ids with
    // no held message play no part in the test.
    const QList<MailMessage> held = heldMessages(store->storedMessages(), ids);
    if (std::any_of(held.cbegin(), held.cend(), [&](const MailMessage &m) { return isSnoozed(*store, m); })) {
        menu->addSeparator();
        menu->addAction(new ClosureMenuItem(localized("Unsnooze"), [kept, ids] {
            if (kept)
                startTask(kept->actions().unsnooze(ids));
        }, menu));
    }
}

// Needs a store that isn't null. The items come back made but not yet in a menu, owned by `parent`
// unless they moved into a submenu, so the caller has to add them. The list is empty without
// preferences or with the smart inbox turned off.
QList<QAction *> smartInboxMenuItems(MailStore *store, const QList<MailMessage> &messages,
                                     const std::optional<MailMessage> &target, QMenu *parent)
{
    QList<QAction *> out;
    PreferencesStore *prefs = store->preferences();
    if (!prefs || !prefs->area<SmartInboxSettings>()->smartInbox())
        return out;
    QPointer<MailStore> kept(store);
    const QSet<QString> own = store->directory().ownAddresses();
    QList<MailMessage> received;
    // With a target, "Move Sender To" concerns that message alone, even if more are selected, and
    // is missing when the user sent it. The reply and follow-up items below go by the whole
    // selection instead.
    if (target) {
        if (!own.contains(senderOf(*target)))
            received << *target;
    } else {
        for (const MailMessage &m : messages)
            if (!own.contains(senderOf(m)))
                received << m;
    }
    QList<MailMessage> sent;
    for (const MailMessage &m : messages)
        if (own.contains(senderOf(m)))
            sent << m;

    if (!received.isEmpty()) {
        // No category is checked for two or more messages.
        const int current = received.size() == 1 ? int(store->smartInbox().category(received.first()).value()) : -1;
        // The rule is set through message ids, not addresses; the store finds the senders from
        // them.
        const QStringList ids = idsOf(received);
        QList<QAction *> items;
        for (const MailCategory category : prefs->area<SmartInboxSettings>()->smartCategories()) {
            auto *item = new ClosureMenuItem(category.title(), [kept, ids, category] {
                if (kept)
                    kept->smartInbox().setSenderRule(ids, category);
            }, parent);
            item->setCheckable(true);
            item->setChecked(current == int(category.value()));
            items << item;
        }
        out << submenuItem(localized("Move Sender To"), items, parent);
    }

    if (prefs->area<SmartInboxSettings>()->marksNeedsReply()) {
        QList<MailMessage> fromOthers;
        for (const MailMessage &m : messages)
            if (!own.contains(senderOf(m)))
                fromOthers << m;
        if (!fromOthers.isEmpty()) {
            // A mixed selection is cleared first: if one of three messages needs a reply, the item
            // reads "Mark as Done" and sets all three to false. Only when none does is "Mark as
            // Needs Reply" offered.
            const bool oneNeedsReply = std::any_of(fromOthers.cbegin(), fromOthers.cend(),
                                                   [&](const MailMessage &m) { return store->smartInbox().needsReply(m); });
            const QStringList ids = idsOf(fromOthers);
            out << new ClosureMenuItem(oneNeedsReply ? localized("Mark as Done") : localized("Mark as Needs Reply"),
                                       [kept, ids, needs = !oneNeedsReply] {
                                           if (kept)
                                               kept->smartInbox().setNeedsReply(needs, ids);
                                       },
                                       parent);
        }
    }

    if (!sent.isEmpty()) {
        QList<MailMessage> waiting;
        for (const MailMessage &m : sent)
            if (hasFollowUp(*store, m))
                waiting << m;
        // Makes one item per follow-up time. Each keeps its own copy of `act` and of the date,
        // because the function passed in is gone once the list has been made.
        const auto timeItems = [&](const std::function<void(Date)> &act) {
            QList<QAction *> items;
            const LaterCalendar calendar;
            for (const LaterDates::Choice &choice : followUpChoices(Date::now(), calendar)) {
                const Date at = choice.date;
                items << new ClosureMenuItem(laterTitle(choice, calendar), [act, at] { act(at); }, parent);
            }
            return items;
        };
        // When some sent messages already wait for a reply, the items cover just those. With three
        // sent and one waiting, "Remind Me Again" and "Stop Waiting" get that one id, and the
        // other two have no item until nothing in the selection waits.
        if (!waiting.isEmpty()) {
            const QStringList ids = idsOf(waiting);
            out << submenuItem(localized("Remind Me Again"), timeItems([kept, ids](Date at) {
                                   if (kept)
                                       kept->followUps().reschedule(ids, at);
                               }),
                               parent);
            out << new ClosureMenuItem(localized("Stop Waiting"), [kept, ids] {
                if (kept)
                    kept->followUps().clear(ids);
            }, parent);
        } else {
            const QStringList ids = idsOf(sent);
            out << submenuItem(localized("Remind Me If No Reply"), timeItems([kept, ids](Date at) {
                                   if (kept)
                                       kept->followUps().remindIfNoReply(ids, at);
                               }),
                               parent);
        }
    }
    return out;
}

namespace {

// The one sender of the actions menu: every message counts, the user's own
// mail too; none when any lies in Sent, Drafts or Trash.
std::optional<QString> soleSender(const QList<MailMessage> &messages, const QSet<MailFolder::Role> &roles)
{
    // Stricter than commonSender: a single message in one of these folders rules out a result,
    // where the other would pass over it.
    if (roles.contains(Role::sent) || roles.contains(Role::drafts) || roles.contains(Role::trash))
        return std::nullopt;
    QSet<QString> senders;
    for (const MailMessage &m : messages)
        senders.insert(senderOf(m));
    // A blank sender counts here as a sender of its own, so one blank and one known address make
    // two and give no result. Blank senders alone give none either.
    if (senders.size() != 1 || senders.cbegin()->isEmpty())
        return std::nullopt;
    return *senders.cbegin();
}

// The row menu and the actions menu offer the same actions; `actions` makes
// the actions menu: no keys, no row-only items, the full Move To form and its
// own one-sender rule.
QMenu *buildMenu(MailStore *store, const QSet<QString> &idSet, const std::optional<QString> &primary,
                 const RowMenuHooks &hooks, QWidget *parent, bool actions)
{
    auto *menu = new QMenu(parent);
    // A null store yields an empty menu, not a null pointer, and everything below may use the
    // store freely.
    if (!store)
        return menu;
    QPointer<MailStore> kept(store);

    // ---- what the menu acts on ----
    const QStringList ids = idSet.values();
    QList<MailMessage> messages;
    QSet<Role> roles;
    MessageActions::Tally filing(store->actions());
    // Ids without a stored message are skipped here but stay in `ids`: scheduled sends are looked
    // up by those same ids further down.
    for (const QString &id : ids)
        if (const auto m = store->message(id)) {
            messages << *m;
            if (const auto f = store->directory().folder((*m)->folderID))
                roles.insert(f->role);
            filing.add(*m);
        }
    // Kept changeable because `offersPin` is filled in later, just before the pin item is made.
    MessageActions::Facts filingFacts = filing.facts();
    std::optional<MailMessage> target;
    if (primary)
        target = store->message(*primary);
    // A lone message is its own target. With several messages and no stored primary there is none,
    // and the reply and print items are left out.
    if (!target && messages.size() == 1)
        target = messages.first();

    PreferencesStore *prefs = store->preferences();
    // Adds an item with the user's key for it. The actions menu gets no keys, and without
    // preferences there is no scheme to read them from.
    const auto keyed = [&](QAction *item, ShortcutAction action) {
        if (prefs && !actions)
            applyShortcut(schemeShortcut(action, *prefs), item);
        menu->addAction(item);
        return item;
    };
    const auto add = [&](QAction *item) {
        menu->addAction(item);
        return item;
    };

    // ---- the single message ----
    if (target) {
        const QString id = target->id();
        // Holds when the known folders of the selected messages are all Drafts. One message
        // elsewhere brings the reply items instead.
        if (roles == QSet<Role>{Role::drafts}) {
            MailMessage newest = messages.isEmpty() ? *target : messages.first();
            // Several versions of a draft may be selected and come in no set order, so the latest
            // by date is the one to open.
            for (const MailMessage &m : messages)
                if (m->date > newest->date)
                    newest = m;
            const QString draftID = newest.id();
            const auto compose = hooks.compose;
            const QString title = localized("Continue Editing");
            add(new ClosureMenuItem(title, [kept, draftID, compose, title] {
                if (!compose) {
                    sayNotAvailable(kept, title);
                    return;
                }
                // Everything the coroutine uses is passed as a parameter, which it copies into its
                // own frame. Captures would live in the lambda, which is gone while the draft is
                // still loading.
                const auto open = [](QPointer<MailStore> store, QString draftID,
                                     std::function<void(const Draft &, bool)> compose) -> QCoro::Task<void> {
                    const std::optional<Draft> draft = co_await store->drafting().draftFromMessage(draftID);
                    // The store may go away during the wait, so it is tested again before the
                    // draft is opened.
                    if (draft && store)
                        compose(*draft, false);
                };
                if (kept)
                    startTask(open(kept, draftID, compose));
            }, menu));
        } else {
            const std::pair<const char *, Draft::Kind> replies[] = {
                {"Reply", Draft::Kind::reply}, {"Reply All", Draft::Kind::replyAll}, {"Forward", Draft::Kind::forward}};
            const ShortcutAction replyKeys[] = {ShortcutAction::reply, ShortcutAction::replyAll, ShortcutAction::forward};
            for (int i = 0; i < 3; ++i) {
                // An unset composeFor must give an empty hook, not a lambda around it: hookItem
                // would take the lambda as set and call an empty function, where it should show
                // the notice.
                const std::function<void(const QString &)> hook =
                    hooks.composeFor ? [composeFor = hooks.composeFor, kind = replies[i].second](const QString &id) {
                        composeFor(kind, id);
                    } : std::function<void(const QString &)>();
                keyed(hookItem(localized(replies[i].first), hook, kept, menu, id), replyKeys[i]);
            }
            // The two exclude each other: the user's own message can be sent again, a received one
            // forwarded as it came. A message the store counts as neither gets neither item.
            if (store->drafting().isOwnMessage(id))
                add(hookItem(localized("Send Again"), hooks.sendAgain, kept, menu, id));
            else if (store->drafting().isReceivedMessage(id))
                add(hookItem(localized("Forward as Original"), hooks.forwardAsOriginal, kept, menu, id));
            keyed(hookItem(localized("Add to Reminders"), hooks.addToReminders, kept, menu, id),
                  ShortcutAction::addToReminders);
            add(hookItem(localized("Add to Calendar…"), hooks.addToCalendar, kept, menu, id));
            if (!actions)
                add(hookItem(localized("Copy Link to Message"), hooks.copyMessageLink, kept, menu, id));
            // "Print…" takes the whole conversation of the target. "Print This Message…" passes
            // just the one id, and is added when the conversation has two or more messages, since
            // for one the two would print the same.
            const QStringList thread = store->listState().conversationMessages(id);
            QAction *print = add(hookItem(localized("Print…"), hooks.printMessages, kept, menu, thread, false));
            if (!actions) {
                // A fixed key, not one from the user's scheme, so it is set directly instead of
                // through `keyed`.
                applyShortcut(KeyShortcut{QStringLiteral("p"), KeyShortcut::command}, print);
                if (thread.size() >= 2)
                    add(hookItem(localized("Print This Message…"), hooks.printMessages, kept, menu, QStringList{id},
                                 true));
                // Besides the preference, the message needs a uid.
                if (prefs && prefs->showsRawSource() && (*target)->uid)
                    add(hookItem(localized("Show Raw Source"), hooks.showRawSource, kept, menu, id));
            }
        }
        add(hookItem(localized("Add to Desktop"), hooks.addToDesktop, kept, menu, id));
        menu->addSeparator();
    }

    // ---- scheduled sends ----
    QList<ScheduledSend> sends;
    // Scheduled sends are found by their own list ids, apart from the stored messages, so a
    // selection can hold sends, messages or both.
    for (const QString &id : ids)
        if (const auto send = store->scheduler().byListID(id))
            sends << *send;
    if (!sends.isEmpty()) {
        add(new ClosureMenuItem(sends.size() == 1 ? localized("Send Now") : localized("Send All Now"), [kept, sends] {
            const auto sendAll = [](QPointer<MailStore> store, QList<ScheduledSend> sends) -> QCoro::Task<void> {
                // Sent one after another, each awaited before the next begins. The store is tested
                // before each, since it can go during a wait, and the rest are then left alone.
                for (const ScheduledSend &send : sends) {
                    if (!store)
                        co_return;
                    co_await store->scheduler().sendNow(send);
                }
            };
            if (kept)
                startTask(sendAll(kept, sends));
        }, menu));
        if (sends.size() == 1) {
            const auto compose = hooks.compose;
            const ScheduledSend send = sends.first();
            const QString title = localized("Edit");
            add(new ClosureMenuItem(title, [kept, send, compose, title] {
                // Tested before change() is called: that call takes the scheduled message back,
                // and with nothing to open the draft in, it would be lost to the user.
                if (!compose) {
                    sayNotAvailable(kept, title);
                    return;
                }
                const auto edit = [](QPointer<MailStore> store, ScheduledSend send,
                                     std::function<void(const Draft &, bool)> compose) -> QCoro::Task<void> {
                    const std::optional<Draft> draft = co_await store->scheduler().change(send);
                    if (draft)
                        compose(*draft, true);
                };
                if (kept)
                    startTask(edit(kept, send, compose));
            }, menu));
        }
        menu->addSeparator();
        // The draft goes with the send and nothing keeps a copy: asked first.
        const QPointer<QWidget> over(parent ? parent->window() : nullptr);
        add(new ClosureMenuItem(localized("Delete"), [kept, sends, over] {
            // Asked at the click and not when the menu is built, since a send can start in between
            // and the question's wording depends on it.
            const bool going = kept && std::any_of(sends.cbegin(), sends.cend(), [&](const ScheduledSend &send) {
                return kept->scheduler().isGoing(send.id);
            });
            askToDeleteScheduled(over, int(sends.size()), going, [kept, sends] {
                const auto takeBack = [](QPointer<MailStore> store, QList<ScheduledSend> sends) -> QCoro::Task<void> {
                    for (const ScheduledSend &send : sends) {
                        if (!store)
                            co_return;
                        // Deleting uses the same call as "Edit", which takes the send back and
                        // hands over its draft. Letting go of that draft is what deletes it.
                        const std::optional<Draft> dropped = co_await store->scheduler().change(send);
                        Q_UNUSED(dropped);
                    }
                };
                if (kept)
                    startTask(takeBack(kept, sends));
            });
        }, menu));
    }

    // The items below are judged from stored messages, so a selection of scheduled sends alone
    // ends here.
    if (messages.isEmpty())
        return menu;

    // ---- the bulk items ----
    const auto markItem = [&](MessageMark mark) {
        const MessageActions::MarkState state = MessageActions::judge(mark, filingFacts);
        return new ClosureMenuItem(state.title, [kept, ids, mark] {
            if (kept)
                startTask(kept->actions().perform(mark, ids));
        }, menu);
    };
    keyed(markItem(MessageMark::read), ShortcutAction::toggleRead);
    keyed(markItem(MessageMark::star), ShortcutAction::toggleStar);
    // Collects the starred messages of each conversation with two or more members, including
    // members that aren't selected. If a selected message is unstarred but two others in its
    // thread have stars, the item appears and clears those two.
    QStringList threadStars;
    for (const QStringList &members : store->marks().conversationMembers(ids))
        if (members.size() >= 2)
            for (const QString &id : members)
                if (const auto m = store->message(id); m && (*m)->isFlagged)
                    threadStars << id;
    if (!threadStars.isEmpty())
        add(new ClosureMenuItem(localized("Remove Star From Thread"), [kept, threadStars] {
            if (kept)
                startTask(kept->actions().mark(MessageMark::star, false, threadStars));
        }, menu));
    // Has to come before the pin item is made, because its state is judged from these facts.
    filingFacts.offersPin = store->marks().offersPin(ids);
    add(markItem(MessageMark::pin));

    auto *labels = menu->addMenu(localized("Labels"));
    if (hooks.labelItems)
        hooks.labelItems(labels, ids);
    auto *snooze = menu->addMenu(localized("Snooze"));
    addSnoozeItems(snooze, store, ids);
    for (QAction *item : smartInboxMenuItems(store, messages, target, menu))
        add(item);

    // With a target the VIP item concerns that message's counterparts, otherwise those of the
    // whole selection.
    const QList<MailAddress> counterparts =
        store->smartInbox().counterparts(target ? QList<MailMessage>{*target} : messages);
    if (!counterparts.isEmpty()) {
        const QStringList vips = prefs ? prefs->area<SmartInboxSettings>()->vipSenders() : QStringList();
        QStringList addresses;
        // "Remove" is offered only if every counterpart is a VIP. With one VIP and one other, the
        // item reads "Add Sender to VIPs" and passes true for both addresses. A blank address, or
        // no preferences, also leads to "Add".
        bool allVIP = prefs != nullptr;
        for (const MailAddress &a : counterparts) {
            const QString email = a.email.toLower();
            addresses << email;
            allVIP = allVIP && !email.isEmpty() && vips.contains(email);
        }
        add(new ClosureMenuItem(allVIP ? localized("Remove Sender from VIPs") : localized("Add Sender to VIPs"),
                                [kept, addresses, allVIP] {
                                    if (kept)
                                        kept->smartInbox().toggleVIP(!allVIP, addresses);
                                },
                                menu));
    }
    menu->addSeparator();

    // Title and enabled state come from the same facts for each action. An action that can't be
    // done stays in the menu greyed out, so the items keep their places.
    const auto filingItem = [&](MessageAction action, ShortcutAction key) {
        const MessageActions::State state = MessageActions::judge(action, filingFacts);
        keyed(new ClosureMenuItem(state.title, [kept, ids, action] {
            if (kept)
                startTask(kept->actions().perform(action, ids));
        }, menu), key)->setEnabled(state.enabled);
    };
    filingItem(MessageAction::archive, ShortcutAction::archive);
    filingItem(MessageAction::spam, ShortcutAction::spam);
    // Unlike the filing items, "Move To" is left out when moving isn't possible, as it also is
    // when the facts name no known account, whose folders it would list.
    if (MessageActions::judge(MessageAction::move, filingFacts).enabled)
        if (const auto account = store->directory().account(filingFacts.account)) {
            if (actions)
                MoveTo::addFullItems(menu->addMenu(localized("Move To")), store, *account, ids, hooks.openMovePalette);
            else
                menu->addMenu(MoveTo::makeMenu(store, *account, ids, hooks.openMovePalette, menu));
        }
    menu->addSeparator();
    const auto deleteMessages = hooks.deleteMessages;
    const MessageActions::State deleting = MessageActions::judge(MessageAction::delete_, filingFacts);
    const QString deleteTitle = deleting.title;
    // Runs the hook and not the store's own action, and without a hook nothing is deleted: the
    // user sees the notice. The key and the enabled state work as for the filing items.
    keyed(new ClosureMenuItem(deleteTitle, [kept, ids, deleteMessages, deleteTitle] {
        // What can only go for good the store asks about itself.
        if (deleteMessages)
            deleteMessages(ids);
        else
            sayNotAvailable(kept, deleteTitle);
    }, menu), ShortcutAction::delete_)->setEnabled(deleting.enabled);

    // ---- one sender ----
    if (const auto sender = actions ? soleSender(messages, roles)
                                    : commonSender(*store, target ? QList<MailMessage>{*target} : messages)) {
        menu->addSeparator();
        const QString address = *sender;
        add(new ClosureMenuItem(localized("Search Mail from %@", {address}), [kept, address] {
            if (kept)
                kept->search().setSearchText(QStringLiteral("from:") + address);
        }, menu));
        add(new ClosureMenuItem(localized("Delete All from %@…", {address}), [kept, address] {
            if (kept)
                startTask(kept->search().prepareDeleteAll(address));
        }, menu));
    }
    return menu;
}

} // namespace

QMenu *messageContextMenu(MailStore *store, const QSet<QString> &ids, const std::optional<QString> &primary,
                          const RowMenuHooks &hooks, QWidget *parent)
{
    // The last argument picks the row form: keys, the copy link and raw source items, and the
    // plain Move To menu.
    return buildMenu(store, ids, primary, hooks, parent, false);
}

QMenu *messageActionsMenu(MailStore *store, const QSet<QString> &ids, const std::optional<QString> &replyTarget,
                          const RowMenuHooks &hooks, QWidget *parent)
{
    // The reply target serves as the primary message, so the single-message items act on it while
    // the bulk items act on all the ids.
    return buildMenu(store, ids, replyTarget, hooks, parent, true);
}

} // namespace qb
