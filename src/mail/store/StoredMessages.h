#pragma once

#include "mail/model/MailMessage.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QSet>
#include <QString>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace qb {

// How often an address appears in the From, To and Cc of stored mail, with
// its name and address as first met (the name: the first that was not empty).
struct Correspondent {
    QString name;
    QString address;
    qint64 count = 0;
};

// Stored and unread messages of one folder.
struct FolderTally {
    qint64 total = 0;
    qint64 unread = 0;
    bool operator==(const FolderTally &) const = default;
};

// Every message the mail store holds, in stored order, with the indexes the
// store answers its questions from: by id, by folder, by Message-ID, by the
// Message-ID a message replies to, by sender, by subject and by star, plus
// the stored and unread tallies of every folder. Each change updates the
// indexes for the messages it touches only; nothing here walks all messages
// for one change.
//
// Messages live in members that ascend in the order they were added, so the
// slot order is the stored order. A removal leaves a hole; when holes pile
// up the table closes them in one pass (the members then change, which
// `generation` tells). Slots are for the moment: callers that keep one
// across a change check it against the id, or keep the id.
class StoredMessages {
public:
    using Slot = qint32;

    StoredMessages() = default;
    StoredMessages(const StoredMessages &) = delete;
    StoredMessages &operator=(const StoredMessages &) = delete;
    StoredMessages(StoredMessages &&) = default;
    StoredMessages &operator=(StoredMessages &&) = default;

    // A table of many messages at once, its indexes built side by side on
    // several threads (the restore at start). Callable on any thread.
    static StoredMessages loaded(std::vector<MailMessage> messages);

    qsizetype size() const { return m_live; }
    bool isEmpty() const { return m_live == 0; }
    // One past the last slot; live members lie below it.
    Slot endSlot() const { return Slot(m_slots.size()); }
    bool isLive(Slot slot) const { return slot >= 0 && slot < endSlot() && m_slots[std::size_t(slot)].has_value(); }
    const MailMessage &at(Slot slot) const { return *m_slots[std::size_t(slot)]; }
    // The message's subject as conversations compare it (normalizedSubject).
    const QString &subjectAt(Slot slot) const { return m_subjects[std::size_t(slot)]; }
    // Bumped whenever members were renumbered.
    quint64 generation() const { return m_generation; }

    // The first stored message with the id (several may share one).
    std::optional<Slot> slotOf(const QString &id) const;
    const MailMessage *find(const QString &id) const;
    bool contains(const QString &id) const { return m_byID.contains(id); }

    template<typename F>
    void forEach(F &&visit) const
    {
        for (Slot s = 0; s < endSlot(); ++s)
            if (m_slots[std::size_t(s)])
                visit(s, *m_slots[std::size_t(s)]);
    }
    // Every message in stored order (a copy of the list, not of the messages).
    QList<MailMessage> all() const;

    Slot append(MailMessage message);
    void reserve(qsizetype count);
    bool remove(Slot slot);
    // Removes the messages in the slots, which keep their meaning until the
    // last is gone (one by one, a removal may renumber the rest); returns
    // how many went.
    qsizetype removeSlots(const std::vector<Slot> &taken);
    // Removes every message whose id is in `ids`; returns how many went.
    qsizetype removeIDs(const QSet<QString> &ids);
    // Puts `message` in the slot's place (also under another id).
    void replace(Slot slot, MailMessage message);
    // Changes the message in place (copy-on-write).
    template<typename F>
    void update(Slot slot, F &&change)
    {
        MailMessage m = at(slot);
        m.update(std::forward<F>(change));
        replace(slot, std::move(m));
    }
    void clear();

    // ---- indexes ----
    // The folder's members in stored order.
    const std::vector<Slot> &inFolder(const QString &folderID) const;
    FolderTally tally(const QString &folderID) const;
    // Bumped whenever a message enters or leaves the folder.
    quint64 folderRevision(const QString &folderID) const;
    QList<QString> folderIDs() const { return m_folders.keys(); }
    // Slots in stored order.
    // Slots in stored order; valid until the next change of the table.
    const std::vector<Slot> &withMessageID(const QString &messageID) const;
    const std::vector<Slot> &replyingTo(const QString &messageID) const;
    const std::vector<Slot> &fromSender(const QString &lowerCasedAddress) const;
    // Messages of one account with the same normalised subject; empty
    // subjects are not indexed.
    const std::vector<Slot> &withSubject(const QString &accountID, const QString &normalizedSubject) const;
    // The same links by number, for work that follows many of them (threads):
    // every Message-ID (also one named by an In-Reply-To) and every subject of
    // an account has a number while a stored message uses it; -1 for none.
    int messageIDNumberAt(Slot slot) const { return m_midNumbers[std::size_t(slot)]; }
    int inReplyToNumberAt(Slot slot) const { return m_irtNumbers[std::size_t(slot)]; }
    int subjectNumberAt(Slot slot) const { return m_subjectNumbers[std::size_t(slot)]; }
    const std::vector<Slot> &holdersOf(int messageIDNumber) const { return m_links.get(messageIDNumber, 0); }
    const std::vector<Slot> &repliersTo(int messageIDNumber) const { return m_links.get(messageIDNumber, 1); }
    const std::vector<Slot> &subjectGroup(int subjectNumber) const { return m_subjectGroups.get(subjectNumber, 0); }
    const QSet<Slot> &flagged() const { return m_flagged; }
    qint64 unreadCount() const { return m_unread; }
    // Keyed by the lower-cased address.
    const QHash<QString, Correspondent> &correspondents() const { return m_correspondents; }

    // ---- the change journal ----
    // The ids added, changed or removed since the journal was last taken, so
    // that indexes kept outside follow a change at the cost of the messages
    // it touched. A table built or emptied whole reads as `whole`.
    struct Journal {
        QSet<QString> ids;
        bool whole = false;
        bool isEmpty() const { return ids.isEmpty() && !whole; }
    };
    Journal takeJournal() { return std::exchange(m_journal, Journal{}); }
    const Journal &journal() const { return m_journal; }

private:
    // Key -> members in ascending order; adding and removing one slot costs a
    // binary search, however many messages share the key (one sender's mail).
    class SlotIndex {
    public:
        void add(const QString &key, Slot slot);
        void remove(const QString &key, Slot slot);
        const std::vector<Slot> &get(const QString &key) const;
        void reserve(qsizetype n) { m_map.reserve(n); }
        void clear() { m_map.clear(); }
        void squeeze();

    private:
        QHash<QString, std::vector<Slot>> m_map;
    };

    // Keys numbered while in use, each with two slot lists.
    template<typename Key>
    class Numbered {
    public:
        int number(const Key &key) const { return m_numbers.value(key, -1); }
        int acquire(const Key &key);
        void add(int number, int list, Slot slot);
        void remove(int number, int list, Slot slot);
        const std::vector<Slot> &get(int number, int list) const;
        void reserve(qsizetype n) { m_numbers.reserve(n); }
        void clear();
        void squeeze();

    private:
        QHash<Key, int> m_numbers;
        std::vector<Key> m_keys;
        std::vector<std::array<std::vector<Slot>, 2>> m_lists;
        std::vector<int> m_free;
    };

    struct FolderEntry {
        std::vector<Slot> members;   // ascending
        FolderTally tally;
        quint64 revision = 0;
    };

    // Each index in its own step, so that a bulk load can build them apart.
    void indexID(Slot slot, const MailMessage &m);
    void unindexID(Slot slot, const MailMessage &m);
    void indexFolder(Slot slot, const MailMessage &m);
    void unindexFolder(Slot slot, const MailMessage &m);
    void indexLinks(Slot slot, const MailMessage &m);
    void unindexLinks(Slot slot, const MailMessage &m);
    void indexSender(Slot slot, const MailMessage &m);
    void unindexSender(Slot slot, const MailMessage &m);
    void indexSubject(Slot slot, const MailMessage &m);
    void unindexSubject(Slot slot, const MailMessage &m);
    void indexPeople(Slot slot, const MailMessage &m);
    void unindexPeople(Slot slot, const MailMessage &m);
    void index(Slot slot, const MailMessage &m);
    void unindex(Slot slot, const MailMessage &m);
    void buildIndexes();
    // Takes a live slot's message out of every index and leaves the slot empty.
    void emptySlot(Slot slot);
    void compactIfNeeded();

    std::vector<std::optional<MailMessage>> m_slots;
    std::vector<QString> m_subjects;   // normalised subject per slot
    qsizetype m_live = 0;
    quint64 m_generation = 0;
    qint64 m_unread = 0;

    QHash<QString, Slot> m_byID;            // first slot of each id
    QMultiHash<QString, Slot> m_moreByID;   // further members of an id held twice (rare)
    QHash<QString, FolderEntry> m_folders;
    Numbered<QString> m_links;                          // Message-ID: holders, repliers
    Numbered<std::pair<QString, QString>> m_subjectGroups;   // (account id, subject)
    std::vector<int> m_midNumbers;
    std::vector<int> m_irtNumbers;
    std::vector<int> m_subjectNumbers;
    SlotIndex m_bySender;
    QSet<Slot> m_flagged;
    QHash<QString, Correspondent> m_correspondents;
    quint64 m_revisionCounter = 0;
    Journal m_journal{{}, true};
    void note(const QString &id)
    {
        if (!m_journal.whole)
            m_journal.ids.insert(id);
    }
};

} // namespace qb
