#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "platform/base/Date.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace qb {

class AppLock;
class MailMessage;
class MailStore;

// The filing actions every place offers: the menu bar, the reading pane's
// bar and the selection summary, the row menu, swipes and hover buttons,
// the quick reply's buttons and the assistant.
enum class MessageAction { archive, spam, delete_, move };

// The marks the same places toggle: read, star and pin. Which way a toggle
// goes follows from the messages (any unread: Mark as Read).
enum class MessageMark { read, star, pin };

// What can be done with some messages, and doing it. Every place that
// offers an action asks here, so that one rule says whether it is enabled,
// what it is called and whether the store asks before it. Cheap to make;
// holds the store by reference; the store holds the one the surfaces use,
// with the app lock. Main thread.
class MessageActions {
public:
    // What the rules read of the messages acted on. Messages the store no
    // longer holds, and those of an account it no longer knows (one being
    // removed), count as nothing.
    struct Facts {
        qint64 found = 0;
        // The roles of the folders the messages lie in; unknown folders add none.
        quint32 roleBits = 0;
        // The first message's account, and whether another follows.
        QString account;
        bool severalAccounts = false;
        // Messages that stay where they are when archived: Gmail keeps sent
        // mail and drafts in place.
        qint64 keptInPlace = 0;
        // Some account of the messages has a folder of that role.
        bool someArchive = false;
        bool someSpam = false;
        // Some message can only go for good: it lies in Trash, or its
        // account has no Trash folder.
        bool someForGood = false;
        // The app lock is on: nothing is done with mail.
        bool locked = false;
        bool anyUnread = false;
        bool someUnstarred = false;
        // Some conversation of the messages has no pinned message (only
        // markFacts fills it: it groups the conversations).
        bool offersPin = false;

        void addAccount(const QString &accountID);

        bool onlyIn(MailFolder::Role role) const { return roleBits == bit(role); }
        bool hasRole(MailFolder::Role role) const { return roleBits & bit(role); }
        static quint32 bit(MailFolder::Role role) { return 1u << unsigned(role); }
    };

    struct State {
        bool enabled = false;
        // "Delete Permanently" for mail that is all in Trash.
        QString title;
        // The store asks the user before part of it goes for good.
        bool asksFirst = false;
        friend bool operator==(const State &, const State &) = default;
    };

    struct MarkState {
        bool enabled = false;
        // The toggle sets the mark (marks read, stars, pins); else it clears it.
        bool sets = false;
        // "Mark as Read" or "Mark as Unread", "Star" or "Remove Star", "Pin" or "Unpin".
        QString title;
        friend bool operator==(const MarkState &, const MarkState &) = default;
    };

    // Adds messages one at a time, for callers that walk them anyway;
    // looks each account and folder up once. Lasts one walk.
    class Tally {
    public:
        explicit Tally(const MessageActions &actions);
        void add(const MailMessage &message);
        const Facts &facts() const { return m_facts; }

    private:
        struct AccountFacts {
            bool known = false;
            MailAccount::Kind kind = MailAccount::Kind::imap;
            bool archive = false;
            bool spam = false;
            bool trash = false;
        };
        const AccountFacts &accountFacts(const QString &accountID);
        std::optional<MailFolder::Role> roleOf(const QString &folderID);

        const MessageActions &m_actions;
        Facts m_facts;
        // A selection of thousands shares a few accounts and folders.
        QHash<QString, AccountFacts> m_accounts;
        QHash<QString, std::optional<MailFolder::Role>> m_roles;
    };

    // With a lock, everything is disabled while it is on.
    explicit MessageActions(MailStore &store, const AppLock *lock = nullptr);

    // The rules themselves: whether the action can be done, and with its
    // title and question.
    static bool allows(MessageAction action, const Facts &facts);
    static State judge(MessageAction action, const Facts &facts);
    static MarkState judge(MessageMark mark, const Facts &facts);
    // The title an action has when nothing is known of the messages.
    static QString plainTitle(MessageAction action);

    // The ids of some that count and their facts, as the store held them
    // when asked: a command works them out once for its state and again
    // for its doing only when the messages changed in between.
    struct Held {
        QStringList asked;
        QStringList ids;
        std::vector<qint32> slotsOfIds;   // each of `ids`' slot in the table then
        Facts facts;
        quint64 changes = 0;   // the store's message changes then
    };
    Held heldOf(const QStringList &ids) const;

    Facts factsOf(const QStringList &ids) const;
    // factsOf with offersPin.
    Facts markFacts(const QStringList &ids) const;
    bool isLocked() const;
    State state(MessageAction action, const QStringList &ids) const { return judge(action, factsOf(ids)); }
    MarkState state(MessageMark mark, const QStringList &ids) const { return judge(mark, markFacts(ids)); }

    // Archives, moves to Spam or deletes the messages (what can only go for
    // good waits for the user's yes); the task ends when the store's writes
    // have. Nothing happens while locked or for messages that count as
    // nothing; where an account lacks the folder the store says so, since a
    // command that isn't offered greyed out (a shortcut, the notch) reaches
    // here too. This object may go once it returns. Moving needs a folder:
    // the Move To menus do it.
    QCoro::Task<void> perform(MessageAction action, const QStringList &ids) const;
    // The same for `held.asked`, read off `held` while the messages are as
    // they were then (a thousand selected are not looked up twice).
    QCoro::Task<void> perform(MessageAction action, const Held &held) const;
    // Toggles the mark the way the messages' state gives, with an undo;
    // nothing while locked or for messages that count as nothing.
    QCoro::Task<void> perform(MessageMark mark, const QStringList &ids) const;
    // Sets or clears the mark on the messages, with an undo (a swipe, a
    // card's star); unpinning unpins their conversations. Nothing while locked.
    QCoro::Task<void> mark(MessageMark mark, bool on, const QStringList &ids) const;
    // Snoozes the messages until then, or wakes them; nothing while locked.
    QCoro::Task<void> snooze(const QStringList &ids, Date until) const;
    QCoro::Task<void> unsnooze(const QStringList &ids) const;

private:
    // The ids of `ids` that count, and their facts; with `slotsOfKept`,
    // the slot each kept one was found at.
    std::pair<QStringList, Facts> held(const QStringList &ids, std::vector<qint32> *slotsOfKept = nullptr) const;
    quint64 changeCount() const;
    // `slotsOfKept`: as held found them, or empty.
    QCoro::Task<void> file(MessageAction action, QStringList kept, std::vector<qint32> slotsOfKept = {}) const;

    MailStore &m_store;
    const AppLock *m_lock;
};

} // namespace qb
