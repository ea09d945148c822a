// The Smart Inbox's answers the lists need (categories, needs-reply, row
// marks, counts, follow-ups), the context smart folders are matched in, and
// their upkeep. Every answer is memoised per message under the context's
// signature, so a redraw costs a lookup per row; the correspondence and the
// smart-folder counts follow the stored messages through the change journal
// (a change costs the messages it touched, never a walk over all of them).

#include "mail/store/SmartInbox.h"
#include "mail/store/StoreClock.h"
#include "mail/store/ListRevisions.h"
#include "mail/model/ByStorage.h"
#include "mail/settings/StorePreferences.h"

#include "mail/store/FolderIndex.h"
#include "mail/store/ListShown.h"
#include "mail/store/ListState.h"
#include "mail/store/OrderEdits.h"
#include "mail/store/Notices.h"
#include "mail/store/PagesGivenBack.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/Searches.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoreTuning.h"
#include "mail/text/ReplyRequest.h"
#include "platform/base/WorkPools.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

namespace qb {

namespace {

std::atomic<quint64> categoriesDecidedCount{0};

// Signatures only have to be stable within one run; never zero, so that an
// empty memo never passes for a filled one.
qint64 nonZero(size_t h) { return qint64(h | 1); }

// A switch to a long list, or a change of this many messages, lets go of
// enough (counts, lists, their temporaries) to give the pages back.
constexpr std::size_t pagesGivenBackFrom = 65536;
constexpr qsizetype changeGivenBackFrom = 1000;

size_t hashList(size_t seed, const QStringList &list)
{
    seed = qHashMulti(seed, list.size());
    for (const QString &s : list)
        seed = qHashMulti(seed, s);
    return seed;
}

// The decisions themselves, on the GUI thread through the memos or on a
// worker from copies.
MailCategory decideCategory(const MailMessage &message, const store::SmartContext &context,
                            const Correspondence &correspondence)
{
    const QString sender = message->from->email.toLower();
    if (context.own.contains(sender))
        return MailCategory::primary;
    std::optional<MailCategory> rule;
    if (auto it = context.rules.find(sender); it != context.rules.end())
        rule = it->second;
    // Stored before its header fields came: sorted when they do, so that it
    // is never shown in Primary and then moved.
    if (!rule && fieldsOwed(message))
        return MailCategory::unsorted;
    MailCategory decided = MailCategory::classify(message->traits, sender, rule, correspondence.written.contains(sender));
    if (decided == MailCategory::forums && !context.shown.contains(MailCategory::forums))
        decided = MailCategory::updates;
    if (!context.shown.contains(decided))
        decided = MailCategory::primary;
    return decided;
}

template <class Category, class Asks>
bool decideReply(const MailMessage &message, const store::SmartContext &context, const Correspondence &correspondence,
                 bool inInbox, Category &&category, Date now, Asks &&asks)
{
    if (!message->messageID)
        return false;
    const CompactText &messageID = *message->messageID;
    if (messageID.isIn(context.done))
        return false;
    if (messageID.isIn(context.marked))
        return !correspondence.wasAnswered(message);
    if (!inInbox || category() != MailCategory::primary)
        return false;
    // Whether it was answered is asked last, where the cheap tests passed
    // (it normalises the subject): the answer is the same.
    return mayNeedReply(message, context.own, now,
                        [&](const QString &text) { return !correspondence.wasAnswered(message) && asks(text); });
}

qint32 shownText(const MailMessage &message)
{
    const qsizetype n = message->snippet.size() + (message->isBodyLoaded ? message->body.size() : 0);
    return qint32(std::min<qsizetype>(n, std::numeric_limits<qint32>::max()));
}

struct Redecided {
    StoredMessages::Slot slot = -1;
    QString id;
    store::CategoryEntry category;
    store::NeedsReplyEntry needsReply;
};

} // namespace

struct SmartInbox::Redeciding {
    QFutureWatcher<std::vector<Redecided>> watcher;
    // What the builds' answers touched, for a later answer to take over.
    CorrespondenceIndex::Touched touched;
    // Changed meanwhile (the message, or what the correspondence says of
    // it): their answers are not taken.
    QSet<QString> dropped;
    qint64 signature = 0;
    quint64 generation = 0;
};

SmartInbox::SmartInbox(MessageCommits &changes, const StoreGround &ground, MailLabels &labels, ListState &list,
                       SmartLists &lists, ListForgets &forgets, CountMemos &countMemos, SmartFinds finds,
                       SmartRecords records)
    : m_changes(changes), m_ground(ground), m_folders(ground.directory.folderIndex()), m_labels(labels), m_list(list),
      m_lists(lists), m_forgets(forgets), m_countMemos(countMemos), m_search(finds.search), m_servers(finds.servers),
      m_followUps(records.followUps), m_snoozeReturns(records.snoozeReturns)
{
}

SmartInbox::~SmartInbox() = default;

void SmartInbox::setUp(std::unique_ptr<SmartStore> reader)
{
    m_correspondence = std::make_unique<CorrespondenceKeeper>();
    m_reader = std::move(reader);
    m_folderCounts = std::make_unique<SmartFolderCounts>(*m_reader);
    connect(m_correspondence.get(), &CorrespondenceKeeper::changed, this, [this] { correspondenceChanged(); });
    MailLabels &labels = m_labels;
    connect(&labels, &MailLabels::assignmentsChanged, m_folderCounts.get(), &SmartFolderCounts::recount);
    connect(&labels, &MailLabels::labelsChanged, m_folderCounts.get(), &SmartFolderCounts::recount);
    if (StorePreferences *prefs = m_ground.directory.preferences()) {
        connect(prefs->notifier(), &SettingsNotifier::settingChanged, this, [this, prefs](const QString &name) {
            if (name == QLatin1String("smartFolders"))
                m_folderCounts->setFolders(prefs->smartFolders());
            else if (name == QLatin1String("recentRecipients"))
                m_correspondence->setRecentRecipients(prefs->recentRecipients());
        });
        m_folderCounts->setFolders(prefs->smartFolders());
    }
}

void SmartInbox::correspondenceChanged()
{
    m_memos.context.reset();
    // Taken over for a table followed whole: every answer is forgotten already.
    if (m_adopting)
        return;
    const bool built = m_correspondence->builds() != std::exchange(m_builds, m_correspondence->builds());
    const CorrespondenceIndex::Touched touched = m_correspondence->takeTouched();
    if (touched.whole) {
        m_redeciding.reset();
        m_memos.category.clear();
        m_memos.needsReply.clear();
        m_forgets.forgetLists();
        return;
    }
    // Only the received mail this change can touch is decided again, and
    // only the lists that read those decisions are dropped.
    if (built && !m_memos.keepingIndexes) {
        // A build's answer touches much of the decided mail (at start, every
        // sender written to): which of it, and how it is decided now, is
        // worked out off the GUI thread, with what an earlier answer still
        // had to decide.
        CorrespondenceIndex::Touched all = touched;
        if (m_redeciding) {
            const CorrespondenceIndex::Touched earlier = std::exchange(m_redeciding, nullptr)->touched;
            all.addresses.unite(earlier.addresses);
            all.messageIDs.unite(earlier.messageIDs);
        }
        if (m_memos.category.size() + m_memos.needsReply.size() >= m_decideAfarFrom) {
            decideAfar(all);
            return;
        }
        carryDecisions(forgetDecisions(decidedAmong(all)));
        return;
    }
    const QSet<QString> touchedIDs = decidedAmong(touched);
    if (m_redeciding)
        m_redeciding->dropped.unite(touchedIDs);
    carryDecisions(forgetDecisions(touchedIDs));
}

void SmartInbox::carryDecisions(const QSet<QString> &ids)
{
    if (m_memos.keepingIndexes) {
        m_memos.touched.unite(ids);
    } else {
        carryCounts(ids);
        rekeyCounts();
    }
    if (!ids.isEmpty())
        m_lists.forgetSmartLists(ids);
}

void SmartInbox::settingChanged(const QString &name)
{
    const std::optional<SmartContext> before = std::exchange(m_memos.context, std::nullopt);
    if (name == QLatin1String("smartFolders"))
        m_memos.matchers.clear();
    if (name == QLatin1String("smartSenderRules") && before)
        followRules(*before);
}

void SmartInbox::followRules(const SmartContext &before)
{
    const SmartContext &now = smartContext();
    if (now.signature == before.signature || now.own != before.own || now.shown != before.shown
        || now.done != before.done || now.marked != before.marked)
        return;
    // Only the mail of the senders whose rule changed is decided anew; every
    // other decision, and the kept counts, stay right under the new rules.
    // At a million messages deciding all of All Inboxes again took a second.
    QSet<QString> senders;
    for (const auto &[sender, category] : before.rules)
        if (const auto it = now.rules.find(sender); it == now.rules.end() || it->second != category)
            senders.insert(sender);
    for (const auto &[sender, category] : now.rules)
        if (before.rules.find(sender) == before.rules.end())
            senders.insert(sender);
    QSet<QString> ids;
    for (const QString &sender : std::as_const(senders))
        for (const Slot s : m_ground.messages.fromSender(sender)) {
            ids.insert(m_ground.messages.at(s).id());
            forgetAt(s);
        }
    if (m_memos.categorySignature == before.signature)
        m_memos.categorySignature = now.signature;
    if (m_memos.needsReplySignature == before.signature)
        m_memos.needsReplySignature = now.signature;
    if (m_redeciding && m_redeciding->signature == before.signature) {
        m_redeciding->signature = now.signature;
        m_redeciding->dropped.unite(ids);
    }
    CountMemos &memos = m_countMemos;
    for (auto it = memos.begin(); it != memos.end(); ++it)
        if (it->carried && it->key.signature == before.signature && carriesSmartCounts(it.key()))
            it->key.signature = now.signature;
    carryDecisions(ids);
}

void SmartInbox::accountsChanged()
{
    m_memos.context.reset();
    if (m_ground.directory.ownAddresses() != m_correspondenceOwn)
        rebuildCorrespondence();
}

void SmartInbox::rebuildCorrespondence()
{
    m_correspondenceOwn = m_ground.directory.ownAddresses();
    const StorePreferences *prefs = m_ground.directory.preferences();
    m_correspondence->rebuild(m_ground.messages.all(), m_correspondenceOwn, prefs ? prefs->recentRecipients() : QStringList());
}

bool SmartInbox::adoptOffered()
{
    const std::shared_ptr<FirstDecisions> offered = std::exchange(m_offered, nullptr);
    if (!offered || !offered->built)
        return false;
    const auto *prefs = m_ground.directory.preferences();
    const QSet<QString> own = m_ground.directory.ownAddresses();
    if (own != offered->own || (prefs ? prefs->recentRecipients() : QStringList()) != offered->recentRecipients) {
        // Decided under a correspondence not kept: never taken.
        offered->correspondenceRevision = ~quint64(0);
        return false;
    }
    m_correspondenceOwn = own;
    m_adopting = true;
    m_correspondence->adopt(*std::exchange(offered->built, std::nullopt));
    m_adopting = false;
    // Not shared on: the next change of the kept one would copy it whole.
    offered->correspondence = Correspondence();
    // Its decisions were made under this very correspondence.
    offered->correspondenceRevision = m_correspondence->revision();
    return true;
}

void SmartInbox::follow(const StoredMessages::Journal &journal, bool addressingKept)
{
    if (journal.whole) {
        m_redeciding.reset();
        // Let go of on a worker: at a million messages clearing them held the GUI thread ~40 ms.
        auto gone = std::make_shared<std::pair<decltype(m_memos.category), decltype(m_memos.needsReply)>>(
            std::exchange(m_memos.category, {}), std::exchange(m_memos.needsReply, {}));
        lettingGo().start([gone = std::move(gone)]() mutable { gone.reset(); });
        m_memos.generation = m_ground.messages.generation();
        if (!adoptOffered())
            rebuildCorrespondence();
        m_folderCounts->recount();
        return;
    }
    m_offered.reset();
    // A move keeps every input of a category (sender, traits, header
    // fields): only the needs-reply mark reads the folder. While a
    // redecision is out its answers for these are dropped, so all go.
    const bool categoriesKept = addressingKept && !m_redeciding;
    QList<MailMessage> upserted;
    QStringList removed;
    std::vector<Slot> upsertedSlots;   // for the counts below
    upsertedSlots.reserve(std::size_t(journal.ids.size()));
    followGeneration();
    // Where the change put each, in the table's order.
    const std::vector<StoredMessages::Followed> journalSlots = m_ground.messages.slotsOfJournal(journal);
    for (std::size_t i = 0; i < journalSlots.size(); ++i) {
        // The decisions of a few ahead asked for: the slots lie all over a table of a million.
        if (constexpr std::size_t ahead = 8; i + ahead < journalSlots.size())
            if (const std::optional<Slot> next = journalSlots[i + ahead].slot) {
                m_memos.needsReply.fetchAhead(*next);
                if (!categoriesKept)
                    m_memos.category.fetchAhead(*next);
            }
        const StoredMessages::Followed &followed = journalSlots[i];
        const QString &id = *followed.id;
        // A changed message is decided again; its traits or folder may
        // differ. A removed one's slot is a hole now, never looked up.
        if (m_redeciding)
            m_redeciding->dropped.insert(id);
        if (const std::optional<Slot> s = followed.slot) {
            if (categoriesKept)
                m_memos.needsReply.remove(*s);
            else
                forgetAt(*s);
            upserted.append(m_ground.messages.at(*s));
            upsertedSlots.push_back(*s);
        } else {
            removed.append(id);
        }
    }
    // A move leaves every message's part in it as it was: a thousand
    // archived were each looked up in it for nothing.
    if (!addressingKept || !removed.isEmpty()) {
        m_memos.keepingIndexes = true;
        m_correspondence->apply(upserted, removed);
        m_memos.keepingIndexes = false;
    }
    m_folderCounts->apply(upserted, removed);
    // The smart counts follow the changed messages and those whose answers
    // the correspondence changed; the revisions move on after this.
    // The journal's messages are not looked up again (a thousand archived
    // at a million messages cost a look-up each, a few ms).
    // With nothing else touched the journal's own set serves: a copy of a
    // thousand archived hashed each id again.
    QSet<QString> changed = std::exchange(m_memos.touched, {});
    if (changed.isEmpty())
        changed = journal.ids;
    else
        changed.unite(journal.ids);
    carryCounts(changed, journal.ids, std::move(upsertedSlots));
    if (journal.ids.size() >= changeGivenBackFrom)
        giveBackLater();
}

void SmartInbox::giveBackLater()
{
    // Once the step that let go has returned (its temporaries are gone
    // too), on a worker: the trim walks every arena.
    if (std::exchange(m_givingBack, true))
        return;
    QTimer::singleShot(0, this, [this] {
        m_givingBack = false;
        lettingGo().start([] { giveBackPages(); });
    });
}

QSet<QString> SmartInbox::decidedCategories() const
{
    followGeneration();
    QSet<QString> ids;
    for (Slot s = 0; s < m_memos.category.endSlot(); ++s)
        if (m_memos.category.contains(s) && m_ground.messages.isLive(s))
            ids.insert(m_ground.messages.at(s).id());
    return ids;
}

void SmartInbox::followGeneration() const
{
    if (m_memos.generation == m_ground.messages.generation())
        return;
    m_memos.generation = m_ground.messages.generation();
    m_memos.category.clear();
    m_memos.needsReply.clear();
}

std::optional<SmartInbox::Slot> SmartInbox::memoSlot(const MailMessage &message) const
{
    followGeneration();
    const std::optional<Slot> s = m_ground.messages.slotOf(message.id());
    return s;
}

std::optional<SmartInbox::Slot> SmartInbox::knownOrMemoSlot(const MailMessage &message, std::optional<Slot> known) const
{
    if (!known)
        return memoSlot(message);
    followGeneration();
    return known;
}

bool SmartInbox::forgetAt(Slot slot)
{
    const bool decided = m_memos.category.remove(slot);
    return m_memos.needsReply.remove(slot) || decided;
}

const SmartInbox::SmartContext &SmartInbox::smartContext() const
{
    if (m_memos.context)
        return *m_memos.context;
    SmartContext context;
    context.own = m_ground.directory.ownAddresses();
    QStringList done, marked;
    if (StorePreferences *prefs = m_ground.directory.preferences()) {
        for (const auto &[sender, raw] : prefs->smartSenderRules())
            if (const auto c = MailCategory::fromRawValue(raw))
                context.rules.emplace(sender, *c);
        for (MailCategory c : prefs->smartCategories())
            context.shown.insert(c);
        done = prefs->needsReplyDone();
        marked = prefs->needsReplyMarked();
        context.done = QSet<QString>(done.begin(), done.end());
        context.marked = QSet<QString>(marked.begin(), marked.end());
    } else {
        for (MailCategory c : MailCategory::allCases())
            context.shown.insert(c);
    }
    // Rules are kept sorted; categories and own addresses are summed, so
    // that their order does not matter.
    size_t h = 0;
    for (const auto &[sender, c] : context.rules)
        h = qHashMulti(h, sender, c.rawValue());
    size_t shown = 0;
    for (MailCategory c : context.shown)
        shown += qHash(c.rawValue());
    size_t own = 0;
    for (const QString &a : std::as_const(context.own))
        own += qHash(a);
    // A change of the correspondence, a build's answer too, forgets only the
    // answers it can touch (forgetDecisions).
    h = qHashMulti(h, shown, own);
    h = hashList(hashList(h, done), marked);
    context.signature = nonZero(h);
    m_memos.context = std::move(context);
    return *m_memos.context;
}

const Correspondence &SmartInbox::correspondence() const { return m_correspondence->correspondence(); }

bool SmartInbox::isCorrespondenceReady() const
{
    return m_correspondence->isReady() && !m_correspondence->isBuilding() && !m_redeciding;
}

MailCategory SmartInbox::category(const MailMessage &message) const
{
    return categoryAt(message, std::nullopt);
}

MailCategory SmartInbox::categoryAt(const MailMessage &message, std::optional<Slot> known) const
{
    const SmartContext &context = smartContext();
    if (m_memos.categorySignature != context.signature) {
        m_memos.category.clear();
        m_memos.categorySignature = context.signature;
    }
    const bool hasTraits = message->traits.has_value();
    const std::optional<Slot> slot = knownOrMemoSlot(message, known);
    if (!slot)
        return decideCategory(message, context, correspondence());
    if (const CategoryEntry *e = m_memos.category.find(*slot); e && e->hadTraits == hasTraits)
        return e->category;
    const MailCategory decided = decideCategory(message, context, correspondence());
    ++categoriesDecidedCount;
    m_memos.category.insert(*slot, CategoryEntry{decided, hasTraits});
    return decided;
}

quint64 SmartInbox::categoriesDecided() { return categoriesDecidedCount; }

bool SmartInbox::needsReplyMarking() const
{
    const StorePreferences *prefs = m_ground.directory.preferences();
    return prefs && prefs->smartInbox() && prefs->marksNeedsReply();
}

bool SmartInbox::needsReply(const MailMessage &message) const
{
    return needsReplyAt(message, std::nullopt);
}

bool SmartInbox::needsReplyAt(const MailMessage &message, std::optional<Slot> known) const
{
    if (!needsReplyMarking() || !message->messageID)
        return false;
    const SmartContext &context = smartContext();
    if (m_memos.needsReplySignature != context.signature) {
        m_memos.needsReply.clear();
        m_memos.needsReplySignature = context.signature;
    }
    const qint32 shown = shownText(message);
    const std::optional<Slot> slot = knownOrMemoSlot(message, known);
    if (!slot)
        return decideNeedsReply(message, context, slot);
    if (const NeedsReplyEntry *e = m_memos.needsReply.find(*slot); e && e->shown == shown)
        return e->value;
    const bool value = decideNeedsReply(message, context, slot);
    m_memos.needsReply.insert(*slot, NeedsReplyEntry{shown, value});
    return value;
}

bool SmartInbox::decideNeedsReply(const MailMessage &message, const SmartContext &context, std::optional<Slot> slot) const
{
    const MailFolder *folder = m_folders.byID(message->folderID);
    return decideReply(
        message, context, correspondence(), folder && folder->role == MailFolder::Role::inbox,
        [&] { return categoryAt(message, slot); }, m_ground.tuning.clock.now(), [&](const QString &text) { return asks(text, message); });
}

bool SmartInbox::asks(const QString &text, const MailMessage &message) const
{
    const size_t words = qHash(text);
    const auto it = message.id().withText([&](const QString &id) { return m_memos.asks.constFind(id); });
    if (it != m_memos.asks.constEnd() && it->words == words)
        return it->value;
    const bool value = asksSomething(text);
    if (m_memos.asks.size() > 5000)
        m_memos.asks.clear();
    m_memos.asks.insert(message.id(), AsksEntry{words, value});
    return value;
}

std::optional<SmartChip> SmartInbox::smartChip(const MailMessage &message) const
{
    const MailFolder *folder = m_folders.byID(message->folderID);
    if (folder && folder->role == MailFolder::Role::drafts)
        return SmartChip::draft();
    if (const StorePreferences *prefs = m_ground.directory.preferences(); !prefs || !prefs->smartInbox())
        return std::nullopt;
    if (message->messageID) {
        for (const FollowUp &f : m_followUps)
            if (f.accountID == message.accountID() && f.messageID == *message->messageID)
                return f.isDue ? SmartChip::noReply(f.sentAt) : SmartChip::waiting(f.remindAt);
    }
    if (needsReply(message))
        return SmartChip::needsReply();
    if (message->messageID)
        for (const SnoozeReturn &r : m_snoozeReturns)
            if (r.messageID == *message->messageID)
                return folder && folder->role == MailFolder::Role::inbox ? std::make_optional(SmartChip::backFromSnooze())
                                                                        : std::nullopt;
    return std::nullopt;
}

SmartInbox::SmartCounts SmartInbox::smartCounts(const Mailbox &mailbox)
{
    SmartCountsKey key{m_list.shown().listRevision(), m_list.shown().readRevision(), smartContext().signature, m_list.scopedAccountIDs(),
                       needsReplyMarking()};
    CountMemos &memos = m_countMemos;
    if (auto memo = memos.constFind(mailbox); memo != memos.constEnd() && memo->key == key
        && (!memo->carried || memo->generation == m_ground.messages.generation()))
        return SmartCounts{memo->unread, memo->needsReply};
    ListMemos::SmartCounts counts;
    counts.key = key;
    counts.carried = carriesSmartCounts(mailbox);
    const QList<MailMessage> messages = m_list.shown().orderedMessages(mailbox);
    // A carried count keeps each member's part by its slot.
    std::vector<StoredMessages::Slot> placed;
    if (counts.carried) {
        placed = slotsOf(messages);
        counts.generation = m_ground.messages.generation();
        counts.holes = qsizetype(m_ground.messages.endSlot()) - m_ground.messages.size();
        counts.stamp = m_ground.messages.stamp();
        counts.members.assign(std::size_t(m_ground.messages.endSlot()), ListMemos::SmartCounts::noPart);
    }
    const std::vector<std::optional<ListMemos::SmartCounts::Part>> memoised = memoisedParts(messages, key.marks);
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const MailMessage &m = messages[i];
        const ListMemos::SmartCounts::Part part =
            memoised.empty() || !memoised[std::size_t(i)]
            ? smartPart(m, key.marks, counts.carried && placed[std::size_t(i)] >= 0 ? std::optional(placed[std::size_t(i)]) : std::nullopt)
            : *memoised[std::size_t(i)];
        counts.add(part, 1);
        if (counts.carried && placed[std::size_t(i)] >= 0)
            counts.put(placed[std::size_t(i)], part);
    }
    SmartCounts out{counts.unread, counts.needsReply};
    // Moved in (insert copies): a copy of the members, a tenth of the store
    // in All Inboxes, cost as much as the count; the old ones are let go of
    // on a worker.
    if (auto old = memos.find(mailbox); old != memos.end()) {
        auto gone = std::make_shared<ListMemos::SmartCounts>(std::exchange(*old, std::move(counts)));
        const bool longList = gone->members.size() >= pagesGivenBackFrom;
        lettingGo().start([gone = std::move(gone)]() mutable { gone.reset(); });
        if (longList)
            giveBackLater();
    } else {
        memos.emplace(mailbox, std::move(counts));
    }
    return out;
}

std::vector<StoredMessages::Slot> SmartInbox::slotsOf(const QList<MailMessage> &messages) const
{
    std::vector<StoredMessages::Slot> out(std::size_t(messages.size()), -1);
    const auto fill = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            if (const auto s = m_ground.messages.slotOf(messages[i].id()))
                out[std::size_t(i)] = *s;
    };
    // Looked up side by side in parts, as memoisedParts reads: each id is a
    // miss in a table too large for the caches, already at ten thousand.
    constexpr qsizetype part = 1024;
    if (messages.size() < 4 * part) {
        fill(0, messages.size());
        return out;
    }
    forSlices(messages.size(), part, fill);
    return out;
}

std::vector<std::optional<ListMemos::SmartCounts::Part>>
SmartInbox::memoisedParts(const QList<MailMessage> &messages, bool marks) const
{
    std::vector<std::optional<ListMemos::SmartCounts::Part>> out;
    // Read side by side in parts of the list: at a million messages All
    // Inboxes holds a hundred thousand, each a look-up or two in memos too
    // large for the caches. Only reads: what is not memoised is decided after.
    constexpr qsizetype fewest = 32768;
    if (messages.size() < fewest)
        return out;
    const qint64 signature = smartContext().signature;
    followGeneration();
    // As category() and needsReply() do on their first read under a new signature.
    if (m_memos.categorySignature != signature) {
        m_memos.category.clear();
        m_memos.categorySignature = signature;
    }
    if (marks && m_memos.needsReplySignature != signature) {
        m_memos.needsReply.clear();
        m_memos.needsReplySignature = signature;
    }
    out.resize(std::size_t(messages.size()));
    const auto &categories = std::as_const(m_memos.category);
    const auto &replies = std::as_const(m_memos.needsReply);
    forSlices(messages.size(), fewest / 8, [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            const MailMessage &m = messages[i];
            ListMemos::SmartCounts::Part part;
            part.unread = m->isUnread;
            const bool asked = part.unread || (marks && m->messageID);
            const std::optional<Slot> slot = asked ? m_ground.messages.slotOf(m.id()) : std::optional<Slot>();
            if (asked && !slot)
                continue;
            if (part.unread) {
                const store::CategoryEntry *e = categories.find(*slot);
                if (!e || e->hadTraits != m->traits.has_value())
                    continue;
                part.category = e->category.value();
            }
            if (marks && m->messageID) {
                const store::NeedsReplyEntry *e = replies.find(*slot);
                if (!e || e->shown != shownText(m))
                    continue;
                part.needsReply = e->value;
            }
            out[std::size_t(i)] = part;
        }
    });
    return out;
}

ListMemos::SmartCounts::Part SmartInbox::smartPart(const MailMessage &message, bool marks, std::optional<Slot> slot) const
{
    ListMemos::SmartCounts::Part part;
    part.unread = message->isUnread;
    if (part.unread)
        part.category = categoryAt(message, slot).value();
    part.needsReply = marks && needsReplyAt(message, slot);
    return part;
}

bool SmartInbox::carriesSmartCounts(const Mailbox &mailbox) const
{
    // Mailboxes whose members are exactly the messages that isInMailbox
    // takes; the others are counted again after a change.
    if (!m_list.searchQuery().isEmpty())
        return false;
    switch (mailbox.kind()) {
    case Mailbox::Kind::allInboxes: return true;
    case Mailbox::Kind::folder: {
        const MailFolder *f = m_folders.byID(mailbox.id());
        return f && !f->isGmailArchive();
    }
    case Mailbox::Kind::all:
        return mailbox.role() != MailFolder::Role::archive
            || std::none_of(m_folders.folders().begin(), m_folders.folders().end(),
                            [](const MailFolder &f) { return f.isGmailArchive(); });
    default: return false;
    }
}

void SmartInbox::carryCounts(const QSet<QString> &ids)
{
    carryCounts(ids, {}, {});
}

void SmartInbox::carryCounts(const QSet<QString> &ids, const QSet<QString> &foundIDs, std::vector<Slot> found)
{
    // Each changed message looked up once, for these counts and every list.
    std::vector<StoredMessages::Slot> changed = std::move(found);
    changed.reserve(std::size_t(ids.size()));
    // `foundIDs` are among `ids`: as many are all of them, none left to look up.
    if (ids.size() != foundIDs.size())
        for (const QString &id : ids)
            if (!foundIDs.contains(id))
                if (const auto s = m_ground.messages.slotOf(id))
                    changed.push_back(*s);
    // In the table's order: every kept list and count reads a mark or a part
    // of each by its slot, and in the ids' order (a hash's) those reads
    // jumped all over marks a table long, a wait on memory at each at a
    // million messages.
    std::sort(changed.begin(), changed.end());
    m_lists.carryOrders(ids, changed);
    CountMemos &memos = m_countMemos;
    if (ids.isEmpty() || memos.isEmpty())
        return;
    const SmartCountsKey now{m_list.shown().listRevision(), m_list.shown().readRevision(), smartContext().signature,
                             m_list.scopedAccountIDs(), needsReplyMarking()};
    using Counts = ListMemos::SmartCounts;
    const qsizetype holes = qsizetype(m_ground.messages.endSlot()) - m_ground.messages.size();
    for (auto it = memos.begin(); it != memos.end();) {
        Counts &counts = it.value();
        if (!counts.carried || !(counts.key == now) || !carriesSmartCounts(it.key())) {
            ++it;
            continue;
        }
        if (counts.generation != m_ground.messages.generation()) {
            it = memos.erase(it);   // renumbered: its slots mean other messages now
            continue;
        }
        // Members whose slots were emptied leave; only a removal empties one.
        if (counts.holes != holes) {
            const auto leave = [&](std::size_t s) {
                if (s < counts.members.size() && counts.members[s] != Counts::noPart
                    && !m_ground.messages.isLive(StoredMessages::Slot(s))) {
                    counts.add(Counts::unpacked(counts.members[s]), -1);
                    counts.members[s] = Counts::noPart;
                }
            };
            if (const auto emptied = OrderEdits::emptiedSince(m_ground.messages, counts.stamp))
                for (const StoredMessages::Slot s : *emptied)
                    leave(std::size_t(s));
            else
                for (std::size_t s = 0; s < counts.members.size(); ++s)
                    leave(s);
            counts.holes = holes;
        }
        counts.stamp = m_ground.messages.stamp();
        // The changed slots lie all over tables a million long (the members'
        // parts, the decisions): what each reads there is asked for a few
        // slots ahead, else each waits on memory in turn.
        constexpr std::size_t ahead = 8;
        for (std::size_t i = 0; i < changed.size(); ++i) {
            const StoredMessages::Slot s = changed[i];
            if (i + ahead < changed.size()) {
                const StoredMessages::Slot next = changed[i + ahead];
                if (std::size_t(next) < counts.members.size())
                    fetchAheadForWrite(&counts.members[std::size_t(next)]);
                m_memos.category.fetchAhead(next);
                m_memos.needsReply.fetchAhead(next);
            }
            if (const auto old = counts.partAt(s)) {
                counts.add(*old, -1);
                counts.members[std::size_t(s)] = Counts::noPart;
            }
            const MailMessage &m = m_ground.messages.at(s);
            if ((now.scope && !now.scope->contains(m.accountID())) || !m_list.shown().isInMailbox(it.key(), m))
                continue;
            // Its slot is known: the memos are read without looking its id up again.
            const Counts::Part part = smartPart(m, now.marks, s);
            counts.add(part, 1);
            counts.put(s, part);
        }
        counts.pending = true;
        ++it;
    }
}

void SmartInbox::rekeyCounts()
{
    m_lists.rekeyOrders();
    const quint64 revision = m_list.shown().listRevision();
    const quint64 reads = m_list.shown().readRevision();
    for (ListMemos::SmartCounts &counts : m_countMemos)
        if (std::exchange(counts.pending, false)) {
            counts.key.revision = revision;
            counts.key.reads = reads;
        }
}

QSet<QString> SmartInbox::decidedAmong(const CorrespondenceIndex::Touched &touched) const
{
    // Only a message decided since its decisions were last forgotten can be
    // in a kept count or a list's categories (each decision is memoised as it
    // is made): the others need no carrying. At start, when the first build
    // answers, that is the listed inbox, not all the touched senders' mail.
    followGeneration();
    QSet<QString> ids;
    const auto decided = [&](Slot s) {
        if (m_memos.category.contains(s) || m_memos.needsReply.contains(s))
            ids.insert(m_ground.messages.at(s).id());
    };
    // Walked from the shorter side: the touched senders' and Message-IDs'
    // mail (a reply touches a few), or the decisions made (a build touches
    // nearly every sender, while only the listed mail was decided).
    std::size_t touchedMail = 0;
    for (const QString &address : touched.addresses)
        touchedMail += m_ground.messages.fromSender(address).size();
    for (const QString &messageID : touched.messageIDs)
        touchedMail += m_ground.messages.withMessageID(messageID).size();
    if (touchedMail <= std::size_t(m_memos.category.size() + m_memos.needsReply.size())) {
        for (const QString &address : touched.addresses)
            for (const Slot s : m_ground.messages.fromSender(address))
                decided(s);
        for (const QString &messageID : touched.messageIDs)
            for (const Slot s : m_ground.messages.withMessageID(messageID))
                decided(s);
        return ids;
    }
    forEachDecided([&](Slot, const MailMessage &m) {
        if (touched.addresses.contains(m->from->email.toLower())
            || (m->messageID && m->messageID->isIn(touched.messageIDs)))
            ids.insert(m.id());
    });
    return ids;
}

QSet<QString> SmartInbox::forgetDecisions(const QSet<QString> &ids)
{
    followGeneration();
    QSet<QString> forgotten;
    for (const QString &id : ids)
        if (const std::optional<Slot> s = m_ground.messages.slotOf(id); s && forgetAt(*s))
            forgotten.insert(id);
    return forgotten;
}

void SmartInbox::decideAfar(const CorrespondenceIndex::Touched &touched)
{
    auto job = std::make_shared<Redeciding>();
    job->touched = touched;
    job->signature = smartContext().signature;
    QSet<QString> inboxes;
    for (const MailFolder &f : m_folders.folders())
        if (f.role == MailFolder::Role::inbox)
            inboxes.insert(f.id());
    // Only decided mail is decided again: its messages are taken, not a
    // copy of the whole table (a tenth of it at start).
    QList<std::pair<Slot, MailMessage>> decided;
    decided.reserve(std::max(m_memos.category.size(), m_memos.needsReply.size()));
    forEachDecided([&](Slot s, const MailMessage &m) { decided.append({s, m}); });
    job->generation = m_ground.messages.generation();
    m_redeciding = job;
    std::weak_ptr<Redeciding> weak = job;
    connect(&job->watcher, &QFutureWatcherBase::finished, this, [this, weak] {
        if (auto j = weak.lock(); j && j == m_redeciding)
            takeDecisions();
    });
    // Copies only: the messages, memos, context and correspondence share
    // their data and copy it on the GUI thread's next write.
    job->watcher.setFuture(QtConcurrent::run(&longJobs(), [messages = std::move(decided), touched, context = smartContext(),
                                              correspondence = correspondence(), inboxes, now = m_ground.tuning.clock.now()] {
        std::vector<Redecided> out;
        for (const auto &[slot, m] : messages) {
            if (!touched.addresses.contains(m->from->email.toLower())
                && !(m->messageID && m->messageID->isIn(touched.messageIDs)))
                continue;
            Redecided d{slot, m.id(), {decideCategory(m, context, correspondence), m->traits.has_value()}, {shownText(m), false}};
            d.needsReply.value = decideReply(
                m, context, correspondence, inboxes.contains(m->folderID), [&] { return d.category.category; }, now,
                [](const QString &text) { return asksSomething(text); });
            out.push_back(std::move(d));
        }
        return out;
    }));
}

void SmartInbox::takeDecisions()
{
    const std::shared_ptr<Redeciding> job = std::exchange(m_redeciding, nullptr);
    // Under other settings every decision is made again anyway.
    if (job->signature != smartContext().signature || m_memos.categorySignature != job->signature)
        return;
    // Renumbered meanwhile: the whole table changed, every answer was forgotten.
    if (job->generation != m_ground.messages.generation() || m_memos.generation != job->generation)
        return;
    // The old decisions were kept meanwhile: only those that differ are carried.
    QSet<QString> changed;
    for (const Redecided &d : job->watcher.result()) {
        if (job->dropped.contains(d.id))
            continue;
        bool differs = false;
        if (const store::CategoryEntry *e = m_memos.category.find(d.slot)) {
            differs = differs || e->category != d.category.category || e->hadTraits != d.category.hadTraits;
            m_memos.category.insert(d.slot, d.category);
        }
        if (const store::NeedsReplyEntry *e = m_memos.needsReply.find(d.slot)) {
            if (m_memos.needsReplySignature == job->signature) {
                differs = differs || e->value != d.needsReply.value || e->shown != d.needsReply.shown;
                m_memos.needsReply.insert(d.slot, d.needsReply);
            }
        }
        if (differs)
            changed.insert(d.id);
    }
    carryDecisions(changed);
}

std::shared_ptr<SmartInbox::FirstDecisions> SmartInbox::firstDecisions(QSet<QString> inboxFolderIDs) const
{
    auto job = std::make_shared<FirstDecisions>();
    job->context = smartContext();
    job->correspondenceRevision = m_correspondence->revision();
    job->marks = needsReplyMarking();
    job->own = m_ground.directory.ownAddresses();
    if (const auto *prefs = m_ground.directory.preferences())
        job->recentRecipients = prefs->recentRecipients();
    job->inboxes = std::move(inboxFolderIDs);
    job->now = m_ground.tuning.clock.now();
    return job;
}

void SmartInbox::FirstDecisions::decide(const StoredMessages &table)
{
    // Built from the table's messages on a worker (beside the table's
    // indexes, see buildCorrespondence): the GUI thread would otherwise
    // copy every message into a list for a build of its own.
    if (!built)
        buildCorrespondence([&](const auto &visit) { table.forEach([&](Slot, const MailMessage &m) { visit(m); }); });
    correspondence = built->correspondence();
    std::vector<Slot> members;
    qsizetype n = 0;
    for (const QString &id : std::as_const(inboxes))
        n += qsizetype(table.inFolder(id).size());
    members.reserve(std::size_t(n));
    for (const QString &id : std::as_const(inboxes))
        for (const Slot s : table.inFolder(id))
            members.push_back(s);
    // Each decision reads only the message, the context and the
    // correspondence: made on several threads, then kept by slot.
    struct Decided {
        store::CategoryEntry category{MailCategory::primary, false};
        std::optional<store::NeedsReplyEntry> reply;
    };
    std::vector<Decided> decided(members.size());
    forSlices(qsizetype(members.size()), 2048, [&](qsizetype begin, qsizetype end) {
        for (auto i = std::size_t(begin); i < std::size_t(end); ++i) {
            const MailMessage &m = table.at(members[i]);
            Decided &d = decided[i];
            d.category = store::CategoryEntry{decideCategory(m, context, correspondence), m->traits.has_value()};
            // As needsReply memoises: only while marking, only with a Message-ID.
            if (!marks || !m->messageID)
                continue;
            const bool value = decideReply(
                m, context, correspondence, true, [&] { return d.category.category; }, now,
                [](const QString &text) { return asksSomething(text); });
            d.reply = store::NeedsReplyEntry{shownText(m), value};
        }
    });
    // By slot: room up to the last inbox member at most.
    category.reserve(table.endSlot());
    if (marks)
        needsReply.reserve(table.endSlot());
    for (std::size_t i = 0; i < members.size(); ++i) {
        category.insert(members[i], decided[i].category);
        if (decided[i].reply)
            needsReply.insert(members[i], *decided[i].reply);
    }
}

// How far ahead of a walk over the messages their senders are asked for.
constexpr std::size_t senderFetchDistance = 16;

void SmartInbox::FirstDecisions::buildCorrespondenceOf(const std::vector<std::span<const MailMessage>> &parts)
{
    std::vector<std::vector<char>> sent(parts.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const std::span<const MailMessage> part = parts[k];
        std::vector<char> &mine = sent[k];
        mine.assign(part.size(), 0);
        forSlices(qsizetype(part.size()), 4096, [&](qsizetype begin, qsizetype end) {
            // The pool gives equal senders one storage: each looked up once a slice.
            ByStorage<char> recent;
            for (auto i = std::size_t(begin); i < std::size_t(end); ++i) {
                // The boxes lie all over the heap, and their senders apart
                // from them: each asked for ahead, the sender once its box is in.
                if (i + senderFetchDistance < std::size_t(end))
                    __builtin_prefetch(&part[i + senderFetchDistance]->from);
                if (i + senderFetchDistance / 2 < std::size_t(end))
                    __builtin_prefetch(&part[i + senderFetchDistance / 2]->from.value());
                mine[i] = recent.get(part[i]->from->email,
                                     [&] { return CorrespondenceIndex::isSent(part[i], own) ? char(1) : char(0); });
            }
        });
    }
    std::vector<const MailMessage *> mine;
    for (std::size_t k = 0; k < parts.size(); ++k)
        for (std::size_t i = 0; i < parts[k].size(); ++i)
            if (sent[k][i])
                mine.push_back(&parts[k][i]);
    built.emplace();
    built->resetFromSent(mine, own, recentRecipients);
}

bool SmartInbox::takeFirstDecisions(FirstDecisions &&decisions)
{
    if (decisions.context.signature != smartContext().signature
        || decisions.correspondenceRevision != m_correspondence->revision())
        return false;
    const qint64 signature = decisions.context.signature;
    // Decided for this very table, by its slots.
    followGeneration();
    // Taken whole where nothing is memoised yet (as after the whole table
    // changed); otherwise only what is missing is added.
    if (m_memos.categorySignature != signature) {
        m_memos.category.clear();
        m_memos.categorySignature = signature;
    }
    if (m_memos.category.isEmpty())
        m_memos.category = std::move(decisions.category);
    else
        for (Slot s = 0; s < decisions.category.endSlot(); ++s)
            if (const store::CategoryEntry *e = decisions.category.find(s); e && !m_memos.category.contains(s))
                m_memos.category.insert(s, *e);
    if (!decisions.marks || decisions.marks != needsReplyMarking())
        return true;
    if (m_memos.needsReplySignature != signature) {
        m_memos.needsReply.clear();
        m_memos.needsReplySignature = signature;
    }
    if (m_memos.needsReply.isEmpty())
        m_memos.needsReply = std::move(decisions.needsReply);
    else
        for (Slot s = 0; s < decisions.needsReply.endSlot(); ++s)
            if (const store::NeedsReplyEntry *e = decisions.needsReply.find(s); e && !m_memos.needsReply.contains(s))
                m_memos.needsReply.insert(s, *e);
    return true;
}

QList<MailMessage> SmartInbox::followUpMessages(const QList<FollowUp> &followUps, const Mailbox &mailbox)
{
    QSet<QString> accounts;
    for (const FollowUp &f : followUps)
        accounts.insert(f.accountID);
    if (const auto scope = m_list.scopedAccountIDs())
        accounts.intersect(*scope);
    if (mailbox.kind() == Mailbox::Kind::folder)
        if (const MailFolder *f = m_folders.byID(mailbox.id()))
            accounts.intersect({f->accountID()});
    QList<MailMessage> out;
    QSet<QString> seen;
    for (const FollowUp &f : followUps) {
        if (!accounts.contains(f.accountID) || seen.contains(f.id()))
            continue;
        seen.insert(f.id());
        // The Message-ID index: no walk over every stored message. A later
        // copy wins only when it lies in Sent.
        std::optional<MailMessage> kept;
        for (Slot s : m_ground.messages.withMessageID(f.messageID)) {
            const MailMessage &m = m_ground.messages.at(s);
            if (m.accountID() != f.accountID)
                continue;
            const MailFolder *folder = m_folders.byID(m->folderID);
            if (!kept || (folder && folder->role == MailFolder::Role::sent))
                kept = m;
        }
        if (kept)
            out.append(*kept);
    }
    return out;
}

QList<MailMessage> SmartInbox::dueFollowUpMessages(const Mailbox &mailbox)
{
    QList<FollowUp> due;
    for (const FollowUp &f : m_followUps)
        if (f.isDue)
            due.append(f);
    if (due.isEmpty())
        return {};
    QList<MailMessage> out = followUpMessages(due, mailbox);
    std::stable_sort(out.begin(), out.end(), [](const MailMessage &a, const MailMessage &b) { return a->date > b->date; });
    return out;
}

SmartRule::Context SmartInbox::smartRuleContext() const
{
    SmartRule::Context context;
    context.now = m_ground.tuning.clock.now();
    QPointer<const SmartInbox> self(this);
    context.foundByServer = [self](const QString &id) { return self ? self->m_search.smartServerFinds().value(id) : QSet<QString>(); };
    context.labelIDs = [self](const MailMessage &m) {
        QSet<QString> ids;
        if (!self)
            return ids;
        for (const MailLabel &l : self->m_labels.labelsOfMessage(m))
            ids.insert(l.id);
        if (m->gmailLabels)
            for (const QString &g : *m->gmailLabels)
                ids.insert(QStringLiteral("gmail:") + g);
        const auto account = self->m_ground.directory.account(m.accountID());
        if (account && account->kind == MailAccount::Kind::gmail)
            if (const MailFolder *f = self->m_folders.byID(m->folderID); f && f->role == MailFolder::Role::custom)
                ids.insert(QStringLiteral("gmail:") + f->path);
        return ids;
    };
    return context;
}

std::shared_ptr<const SmartFolderMatcher> SmartInbox::smartMatcher(const QString &id) const
{
    if (auto it = m_memos.matchers.constFind(id); it != m_memos.matchers.constEnd())
        return *it;
    const auto folder = smartFolder(id);
    auto matcher = folder ? std::make_shared<const SmartFolderMatcher>(*folder) : nullptr;
    m_memos.matchers.insert(id, matcher);
    return matcher;
}

std::optional<SmartFolder> SmartInbox::smartFolder(const QString &id) const
{
    return m_ground.directory.smartFolder(id);
}

SmartInbox::RowFilters SmartInbox::rowFilters(const Mailbox &mailbox) const
{
    RowFilters filters;
    filters.unreadOnly = m_list.showsUnreadOnly() && m_list.takesUnreadOnly(mailbox);
    filters.attachmentsOnly = m_list.showsAttachmentsOnly();
    if (filters.unreadOnly) {
        filters.kept = m_list.keptWhileUnreadOnly();
        filters.selected = m_list.selectionSet().ids();
    }
    return filters;
}

QList<SmartGroup> SmartInbox::smartGroups(const Mailbox &mailbox)
{
    QList<MailMessage> list = m_list.shown().orderedMessages(mailbox);
    const RowFilters filters = rowFilters(mailbox);
    if (filters.unreadOnly)
        list.removeIf([&](const MailMessage &m) {
            return !m->isUnread && (filters.kept.isEmpty() || !m.id().isIn(filters.kept))
                && (filters.selected.isEmpty() || !m.id().isIn(filters.selected));
        });
    if (filters.attachmentsOnly)
        list.removeIf([](const MailMessage &m) { return !m->hasAttachments; });
    return SmartGroup::groups(list, [this](const MailMessage &m) { return category(m); });
}

SmartInbox::FollowUpCounts SmartInbox::followUpCounts() const
{
    const auto scope = m_list.scopedAccountIDs();
    FollowUpCounts counts;
    for (const FollowUp &f : m_followUps) {
        if (scope && !scope->contains(f.accountID))
            continue;
        ++counts.count;
        counts.due += f.isDue ? 1 : 0;
    }
    return counts;
}

void SmartInbox::smartFilterMailbox(std::optional<store::SmartFilter> filter)
{
    const StorePreferences *prefs = m_ground.directory.preferences();
    if (prefs && prefs->smartInboxLayout() == SmartInboxLayout::sidebar && filter
        && m_list.selectedMailbox() != Mailbox::allInboxes())
        m_list.selectMailbox(Mailbox::allInboxes());
    m_list.setSmartFilter(std::move(filter));
    m_list.setSelection({});
}

QCoro::Task<void> SmartInbox::askTraitsOfInboxes()
{
    // The folders as they are now: folders added meanwhile are not visited.
    const QList<MailFolder> folders = m_folders.folders();
    QPointer<SmartInbox> self(this);
    for (const MailFolder &f : folders) {
        if (f.role != MailFolder::Role::inbox)
            continue;
        co_await m_servers.askTraits(f);
        if (!self)
            co_return;
    }
}

} // namespace qb
