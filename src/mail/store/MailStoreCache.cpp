// Restore from the local mail database at start, and the debounced saving
// of changed listings.

#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/ListRevisions.h"
#include "mail/store/Searches.h"
#include "mail/store/TellPacer.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/ConversationGroups.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/FollowUps.h"
#include "mail/store/FolderListing.h"
#include "mail/store/FolderRelists.h"
#include "mail/store/HeldReplies.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/SavedDrafts.h"
#include "mail/store/ListMemos.h"
#include "mail/store/ListState.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/SentCopies.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/Snoozes.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/StoreTuning.h"
#include "mail/settings/StorePreferences.h"
#include "mail/database/MailCache.h"
#include "mail/database/TextPool.h"

#include "mail/store/ListingSignature.h"
#include "mail/store/OrderEdits.h"
#include "platform/base/Async.h"
#include "platform/base/Logging.h"
#include "platform/base/WorkPools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/mman.h>

namespace qb {

// The keys a take-in placed, kept for the next one, whose messages kept are
// this table's: valid while the store holds the very table they were made
// for, unchanged (its stamp), else worked out again.
struct TakenKeys {
    quint64 stamp = 0;
    quint64 generation = 0;
    std::vector<quint32> ids;   // every slot's
    // The other keys of the slots from `from` on, by slot less `from`.
    std::size_t from = 0;
    std::vector<quint32> messageIDs, inReplyTos, subjectHashes, people;
    std::vector<QStringView> subjects;
    std::vector<std::shared_ptr<const void>> texts;   // where the subjects lie
};

namespace {

// The total saved for a folder never listed: its stored messages are what
// moves and searches brought, not the server's count, so none is made up.
constexpr qint64 unknownTotal = -1;

// Listings read from the database, made ready off the GUI thread: the
// folders' states, their restored signatures and the table to take in.
struct TakenListings {
    struct Folder {
        QString id;
        qint64 total = 0;
        std::optional<quint32> uidValidity;
        std::optional<quint64> highestModSeq;
        std::optional<std::pair<quint32, quint32>> window;
        qint64 signature = 0;
        qsizetype count = 0;
    };
    QList<Folder> folders;
    // The table to take in: `kept` (what the store held when this began) and then `read`.
    std::shared_ptr<StoredMessages> table;
    // The messages read, less those the store held already.
    std::vector<MailMessage> read;
    // The table's sender and correspondent indexes, still to build.
    std::shared_ptr<StoredMessages::PeopleLeft> people;
    // Its keys, when asked for, for the next take-in.
    std::shared_ptr<TakenKeys> keys;
    // What each part of making it took on the workers.
    RestoreSteps steps;
};

using IDHashes = std::vector<quint32>;

using ListingsTask = QCoro::Task<std::vector<std::optional<MailCache::Folder>>>;

// `read`, noting how long it took in `*ms` when it ends.
ListingsTask timedRead(ListingsTask read, std::shared_ptr<double> ms)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<std::optional<MailCache::Folder>> out = co_await std::move(read);
    *ms = msOf(clock);
    co_return out;
}

// Storage for one read's keys, mapped in large pieces apart from the heap
// and handed back to the system whole: taken from the heap among the
// messages the readers decode beside them, the keys left holes there once
// let go of (~60 MB resident at a million), and mapped a run at a time the
// mappings cost the readers more than they saved.
class KeyStorage {
public:
    KeyStorage() = default;
    KeyStorage(const KeyStorage &) = delete;
    KeyStorage &operator=(const KeyStorage &) = delete;
    ~KeyStorage()
    {
        for (const auto &[at, size] : m_pieces)
            munmap(at, size);
    }
    void *take(std::size_t bytes)
    {
        bytes = (bytes + 63) & ~std::size_t(63);
        const std::lock_guard lock(m_taking);
        if (std::size_t(m_end - m_next) < bytes) {
            const std::size_t size = std::max(bytes, pieceSize);
            void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
            m_pieces.emplace_back(p, size);
            m_next = static_cast<char *>(p);
            m_end = m_next + size;
        }
        return std::exchange(m_next, m_next + bytes);
    }

private:
    static constexpr std::size_t pieceSize = std::size_t(16) << 20;
    std::mutex m_taking;
    std::vector<std::pair<void *, std::size_t>> m_pieces;
    char *m_next = nullptr;
    char *m_end = nullptr;
};

// A vector's storage out of a KeyStorage, given back with it (grown rarely: room is reserved).
template<typename T>
struct KeyAllocator {
    using value_type = T;
    KeyStorage *storage = nullptr;
    explicit KeyAllocator(KeyStorage *s) noexcept : storage(s) {}
    template<typename U>
    KeyAllocator(const KeyAllocator<U> &other) noexcept : storage(other.storage) {}
    T *allocate(std::size_t n) { return static_cast<T *>(storage->take(n * sizeof(T))); }
    void deallocate(T *, std::size_t) noexcept {}
    template<typename U>
    friend bool operator==(const KeyAllocator &a, const KeyAllocator<U> &b) { return a.storage == b.storage; }
};

// The keys the table's indexes read, made by the restore's readers as they
// decode each message: the take-in then only places them (worked out there,
// over messages decoded long before, they were mostly waits on memory).
class ReadKeys final : public MailCache::MessageKeys {
public:
    struct Run final : MailCache::MessageKeys::Run {
        // Declared first: outlives the vectors it holds.
        std::shared_ptr<KeyStorage> storage;
        std::vector<StoredMessages::AheadKey, KeyAllocator<StoredMessages::AheadKey>> keys;
        std::vector<char16_t, KeyAllocator<char16_t>> text;
        explicit Run(std::shared_ptr<KeyStorage> s)
            : storage(std::move(s)), keys(KeyAllocator<StoredMessages::AheadKey>(storage.get())),
              text(KeyAllocator<char16_t>(storage.get()))
        {
        }
        void add(const MailMessage &m) override
        {
            // Normalised into a buffer of the thread's, then copied into the mapped run.
            thread_local std::vector<char16_t> scratch;
            scratch.clear();
            StoredMessages::AheadKey key = StoredMessages::aheadKeyOf(m, scratch);
            key.subjectAt = quint32(text.size());
            text.insert(text.end(), scratch.cbegin(), scratch.cend());
            keys.push_back(key);
        }
    };
    std::unique_ptr<MailCache::MessageKeys::Run> run(qsizetype expected) const override
    {
        auto made = std::make_unique<Run>(m_storage);
        const auto n = std::size_t(std::max<qsizetype>(expected, 1));
        made->keys.reserve(n);
        // About a subject's length each: grown rarely.
        made->text.reserve(n * 48);
        return made;
    }

private:
    // The runs' storage, let go of with the last of them.
    std::shared_ptr<KeyStorage> m_storage = std::make_shared<KeyStorage>();
};

// A listing's keys by message, in order: those its read made when they
// cover it, else made here.
std::vector<std::shared_ptr<ReadKeys::Run>> keysOf(MailCache::Folder &listing)
{
    std::vector<std::shared_ptr<ReadKeys::Run>> runs;
    qsizetype covered = 0;
    for (const MailCache::Folder::KeyRun &run : listing.keys) {
        auto mine = std::dynamic_pointer_cast<ReadKeys::Run>(run.keys);
        if (!mine || qsizetype(mine->keys.size()) != run.count)
            break;
        covered += run.count;
        runs.push_back(std::move(mine));
    }
    listing.keys = {};
    if (covered == listing.messages.size())
        return runs;
    auto made = std::make_shared<ReadKeys::Run>(std::make_shared<KeyStorage>());
    made->keys.reserve(std::size_t(listing.messages.size()));
    made->text.reserve(std::size_t(listing.messages.size()) * 48);
    for (const MailMessage &m : std::as_const(listing.messages))
        made->add(m);
    return {std::move(made)};
}

// `read` is told the messages read (their storage stays put until the
// result is let go of) before the table's indexes are built.
// `keptKeys`, when given, are those of `kept` (the last take-in's table);
// with `keepKeys` the table's own are kept for the next.
TakenListings takeListings(std::vector<std::optional<MailCache::Folder>> listings,
                           const QList<QPair<QString, QString>> &pairs, const std::vector<MailMessage> &kept,
                           const std::function<void(const std::vector<MailMessage> &read)> &read,
                           const TakenKeys *keptKeys, bool keepKeys, StoredMessages::BuildTimes *times = nullptr)
{
    TakenListings out;
    // Each id hashed once: the listing's signature, the look-up among those
    // held and the new table's id index all read that one hash.
    IDHashes keptHashes;
    if (keptKeys && keptKeys->ids.size() == kept.size()) {
        keptHashes = keptKeys->ids;
    } else {
        keptKeys = nullptr;
        keptHashes.resize(kept.size());
        forSlices(qsizetype(kept.size()), 4096, [&](qsizetype begin, qsizetype end) {
            for (auto i = std::size_t(begin); i < std::size_t(end); ++i)
                keptHashes[i] = StoredMessages::idHashOf(kept[i].id());
        });
    }
    // Those held, by number into `kept`.
    storedindex::NumberHash held;
    held.reserve(qsizetype(kept.size()));
    for (std::size_t i = 0; i < kept.size(); ++i)
        held.insert(keptHashes[i], qint32(i));
    const auto isHeld = [&](const CompactText &id, quint32 hash) {
        return held.find(hash, [&](qint32 n) { return kept[std::size_t(n)].id() == id; }) >= 0;
    };
    // Each folder's signature and what it adds, folders side by side.
    std::vector<std::size_t> present;
    for (qsizetype i = 0; i < pairs.size(); ++i)
        if (listings[std::size_t(i)])
            present.push_back(std::size_t(i));
    std::vector<TakenListings::Folder> folders(present.size());
    std::vector<std::vector<MailMessage>> fresh(present.size());
    std::vector<IDHashes> freshHashes(present.size());
    // Each listing's keys, and the key of each message it adds with the text its subject lies in.
    std::vector<std::vector<std::shared_ptr<ReadKeys::Run>>> runs(present.size());
    struct FreshKey {
        const StoredMessages::AheadKey *key;
        const char16_t *text;
    };
    std::vector<std::vector<FreshKey>> freshKeys(present.size());
    forSlices(qsizetype(present.size()), 1, [&](qsizetype begin, qsizetype end) {
        for (auto k = std::size_t(begin); k < std::size_t(end); ++k) {
            auto &listing = *listings[present[k]];
            folders[k] = TakenListings::Folder{pairs[qsizetype(present[k])].first, listing.total, listing.uidValidity,
                                               listing.highestModSeq, listing.window, 0, listing.messages.size()};
            ListingSignature signature(listing.uidValidity, listing.total, listing.messages.size());
            runs[k] = keysOf(listing);
            fresh[k].reserve(std::size_t(listing.messages.size()));
            freshHashes[k].reserve(std::size_t(listing.messages.size()));
            freshKeys[k].reserve(std::size_t(listing.messages.size()));
            auto run = runs[k].cbegin();
            std::size_t inRun = 0;
            for (MailMessage &m : listing.messages) {
                while (inRun == (*run)->keys.size()) {
                    ++run;
                    inRun = 0;
                }
                const StoredMessages::AheadKey &key = (*run)->keys[inRun++];
                const quint32 folded = storedindex::NumberHash::fold(key.id);
                signature.addIDHash(key.id);
                // One the store found meanwhile (a search) is there already.
                if (held.size() == 0 || !isHeld(m.id(), folded)) {
                    fresh[k].push_back(std::move(m));
                    freshHashes[k].push_back(folded);
                    freshKeys[k].push_back({&key, (*run)->text.data()});
                }
            }
            listing.messages = {};
            folders[k].signature = signature.finish(listing.highestModSeq, listing.window);
        }
    });
    std::size_t count = 0;
    std::vector<std::size_t> offsets(present.size());
    for (std::size_t k = 0; k < present.size(); ++k) {
        offsets[k] = kept.size() + count;
        count += fresh[k].size();
    }
    out.read.reserve(count);
    IDHashes hashes = std::move(keptHashes);
    hashes.reserve(kept.size() + count);
    for (std::size_t k = 0; k < present.size(); ++k) {
        out.folders.append(folders[k]);
        std::move(fresh[k].begin(), fresh[k].end(), std::back_inserter(out.read));
        hashes.insert(hashes.end(), freshHashes[k].cbegin(), freshHashes[k].cend());
        fresh[k] = {};
        freshHashes[k] = {};
    }
    held.clear();
    read(out.read);
    // The keys of those read placed for the table, folders side by side;
    // those of the messages kept come from the last take-in, else are
    // worked out as the table is made.
    StoredMessages::AheadKeys ahead(kept.size() + count, keptKeys ? keptKeys->from : kept.size());
    if (keptKeys) {
        const std::size_t from = keptKeys->from;
        std::copy(keptKeys->messageIDs.cbegin(), keptKeys->messageIDs.cend(), ahead.messageIDs.begin() + from);
        std::copy(keptKeys->inReplyTos.cbegin(), keptKeys->inReplyTos.cend(), ahead.inReplyTos.begin() + from);
        std::copy(keptKeys->subjectHashes.cbegin(), keptKeys->subjectHashes.cend(), ahead.subjectHashes.begin() + from);
        std::copy(keptKeys->people.cbegin(), keptKeys->people.cend(), ahead.people.begin() + from + 1);
        std::copy(keptKeys->subjects.cbegin(), keptKeys->subjects.cend(), ahead.subjects.begin() + from);
        ahead.texts = keptKeys->texts;
    }
    forSlices(qsizetype(present.size()), 1, [&](qsizetype begin, qsizetype end) {
        for (auto k = std::size_t(begin); k < std::size_t(end); ++k) {
            std::size_t at = offsets[k];
            for (const FreshKey &f : freshKeys[k]) {
                ahead.messageIDs[at] = f.key->messageID;
                ahead.inReplyTos[at] = f.key->inReplyTo;
                ahead.subjectHashes[at] = f.key->subject;
                ahead.people[at + 1] = f.key->people;
                ahead.subjects[at] = QStringView(f.text + f.key->subjectAt, qsizetype(f.key->subjectLength));
                ++at;
            }
            freshKeys[k] = {};
        }
    });
    // The runs hold the subjects' texts until the table has placed them.
    for (auto &folderRuns : runs)
        for (std::shared_ptr<ReadKeys::Run> &run : folderRuns)
            ahead.texts.push_back(std::move(run));
    runs = {};
    if (keepKeys) {
        // Those the table is made with (the few worked out there made again next time).
        auto keys = std::make_shared<TakenKeys>();
        const std::size_t from = ahead.from;
        keys->ids = hashes;
        keys->from = from;
        keys->messageIDs.assign(ahead.messageIDs.cbegin() + from, ahead.messageIDs.cend());
        keys->inReplyTos.assign(ahead.inReplyTos.cbegin() + from, ahead.inReplyTos.cend());
        keys->subjectHashes.assign(ahead.subjectHashes.cbegin() + from, ahead.subjectHashes.cend());
        keys->people.assign(ahead.people.cbegin() + from + 1, ahead.people.cend());
        keys->subjects.assign(ahead.subjects.cbegin() + from, ahead.subjects.cend());
        keys->texts = ahead.texts;
        out.keys = std::move(keys);
    }
    std::vector<MailMessage> all;
    all.reserve(StoredMessages::roomFor(kept.size() + out.read.size()));
    all.insert(all.end(), kept.cbegin(), kept.cend());
    all.insert(all.end(), out.read.cbegin(), out.read.cend());
    out.table = std::make_shared<StoredMessages>(
        StoredMessages::loaded(std::move(all), std::move(hashes), std::move(ahead), out.people, times));
    return out;
}

// All Inboxes and each inbox ordered on the worker for the table it makes,
// where such a list is plain: no pins, no account scope, no search, no
// snoozed mail shown.
struct FirstOrder {
    Mailbox mailbox = Mailbox::allInboxes();
    OrderKey key;   // as it stood when the job began; its revision is the take's
    QSet<QString> folders;   // whose members it lists
    ListMemos::OrderEntry entry;
    // Its smart counts, as SmartInbox::smartCounts makes them from the decisions.
    ListMemos::SmartCounts counts;
    bool decided = true;   // its mail is the decisions' (the inboxes')
    // The one category its list shows (a smart inbox's), kept ready as
    // orderedInCategory keeps it: the first list after the take-in then
    // copies no member on the GUI thread.
    std::optional<MailCategory> shown;

    static bool fits(const OrderKey &key)
    {
        return key.pins.isEmpty() && !key.scope && !key.searching && !key.snoozedShown;
    }
    // What the store's own orderEntry makes of it then: the folders'
    // members, less the accounts left out of All Inboxes. Needs only the
    // table: made beside the decisions (and the other orders).
    void order(const StoredMessages &table)
    {
        std::vector<OrderEdits::Member> members;
        for (const QString &id : std::as_const(folders))
            for (const StoredMessages::Slot s : table.inFolder(id))
                if (const MailMessage &m = table.at(s); !key.leftOut.contains(m.accountID()))
                    members.push_back({s, false, m->date});
        entry = OrderEdits::made(table, std::move(members), true, false);
        // Its handles too, copied here rather than on the first visit.
        entry.listed.reserve(entry.size());
        for (const StoredMessages::Slot s : entry.members)
            entry.listed.append(table.at(s));
        entry.listedChecked = table.stamp();
    }
    // Then its categories and counts, as the decisions say: over slices of
    // its members side by side (done one after another, the orders held the
    // take-in ~80 ms at a million messages). The counts are sums, so the
    // slices' own add up to those of one pass in order.
    void categorize(const StoredMessages &table, const SmartInbox::FirstDecisions &decided)
    {
        const std::size_t n = entry.members.size();
        std::vector<MailCategory::Value> values(n);
        std::atomic<bool> undecided = false;
        std::atomic<bool> unmarked = false;
        ListMemos::SmartCounts made;
        made.members.assign(std::size_t(table.endSlot()), ListMemos::SmartCounts::noPart);
        std::mutex adding;
        forSlices(qsizetype(n), 4096, [&](qsizetype begin, qsizetype end) {
            std::map<MailCategory::Value, qint64> unread;
            qint64 needsReply = 0;
            for (auto i = std::size_t(begin); i < std::size_t(end); ++i) {
                const StoredMessages::Slot s = entry.members[i];
                const store::CategoryEntry *e = decided.category.find(s);
                if (!e) {
                    undecided = true;
                    return;
                }
                values[i] = e->category.value();
                const MailMessage &m = table.at(s);
                ListMemos::SmartCounts::Part part;
                part.unread = m->isUnread;
                if (part.unread)
                    part.category = values[i];
                if (decided.marks && m->messageID) {
                    const store::NeedsReplyEntry *reply = decided.needsReply.find(s);
                    if (!reply) {
                        unmarked = true;
                        continue;
                    }
                    part.needsReply = reply->value;
                }
                if (part.unread)
                    ++unread[part.category];
                needsReply += part.needsReply ? 1 : 0;
                // Each member's own byte: the slices never write one place.
                made.members[std::size_t(s)] = ListMemos::SmartCounts::packed(part);
            }
            const std::lock_guard lock(adding);
            for (const auto &[category, count] : unread)
                made.unread[category] += count;
            made.needsReply += needsReply;
        });
        if (undecided) {
            entry.categories.clear();
            return;
        }
        entry.categories.reserve(entry.members.capacity());
        for (const MailCategory::Value v : values)
            entry.categories.push_back(v);
        entry.categorySignature = decided.context.signature;
        if (unmarked)
            return;
        counts.unread = std::move(made.unread);
        counts.needsReply = made.needsReply;
        counts.members = std::move(made.members);
        counts.carried = true;
        counts.generation = table.generation();
        counts.holes = OrderEdits::holesOf(table);
        counts.stamp = table.stamp();
    }
    void keepShown(const StoredMessages &table)
    {
        if (!shown || entry.categories.size() != entry.members.size() || entry.listed.size() != entry.size())
            return;
        const MailCategory::Value wanted = shown->value();
        entry.inCategory.reserve(qsizetype(std::count(entry.categories.begin(), entry.categories.end(), wanted)));
        for (std::size_t i = 0; i < entry.members.size(); ++i)
            if (entry.categories[i] == wanted)
                entry.inCategory.append(std::as_const(entry.listed)[qsizetype(i)]);
        entry.keptCategory = wanted;
        entry.inCategoryChecked = entry.inCategoryExact = table.stamp();
    }
};

// The first count of the starred mail, made for the new table beside its
// orders: the take-in renumbers the table, and the sidebar's next count made
// it afresh on the GUI thread (about 20 ms at a million messages).
struct FirstStarred {
    OrderKey key;   // as it stood when the job began; its revision is the take's
    QSet<QString> pins;
    // The folders' roles by id when the job began; counted again where they differ then.
    QHash<QString, MailFolder::Role> roles;
    ListMemos::ListedCount count;

    static QHash<QString, MailFolder::Role> rolesOf(const QList<MailFolder> &folders)
    {
        QHash<QString, MailFolder::Role> out;
        for (const MailFolder &f : folders)
            out.insert(f.id(), f.role);
        return out;
    }
    // As listedTally counts it: starred, in scope.
    void make(const StoredMessages &table)
    {
        std::vector<StoredMessages::Slot> candidates(table.flagged().begin(), table.flagged().end());
        std::sort(candidates.begin(), candidates.end());
        count = countListed(table, candidates, pins, [&](const MailMessage &m) {
            if (key.scope && !key.scope->contains(m.accountID()))
                return false;
            const auto role = roles.constFind(m->folderID);
            return role != roles.constEnd() && starredIn(m, *role);
        });
    }
};

// What a take-in lets go of: the table it replaced, the copies it read, the
// decisions and orders made for it and the lists made of the old table.
// Freed on a worker: at a million messages freeing them held the GUI thread
// for a few hundred milliseconds. Every part is shared data or owns its own,
// so nothing the GUI thread still reads goes with them.
struct DroppedRestore {
    StoredMessages table;
    std::shared_ptr<TakenListings> taken;
    std::shared_ptr<const std::vector<MailMessage>> kept;
    std::shared_ptr<SmartInbox::FirstDecisions> decisions;
    std::shared_ptr<std::vector<FirstOrder>> orders;
    std::vector<ListMemos::OrderEntry> orderMemos;
    std::vector<ListMemos::SmartCounts> countMemos;
    QHash<Mailbox, QList<MailMessage>> visible;
    QHash<Mailbox, QList<Conversation>> conversations;
    std::optional<ListMemos::Ungrouped> ungrouped;
};

} // namespace

struct MailStore::ListingsRead {
    QList<QPair<QString, QString>> pairs;
    // Dropped unawaited when the folders changed meanwhile: it then ends on its own.
    std::optional<QCoro::Task<std::vector<std::optional<MailCache::Folder>>>> task;
    // The keys of the table the last take-in made.
    std::shared_ptr<const TakenKeys> keys;
    // How long the read took, once it ended.
    std::shared_ptr<double> readMs;
};

std::shared_ptr<MailStore::ListingsRead> MailStore::readAhead() { return std::make_shared<ListingsRead>(); }

QCoro::Task<void> MailStore::restore()
{
    QPointer<MailStore> self(this);
    m_restoreSteps.clear();
    co_await restoreFirstPage();
    if (!self)
        co_return;
    // A pool as large as the mail, held by the restore's reads too: whichever
    // holder lets go of it last, it is freed off the GUI thread (freeing it
    // there held the window ~190 ms at a million messages).
    m_restoreTexts = std::shared_ptr<TextPool>(new TextPool, [](TextPool *pool) {
        const QCoreApplication *app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread())
            lettingGo().start([pool] { delete pool; });
        else
            delete pool;
    });
    // The other folders are read while the inboxes are taken in.
    const std::shared_ptr<ListingsRead> ahead = readAhead();
    co_await restoreInboxes(ahead);
    if (!self)
        co_return;
    co_await restoreOtherFolders(ahead);
    if (!self)
        co_return;
    // A pool as large as the mail: let go of off the GUI thread (already
    // once the last listings were read, see takeInListings: that thread
    // takes its jobs in order). Not waited for: nothing after it reads what
    // is freed, and that thread may still be freeing what the take-in let go
    // of (the wait held the restore ~20 ms at a million messages).
    lettingGo().start([texts = std::exchange(m_restoreTexts, {})]() mutable {
        texts.reset();
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    });
    QElapsedTimer clock;
    clock.start();
    restoreLater();
    restoreKeptWrites();
    m_restoreSteps.append({QStringLiteral("later items and kept writes"), msOf(clock)});
    m_restored = true;
}

// The newest messages of the start mailbox, read in the list's order: every
// list of it made of them (also filtered, by category or unread) is the head
// of the one the whole mailbox gives, so the window shows it while the rest
// is read. Only where the list is the folders' members by date alone (no
// pins, no search, no snoozed mail shown); otherwise the list waits for the
// inboxes as before. Nothing of it is saved: every folder is still restoring.
QCoro::Task<void> MailStore::restoreFirstPage()
{
    if (!m_cache || m_firstPageSize <= 0 || !m_messages.isEmpty() || !m_directory.folderIndex().folders().isEmpty())
        co_return;
    QPointer<MailStore> self(this);
    QList<MailFolder> restoredFolders;
    for (const MailAccount &a : m_directory.accounts())
        restoredFolders.append(m_cache->folders(a.id));
    const std::optional<QString> start = m_preferences ? m_preferences->startMailbox() : std::nullopt;
    const QStringList leftOut = m_preferences ? m_preferences->accountsOutOfAllInboxes() : QStringList();
    if (!m_listState->pins().isEmpty() || !search().query().isEmpty()
        || (m_preferences && m_preferences->showsSnoozedInInbox()))
        co_return;
    Mailbox mailbox = m_listState->selectedMailbox();
    QSet<QString> inboxes;
    for (const MailFolder &f : std::as_const(restoredFolders))
        if (f.role == MailFolder::Role::inbox) {
            inboxes.insert(f.id());
            if (start && f.accountID() == *start)
                mailbox = Mailbox::folder(f.id());
        }
    QStringList sources;
    if (mailbox.kind() == Mailbox::Kind::allInboxes) {
        for (const MailFolder &f : std::as_const(restoredFolders))
            if (f.role == MailFolder::Role::inbox && !leftOut.contains(f.accountID()))
                sources.append(f.id());
    } else if (mailbox.kind() == Mailbox::Kind::folder && inboxes.contains(mailbox.id())) {
        sources.append(mailbox.id());
    }
    if (sources.isEmpty())
        co_return;
    QElapsedTimer clock;
    clock.start();
    m_firstPageRead = Wakeup::create();
    std::optional<std::vector<MailMessage>> page = co_await m_cache->restoreNewest(sources, m_firstPageSize, m_firstPageRead);
    if (self)
        m_firstPageRead.reset();
    // Anything that came meanwhile (or nothing to show) leaves it to the whole restore.
    if (!self || !page || page->empty() || !m_messages.isEmpty() || !m_directory.folderIndex().folders().isEmpty())
        co_return;
    m_restoreSteps.append({QStringLiteral("the first page: read and decoded"), msOf(clock)});
    clock.restart();

    m_isRestoring = true;
    m_directoryChanges->setFolders(restoredFolders);
    for (const MailFolder &f : std::as_const(restoredFolders))
        m_foldersStillRestoring.insert(f.id());
    if (!(m_listState->selectedMailbox() == mailbox))
        m_listState->setSelectedMailbox(mailbox);
    m_pagedStart = true;
    m_showsFirstPage = true;
    m_firstPageIDs.reserve(qsizetype(page->size()));
    for (const MailMessage &m : *page)
        m_firstPageIDs.insert(m.id());
    const bool savePending = !m_cacheSave.isFinished();
    // Added as a change rather than taken in as a new table: the Smart
    // Inbox follows these few messages instead of building its
    // correspondence from them, so the inboxes' decisions are made under
    // the same correspondence as this page's.
    changeMessages({}, [&](StoredMessages &table) {
        table.reserve(qsizetype(page->size()));
        for (MailMessage &m : *page)
            table.append(std::move(m));
    });
    m_isRestoring = false;
    if (!savePending) {
        m_cacheSave.cancel();
        m_cacheSave = TaskHandle();
    }
    m_restoreSteps.append({QStringLiteral("the first page: taken in"), msOf(clock)});
}

void MailStore::takeInFirstPageIfRead()
{
    // Resumes restoreFirstPage inside this call; the restore's later steps
    // go on from there as from the loop.
    if (const std::shared_ptr<Wakeup> read = m_firstPageRead)
        read->resumeQueued();
}

// The inboxes whole, with the folder list and the start mailbox (All Inboxes
// and its counts) unless the first page brought them; every other folder
// follows in restoreOtherFolders. A folder not taken in yet is never saved,
// so no listing is written back half.
QCoro::Task<void> MailStore::restoreInboxes(std::shared_ptr<ListingsRead> ahead)
{
    QPointer<MailStore> self(this);
    if (m_cache && m_pagedStart) {
        QList<QPair<QString, QString>> inboxes;
        QSet<QString> others;
        for (const MailFolder &f : m_directory.folderIndex().folders()) {
            if (f.role == MailFolder::Role::inbox)
                inboxes.append({f.id(), f.accountID()});
            else
                others.insert(f.id());
        }
        co_await takeInListings(inboxes, {}, others, ahead);
        co_return;
    }
    if (m_cache) {
        QList<MailFolder> restoredFolders;
        QList<QPair<QString, QString>> inboxes;
        QSet<QString> others;
        for (const MailAccount &a : m_directory.accounts()) {
            for (const MailFolder &f : m_cache->folders(a.id)) {
                restoredFolders.append(f);
                if (f.role == MailFolder::Role::inbox)
                    inboxes.append({f.id(), a.id});
                else
                    others.insert(f.id());
            }
        }
        co_await takeInListings(inboxes, restoredFolders, others, ahead);
        if (!self)
            co_return;
    }
    if (m_preferences && !m_pagedStart) {
        if (const auto start = m_preferences->startMailbox())
            if (const auto inbox = m_directory.inbox(*start))
                m_listState->setSelectedMailbox(Mailbox::folder(inbox->id()));
    }
}

QCoro::Task<void> MailStore::restoreOtherFolders(std::shared_ptr<ListingsRead> ahead)
{
    if (!m_cache || m_foldersStillRestoring.isEmpty())
        co_return;
    QList<QPair<QString, QString>> pairs;
    // In the order of the folder list, as the whole restore read them.
    for (const MailFolder &f : m_directory.folderIndex().folders())
        if (m_foldersStillRestoring.contains(f.id()))
            pairs.append({f.id(), f.accountID()});
    co_await takeInListings(pairs, {}, {}, std::move(ahead));
}

QCoro::Task<void> MailStore::takeInListings(QList<QPair<QString, QString>> pairs, QList<MailFolder> restoredFolders,
                                            QSet<QString> stillRestoring, std::shared_ptr<ListingsRead> ahead)
{
    // One snapshot, read and decoded off the GUI thread; the messages'
    // indexes are built there too, so the GUI thread only takes them over.
    QPointer<MailStore> self(this);
    MailCache *cache = m_cache;
    const QString part = stillRestoring.isEmpty() ? QStringLiteral("the other folders") : QStringLiteral("the inboxes");
    const auto step = [this, &part](const QString &what, double ms) {
        m_restoreSteps.append({part + QStringLiteral(": ") + what, ms});
    };
    QElapsedTimer stepClock;
    stepClock.start();
    // What the store holds now goes first into the new table, in its order:
    // when nothing changed meanwhile the table is taken over whole.
    auto keptHolder = std::make_shared<std::vector<MailMessage>>();
    keptHolder->reserve(std::size_t(m_messages.size()));
    m_messages.forEach([&](Slot, const MailMessage &m) { keptHolder->push_back(m); });
    std::shared_ptr<const std::vector<MailMessage>> keptShared = std::move(keptHolder);
    const std::vector<MailMessage> &kept = *keptShared;
    // The last take-in's keys serve those kept while its table is held unchanged.
    std::shared_ptr<const TakenKeys> keptKeys;
    if (ahead && ahead->keys && ahead->keys->stamp == m_messages.stamp()
        && ahead->keys->generation == m_messages.generation() && ahead->keys->ids.size() == kept.size()
        && m_messages.endSlot() == Slot(kept.size()))
        keptKeys = ahead->keys;
    if (ahead)
        ahead->keys.reset();
    const bool keepKeys = ahead && !stillRestoring.isEmpty();
    std::vector<std::optional<MailCache::Folder>> listings;
    if (ahead && ahead->task && ahead->pairs == pairs) {
        auto read = std::move(*ahead->task);
        const std::shared_ptr<double> readMs = std::move(ahead->readMs);
        ahead->task.reset();
        listings = co_await std::move(read);
        if (!self)
            co_return;
        if (readMs)
            step(QStringLiteral("read and decoded, begun during the last take-in"), *readMs);
        step(QStringLiteral("waited for that read"), msOf(stepClock));
    } else {
        listings = co_await cache->restoreListings(pairs, m_restoreTexts, std::make_shared<const ReadKeys>());
        if (!self)
            co_return;
        step(QStringLiteral("read and decoded"), msOf(stepClock));
    }
    // Nothing reads the pool after the last listings: let go of while they are taken in.
    if (stillRestoring.isEmpty() && m_restoreTexts)
        lettingGo().start([texts = std::exchange(m_restoreTexts, {})]() mutable { texts.reset(); });
    if (ahead) {
        // The folders still to come, in the order the folder list will give
        // them once this take-in sets it; read from now on, while the cores
        // would otherwise wait for this take-in. Read again when the folders
        // differ by then.
        ahead->task.reset();
        ahead->pairs.clear();
        if (!stillRestoring.isEmpty()) {
            QSet<QString> listed;
            for (const MailFolder &f : m_directory.folderIndex().folders() + restoredFolders)
                if (stillRestoring.contains(f.id()) && !listed.contains(f.id())) {
                    listed.insert(f.id());
                    ahead->pairs.append({f.id(), f.accountID()});
                }
            ahead->readMs = std::make_shared<double>(0);
            ahead->task.emplace(timedRead(cache->restoreListings(ahead->pairs, m_restoreTexts, std::make_shared<const ReadKeys>()),
                                          ahead->readMs));
        }
    }
    // The inboxes' mail is decided on the worker too, under the context and
    // correspondence of now: the first counts and lists of All Inboxes read
    // those decisions rather than make them on the GUI thread.
    QSet<QString> inboxes;
    for (const MailFolder &f : m_directory.folderIndex().folders())
        if (f.role == MailFolder::Role::inbox)
            inboxes.insert(f.id());
    for (const MailFolder &f : std::as_const(restoredFolders))
        if (f.role == MailFolder::Role::inbox)
            inboxes.insert(f.id());
    std::shared_ptr<SmartInbox::FirstDecisions> decisions = m_smart->firstDecisions(inboxes);
    // So are the first orders of All Inboxes and of each inbox.
    auto orders = std::make_shared<std::vector<FirstOrder>>();
    const auto orderOf = [&](const Mailbox &mailbox, QSet<QString> folders) {
        if (const OrderKey key = m_lists.orderKey(mailbox); FirstOrder::fits(key))
            orders->push_back(FirstOrder{mailbox, key, std::move(folders), {}});
    };
    orderOf(Mailbox::allInboxes(), inboxes);
    for (const QString &id : std::as_const(inboxes))
        orderOf(Mailbox::folder(id), {id});
    // Once the last mail comes in, every other folder's too: a first visit
    // then takes its list instead of reading each member's date on the GUI
    // thread (about 40 ms a folder at a million messages).
    if (stillRestoring.isEmpty()) {
        QSet<QString> ordered = inboxes;
        for (const MailFolder &f : m_directory.folderIndex().folders() + restoredFolders) {
            if (f.isGmailArchive() || ordered.contains(f.id()))
                continue;
            ordered.insert(f.id());
            orderOf(Mailbox::folder(f.id()), {f.id()});
            if (!orders->empty() && orders->back().mailbox == Mailbox::folder(f.id()))
                orders->back().decided = false;
        }
    }
    // And, once the rest of the mail comes in, the conversations of All
    // Inboxes, threaded over that table (the first list is not held for them).
    struct FirstGrouping {
        QList<MailFolder> folders;
        QSet<QString> own;
        quint64 preparedAt = 0;
        // The one category of the order the list shows (a smart inbox), else all of it.
        std::optional<MailCategory> shown;
        std::shared_ptr<ConversationGroups::Build> build;
    };
    std::shared_ptr<FirstGrouping> grouping;
    // Grouped for the messages the list will show, as filterMessages picks
    // them: grouped for the whole order, a smart inbox's list would differ
    // in every message of its other categories and be grouped again on the
    // GUI thread. A list filtered further is left to be grouped when shown.
    const auto shownOfOrder = [&](const Mailbox &mailbox) -> std::optional<std::optional<MailCategory>> {
        if ((m_listState->showsUnreadOnly() && m_listState->takesUnreadOnly(mailbox)) || m_listState->showsAttachmentsOnly()
            || m_listState->senderFilter() || m_listState->accountScope() || !search().query().isEmpty())
            return std::nullopt;
        if (!directory().usesSmartInbox(mailbox))
            return std::optional<MailCategory>();
        const std::optional<SmartFilter> filter = m_lists.smartCategory(mailbox);
        if (!filter)
            return m_preferences && m_preferences->smartInboxLayout() == SmartInboxLayout::groups
                ? std::optional<MailCategory>(MailCategory::primary)
                : std::optional<MailCategory>();
        if (filter->kind == SmartFilter::Kind::category)
            return std::optional<MailCategory>(filter->category);
        return std::nullopt;
    };
    const std::optional<std::optional<MailCategory>> firstShown = shownOfOrder(Mailbox::allInboxes());
    // Each inbox's too: a first visit then takes its list rather than copy it.
    for (FirstOrder &order : *orders)
        if (const auto shown = shownOfOrder(order.mailbox); shown && *shown)
            order.shown = *shown;
    if (m_listState->groupsConversations() && restoredFolders.isEmpty() && !kept.empty() && firstShown) {
        grouping = std::make_shared<FirstGrouping>();
        grouping->folders = m_directory.folderIndex().folders() + restoredFolders;
        grouping->own = m_directory.ownAddresses();
        grouping->preparedAt = m_lists.conversationGroups().uses();
        grouping->shown = *firstShown;
    }
    auto starred = std::make_shared<FirstStarred>();
    starred->key = m_lists.orderKey(Mailbox::starred());
    starred->pins = QSet<QString>(starred->key.pins.begin(), starred->key.pins.end());
    starred->roles = FirstStarred::rolesOf(m_directory.folderIndex().folders() + restoredFolders);
    auto take = [listings = std::move(listings), pairs, keptShared, keptKeys, keepKeys, decisions, orders, grouping,
                 starred]() mutable {
        // The correspondence of the new table is built from the messages
        // beside its indexes (in the table's order: those kept, then those
        // read), so that it holds the restore up only where it takes longer.
        QElapsedTimer taking;
        taking.start();
        QFuture<void> building;
        auto correspondenceMs = std::make_shared<double>(0);
        StoredMessages::BuildTimes built;
        double mergedMs = 0;
        auto taken = std::make_shared<TakenListings>(takeListings(
            std::move(listings), pairs, *keptShared,
            [&](const std::vector<MailMessage> &read) {
                mergedMs = msOf(taking);
                building = QtConcurrent::run(&longJobs(), [decisions, keptShared, first = read.data(), n = read.size(),
                                                           correspondenceMs] {
                    QElapsedTimer clock;
                    clock.start();
                    decisions->buildCorrespondenceOf({std::span<const MailMessage>(*keptShared),
                                                      std::span<const MailMessage>(first, n)});
                    *correspondenceMs = msOf(clock);
                });
            },
            keptKeys.get(), keepKeys, &built));
        keptKeys.reset();
        TakenListings &out = *taken;
        const double tableMs = msOf(taking) - mergedMs;
        double decideMs = 0, allInboxesMs = 0, ordersMs = 0, starredMs = 0;
        // All Inboxes grouped as soon as its order and the decisions are in,
        // beside the other orders rather than after them all.
        FirstOrder *allInboxes = nullptr;
        for (FirstOrder &order : *orders)
            if (order.mailbox == Mailbox::allInboxes() && order.decided)
                allInboxes = &order;
        const auto group = [&](const FirstOrder &order) {
            const std::vector<StoredMessages::Slot> &members = order.entry.members;
            std::vector<StoredMessages::Slot> inCategory;
            if (grouping->shown) {
                // Without the decisions the categories are made on the GUI thread, and so is the grouping.
                if (order.entry.categories.size() != members.size())
                    return;
                const MailCategory::Value wanted = grouping->shown->value();
                for (std::size_t i = 0; i < members.size(); ++i)
                    if (order.entry.categories[i] == wanted)
                        inCategory.push_back(members[i]);
            }
            const std::vector<StoredMessages::Slot> &shown = grouping->shown ? inCategory : members;
            const GroupingScope scope = groupingScopeOf(grouping->folders, accountsShown(*out.table, shown), grouping->own);
            grouping->build = ConversationGroups::prepareFor(order.mailbox, *out.table, scope, shown, grouping->preparedAt);
            ConversationGroups::run(*grouping->build);
        };
        // The decisions (once the correspondence is in) and the orders side
        // by side; each job writes only its own order.
        std::vector<std::function<void()>> jobs;
        jobs.push_back([&] {
            std::vector<std::function<void()>> first;
            first.push_back([&] {
                building.waitForFinished();
                QElapsedTimer clock;
                clock.start();
                decisions->decide(*out.table);
                decideMs = msOf(clock);
            });
            QElapsedTimer clock;
            clock.start();
            if (allInboxes)
                first.push_back([&] { allInboxes->order(*out.table); });
            runTogether(first);
            if (!allInboxes)
                return;
            // Its categories over slices of it, then its list and grouping.
            allInboxes->categorize(*out.table, *decisions);
            allInboxes->keepShown(*out.table);
            if (grouping)
                group(*allInboxes);
            allInboxesMs = msOf(clock);
        });
        const auto ordering = std::make_shared<std::atomic<qint64>>(0);
        for (FirstOrder &order : *orders)
            if (&order != allInboxes)
                jobs.push_back([&order, &out, ordering] {
                    QElapsedTimer clock;
                    clock.start();
                    order.order(*out.table);
                    *ordering += clock.nsecsElapsed();
                });
        jobs.push_back([&starred, &out, &starredMs] {
            QElapsedTimer clock;
            clock.start();
            starred->make(*out.table);
            starredMs = msOf(clock);
        });
        // Nothing above reads them: built beside, where the grouping leaves cores free.
        jobs.push_back([&out, &built] {
            out.table->buildPeople(*out.people, &built);
            out.people.reset();
        });
        QElapsedTimer together;
        together.start();
        runTogether(jobs);
        const double togetherMs = msOf(together);
        QElapsedTimer categorizing;
        categorizing.start();
        for (FirstOrder &order : *orders) {
            if (!order.decided || &order == allInboxes)
                continue;
            order.categorize(*out.table, *decisions);
            order.keepShown(*out.table);
        }
        ordersMs = double(ordering->load()) / 1e6 + msOf(categorizing);
        out.steps = {
            {QStringLiteral("listings merged, keys placed"), mergedMs},
            {QStringLiteral("the table and its indexes"), tableMs},
            {QStringLiteral("  the keys not read ahead"), built.keys},
            {QStringLiteral("  the id index"), built.ids},
            {QStringLiteral("  the Message-ID and In-Reply-To links"), built.links},
            {QStringLiteral("  the subject index"), built.subjects},
            {QStringLiteral("  the folders' members"), built.folders},
            {QStringLiteral("then side by side"), togetherMs},
            {QStringLiteral("  the sender and correspondent indexes"), built.people},
            {QStringLiteral("  the correspondence (begun with the table)"), *correspondenceMs},
            {QStringLiteral("  the Smart Inbox's decisions"), decideMs},
            {QStringLiteral("  All Inboxes ordered and categorised"), allInboxesMs},
            {QStringLiteral("  the other lists ordered"), ordersMs},
            {QStringLiteral("  the starred count"), starredMs},
        };
        return taken;
    };
    // Handed over by pointer and moved out of it: a result taken by value is
    // copied out of the future (every message read once more on the GUI
    // thread), and what the future keeps is let go of where it ends.
    QFuture<std::shared_ptr<TakenListings>> future = QtConcurrent::run(&m_cacheWork, std::move(take));
    stepClock.restart();
    std::shared_ptr<TakenListings> result = co_await future;
    auto takenHolder = std::make_shared<TakenListings>(std::move(*result));
    result.reset();
    if (!self)
        co_return;
    TakenListings &taken = *takenHolder;
    step(QStringLiteral("taken in on workers"), msOf(stepClock));
    for (const RestoreStep &s : std::as_const(taken.steps))
        step(s.what, s.ms);
    stepClock.restart();

    m_isRestoring = true;
    if (!restoredFolders.isEmpty()) {
        QList<MailFolder> folders = m_directory.folderIndex().folders();
        folders.append(restoredFolders);
        m_directoryChanges->setFolders(std::move(folders));
    }
    // A folder whose listing is not in yet is never saved: it would be saved empty or half.
    for (const auto &pair : std::as_const(pairs))
        m_foldersStillRestoring.remove(pair.first);
    m_foldersStillRestoring.unite(stillRestoring);
    // A folder the server listed since the start keeps what the listing
    // said, which is newer than its saved copy. One saved under another
    // UIDVALIDITY has UIDs that name other messages now: it takes the saved
    // state back and is listed again, whose listing drops them all (and any
    // write kept for them) as at any start.
    QSet<QString> listedMeanwhile;
    QStringList listAgain;
    for (const TakenListings::Folder &f : std::as_const(taken.folders)) {
        if (m_folderListing->wasListedThisLaunch(f.id)) {
            listedMeanwhile.insert(f.id);
            if (f.uidValidity == m_folderSyncState.uidValidity(f.id))
                continue;
            listAgain.append(f.id);
        }
        m_folderSyncState.setTotal(f.id, f.total >= 0 ? std::optional<qint64>(f.total) : std::nullopt);
        m_folderSyncState.setUIDValidity(f.id, f.uidValidity);
        m_folderSyncState.setModSeq(f.id, f.highestModSeq);
        // The window as it was saved with these messages; one the store
        // listed meanwhile stands.
        if (f.window && f.uidValidity && !m_folderSyncState.listedWindows().contains(f.id))
            m_folderSyncState.setListedWindow(
                f.id, store::ListedWindow{*f.uidValidity, f.window->first, f.window->second, false});
    }
    const bool savePending = !m_cacheSave.isFinished();
    // Behind a shown list the other folders come in quietly: the views are
    // told after the quiet window, not in the same turn of the event loop.
    ChangeHints hints;
    hints.quietly = !kept.empty();
    // changeMessages, with the worker's decisions taken in once the memos
    // have followed the new table and before the views are told.
    m_hints = hints;
    const QHash<QString, MailMessage> shown = m_hints.quietly ? shownMessages() : QHash<QString, MailMessage>();
    bool takenWhole = false;
    auto dropped = std::make_shared<DroppedRestore>();
    // What changed here while the listings were read (a message marked,
    // moved, added or removed), done again over the table read.
    std::vector<MailMessage> redo;
    QSet<QString> gone;
    {
        StoredMessages &table = m_messages;
        // One of the first page removed since it was shown stays removed.
        QSet<QString> removed = m_firstPageIDs;
        removed.removeIf([&](const QString &id) { return table.contains(id); });
        bool same = table.size() == qsizetype(kept.size());
        if (same) {
            std::size_t i = 0;
            table.forEach([&](Slot, const MailMessage &m) { same = same && m.sharesStorageWith(kept[i++]); });
        }
        bool rebased = false;
        if (!same && table.size() <= qsizetype(taken.read.size())) {
            // Cheaper than adding what was read to the table one by one; only
            // where every id is held once, so that each change has its place.
            QHash<CompactText, const MailMessage *> keptByID;
            keptByID.reserve(qsizetype(kept.size()));
            for (const MailMessage &m : kept)
                keptByID.insert(m.id(), &m);
            QSet<CompactText> seen;
            seen.reserve(table.size());
            rebased = qsizetype(keptByID.size()) == qsizetype(kept.size());
            table.forEach([&](Slot, const MailMessage &m) {
                if (!rebased)
                    return;
                if (seen.contains(m.id())) {
                    rebased = false;
                    return;
                }
                seen.insert(m.id());
                const MailMessage *before = keptByID.value(m.id());
                if (!before || !m.sharesStorageWith(*before))
                    redo.push_back(m);
            });
            if (rebased) {
                gone = removed;
                for (auto it = keptByID.cbegin(); it != keptByID.cend(); ++it)
                    if (!seen.contains(it.key()))
                        gone.insert(it.key().text());
            } else {
                redo.clear();
            }
        }
        if (same || rebased) {
            if (same)
                gone = removed;
            dropped->table = std::move(table);
            table = std::move(*taken.table);
            takenWhole = true;
            // Its keys serve the next take-in while nothing changes it (a change redone below does).
            if (ahead && taken.keys) {
                taken.keys->stamp = table.stamp();
                taken.keys->generation = table.generation();
                ahead->keys = std::move(taken.keys);
            }
        } else {
            // Changed while the listings were read: only what is not there yet is added.
            table.reserve(table.size() + qsizetype(taken.read.size()));
            for (const MailMessage &m : taken.read)
                if (!table.contains(m.id()) && !removed.contains(m.id()))
                    table.append(m);
        }
    }
    if (m_hints.quietly && touchesShownMessages(shown))
        m_hints.quietly = false;
    // Made for exactly this table: a table changed meanwhile is decided and
    // ordered as it is read. Taken in once the memos followed the new table
    // and before any list is made of it.
    if (takenWhole) {
        m_smart->offerCorrespondence(decisions);
        m_afterFollowing = [this, &decisions, &orders, &inboxes, &grouping, &dropped, &starred] {
            const bool decided = m_smart->takeFirstDecisions(std::move(*decisions));
            // The starred count made beside them, where nothing it read changed meanwhile.
            const OrderKey starredNow = m_lists.orderKey(Mailbox::starred());
            starred->key.revision = starredNow.revision;
            if (starred->key == starredNow && starred->count.generation == m_messages.generation()
                && starred->roles == FirstStarred::rolesOf(m_directory.folderIndex().folders())) {
                starred->count.key = starredNow;
                // Moved in: insert would copy the members.
                if (const auto old = m_memos.listed.find(Mailbox::starred()); old != m_memos.listed.end())
                    *old = std::move(starred->count);
                else
                    m_memos.listed.emplace(Mailbox::starred(), std::move(starred->count));
            }
            // Made for this very table: taken over whatever grouping the old one had.
            if (grouping && grouping->build)
                m_lists.conversationGroups().take(*grouping->build, m_messages, true);
            QSet<QString> inboxesNow;
            for (const MailFolder &f : m_directory.folderIndex().folders())
                if (f.role == MailFolder::Role::inbox)
                    inboxesNow.insert(f.id());
            if (inboxesNow != inboxes)
                return;
            m_lists.settleOrders();   // none owed is carried into the entries put in place here
            for (FirstOrder &order : *orders) {
                const OrderKey now = m_lists.orderKey(order.mailbox);
                order.key.revision = now.revision;
                if (!(order.key == now) || !m_lists.carriesOrder(order.mailbox, now))
                    continue;
                if (!decided) {
                    order.entry.categories.clear();
                    order.entry.categorySignature = 0;
                    order.entry.keptCategory.reset();
                    order.entry.inCategory = QList<MailMessage>();
                }
                order.entry.key = now;
                if (const auto old = m_memos.order.find(order.mailbox); old != m_memos.order.end())
                    dropped->orderMemos.push_back(std::move(*old));
                m_memos.order.emplace(order.mailbox, std::move(order.entry));
                // Its counts read the same decisions, under the revisions of now.
                if (decided && decisions->marks == m_smart->needsReplyMarking() && order.counts.carried
                    && m_smart->carriesSmartCounts(order.mailbox)) {
                    order.counts.key = SmartCountsKey{m_revisions.list(), m_revisions.reads(), m_smart->smartContext().signature,
                                                      listState().scopedAccountIDs(), m_smart->needsReplyMarking()};
                    // Moved, not copied in (insert copies its members).
                    if (const auto old = m_memos.smartCounts.find(order.mailbox); old != m_memos.smartCounts.end())
                        dropped->countMemos.push_back(std::exchange(*old, std::move(order.counts)));
                    else
                        m_memos.smartCounts.emplace(order.mailbox, std::move(order.counts));
                }
            }
        };
    }
    // The inboxes are whole now: their counts and lists no longer wait.
    m_showsFirstPage = false;
    m_firstPageIDs.clear();
    // Forgotten in messagesDidChange in any case; let go of here so that they are freed with the rest.
    dropped->visible = std::exchange(m_memos.visible, {});
    dropped->conversations = std::exchange(m_memos.conversations, {});
    dropped->ungrouped = std::exchange(m_memos.ungrouped, std::nullopt);
    const bool listsToldLater = m_hints.quietly;   // see forgetLists
    messagesDidChange();
    const quint64 takenSerial = m_memos.changes.serial();
    const quint64 takenGeneration = m_messages.generation();
    m_afterFollowing = nullptr;
    m_smart->offerCorrespondence(nullptr);
    m_tells.tell(m_hints.quietly, !m_hints.keepsMessageIndex);
    m_hints = {};
    m_isRestoring = false;
    // What was just read is not written back; a save asked for meanwhile still runs.
    if (!savePending) {
        m_cacheSave.cancel();
        m_cacheSave = TaskHandle();
    }
    if (!redo.empty() || !gone.isEmpty()) {
        changeMessages({}, [&](StoredMessages &table) {
            for (const MailMessage &m : redo) {
                if (const auto slot = table.slotOf(m.id()))
                    table.replace(*slot, m);
                else
                    table.append(m);
            }
            table.removeIDs(gone);
        });
    }
    // What the listings read says of them stands over a save still on its way.
    ++m_cacheSaves;
    for (const TakenListings::Folder &f : std::as_const(taken.folders)) {
        m_folderSyncState.saved().listings.insert(f.id, f.signature);
        m_folderSyncState.saved().touched.remove(f.id);
        // A folder that took in messages of its own while its listing was
        // read is compared with what was saved at the next save.
        if (qsizetype(m_messages.inFolder(f.id).size()) == f.count && !listedMeanwhile.contains(f.id))
            m_folderSyncState.saved().revisions.insert(f.id, m_messages.folderRevision(f.id));
        else
            m_folderSyncState.saved().touched.insert(f.id);
    }
    // The second step ends the restore of every folder, also of one removed meanwhile.
    if (stillRestoring.isEmpty())
        m_foldersStillRestoring.clear();
    for (const QString &id : std::as_const(listAgain))
        m_relists->relist(id);
    if (takenWhole) {
        auto table = std::make_shared<TakenTable>();
        table->parts = {keptShared, std::shared_ptr<const std::vector<MailMessage>>(takenHolder, &takenHolder->read)};
        table->serial = takenSerial;
        table->generation = takenGeneration;
        emit tableTakenIn(std::move(table));
    }
    step(QStringLiteral("taken in on the GUI thread"), msOf(stepClock));
    stepClock.restart();
    dropped->taken = std::move(takenHolder);
    dropped->kept = std::move(keptShared);
    dropped->decisions = std::move(decisions);
    dropped->orders = std::move(orders);
    // The lists told on the next turn make the shown list again: what was
    // dropped is freed after that, not on the same cores beside it (its
    // messages' counts are the ones the list takes).
    if (listsToldLater) {
        co_await sleepFor(std::chrono::milliseconds(0));
        if (!self) {
            lettingGo().start([dropped = std::move(dropped)]() mutable { dropped.reset(); });
            co_return;
        }
    }
    // Off the GUI thread. The inboxes' step waits for it, so that the other
    // folders are not taken in beside it; the last step does not: nothing
    // after it reads what is freed, and the restore is whole once the table
    // is in (the wait held it ~30 ms at a million messages). The store's
    // end waits for its cache work in any case.
    auto letGo = [dropped = std::move(dropped)]() mutable {
        dropped.reset();
#ifdef __GLIBC__
        // Freed on this thread: its pages go back rather than stay resident.
        malloc_trim(0);
#endif
    };
    if (stillRestoring.isEmpty()) {
        (void)QtConcurrent::run(&m_cacheWork, std::move(letGo));
        co_return;
    }
    QFuture<void> freed = QtConcurrent::run(&m_cacheWork, std::move(letGo));
    co_await freed;
    if (self)
        step(QStringLiteral("what it replaced let go of"), msOf(stepClock));
}

void MailStore::restoreLater()
{
    if (!m_cache)
        return;
    m_sentCopies->restore();
    // A send whose copy is owed went: a crash between writing the one down
    // and forgetting the other must not send it twice.
    QList<ScheduledSend> sends;
    for (const ScheduledSend &send : m_cache->loadScheduledSends()) {
        if (send.serverMessageID && m_sentCopies->owes(*send.serverMessageID)) {
            m_cache->deleteLaterBlocking(MailCache::LaterKind::send, send.rowID());
            continue;
        }
        sends.append(send);
    }
    m_scheduled->setSends(sends);
    m_deviceDrafts->setDrafts(m_cache->loadKeptDrafts());
    m_deviceDrafts->setLeft(m_cache->loadLater<LeftDraft>(KeptDrafts::leftRowKind));
    m_deviceDrafts->takeTyped(m_cache->loadLater<KeptDraft>(MailCache::LaterKind::typed));
    m_savedDrafts->hideLeftCopies();
    m_replies->restoreSaved(m_cache->loadLater<SavedQuickReply>(HeldReplies::rowKind));
    m_snoozing->setRecords(m_cache->loadSnoozes());
    m_followUps->setRecords(m_cache->loadLater<FollowUp>(MailCache::LaterKind::followUp));
    const QList<SnoozeReturn> woke = m_cache->loadLater<SnoozeReturn>(MailCache::LaterKind::woke);
    const Date now = m_tuning.clock.now();
    const double keptFor = double(m_tuning.wokeSnoozesKept.count());
    QList<SnoozeReturn> kept;
    for (const SnoozeReturn &r : woke)
        if (now.secondsSince(r.at) < keptFor)
            kept.append(r);
    m_snoozing->setReturns(kept);
    for (const SnoozeReturn &r : woke)
        if (!kept.contains(r))
            m_cache->deleteLaterBlocking(MailCache::LaterKind::woke, r.messageID);
}

namespace {

// One folder's listing as a save found it changed: read on the GUI thread,
// its signature taken and its messages made ready for the cache on a worker.
struct ListingCheck {
    QString folderID;
    QString accountID;
    quint64 revision = 0;
    bool touched = false;
    MailCache::Folder listing;          // the header; the messages come on the worker
    qsizetype withUID = 0;
    QList<MailMessage> members;         // those with a UID, in list order
    std::optional<qint64> savedSignature;
    qint64 signature = 0;
    bool writes = false;
};

// The signature, and the messages of a changed listing without their
// bodies, which have their own table and never travel with a listing.
// Bodies have their own table and never travel with a listing.
void leaveBodyOut(MailMessage &m)
{
    if (!m->body.isEmpty() || m->html || !m->attachments.isEmpty() || m->isBodyLoaded)
        m.update([](MailMessageFields &f) {
            f.body.clear();
            f.html.reset();
            f.attachments.clear();
            f.isBodyLoaded = false;
        });
}

// What the cache keeps of a folder's listed window.
std::optional<std::pair<quint32, quint32>> savedWindow(const FolderSyncState &state, const QString &folderID)
{
    if (const auto window = state.listedWindow(folderID))
        return std::pair{window->floor, window->top};
    return std::nullopt;
}

void prepareListing(ListingCheck &check)
{
    ListingSignature signature(check.listing.uidValidity, check.listing.total, check.withUID);
    for (const MailMessage &m : std::as_const(check.members))
        signature.addID(m.id());
    check.signature = signature.finish(check.listing.highestModSeq, check.listing.window);
    check.writes = check.savedSignature != check.signature;
    if (check.writes) {
        check.listing.messages.reserve(check.members.size());
        for (MailMessage m : std::as_const(check.members)) {
            leaveBodyOut(m);
            check.listing.messages.append(std::move(m));
        }
    }
    check.members = {};
}

} // namespace

QCoro::Task<void> MailStore::saveToCacheAway()
{
    if (!m_cache)
        co_return;
    // A later save, here or at once, takes what this one reads and lands after it.
    const quint64 mine = ++m_cacheSaves;
    // Counted as pending from here: the reading below spans turns.
    QPointer<MailStore> self(this);
    ++m_savesAway;
    m_readingForCacheSave = true;
    const auto away = qScopeGuard([self] {
        if (self) {
            --self->m_savesAway;
            self->m_readingForCacheSave = false;
        }
    });
    // Read here: which folders changed, then their members' handles.
    auto checks = std::make_shared<std::vector<ListingCheck>>();
    for (const MailFolder &folder : m_directory.folderIndex().folders()) {
        const QString &id = folder.id();
        if (m_foldersStillRestoring.contains(id))
            continue;
        const quint64 revision = m_messages.folderRevision(id);
        const bool touched = m_folderSyncState.saved().touched.contains(id);
        const auto saved = m_folderSyncState.saved().revisions.constFind(id);
        if (saved != m_folderSyncState.saved().revisions.constEnd() && *saved == revision && !touched)
            continue;
        ListingCheck check;
        check.folderID = id;
        check.accountID = folder.accountID();
        check.revision = revision;
        check.touched = touched;
        if (auto v = m_folderSyncState.uidValidities().constFind(id); v != m_folderSyncState.uidValidities().constEnd())
            check.listing.uidValidity = *v;
        check.listing.total = m_folderSyncState.totals().value(id, unknownTotal);
        if (auto v = m_folderSyncState.modSeqs().constFind(id); v != m_folderSyncState.modSeqs().constEnd())
            check.listing.highestModSeq = *v;
        check.listing.window = savedWindow(m_folderSyncState, id);
        if (auto old = m_folderSyncState.saved().listings.constFind(id); old != m_folderSyncState.saved().listings.constEnd())
            check.savedSignature = *old;
        checks->push_back(std::move(check));
    }
    if (checks->empty())
        co_return;
    // Taking a hold on each member visits every message of the changed
    // folders: a large archive held the window for tens of milliseconds, so
    // the handles are taken a share per turn. A change of any folder read
    // meanwhile leaves the save to the one that change schedules.
    const quint64 generation = m_messages.generation();
    const qsizetype perTurn = std::max(1, m_tuning.cacheSaveReadPerTurn);
    qsizetype readThisTurn = 0;
    const auto stillAsRead = [&](std::size_t upTo) {
        if (m_messages.generation() != generation)
            return false;
        for (std::size_t k = 0; k <= upTo && k < checks->size(); ++k)
            if (m_messages.folderRevision((*checks)[k].folderID) != (*checks)[k].revision)
                return false;
        return true;
    };
    for (std::size_t k = 0; k < checks->size(); ++k) {
        ListingCheck &check = (*checks)[k];
        std::size_t i = 0;
        for (;;) {
            const auto &members = m_messages.inFolder(check.folderID);
            if (i == 0)
                check.members.reserve(qsizetype(members.size()));
            for (; i < members.size() && readThisTurn < perTurn; ++i, ++readThisTurn)
                if (const MailMessage &m = m_messages.at(members[i]); m->uid)
                    check.members.append(m);
            if (i >= members.size())
                break;
            readThisTurn = 0;
            co_await sleepFor(std::chrono::milliseconds(0));
            if (!self || m_cacheSaves != mine || !m_cache)
                co_return;
            if (!stillAsRead(k)) {
                scheduleCacheSave();
                co_return;
            }
        }
        check.withUID = check.members.size();
    }
    m_readingForCacheSave = false;
    // The signatures and the listings are made on a worker: hashing every id
    // of a million held the window for most of a tenth of a second.
    auto prepare = [checks] {
        for (ListingCheck &check : *checks)
            prepareListing(check);
    };
    QFuture<void> prepared = QtConcurrent::run(&m_cacheWork, std::move(prepare));
    co_await prepared;
    // A save begun meanwhile (at quit, or the next scheduled one) takes what
    // this one read: what it found is not marked saved.
    if (!self || m_cacheSaves != mine || !m_cache)
        co_return;
    for (ListingCheck &check : *checks) {
        FolderSyncState::Saved &saved = m_folderSyncState.saved();
        saved.revisions.insert(check.folderID, check.revision);
        // Touched again meanwhile (a total, UID validity or modification
        // sequence set anew): the next save looks again.
        const bool headerStill =
            m_folderSyncState.uidValidities().value(check.folderID) == check.listing.uidValidity.value_or(0)
            && m_folderSyncState.uidValidities().contains(check.folderID) == check.listing.uidValidity.has_value()
            && m_folderSyncState.totals().value(check.folderID, unknownTotal) == check.listing.total
            && m_folderSyncState.modSeqs().value(check.folderID) == check.listing.highestModSeq.value_or(0)
            && m_folderSyncState.modSeqs().contains(check.folderID) == check.listing.highestModSeq.has_value()
            && savedWindow(m_folderSyncState, check.folderID) == check.listing.window;
        if (check.touched && headerStill && !m_foldersStillRestoring.contains(check.folderID))
            saved.touched.remove(check.folderID);
        if (!check.writes)
            continue;
        saved.listings.insert(check.folderID, check.signature);
        m_cache->saveListing(check.listing, check.folderID, check.accountID);
    }
}

void MailStore::saveToCache()
{
    if (!m_cache)
        return;
    ++m_cacheSaves;
    m_cacheSave.cancel();
    m_cacheSave = TaskHandle();
    for (const MailFolder &folder : m_directory.folderIndex().folders()) {
        const QString &id = folder.id();
        // Not taken in from the database yet: what the store holds of it is not the listing.
        if (m_foldersStillRestoring.contains(id))
            continue;
        // A listing's signature covers its members, total, UID validity and
        // modification sequence: a folder where none of these moved since the
        // last save is passed over without a look at its messages.
        const quint64 revision = m_messages.folderRevision(id);
        const auto saved = m_folderSyncState.saved().revisions.constFind(id);
        if (saved != m_folderSyncState.saved().revisions.constEnd() && *saved == revision
            && !m_folderSyncState.saved().touched.contains(id))
            continue;
        m_folderSyncState.saved().revisions.insert(id, revision);

        const auto &members = m_messages.inFolder(id);
        qsizetype withUID = 0;
        for (Slot s : members)
            withUID += m_messages.at(s)->uid ? 1 : 0;
        MailCache::Folder listing;
        if (auto v = m_folderSyncState.uidValidities().constFind(id); v != m_folderSyncState.uidValidities().constEnd())
            listing.uidValidity = *v;
        listing.total = m_folderSyncState.totals().value(id, unknownTotal);
        if (auto v = m_folderSyncState.modSeqs().constFind(id); v != m_folderSyncState.modSeqs().constEnd())
            listing.highestModSeq = *v;
        listing.window = savedWindow(m_folderSyncState, id);
        ListingSignature signature(listing.uidValidity, listing.total, withUID);
        for (Slot s : members)
            if (const MailMessage &m = m_messages.at(s); m->uid)
                signature.addID(m.id());
        const qint64 sig = signature.finish(listing.highestModSeq, listing.window);
        if (auto old = m_folderSyncState.saved().listings.constFind(id);
            old != m_folderSyncState.saved().listings.constEnd() && *old == sig)
            continue;
        m_folderSyncState.saved().listings.insert(id, sig);
        listing.messages.reserve(withUID);
        for (Slot s : members) {
            MailMessage m = m_messages.at(s);
            if (!m->uid)
                continue;
            leaveBodyOut(m);
            listing.messages.append(std::move(m));
        }
        m_cache->saveListing(listing, id, folder.accountID());
    }
    // Folders still restoring keep their marks for the save after they are in.
    m_folderSyncState.saved().touched.removeIf(
        [this](const QString &id) { return !m_foldersStillRestoring.contains(id); });
}

} // namespace qb
