#pragma once

#include <QtGlobal>
#include <memory>

namespace qb {

class StoreSignals;
struct ListMemos;
namespace store {
struct ChangeHints;
}

// The memoised lists are let go of, to be made again when next asked: a
// change they can't see in the revisions they are keyed by (reminders, the
// workspace's accounts) makes them stale (ListRevisions).
class ListForgets {
public:
    virtual void forgetLists() = 0;

protected:
    ~ListForgets() = default;
};

// The snoozes changed: snoozed mail may show in its inbox, which the
// ordered lists' key does not cover (ListRevisions).
class SnoozeTells {
public:
    virtual void snoozesChanged() = 0;

protected:
    ~SnoozeTells() = default;
};

// The revisions the memoised lists are keyed by, the memos themselves and
// their forgetting: a list made again reads the revisions it was made at.
// Forgetting tells `listsForgotten` through `storeSignals`; during a quiet
// change (`hints`) while the restore runs (`restoring`), once on the next
// turn instead.
class ListRevisions final : public ListForgets, public SnoozeTells {
public:
    ListRevisions(StoreSignals &storeSignals, const store::ChangeHints &hints, const bool &restoring);
    ~ListRevisions();
    ListRevisions(const ListRevisions &) = delete;
    ListRevisions &operator=(const ListRevisions &) = delete;

    ListMemos &memos() { return *m_memos; }
    const ListMemos &memos() const { return *m_memos; }

    // What lists contain (membership, order), what grouping reads, the read
    // state, and the label assignments: each moves on a change of its own.
    quint64 list() const { return m_list; }
    quint64 grouping() const { return m_grouping; }
    quint64 reads() const { return m_reads; }
    quint64 labels() const { return m_labels; }
    void advanceList() { ++m_list; }
    void advanceGrouping() { ++m_grouping; }
    void advanceReads() { ++m_reads; }
    void advanceLabels() { ++m_labels; }
    // The lists' membership moved: relists.
    void bumpList();

    void forgetLists() override;
    // Snoozed mail may be shown in its inbox, which the ordered lists' key
    // does not cover: a change relists.
    void snoozesChanged() override;

private:
    StoreSignals &m_signals;
    const store::ChangeHints &m_hints;
    const bool &m_restoring;
    std::unique_ptr<ListMemos> m_memos;
    quint64 m_list = 0;
    quint64 m_grouping = 0;
    quint64 m_reads = 0;
    quint64 m_labels = 0;
    // Gone with the owner: a forgetting told on the next turn checks this first.
    std::shared_ptr<ListRevisions *> m_alive;
};

} // namespace qb
