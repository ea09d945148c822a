#pragma once

#include "mail/store/ListMemos.h"

#include <optional>
#include <vector>

namespace qb {

// A carried order brought along one change in a single pass, however many
// members the change touched: the members it removes are taken out in one
// sweep and those it puts in are merged in from the back, so a change of k
// members costs one walk of the list and a sort of k, never k walks.
namespace OrderEdits {

// A member's sort key: pinned first, then newest, equal dates by the lesser id.
struct Place {
    bool pinned = false;
    Date date;
    const MailMessage *message = nullptr;
};

// Of two messages of one date in a list, whether `a` goes first: by the
// Message-ID (those with one first), then by the id. A message moved away
// and back (an Undo) stands where it stood, though its UID, and with it its
// id, changed on the way.
bool tiesBefore(const MailMessage &a, const MailMessage &b);

// Where a member with that key stands (or would stand) in the list; equal
// dates read the members' ids from `table`. Every member before `from` goes
// before that key (keys asked in the list's order pass the last place).
qsizetype placeOf(const StoredMessages &table, const ListMemos::OrderEntry &e, const Place &p, qsizetype from = 0);
// From how many changed members in a list of n (n / walkShare, and at least
// walkFrom) a walk down the list finds their places sooner than a search
// for each.
inline constexpr qsizetype walkShare = 256;
inline constexpr qsizetype walkFrom = 64;
inline bool walksFor(qsizetype changed, qsizetype n) { return changed >= walkFrom && changed >= n / walkShare; }
// How many members in [from, to) of a list's kept categories are of
// `category`, eight bytes at a time: an Undo's messages lie all down a long
// list, and counting a byte at a time up to the last of them was most of
// carrying a category's edits and checking its kept list.
qsizetype countIn(const OrderColumn<MailCategory::Value> &categories, qsizetype from, qsizetype to,
                  MailCategory::Value category);
// Whether a carried list holds the message in `slot`, as it is now.
bool holds(const StoredMessages &table, const ListMemos::OrderEntry &e, StoredMessages::Slot slot);
// Empties a list that the entry made of its members; the last hold on a
// long one is let go of away from the GUI thread (it visits every message:
// at a million messages some milliseconds of every change it followed).
void dropMade(QList<MailMessage> &list);
// The table's empty slots: only a removal adds one, a renumbering closes them.
inline qsizetype holesOf(const StoredMessages &table) { return qsizetype(table.endSlot()) - table.size(); }
// The slots emptied since the table gave `stamp` (when a list or count last
// followed it), ascending, each once; none when it can't tell (0, another
// table's stamp, or too long ago). An Undo empties a few slots: asking each
// kept list and count about every slot cost a walk of the whole table.
std::optional<std::vector<StoredMessages::Slot>> emptiedSince(const StoredMessages &table, quint64 stamp);

struct Insert {
    bool pinned = false;
    Date date;
    StoredMessages::Slot slot{};
    const MailMessage *message = nullptr;   // the table's own, for the change's length
    MailCategory::Value category{};          // read only where the entry keeps categories
};

// Takes the members at `removed` (positions in the list as it stands, each
// once: every member whose slot changed or emptied) out and puts `inserted`
// (slots not in the list any more) in their places, with the parallel
// vectors, the kept categories and the edits of the kept category's list.
void apply(const StoredMessages &table, ListMemos::OrderEntry &e, std::vector<qsizetype> removed,
           std::vector<Insert> inserted);

// A member of a list being made, with its sort key.
struct Member {
    StoredMessages::Slot slot{};
    bool pinned = false;
    Date date;
};

// `members` in a list's order: pinned first, then newest, equal dates by
// the lesser id. Counting passes over the dates rather than comparisons
// (a pass for each byte the members' dates differ in), then the ids of
// equal dates compared.
// `order`, when given, gets the place in `members` of each one returned.
std::vector<Member> ordered(const StoredMessages &table, std::vector<Member> members,
                            std::vector<quint32> *order = nullptr);

// A new list of `members` (slots of `table`, each once) in their order;
// `carried` keeps what carrying it across changes reads, `dropsCopies` keeps
// the first of each Message-ID. The key is the caller's. Reads only the
// table, so a worker makes one for a table it made. `picked`, when given,
// gets the place in `members` of each member the list holds, in its order.
ListMemos::OrderEntry made(const StoredMessages &table, std::vector<Member> members, bool carried, bool dropsCopies,
                           std::vector<quint32> *picked = nullptr);

} // namespace OrderEdits

} // namespace qb
