#pragma once

// Real small owners for an owner tested alone: the notices, the list state
// and the undo it uses, over the test's own directory and messages.

#include "mail/store/AccountSessions.h"
#include "mail/store/ListRevisions.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/AttachmentLoads.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/ConnectionLinks.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/FolderRelists.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/ListShown.h"
#include "mail/store/ListState.h"
#include "mail/store/SmartLinks.h"
#include "mail/store/MessageCommits.h"
#include "mail/store/NetworkState.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/TellPacer.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/WriteLinks.h"

#include <functional>
#include <optional>

namespace qb::test {

// The owners' commits made straight on the test's table, as the store makes
// them on its own; `commits` counts the changes.
struct TableCommits final : MessageCommits {
    explicit TableCommits(StoredMessages &table) : table(table) {}
    void changeMessages(store::ChangeHints, const Change &change) override
    {
        ++commits;
        change(table);
    }
    void removeStored(const QSet<QString> &ids) override { table.removeIDs(ids); }

    StoredMessages &table;
    int commits = 0;
};

// The owners' commits made on `table` when there is one, else dropped;
// nothing is taken out.
struct CommitsInto final : MessageCommits {
    explicit CommitsInto(StoredMessages *table = nullptr) : table(table) {}
    void changeMessages(store::ChangeHints, const Change &change) override
    {
        if (table)
            change(*table);
    }
    void removeStored(const QSet<QString> &) override {}

    StoredMessages *table;
};

// The rest an owner asks of the store, answered as one: every message
// belongs to the mailbox asked about unless `belongs` says otherwise, and
// every message asks for a reply; ordered lists hold nothing and counts never wait.
struct StoreAnswers final : UrgentTicks, MailboxMembership, ListForgets, ReplyAsks, ListedTallies {
    StoreAnswers()
    {
        QObject::connect(&storeSignals, &StoreSignals::changed, [this](StoreSignals::Property property) {
            if (property == StoreSignals::Property::permanentDeletion)
                ++deletionTells;
        });
    }
    void bumpUrgentTick() override { ++urgentTicks; }
    void forgetLists() override { ++listsForgotten; }
    bool wantsReplyDraft(const MailMessage &) override { return true; }
    FolderTally listedTally(const Mailbox &) override { return FolderTally(); }
    bool countsWait() const override { return false; }
    bool belongsToMailbox(const Mailbox &mailbox, const MailMessage &message) const override
    {
        return !belongs || belongs(mailbox, message);
    }

    // What the owners announce; each permanent deletion told is counted.
    StoreSignals storeSignals;
    std::function<bool(const Mailbox &, const MailMessage &)> belongs;
    int urgentTicks = 0;
    int deletionTells = 0;
    int listsForgotten = 0;
};

// The list state's changes and its stale memos go untold.
struct UntoldList final : ListTells, ListForgets {
    void listChanged(ListChange) override {}
    void forgetLists() override {}
};

// The machine is online; the refused sign-ins and the accounts listed
// again are noted.
struct SteadyAccounts final : NetworkState, AccountTroubles {
    bool isOnline() const override { return true; }
    void signInRefused(const QString &accountID, std::exception_ptr) override { refused.append(accountID); }
    void listedAgain(const QString &accountID) override { listed.append(accountID); }

    QStringList refused;
    QStringList listed;
};

// A search's changes go untold and what it finds or drops changes nothing.
struct QuietSearch final : ListForgets, MessageCommits, FoundPreviews {
    StoreSignals storeSignals;   // what the search announces, unheard
    void forgetLists() override {}
    void changeMessages(store::ChangeHints, const Change &) override {}
    void removeStored(const QSet<QString> &) override {}
    QCoro::Task<void> loadFoundPreviews(QList<MailMessage>, MailFolder) override { co_return; }
};

// What owners tell the store changed: each tell is counted and handed to
// `heard` as it comes.
struct HeardTells final : SnoozeTells {
    HeardTells()
    {
        QObject::connect(&storeSignals, &StoreSignals::changed, [this](StoreSignals::Property) { hear(); });
    }
    void snoozesChanged() override { hear(); }
    void hear()
    {
        ++count;
        if (heard)
            heard();
    }

    // What the owners announce through, heard like the tells above.
    StoreSignals storeSignals;
    std::function<void()> heard;
    int count = 0;
};

// What listing keeps tells of its changes: left untold, or each change
// kept in `told`, in turn.
struct UntoldSyncState final : StoreSignals {};

struct HeardSyncState final : StoreSignals {
    HeardSyncState()
    {
        QObject::connect(this, &StoreSignals::changed, [this](FolderSyncState::Change change) { told.append(change); });
    }

    QList<FolderSyncState::Change> told;
};

// What the scheduled sends announce: each change of theirs is handed to
// `changed`; the lists they make stale go untold.
struct ScheduledTells final : ListForgets {
    ScheduledTells()
    {
        QObject::connect(&storeSignals, &StoreSignals::changed, [this](StoreSignals::Property property) {
            if (property == StoreSignals::Property::scheduledSends && changed)
                changed();
        });
    }
    void forgetLists() override {}

    StoreSignals storeSignals;
    std::function<void()> changed;
};

// Each toast put up (or taken off) is handed to `shown` as it is told;
// each error line put up is kept in `errorLines`.
struct ShownNotices final {
    using Shown = std::function<void(const std::optional<store::Notice> &notice)>;

    explicit ShownNotices(const StoreDirectory &directory, Shown shown = {})
        : shown(std::move(shown)), owner(storeSignals, directory, messages, hooks)
    {
        QObject::connect(&storeSignals, &StoreSignals::changed, [this](Notices::Part part) {
            if (part == Notices::Part::notice && this->shown)
                this->shown(owner.notice());
            if (part == Notices::Part::lastError && owner.lastError())
                errorLines.append(*owner.lastError());
        });
    }

    StoreSignals storeSignals;   // what the notices announce
    Shown shown;
    QStringList errorLines;
    store::StoreHooks hooks;
    StoredMessages messages;   // what a limiting server's report counts; none
    Notices owner;
};

// Lists that show nothing: no message, no conversation, none a member.
struct NothingShown : ListShown {
    QList<MailMessage> orderedMessages(const Mailbox &) override { return {}; }
    QList<Conversation> conversations(const Mailbox &) override { return {}; }
    QList<Conversation> listedConversations(const Mailbox &) override { return {}; }
    QList<MailMessage> visibleMessages(const Mailbox &) override { return {}; }
    std::function<bool(const QString &id)> listedNow(const Mailbox &) override
    {
        return [](const QString &) { return false; };
    }
    std::optional<Conversation> cachedConversation(const QString &) override { return std::nullopt; }
    QString focusMessageID(const QList<MailMessage> &) const override { return {}; }
    bool isInMailbox(const Mailbox &, const MailMessage &) const override { return false; }
    quint64 listRevision() const override { return 0; }
    quint64 readRevision() const override { return 0; }
    quint64 groupingRevision() const override { return 0; }
};

// The list state with a mailbox chosen; the owner under test reads and sets
// its mailbox, selection, scope, pins and switches, with nothing listed. The
// read state and the search built over it set themselves on it. Over the
// test's own messages when given, and the test's own lists.
struct ChosenMailbox {
    ChosenMailbox(const StoreDirectory &directory, Mailbox mailbox)
        : ChosenMailbox(directory, std::move(mailbox), nullptr)
    {
    }
    ChosenMailbox(const StoreDirectory &directory, Mailbox mailbox, const StoredMessages &shown)
        : ChosenMailbox(directory, std::move(mailbox), &shown)
    {
    }
    ChosenMailbox(const StoreDirectory &directory, Mailbox mailbox, ListShown &lists)
        : ChosenMailbox(directory, std::move(mailbox), nullptr, &lists)
    {
    }
    ChosenMailbox(const StoreDirectory &directory, Mailbox mailbox, const StoredMessages &shown, ListShown &lists)
        : ChosenMailbox(directory, std::move(mailbox), &shown, &lists)
    {
    }

    StoredMessages messages;
    StoreTuning tuning;
    NothingShown nothing;
    UntoldList untold;
    ListState owner;

private:
    ChosenMailbox(const StoreDirectory &directory, Mailbox mailbox, const StoredMessages *shown,
                  ListShown *lists = nullptr)
        : owner(untold, untold, lists ? *lists : nothing, shown ? *shown : messages, directory,
                tuning)
    {
        owner.setSelectedMailbox(std::move(mailbox));
    }
};

// The real folder management over the test's directory and list state: an
// account's folders are read again from its session there. The accounts
// whose listings came back are kept in `listed`, in turn; given `into`,
// that directory's folders of the account become the listed ones, under
// ids of the account and path (as makeFolder names them).
struct ReadFolders final : FolderLists {
    ReadFolders(const StoreDirectory &directory, ListState &list, StoreDirectory *into = nullptr)
        : into(into), owner(*this, directory, list)
    {
    }

    void takeListedFolders(const QList<RemoteFolder> &folders, const QString &accountID) override
    {
        listed.append(accountID);
        if (!into)
            return;
        QList<MailFolder> all;
        for (const MailFolder &f : into->folderIndex().folders())
            if (f.accountID() != accountID)
                all.append(f);
        for (const RemoteFolder &r : folders)
            all.append(MailFolder(accountID + QLatin1Char('/') + r.path, accountID, r.name, r.role, r.path,
                                  r.delimiter));
        into->setFolders(std::move(all));
    }
    void setFolders(QList<MailFolder> folders) override
    {
        if (into)
            into->setFolders(std::move(folders));
    }

    StoreDirectory *into;
    QStringList listed;
    FolderManagement owner;
};

// A listing that records each folder it is asked to list, as "a/Drafts",
// with " quietly" and " retrying" when asked so; every listing goes through.
struct ListedAgain : FolderReloads {
    QStringList asked;
    QCoro::Task<bool> reload(QString folderID, bool quietly, bool retries, std::function<void()> listed) override
    {
        asked.append(folderID + (quietly ? " quietly" : "") + (retries ? " retrying" : ""));
        if (listed)
            listed();
        co_return true;
    }
};

// The real relists over a listing that records what it is asked
// (`listing.asked`) and a listing state of their own (`state`).
struct Relisted {
    ListedAgain listing;
    UntoldSyncState syncTells;
    FolderSyncState state{syncTells};
    BackgroundTasks background;
    FolderRelists owner{listing, state, background};
};

// The undo of actions; a move's undo hands its steps back instead of moving,
// standing in for the moves at the link they set on the writes. Its writes'
// passing failures go to notices of their own, over no accounts.
struct MoveUndo : MoveUndoing {
    MoveUndo() : owner(background, notices.owner) { owner.setMoves(this); }
    MoveUndo(const MoveUndo &) = delete;
    MoveUndo &operator=(const MoveUndo &) = delete;

    void undoMoveSteps(QList<store::MoveStep> steps, QString) override { undone = std::move(steps); }

    // The steps of the move registered last, taken off the undo.
    QList<store::MoveStep> lastMoveSteps()
    {
        undone.clear();
        owner.undoManager().undo();
        return undone;
    }

    BackgroundTasks background;
    QList<store::MoveStep> undone;
    StoreDirectory none;
    ShownNotices notices{none};
    ActionWrites owner;
};

// The bodies and attachments an owner loads through, over the test's own
// directory and messages: fetched from the directory's sessions straight
// (no pacing of retries), and filled into `messages` when given the table.
struct LoadedBodies {
    LoadedBodies(const StoreDirectory &directory, const StoredMessages &messages, StoredMessages *filled = nullptr)
        : commits(filled), notices(directory), chosen(directory, Mailbox::allInboxes(), messages),
          watches(StoreGround{background, directory, messages, state, tuning, notices.owner, underway}, later),
          owner(commits, StoreGround{background, directory, messages, state, tuning, notices.owner, underway}, nullptr,
                nullptr, chosen.owner, watches, writes.owner),
          attachments(tells.storeSignals, owner, writes.owner, messages, state)
    {
        writes.owner.writePacer().persistDelays.clear();
    }

    CommitsInto commits;   // the filled bodies go into `filled`, when given
    BackgroundTasks background;
    StoreTuning tuning;
    HeardTells tells;   // the downloads under way changed
    UntoldSyncState syncTells;
    FolderSyncState state{syncTells};
    MoveUndo writes;
    ShownNotices notices;
    ChosenMailbox chosen;   // nothing shown
    ChangesUnderway underway;   // none of our own changes landing
    LaterTimer later;           // nothing due later
    InboxWatches watches;       // not away
    BodyLoader owner;
    AttachmentLoads attachments;
};

// Drafts made of the test's own messages, their bodies loaded as by
// LoadedBodies; no signature, nothing composing.
struct MadeDrafts {
    MadeDrafts(const StoreDirectory &directory, const StoredMessages &messages)
        : bodies(directory, messages),
          owner(StoreGround{bodies.background, directory, messages, bodies.state, bodies.tuning, bodies.notices.owner,
                            bodies.underway},
                bodies.chosen.owner, hooks, bodies.owner, bodies.attachments, bodies.writes.owner)
    {
    }

    store::StoreHooks hooks;
    LoadedBodies bodies;
    DraftMaking owner;
};

// The pacing of the undo's writes without its pauses: a write runs once and
// its failure comes straight back (a server's limit is still waited out).
inline ActionWrites &unpaused(MoveUndo &undo)
{
    undo.owner.writePacer().persistDelays.clear();
    return undo.owner;
}

} // namespace qb::test
