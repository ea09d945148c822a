#pragma once

#include "mail/model/Draft.h"
#include "mail/model/LaterDates.h"
#include "mail/model/MailAccount.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QObject;
class QWidget;

namespace qb {

class MailMessage;
class MailStore;
struct Conversation;

// What the row menu asks of the rest of the application: composing,
// printing, reminders, the calendar, desktop notes. An item whose hook is
// not installed tells the user it isn't available yet.
struct RowMenuHooks {
    std::function<void(Draft::Kind kind, const QString &id)> composeFor;
    std::function<void(const QString &id)> sendAgain;
    std::function<void(const QString &id)> forwardAsOriginal;
    std::function<void(const QString &id)> addToReminders;
    std::function<void(const QString &id)> addToCalendar;
    std::function<void(const QString &id)> copyMessageLink;
    std::function<void(const QStringList &ids, bool onlyThisMessage)> printMessages;
    std::function<void(const QString &id)> showRawSource;
    std::function<void(const QString &id)> addToDesktop;
    // The move palette, searching every folder for the messages.
    std::function<void(const QStringList &ids)> openMovePalette;
    // Opens a draft in the composer.
    std::function<void(const Draft &draft, bool startsUnsaved)> compose;
    // Deletes messages; anything that would be gone for good is asked first.
    std::function<void(const QStringList &ids)> deleteMessages;
    // The Labels submenu's items for the messages (the labels' own menu
    // items); none: the submenu offers nothing.
    std::function<void(QMenu *menu, const QStringList &ids)> labelItems;
};

// The menu of a row of the message list, built afresh each time it opens:
// every decision (titles, checks, enabled states, keys, the ids acted on) is
// fixed now. `ids` are the messages acted on (a conversation's members
// included); `primary` is the row's own message when one row is acted on.
// Never null; the caller owns the menu.
QMenu *messageContextMenu(MailStore *store, const QSet<QString> &ids, const std::optional<QString> &primary,
                          const RowMenuHooks &hooks, QWidget *parent);

// The "Actions" menu of the reading pane's bar: the row menu's actions for
// `ids`, single-message items for `replyTarget` (or the one message), without
// keys or the row-only items, with the full Move To menu; its one-sender
// items count every message and vanish for mail in Sent, Drafts or Trash.
QMenu *messageActionsMenu(MailStore *store, const QSet<QString> &ids, const std::optional<QString> &replyTarget,
                          const RowMenuHooks &hooks, QWidget *parent);

// The message a reply to a conversation goes to: its newest one from someone
// else, or its newest when the user wrote them all; none when it is empty.
// The reading pane's bar and the row menu answer the same message.
std::optional<QString> replyTarget(const MailStore &store, const Conversation &conversation);

// A plain item holding a submenu (which keeps every item enabled unless an
// item says otherwise) with the given items.
QAction *submenuItem(const QString &title, const QList<QAction *> &items, QMenu *parent);

// The "Snooze" submenu's items: the standard later times, "Choose a Time…"
// and, when something acted on is snoozed, "Unsnooze".
void addSnoozeItems(QMenu *menu, MailStore *store, const QStringList &ids);
// The smart-inbox and follow-up items for the messages (and the row's own
// message, when one row is acted on), in their order; none when the smart
// inbox is off.
QList<QAction *> smartInboxMenuItems(MailStore *store, const QList<MailMessage> &messages,
                                     const std::optional<MailMessage> &target, QMenu *parent);

// The one sender of the messages, lower case: mail the user sent, and mail
// in Sent, Drafts and Trash, left out; none unless exactly one is left.
std::optional<QString> commonSender(const MailStore &store, const QList<MailMessage> &messages);

} // namespace qb
