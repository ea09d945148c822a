#pragma once

#include "mail/model/FollowUp.h"
#include "mail/model/MailLabels.h"
#include "mail/model/Mailbox.h"
#include "mail/model/SnoozeReturn.h"
#include "mail/smart/Correspondence.h"
#include "mail/smart/CorrespondenceKeeper.h"
#include "mail/smart/SmartChip.h"
#include "mail/smart/SmartFolderCounts.h"
#include "mail/smart/SmartGroup.h"
#include "mail/smart/SmartMatching.h"
#include "mail/smart/SmartStore.h"
#include "mail/store/ListFilters.h"
#include "mail/store/ListMemos.h"
#include "mail/store/MessageCommits.h"
#include "mail/store/NewMailLinks.h"
#include "mail/store/SmartInboxTypes.h"
#include "mail/store/SmartLinks.h"
#include "mail/store/SmartMemos.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoredMessages.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <optional>
#include <vector>

namespace qb {

class MailMessage;
class BackgroundTasks;
class FolderIndex;
class ListState;
class Notices;
class Searches;
class ServerCounts;
class ListForgets;
class SmartLists;
class StoreDirectory;

// The search keeps the smart folders' server finds and asks the servers;
// the servers' counts ask for the inboxes' traits.
struct SmartFinds {
    Searches &search;
    ServerCounts &servers;
};

// The follow-ups' records and the snoozes' returns, their owners'.
struct SmartRecords {
    const QList<FollowUp> &followUps;
    const QList<SnoozeReturn> &snoozeReturns;
};

// The Smart Inbox: each message's category and needs-reply answer, the row
// chips, the unread and needs-reply counts of a mailbox, the sidebar's
// groups and follow-up counts, the user's sorting choices (sender rules,
// needs-reply marks, important senders) and the smart folders with their
// counts. Every per-message answer is memoised under the signature of the
// context it reads, so a redraw costs a lookup per row; the correspondence
// and the smart-folder counts follow each change of the stored messages
// message by message, and a change of the correspondence drops only the
// answers (and lists) it can touch.
class SmartInbox : public QObject, public SmartRules, public SmartInboxCounts, public MailSorting,
                   public ReplyAsks {
public:
    using SmartContext = store::SmartContext;
    using SmartCounts = store::SmartCounts;
    using FollowUpCounts = store::FollowUpCounts;
    using CountMemos = QHash<Mailbox, ListMemos::SmartCounts>;

    // All but the host outlive the owner. The list state's lists give the
    // listed messages and their revisions, `lists` drops and carries them
    // and `countMemos` holds the smart counts the lists' memos forget with
    // them; what `finds` and `records` are is said there. The windows of the
    // decisions and rules are read on the clock of the ground's tuning.
    SmartInbox(MessageCommits &changes, const StoreGround &ground, MailLabels &labels, ListState &list, SmartLists &lists,
               ListForgets &forgets, CountMemos &countMemos, SmartFinds finds, SmartRecords records);
    ~SmartInbox() override;
    SmartInbox(const SmartInbox &) = delete;
    SmartInbox &operator=(const SmartInbox &) = delete;

    // Builds the correspondence and the smart-folder counts (read through
    // `reader`) and follows the settings and labels; once, when the store is built.
    void setUp(std::unique_ptr<SmartStore> reader);
    // What it reads the store through, once set up; the search everywhere reads it too.
    SmartStore &reader() { return *m_reader; }

    // ---- answers per message ----
    // Worked out again only when one of its inputs changed.
    const SmartContext &smartContext() const;
    MailCategory category(const MailMessage &message) const override;
    // The same for the message at `slot` of the table, when the caller knows it:
    // its id is not looked up again.
    MailCategory categoryAt(const MailMessage &message, std::optional<StoredMessages::Slot> slot) const;
    bool needsReplyMarking() const;
    bool needsReply(const MailMessage &message) const override;
    bool wantsReplyDraft(const MailMessage &message) override;
    // `slot`: the message's own when known, for the category it reads.
    bool decideNeedsReply(const MailMessage &message, const SmartContext &context,
                          std::optional<StoredMessages::Slot> slot = std::nullopt) const;
    // Whether the text asks the reader something, memoised per message.
    bool asks(const QString &text, const MailMessage &message) const;
    std::optional<SmartChip> smartChip(const MailMessage &message) const;
    bool isVIPSender(const QString &address) const;
    // The messages whose category is memoised now.
    QSet<QString> decidedCategories() const;

    // ---- counts, groups and follow-ups of the lists ----
    SmartCounts smartCounts(const Mailbox &mailbox) override;
    // Mailboxes whose smart counts (and ordered lists) follow changes message by message.
    bool carriesSmartCounts(const Mailbox &mailbox) const;
    // The kept counts follow the changed messages: `carryCounts` before the
    // revisions move, `rekeyCounts` after.
    void carryCounts(const QSet<QString> &ids);
    // The same with the slots of some of them found already (`found` of
    // `foundIDs`, each live; `foundIDs` among `ids`): only the others are looked up.
    void carryCounts(const QSet<QString> &ids, const QSet<QString> &foundIDs, std::vector<StoredMessages::Slot> found);
    void rekeyCounts();
    QList<SmartGroup> smartGroups(const Mailbox &mailbox);
    FollowUpCounts followUpCounts() const;
    QList<MailMessage> dueFollowUpMessages(const Mailbox &mailbox);
    QList<MailMessage> followUpMessages(const QList<FollowUp> &followUps, const Mailbox &mailbox);
    void smartFilterMailbox(std::optional<store::SmartFilter> filter);
    QCoro::Task<void> askTraitsOfInboxes();

    // ---- the user's choices ----
    void setSenderRule(const QStringList &ids, MailCategory category);
    void removeSenderRule(const QString &sender);
    void setNeedsReply(bool on, const QStringList &ids);
    QList<MailAddress> counterparts(const QList<MailMessage> &messages) const;
    void toggleVIP(bool add, const QStringList &addresses);

    // ---- smart folders ----
    // Reads labels and server finds when asked: for the GUI thread only.
    SmartRule::Context smartRuleContext() const override;
    std::optional<SmartFolder> smartFolder(const QString &id) const;
    std::shared_ptr<const SmartFolderMatcher> smartMatcher(const QString &id) const;
    void saveSmartFolder(const SmartFolder &folder);
    void removeSmartFolder(const QString &id);
    SmartFolderCounts &smartFolderCounts() { return *m_folderCounts; }
    const SmartFolderCounts &smartFolderCounts() const { return *m_folderCounts; }

    // ---- the correspondence ----
    // Empty until the first build (off the GUI thread) has answered.
    const Correspondence &correspondence() const;
    // Ready once the first build has answered and the decisions it changed
    // are taken in.
    bool isCorrespondenceReady() const;
    // From how many decided messages a build's answer has them decided again
    // off the GUI thread (the old decisions kept meanwhile); fewer are
    // forgotten and decided again when read.
    void setDecidingAfarFrom(qsizetype messages) { m_decideAfarFrom = messages; }

    // ---- decisions made before a table is taken in ----
    // The inbox messages of a table a worker makes (the restore's) decided
    // there under the context and correspondence of now, so that the first
    // counts and category lists read memos instead of deciding on the GUI
    // thread. Made on the GUI thread; `decide` runs on the worker.
    // The correspondence is built there too, from that table, and the
    // decisions made under it; it is taken in place of a rebuild when the
    // table is taken whole (offerCorrespondence).
    struct FirstDecisions {
        store::SmartContext context;
        Correspondence correspondence;
        quint64 correspondenceRevision = 0;
        QSet<QString> own;
        QStringList recentRecipients;
        std::optional<CorrespondenceIndex> built;
        bool marks = false;
        QSet<QString> inboxes;
        Date now;
        // By the slots of the table decided.
        store::SlotMemo<store::CategoryEntry> category;
        store::SlotMemo<store::NeedsReplyEntry> needsReply;
        void decide(const StoredMessages &table);
        // The correspondence of the table to come, from its messages in the
        // table's order (`each(visit)` visits every one); decide builds it
        // from the table when it was not built before.
        template<typename Each>
        void buildCorrespondence(Each &&each)
        {
            built.emplace();
            built->resetFrom(std::forward<Each>(each), own, recentRecipients);
        }
        // The same from runs of messages, one after the other in the table's
        // order: the user's own (all that adds to it) are picked out on
        // several threads first, then built from on several (resetFromSent).
        void buildCorrespondenceOf(const std::vector<std::span<const MailMessage>> &parts);
    };
    std::shared_ptr<FirstDecisions> firstDecisions(QSet<QString> inboxFolderIDs) const;
    // The table they were made for is about to be taken in whole: the next
    // whole change followed takes their correspondence.
    void offerCorrespondence(std::shared_ptr<FirstDecisions> decisions) { m_offered = std::move(decisions); }
    // Right after the table they were made for is taken in whole; passed
    // over (false) when the context or the correspondence moved meanwhile.
    bool takeFirstDecisions(FirstDecisions &&decisions);

    // ---- following the store ----
    // The change journal of the stored messages, taken by the store.
    // `addressingKept`: the change kept what the correspondence and a
    // category read (see ChangeHints): only what a folder decides is
    // decided again.
    void follow(const StoredMessages::Journal &journal, bool addressingKept = false);
    // The categories decided through the memos, in this process: what a
    // change costs, told apart from time.
    static quint64 categoriesDecided();
    void settingChanged(const QString &name);
    void accountsChanged();

private:
    using Slot = StoredMessages::Slot;

    // The filters a mailbox's rows are shown through.
    struct RowFilters {
        bool unreadOnly = false;
        bool attachmentsOnly = false;
        // Read messages shown while unread-only is on: those kept, and the selection.
        QSet<QString> kept;
        QSet<QString> selected;
    };
    RowFilters rowFilters(const Mailbox &mailbox) const;
    using CategoryEntry = store::CategoryEntry;
    using NeedsReplyEntry = store::NeedsReplyEntry;
    using AsksEntry = store::AsksEntry;

    void rebuildCorrespondence();
    // Takes the offered correspondence, built from the table now held; false when it no longer fits.
    bool adoptOffered();
    void correspondenceChanged();
    // After the sender rules changed: forgets the decisions of those senders' mail only.
    void followRules(const SmartContext &before);
    // `slot`: the message's own, when the caller knows it (else looked up).
    ListMemos::SmartCounts::Part smartPart(const MailMessage &message, bool marks,
                                           std::optional<Slot> slot = std::nullopt) const;
    bool needsReplyAt(const MailMessage &message, std::optional<Slot> slot) const;
    // Each listed message's slot (-1: not stored), a long list's looked up
    // on several threads.
    std::vector<StoredMessages::Slot> slotsOf(const QList<MailMessage> &messages) const;
    // The parts of a long list its memos answer, read on several threads;
    // none for a short list.
    std::vector<std::optional<ListMemos::SmartCounts::Part>> memoisedParts(const QList<MailMessage> &messages,
                                                                          bool marks) const;
    // The decided messages whose answers a change of the correspondence can touch.
    QSet<QString> decidedAmong(const CorrespondenceIndex::Touched &touched) const;
    // Drops the memoised answers of these messages; returns those that had one.
    QSet<QString> forgetDecisions(const QSet<QString> &ids);
    // Hands the allocator's free pages back after a step that let go of much.
    void giveBackLater();
    // Whether the slot had an answer, now forgotten.
    bool forgetAt(Slot slot);
    // Clears the memos when the table's slots were renumbered.
    void followGeneration() const;
    // The slot memoising the message's answers, when it is stored.
    std::optional<Slot> memoSlot(const MailMessage &message) const;
    // `known` when given (the memos followed to the table's numbering), else memoSlot.
    std::optional<Slot> knownOrMemoSlot(const MailMessage &message, std::optional<Slot> known) const;
    // Each live slot with an answer, in slot order; the answers of holes are let go of.
    template<typename Visit>
    void forEachDecided(Visit &&visit) const
    {
        const Slot end = std::max(m_memos.category.endSlot(), m_memos.needsReply.endSlot());
        for (Slot s = 0; s < end; ++s) {
            if (!m_memos.category.contains(s) && !m_memos.needsReply.contains(s))
                continue;
            if (!m_ground.messages.isLive(s)) {
                m_memos.category.remove(s);
                m_memos.needsReply.remove(s);
                continue;
            }
            visit(s, m_ground.messages.at(s));
        }
    }
    // The lists and counts follow the messages whose answers changed.
    void carryDecisions(const QSet<QString> &ids);
    void decideAfar(const CorrespondenceIndex::Touched &touched);
    void takeDecisions();
    // Forgets the smart folder's server finds and asks its servers again.
    void findOnServer(const QString &id);

    MessageCommits &m_changes;
    StoreGround m_ground;
    const FolderIndex &m_folders;
    MailLabels &m_labels;
    ListState &m_list;
    SmartLists &m_lists;
    ListForgets &m_forgets;
    CountMemos &m_countMemos;
    Searches &m_search;
    ServerCounts &m_servers;
    const QList<FollowUp> &m_followUps;
    const QList<SnoozeReturn> &m_snoozeReturns;
    std::unique_ptr<CorrespondenceKeeper> m_correspondence;
    QSet<QString> m_correspondenceOwn;
    std::unique_ptr<SmartStore> m_reader;
    std::unique_ptr<SmartFolderCounts> m_folderCounts;
    mutable store::SmartMemos m_memos;
    // Decisions a build's answer changed, made again off the GUI thread.
    struct Redeciding;
    std::shared_ptr<Redeciding> m_redeciding;
    quint64 m_builds = 0;
    std::shared_ptr<FirstDecisions> m_offered;
    bool m_adopting = false;
    qsizetype m_decideAfarFrom = 1000;
    bool m_givingBack = false;
};

} // namespace qb
