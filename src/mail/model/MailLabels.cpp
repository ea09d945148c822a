/*
 * Keeps the labels, the messages that carry them and the queue of label changes that the server
 * has not yet confirmed as keywords. A user's change alters the assignments, queues a wanted state
 * for each message, saves and then announces. pendingWrites turns the queue into keyword changes,
 * and confirmWrites takes out what was written. syncKeywords weighs the keywords of one server
 * copy against the queue, earlier label names and retired keywords. Several indexes mirror the
 * label list, the assignments and the bookkeeping, so changes after loading go through
 * labelsEdited, setAssignment, setPending and the retire and unretire helpers.
 */
#include "mail/model/MailLabels.h"

#include "mail/model/LabelKeyword.h"
#include "mail/model/MailMessage.h"
#include "mail/model/SidebarOrder.h"
#include "platform/base/Text.h"

#include <algorithm>

namespace qb {

namespace {

QString trimmedName(const QString &name) { return text::trimmedWhitespaceAndNewlines(name); }

} // namespace

MailLabels::MailLabels(MailLabelsStorage *storage, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
{
    // Without a storage the object starts empty and works in memory alone, since save() then does
    // nothing.
    if (m_storage) {
        m_labels = m_storage->mailLabels().value_or(QList<MailLabel>{});
        m_assignments = m_storage->mailLabelAssignments();
        if (auto stored = m_storage->mailLabelSync()) {
            m_sync = std::move(*stored);
        } else {
            // First start with this bookkeeping (or it was unreadable): every
            // assignment is queued so the next keyword sync writes it.
            for (const auto &[key, ids] : m_assignments) {
                // Written straight into the map instead of through setPending, because the indexes
                // are built only at the end of the constructor.
                auto &entries = m_sync.pending[key];
                for (const QString &id : ids)
                    entries[id] = true;
            }
            // Saved at once, so that a later start finds the bookkeeping and does not queue the
            // whole set of assignments again.
            m_storage->setMailLabelSync(m_sync);
        }
    }
    rebuildAllIndexes();
}

MailLabels::~MailLabels() = default;

// ---------------------------------------------------------------- indexes

void MailLabels::rebuildAllIndexes()
{
    // Three reverse indexes spare walking the stored maps: label id to the keys that carry it,
    // label id to the keys with a queued change for it, and message key to its retired keywords.
    m_keysByLabel.clear();
    for (const auto &[key, ids] : m_assignments)
        for (const QString &id : ids)
            m_keysByLabel[id].insert(key);
    m_pendingKeysByLabel.clear();
    for (const auto &[key, entries] : m_sync.pending)
        for (const auto &[id, wanted] : entries)
            m_pendingKeysByLabel[id].insert(key);
    m_retiredByKey.clear();
    for (const auto &[keyword, keys] : m_sync.retiredKeywords)
        for (const QString &key : keys)
            m_retiredByKey[key].insert(keyword);
    labelsEdited();
    // labelsEdited sets this mark, but loading is no edit. Left set, it would make the first
    // announce() report a change of labels that did not happen.
    m_labelsTouched = false;
}

// Recomputes what is derived from m_labels. It has to run after a change to the list, its order or
// a name, because m_indexById holds positions and m_keywords runs parallel to the list: a stale
// position would lead to a different label. It also marks the labels as touched for the next
// announce().
void MailLabels::labelsEdited()
{
    m_keywords.clear();
    m_keywords.reserve(m_labels.size());
    m_indexById.clear();
    m_idsByKeyword.clear();
    m_idByNameKey.clear();
    for (qsizetype i = 0; i < m_labels.size(); ++i) {
        const MailLabel &l = m_labels[i];
        const QString kw = labelkeyword::fromName(l.name);
        m_keywords.append(kw);
        m_indexById.insert(l.id, i);   // replaced below if an earlier one exists
        // Labels that share a keyword are collected in list order, so first() on this list is the
        // one nearest the top.
        m_idsByKeyword[kw].append(l.id);
        m_idByNameKey.insert(labelkeyword::nameMatchKey(l.name), l.id);
    }
    // QHash::insert keeps the last; the first of each must win.
    for (qsizetype i = m_labels.size() - 1; i >= 0; --i) {
        m_indexById.insert(m_labels[i].id, i);
        m_idByNameKey.insert(labelkeyword::nameMatchKey(m_labels[i].name), m_labels[i].id);
    }
    m_labelsTouched = true;
}

// Gives -1 for an id without a label, so sortByListOrder puts unknown ids first.
qsizetype MailLabels::indexOf(const QString &id) const { return m_indexById.value(id, -1); }

void MailLabels::sortByListOrder(QStringList &ids) const
{
    std::stable_sort(ids.begin(), ids.end(), [this](const QString &a, const QString &b) { return indexOf(a) < indexOf(b); });
}

// Replaces the ordered label ids of one message and keeps m_keysByLabel in step. An empty list
// removes the entry instead of storing it empty. An unchanged list returns early without the
// touched mark, so announce() stays silent. Saving is left to the caller.
void MailLabels::setAssignment(const QString &key, const QStringList &ids)
{
    auto it = m_assignments.find(key);
    if (it != m_assignments.end() && it->second == ids)
        return;
    if (it == m_assignments.end() && ids.isEmpty())
        return;
    // The key leaves the sets of its old labels before it joins those of the new ones, so a label
    // found in both lists keeps it.
    if (it != m_assignments.end())
        for (const QString &id : it->second) {
            auto k = m_keysByLabel.find(id);
            if (k != m_keysByLabel.end() && (k->remove(key), k->isEmpty()))
                m_keysByLabel.erase(k);
        }
    if (ids.isEmpty()) {
        m_assignments.erase(it);
    } else {
        m_assignments[key] = ids;
        for (const QString &id : ids)
            m_keysByLabel[id].insert(key);
    }
    m_assignmentsTouched = true;
}

// Replaces the queued wants of one message and keeps m_pendingKeysByLabel in step. An empty map
// removes the message from the queue, unless keepEmpty asks for an empty entry to remain. Saving
// is left to the caller.
void MailLabels::setPending(const QString &key, const std::map<QString, bool> &entries, bool keepEmpty)
{
    auto it = m_sync.pending.find(key);
    if (it != m_sync.pending.end()) {
        for (const auto &[id, wanted] : it->second) {
            auto k = m_pendingKeysByLabel.find(id);
            if (k != m_pendingKeysByLabel.end() && (k->remove(key), k->isEmpty()))
                m_pendingKeysByLabel.erase(k);
        }
        if (entries.empty() && !keepEmpty) {
            m_sync.pending.erase(it);
            return;
        }
    } else if (entries.empty() && !keepEmpty) {
        return;
    }
    m_sync.pending[key] = entries;
    for (const auto &[id, wanted] : entries)
        m_pendingKeysByLabel[id].insert(key);
}

void MailLabels::retire(const QString &keyword, const QSet<QString> &keys)
{
    // With no keys this lookup would still leave an empty entry behind, which is why deleteLabel
    // checks for keys first. retiredKeywords and m_retiredByKey hold the same relation seen from
    // both ends and have to change together.
    auto &set = m_sync.retiredKeywords[keyword];
    for (const QString &key : keys) {
        set.insert(key);
        m_retiredByKey[key].insert(keyword);
    }
}

// Forgets a retirement for all its messages at once. This is needed when a label takes the keyword
// again: otherwise syncKeywords would go on removing it from the messages that carried the deleted
// label.
void MailLabels::unretireKeyword(const QString &keyword)
{
    auto it = m_sync.retiredKeywords.find(keyword);
    if (it == m_sync.retiredKeywords.end())
        return;
    for (const QString &key : it->second) {
        auto r = m_retiredByKey.find(key);
        if (r != m_retiredByKey.end() && (r->remove(keyword), r->isEmpty()))
            m_retiredByKey.erase(r);
    }
    m_sync.retiredKeywords.erase(it);
}

// Forgets a retirement for a single message; the keyword stays retired for the others. Entries
// left empty are dropped on both sides.
void MailLabels::unretire(const QString &keyword, const QString &key)
{
    auto it = m_sync.retiredKeywords.find(keyword);
    if (it != m_sync.retiredKeywords.end()) {
        it->second.erase(key);
        if (it->second.empty())
            m_sync.retiredKeywords.erase(it);
    }
    auto r = m_retiredByKey.find(key);
    if (r != m_retiredByKey.end() && (r->remove(keyword), r->isEmpty()))
        m_retiredByKey.erase(r);
}

// Emits one signal for each kind of change since the last call. The marks are cleared before
// emitting, so a mark that a slot sets by changing labels again is not wiped afterwards.
void MailLabels::announce()
{
    const bool labels = std::exchange(m_labelsTouched, false);
    const bool assignments = std::exchange(m_assignmentsTouched, false);
    if (labels)
        Q_EMIT labelsChanged();
    if (assignments)
        Q_EMIT assignmentsChanged();
}

// Writes all three stored parts, whichever of them changed. The records in m_copies are not among
// them, so what each copy last showed is forgotten when this object goes.
void MailLabels::save()
{
    if (!m_storage)
        return;
    m_storage->setMailLabels(m_labels);
    m_storage->setMailLabelAssignments(m_assignments);
    m_storage->setMailLabelSync(m_sync);
}

// ---------------------------------------------------------------- queries

std::optional<MailLabel> MailLabels::label(const QString &id) const
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return std::nullopt;
    return m_labels[i];
}

std::optional<QString> MailLabels::keyword(const QString &id) const
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return std::nullopt;
    return keywordAt(i);
}

bool MailLabels::hasLabel(const QString &key, const QString &id) const
{
    const auto it = m_assignments.find(key);
    return it != m_assignments.end() && it->second.contains(id);
}

// Works on list positions, so ids without a label and repeated ids drop out, and the result
// follows the order of the label list, not the order stored for the message.
QList<MailLabel> MailLabels::labelsOfKey(const QString &key) const
{
    const auto it = m_assignments.find(key);
    if (it == m_assignments.end())
        return {};
    QList<qsizetype> at;
    for (const QString &id : it->second)
        if (const qsizetype i = indexOf(id); i >= 0 && !at.contains(i))
            at.append(i);
    std::sort(at.begin(), at.end());
    QList<MailLabel> out;
    out.reserve(at.size());
    for (const qsizetype i : at)
        out.append(m_labels[i]);
    return out;
}

// Compares by labelkeyword::nameMatchKey instead of the exact spelling. When several labels share
// that key, the first in list order is found.
std::optional<QString> MailLabels::labelID(const QString &name) const
{
    const auto it = m_idByNameKey.constFind(labelkeyword::nameMatchKey(name));
    if (it == m_idByNameKey.constEnd())
        return std::nullopt;
    return *it;
}

// The bookkeeping holds keywords, not names, so the earlier name is decoded from the keyword. The
// result is empty when no former keyword points to this label.
std::optional<QString> MailLabels::formerName(const QString &id) const
{
    // The map is ordered, so the first hit is the keyword that sorts first.
    for (const auto &[keyword, labelID] : m_sync.formerKeywords)
        if (labelID == id)
            return labelkeyword::nameFrom(keyword);
    return std::nullopt;
}

// Counts label changes, not messages: two labels queued on one message count as 2.
int MailLabels::pendingCount() const
{
    std::size_t n = 0;
    for (const auto &[key, entries] : m_sync.pending)
        n += entries.size();
    return int(n);
}

// Lists the messages of the given accounts with their label names in lower case. Ids without a
// label are left out, and a message with no name left is not listed.
QList<MailLabels::NamedAssignment> MailLabels::labelledByName(const QSet<QString> &accountIDs) const
{
    QList<NamedAssignment> out;
    if (accountIDs.isEmpty())
        return out;
    QHash<QString, QString> names;
    for (const MailLabel &l : m_labels)
        if (!names.contains(l.id))
            names.insert(l.id, l.name.toLower());
    QStringList accounts(accountIDs.cbegin(), accountIDs.cend());
    accounts.sort();   // results in key order, whatever the set's order
    for (const QString &account : std::as_const(accounts)) {
        const QString prefix = account + QLatin1Char('|');
        // The map is ordered, so the keys of one account lie together: lower_bound finds the
        // first, and the loop ends at the first key without the prefix. The "|" in the prefix
        // keeps account "a1" from matching "a12|x".
        for (auto it = m_assignments.lower_bound(prefix); it != m_assignments.end() && it->first.startsWith(prefix); ++it) {
            const QString message = it->first.mid(prefix.size());
            // The account part is the text before the key's first "|".
            if (account.contains(QLatin1Char('|')) || message.isEmpty() || message.startsWith(prefix))
                continue;
            QStringList labelNames;
            for (const QString &id : it->second)
                if (auto n = names.constFind(id); n != names.constEnd())
                    labelNames.append(*n);
            if (!labelNames.isEmpty())
                out.append(NamedAssignment{account, message, labelNames});
        }
    }
    return out;
}

// ---------------------------------------------------------------- user changes

MailLabel MailLabels::addLabel(const QString &name, MailLabel::Tint tint)
{
    const QString trimmed = trimmedName(name);
    const QString kw = labelkeyword::fromName(trimmed);
    // A label that already has this keyword is returned as it is, and the given tint is ignored.
    // The comparison is by keyword because two labels under one keyword could not be told apart on
    // the server.
    if (const auto same = m_idsByKeyword.constFind(kw); same != m_idsByKeyword.constEnd() && !same->isEmpty())
        return m_labels[indexOf(same->first())];

    const MailLabel label = MailLabel::make(trimmed, tint);
    m_labels.append(label);
    labelsEdited();
    // The keyword now belongs to a living label. syncKeywords checks retired and former keywords
    // before current ones, so leaving it in either map would have it removed from messages or
    // credited to the renamed label.
    unretireKeyword(kw);
    m_sync.formerKeywords.erase(kw);
    // Saving comes before the signals, so the storage has been given the new state by the time
    // slots run.
    save();
    announce();
    return label;
}

// The result tells three outcomes apart: empty for an unknown id, the same id when the label now
// has this name and tint, and a different id when another label holds the name, in which case
// nothing is changed.
std::optional<QString> MailLabels::updateLabel(const QString &id, const QString &name, MailLabel::Tint tint)
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return std::nullopt;
    const QString trimmed = trimmedName(name);
    const QString newKeyword = labelkeyword::fromName(trimmed);
    const QString oldKeyword = keywordAt(i);
    // Only a move onto another label's name is refused; labels stored twice
    // under one name by an older version can still be recoloured.
    if (newKeyword != oldKeyword)
        for (const QString &other : idsWithKeyword(newKeyword))
            if (other != id)
                return other;   // the name is taken: the caller gets that label

    MailLabel &l = m_labels[i];
    if (l.name == trimmed && l.tint == tint) {
        save();
        return id;
    }
    l.name = trimmed;
    l.tint = tint;
    labelsEdited();
    // Only the tint changed, or the spelling in a way the keyword does not show, so no keyword has
    // to move on the server.
    if (newKeyword == oldKeyword) {
        save();
        announce();
        return id;
    }
    // The old keyword is remembered so that syncKeywords still recognises the label on copies that
    // show it. Renaming A to B and back to A leaves only B as a former keyword: the second rename
    // records B here and drops A two lines below.
    m_sync.formerKeywords[oldKeyword] = id;
    unretireKeyword(newKeyword);
    m_sync.formerKeywords.erase(newKeyword);
    save();
    announce();
    // A rename queues nothing in pending. The optional callback gets the keys that carry the label
    // along with the swap; apart from that, syncKeywords asks for the swap when it meets the
    // former keyword on a copy.
    if (keywordsMoved)
        keywordsMoved(m_keysByLabel.value(id), KeywordChanges{{newKeyword}, {oldKeyword}});
    return id;
}

// Changes a label and takes the labels nested under it along to the new path. When the path goes
// from "Work" to "Jobs", a child at "Work/Tax" becomes "Jobs/Tax", while "Workshop" stays, because
// the prefix compared ends in a slash.
std::optional<QString> MailLabels::editLabel(const QString &id, const QString &name, MailLabel::Tint tint)
{
    // Copied before updateLabel overwrites the name, since the old path is needed to find the
    // children.
    const auto before = label(id);
    if (!before)
        return std::nullopt;
    const auto result = updateLabel(id, name, tint);
    // Another label's id means that the name was taken and nothing changed, so the children have
    // to stay where they are.
    if (result != id)
        return result;
    const QString oldPath = labelPath(before->name);
    const QString newPath = labelPath(name);
    if (oldPath == newPath || oldPath.isEmpty())
        return result;
    const QString oldPrefix = oldPath + QLatin1Char('/');
    // A snapshot, because updateLabel writes to m_labels and can run slots and the callback while
    // this loop is under way.
    const QList<MailLabel> snapshot = m_labels;
    for (const MailLabel &l : snapshot) {
        if (l.id == id)
            continue;
        const QString path = labelPath(l.name);
        // Each child goes through updateLabel on its own, so a child whose new name is taken by
        // another label keeps its old one.
        if (path.startsWith(oldPrefix))
            updateLabel(l.id, newPath + path.mid(oldPath.size()), l.tint);
    }
    return result;
}

void MailLabels::deleteLabel(const QString &id)
{
    // Taken as a copy before the assignments are edited, since setAssignment empties this index
    // entry step by step.
    const QSet<QString> keys = m_keysByLabel.value(id);
    // Server copies may still show the current keyword or one from an earlier name, so all of them
    // are gathered, the current one first.
    QStringList keywords;
    if (const qsizetype i = indexOf(id); i >= 0)
        keywords.append(keywordAt(i));
    for (auto it = m_sync.formerKeywords.begin(); it != m_sync.formerKeywords.end();) {
        if (it->second == id) {
            if (!keywords.contains(it->first))
                keywords.append(it->first);
            it = m_sync.formerKeywords.erase(it);
        } else {
            ++it;
        }
    }
    // Retirement covers just the messages that carried the label. On those syncKeywords asks for
    // the keyword to be removed; on a message outside this set the same keyword can still make a
    // new label.
    if (!keys.isEmpty())
        for (const QString &kw : keywords)
            retire(kw, keys);

    const qsizetype before = m_labels.size();
    m_labels.removeIf([&](const MailLabel &l) { return l.id == id; });
    if (m_labels.size() != before)
        labelsEdited();

    for (const QString &key : keys) {
        QStringList ids = m_assignments[key];
        ids.removeAll(id);
        setAssignment(key, ids);
    }
    // Queued changes for the label are dropped whether they wanted it on or off, since no keyword
    // could be looked up for them any more. value() returns a copy, so the loop is not disturbed
    // when setPending edits the index.
    for (const QString &key : m_pendingKeysByLabel.value(id)) {
        auto entries = m_sync.pending[key];
        entries.erase(id);
        setPending(key, entries);
    }
    save();
    announce();
    // The callback gets the keys gathered at the start, because the index no longer knows which
    // messages had the label.
    if (!keywords.isEmpty() && keywordsMoved)
        keywordsMoved(keys, KeywordChanges{{}, keywords});
}

void MailLabels::deleteLabelNamed(const QString &name)
{
    if (const auto id = labelID(name))
        deleteLabel(*id);
}

// Switches one label on or off for several messages. The wanted state is queued for each key even
// when the assignment was already right, and it replaces an earlier want for the same label. An
// unknown label id is ignored.
void MailLabels::setLabelOnKeys(const QString &id, const QStringList &keys, bool on)
{
    if (!exists(id))
        return;
    for (const QString &key : keys) {
        const auto it = m_assignments.find(key);
        QStringList ids = it == m_assignments.end() ? QStringList{} : it->second;
        // Removing the id first means that switching on a label already present moves it to the
        // end instead of listing it twice.
        ids.removeAll(id);
        if (on)
            ids.append(id);
        setAssignment(key, ids);
        auto entries = m_sync.pending.count(key) ? m_sync.pending[key] : std::map<QString, bool>{};
        entries[id] = on;
        setPending(key, entries);
    }
    save();
    announce();
}

// Gives the labels of one message to the key made from a Message-ID and an account, and queues
// them there as wanted. Labels already assigned to the new key are replaced, while other queued
// changes on it stay. The old key keeps its labels.
void MailLabels::carryLabels(const QString &fromKey, const QString &messageID, const QString &accountID)
{
    // The local id passed to labelMessageKey below is empty, so without a Message-ID the key would
    // be no more than the account and "|".
    if (messageID.isEmpty())
        return;
    const auto it = m_assignments.find(fromKey);
    if (it == m_assignments.end() || it->second.isEmpty())
        return;
    const QStringList ids = it->second;
    const QString newKey = labelMessageKey(accountID, messageID, QString());
    setAssignment(newKey, ids);
    auto entries = m_sync.pending.count(newKey) ? m_sync.pending[newKey] : std::map<QString, bool>{};
    for (const QString &id : ids)
        entries[id] = true;
    setPending(newKey, entries);
    save();
    announce();
}

void MailLabels::reorder(const QStringList &ids)
{
    QStringList current;
    current.reserve(m_labels.size());
    for (const MailLabel &l : m_labels)
        current.append(l.id);
    const QStringList arranged = SidebarOrder::arranged(ids, current);
    if (arranged == current)
        return;
    // Map back taking each label once, so a repeated id loses nothing.
    QHash<QString, QList<qsizetype>> places;
    // Positions are stored from last to first, so takeLast gives the earliest one not yet used.
    // With labels a, b, a the places of a are [2, 0], and the arranged order a, a, b takes
    // positions 0, 2 and 1.
    for (qsizetype i = m_labels.size() - 1; i >= 0; --i)
        places[m_labels[i].id].append(i);
    QList<MailLabel> out;
    out.reserve(m_labels.size());
    for (const QString &id : arranged) {
        auto &s = places[id];
        // This needs arranged to hold the same ids as current, each as often: one id too many
        // would take from an empty list.
        out.append(m_labels[s.takeLast()]);
    }
    m_labels = out;
    labelsEdited();
    save();
    announce();
}

// ---------------------------------------------------------------- settings sync

void MailLabels::findOrAddLabel(const QString &name, MailLabel::Tint tint, const std::optional<QString> &formerName)
{
    // Brings in a label from synced settings. A label matching the name is preferred to one
    // matching the former name, and a new one is added when neither is found.
    const QString trimmed = trimmedName(name);
    if (trimmed.isEmpty())
        return;
    if (const auto id = labelID(trimmed)) {
        const MailLabel &l = m_labels[indexOf(*id)];
        if (text::equal(l.name, trimmed) && l.tint == tint)
            return;
        updateLabel(*id, trimmed, tint);
        return;
    }
    // The label is still known here by its earlier name. Renaming it keeps its id and so its
    // assignments, where adding would leave two labels.
    if (formerName)
        if (const auto id = labelID(*formerName)) {
            updateLabel(*id, trimmed, tint);
            return;
        }
    addLabel(trimmed, tint);
}

// Takes the given names as the final labels of each listed message: the assignment is replaced and
// the queued changes are dropped. Messages not in the map are left alone, and names that match no
// label are skipped.
void MailLabels::applySynced(const std::map<QString, QStringList> &namesByKey)
{
    bool changed = false;
    for (const auto &[key, names] : namesByKey) {
        QStringList ids;
        for (const QString &name : names)
            if (const auto id = labelID(name))
                ids.append(*id);
        const auto it = m_assignments.find(key);
        // A message without an entry counts as equal to an empty list, so it causes no save.
        if (!(it == m_assignments.end() ? ids.isEmpty() : it->second == ids)) {
            setAssignment(key, ids);
            changed = true;
        }
        if (m_sync.pending.count(key)) {
            setPending(key, {});
            changed = true;
        }
    }
    if (changed)
        save();
    announce();
}

void MailLabels::applyOrder(const QStringList &names)
{
    QHash<QString, qsizetype> position;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString lower = names[i].toLower();
        if (!position.contains(lower))
            position.insert(lower, i);
    }
    QList<std::pair<qsizetype, qsizetype>> ranked;   // (rank, current index)
    ranked.reserve(m_labels.size());
    // A label missing from names gets a rank behind all the listed ones and keeps its relative
    // place. With names [b] and labels a, b, c the ranks are 1, 0 and 3, which gives b, a, c.
    for (qsizetype i = 0; i < m_labels.size(); ++i)
        ranked.append({position.value(m_labels[i].name.toLower(), i + names.size()), i});
    std::stable_sort(ranked.begin(), ranked.end());
    bool moved = false;
    QList<MailLabel> out;
    out.reserve(m_labels.size());
    for (qsizetype i = 0; i < ranked.size(); ++i) {
        out.append(m_labels[ranked[i].second]);
        // Positions are compared by id, so an order that is already right neither saves nor
        // announces.
        moved = moved || m_labels[ranked[i].second].id != m_labels[i].id;
    }
    if (!moved)
        return;
    m_labels = out;
    labelsEdited();
    save();
    announce();
}

// ---------------------------------------------------------------- keyword sync

QSet<QString> MailLabels::recordCopy(const QSet<QString> &keywords, const QString &localID, const QString &key)
{
    // Each message key has a record of the keywords last seen on its copies, by local id. The
    // result is the union over these copies once the current one is stored. If copies 1 and 2 both
    // showed X and copy 1 now comes without it, X is also taken from the record of copy 2, so the
    // union loses it.
    auto &record = m_copies[key];
    if (const auto seen = record.constFind(localID); seen != record.constEnd()) {
        // Gone from this copy since it was last seen: gone from the message.
        QSet<QString> removed;
        // Retired and former keywords are exempt, because syncKeywords itself asks for their
        // removal copy by copy. Their absence here says nothing about the other copies, which may
        // still need the same clean-up.
        for (const QString &kw : *seen)
            if (!keywords.contains(kw) && !m_sync.retiredKeywords.count(kw) && !m_sync.formerKeywords.count(kw))
                removed.insert(kw);
        if (!removed.isEmpty())
            for (auto it = record.begin(); it != record.end(); ++it)
                if (it.key() != localID)
                    it->subtract(removed);
    }
    record.insert(localID, keywords);
    QSet<QString> all;
    for (const auto &set : std::as_const(record))
        all.unite(set);
    return all;
}

MailLabels::SyncResult MailLabels::syncKeywords(const QStringList &serverKeywords, const LabelMessageRef &copy,
                                                KeywordListing *listing)
{
    // Weighs the keywords of one copy against the stored state and returns what to add to and
    // remove from that copy. Labels, assignments and queue change in memory only: nothing is saved
    // here, and result.changed reports that there is something to save.
    SyncResult result;
    const QString &key = copy.key;

    // This copy's label keywords, canonical, first server form of each kept.
    QStringList c;
    // Comparisons use the canonical keyword, but a removal has to name the form the server sent,
    // which can be spelled differently.
    QHash<QString, QString> serverForm;
    for (const QString &k : serverKeywords) {
        const auto name = labelkeyword::nameFrom(k);
        if (!name)
            continue;
        const QString canon = labelkeyword::fromName(*name);
        if (serverForm.contains(canon))
            continue;
        serverForm.insert(canon, k);
        c.append(canon);
    }
    // Most mail shows no label keyword and is known by no other copy: nothing
    // to weigh, and a record of an empty copy would change no later answer
    // (a history walk lists thousands of these).
    if (c.isEmpty() && !m_copies.contains(key) && !m_retiredByKey.contains(key) && !m_sync.pending.count(key)
        && !m_assignments.count(key))
        return result;
    const QSet<QString> cSet(c.begin(), c.end());

    // The union over all known copies, so a label seen on another copy of the message counts for
    // this one too.
    const QSet<QString> u = recordCopy(cSet, copy.localID, key);

    // Release retirements that no copy shows any more.
    if (const auto retired = m_retiredByKey.constFind(key); retired != m_retiredByKey.constEnd()) {
        // A copy, because unretire edits the very set that would be walked and may erase its
        // entry.
        const QSet<QString> words = *retired;
        for (const QString &w : words)
            if (!u.contains(w)) {
                unretire(w, key);
                result.changed = true;
            }
    }

    // This copy's keywords come first in server order, then those of other copies, sorted because
    // a QSet has no fixed order. That makes the order in which new labels are created repeatable.
    QStringList weigh = c;
    QStringList others;
    for (const QString &w : u)
        if (!cSet.contains(w))
            others.append(w);
    std::sort(others.begin(), others.end());
    weigh += others;

    // present decides whether the server already shows a queued change, so a former keyword does
    // not confirm one. carried is the starting point for the message's labels, and there a former
    // keyword does count.
    QSet<QString> present;        // A: under the current keyword
    QSet<QString> carried;        // B: under the current or a former keyword
    QSet<QString> toAdd;          // W
    QStringList remove;           // R
    // Without a shared listing the limit on new labels applies to this call alone.
    KeywordListing single;
    KeywordListing &budget = listing ? *listing : single;
    for (const QString &w : weigh) {
        const bool onCopy = cSet.contains(w);
        // The order of the checks matters: retired for this message, then former name, then
        // current name. A retired keyword does not count as a label and is removed if this copy
        // shows it.
        if (const auto r = m_sync.retiredKeywords.find(w); r != m_sync.retiredKeywords.end() && r->second.count(key)) {
            if (onCopy)
                remove.append(serverForm.value(w));
            continue;
        }
        // A former name stands for the label as it is called now. If this copy shows it, the old
        // keyword is swapped for the current one; a copy known only from the record gets its swap
        // when it is synced itself.
        if (const auto f = m_sync.formerKeywords.find(w); f != m_sync.formerKeywords.end() && exists(f->second)) {
            carried.insert(f->second);
            if (onCopy) {
                remove.append(serverForm.value(w));
                toAdd.insert(f->second);
            }
            continue;
        }
        if (const auto ids = m_idsByKeyword.constFind(w); ids != m_idsByKeyword.constEnd() && !ids->isEmpty()) {
            present.insert(ids->first());
            carried.insert(ids->first());
            continue;
        }
        // A keyword that names no label makes one, within bounds: blank names
        // and names with control, line-breaking or bidirectional characters
        // are not labels, and one listing makes at most maxNewLabels.
        const QString name = labelkeyword::nameFrom(w).value_or(QString());
        if (!labelkeyword::makesLabel(name) || budget.labelsCreated >= KeywordListing::maxNewLabels)
            continue;
        ++budget.labelsCreated;
        const MailLabel created = MailLabel::make(name, MailLabel::automaticTint(name));
        m_labels.append(created);
        // Reindexed at once, because the lookups and the sorting below go by the indexes and must
        // already know the new label.
        labelsEdited();
        present.insert(created.id);
        carried.insert(created.id);
        result.changed = true;
    }

    // This device's unconfirmed changes outweigh the server until it shows them.
    QSet<QString> finalIDs = carried;
    const auto storedPending = m_sync.pending.find(key);
    std::map<QString, bool> working;
    if (storedPending != m_sync.pending.end()) {
        working = storedPending->second;
        for (const auto &[id, wanted] : storedPending->second) {
            // A want that the server already shows has done its work and leaves the queue, as does
            // one for a label that no longer exists. Others override the server. With X queued on,
            // Y queued off and both present, X leaves the queue, while Y stays queued and is taken
            // off the message.
            if (exists(id) && wanted != present.contains(id)) {
                if (wanted) {
                    finalIDs.insert(id);
                    toAdd.insert(id);
                } else {
                    finalIDs.remove(id);
                }
            } else {
                working.erase(id);
            }
        }
    }

    // Labels whose current keyword this copy shows.
    QSet<QString> shown;
    for (const QString &w : c)
        for (const QString &id : idsWithKeyword(w))
            shown.insert(id);

    // A label in toAdd may have been ruled out since by a queued off, and one this copy already
    // shows needs no write.
    QStringList addIDs;
    for (const QString &id : toAdd)
        if (finalIDs.contains(id) && !shown.contains(id) && exists(id))
            addIDs.append(id);
    sortByListOrder(addIDs);
    for (const QString &id : addIDs)
        result.add.append(keywordAt(indexOf(id)));
    QStringList dropIDs;
    for (const QString &id : shown)
        if (!finalIDs.contains(id))
            dropIDs.append(id);
    sortByListOrder(dropIDs);
    result.remove = remove;
    for (const QString &id : dropIDs) {
        const QString form = serverForm.value(keywordAt(indexOf(id)));
        if (!result.remove.contains(form))
            result.remove.append(form);
    }

    // The message's labels: kept ones in their order, then new ones in list order.
    const auto assigned = m_assignments.find(key);
    const QStringList old = assigned == m_assignments.end() ? QStringList{} : assigned->second;
    // A stored order C, A, B with final labels A, C and D becomes C, A, D.
    QStringList next;
    for (const QString &id : old)
        if (finalIDs.contains(id))
            next.append(id);
    QStringList added;
    for (const QString &id : finalIDs)
        if (!old.contains(id))
            added.append(id);
    sortByListOrder(added);
    next += added;
    if (next != old) {
        setAssignment(key, next);
        result.changed = true;
    }

    // The iterator is still valid, since nothing after its lookup has changed m_sync.pending.
    // setPending may erase the entry, so the iterator must not be used after that call.
    const bool hadPending = storedPending != m_sync.pending.end();
    if (hadPending ? working != storedPending->second : !working.empty()) {
        setPending(key, working);
        result.changed = true;
    }
    announce();
    return result;
}

// Forgets the recorded copies for whose local id the given function returns false. A copy that is
// gone would otherwise go on adding its last keywords to the union in recordCopy.
void MailLabels::pruneCopies(const std::function<bool(const QString &)> &holdsKeywordCopy)
{
    // Looked through first without a change: the records are shared with
    // what was saved, and a write to each would copy them all (at every
    // page of a history walk).
    QList<QPair<QString, QString>> gone;
    for (auto it = m_copies.cbegin(); it != m_copies.cend(); ++it)
        for (auto copy = it->cbegin(); copy != it->cend(); ++copy)
            if (!holdsKeywordCopy(copy.key()))
                gone.append({it.key(), copy.key()});
    for (const auto &[key, localID] : std::as_const(gone)) {
        const auto record = m_copies.find(key);
        if (record == m_copies.end())
            continue;
        record->remove(localID);
        // An emptied record is dropped too, because syncKeywords takes an entry in m_copies as a
        // sign that the message is known and skips its early return.
        if (record->isEmpty())
            m_copies.erase(record);
    }
}

// Queues the assigned labels of one account's messages as wanted on, so that pendingWrites offers
// them again. A want already in the queue is kept, even if it is off. It saves only when something
// was added.
void MailLabels::requeueAccount(const QString &accountID)
{
    const QString prefix = accountID + QLatin1Char('|');
    bool added = false;
    for (auto it = m_assignments.lower_bound(prefix); it != m_assignments.end() && it->first.startsWith(prefix); ++it) {
        if (it->second.isEmpty())
            continue;
        auto entries = m_sync.pending.count(it->first) ? m_sync.pending[it->first] : std::map<QString, bool>{};
        bool more = false;
        for (const QString &id : it->second)
            if (!entries.count(id)) {
                entries[id] = true;
                more = true;
            }
        if (more) {
            setPending(it->first, entries);
            added = true;
        }
    }
    if (added)
        save();
}

// Turns the queue into keywords for the given copies, by local id, and leaves the queue itself
// untouched. Copies of one message share a key, so each gets the same changes. written notes the
// wants behind the keywords in the form that confirmWrites compares with the queue.
std::map<QString, MailLabels::PendingWrite> MailLabels::pendingWrites(const QList<LabelMessageRef> &copies) const
{
    std::map<QString, PendingWrite> out;
    for (const LabelMessageRef &copy : copies) {
        const auto it = m_sync.pending.find(copy.key);
        if (it == m_sync.pending.end())
            continue;
        PendingWrite write;
        for (const auto &[id, wanted] : it->second) {
            const qsizetype i = indexOf(id);
            // A want for a label that no longer exists has no keyword to write and is left out.
            if (i < 0)
                continue;
            (wanted ? write.add : write.remove).append(keywordAt(i));
            write.written[id] = wanted;
        }
        if (!write.add.isEmpty() || !write.remove.isEmpty())
            out[copy.localID] = std::move(write);
    }
    return out;
}

// Takes written changes out of the queue, but only where the want is still the same. If "on" was
// written and the label has been switched off in the meantime, the queued "off" stays for the next
// write.
void MailLabels::confirmWrites(const std::map<QString, std::map<QString, bool>> &writtenByKey)
{
    bool removed = false;
    for (const auto &[key, written] : writtenByKey) {
        const auto it = m_sync.pending.find(key);
        if (it == m_sync.pending.end())
            continue;
        std::map<QString, bool> remaining;
        for (const auto &[id, wanted] : it->second) {
            const auto w = written.find(id);
            if (w != written.end() && w->second == wanted)
                removed = true;
            else
                remaining[id] = wanted;
        }
        if (remaining.size() != it->second.size())
            setPending(key, remaining);
    }
    if (removed)
        save();
}

// ---------------------------------------------------------------- by message

QString MailLabels::messageKey(const MailMessage &message)
{
    return labelMessageKey(message.accountID(), message->messageID, message.id());
}

bool MailLabels::hasLabel(const MailMessage &message, const QString &id) const { return hasLabel(messageKey(message), id); }

QList<MailLabel> MailLabels::labelsOfMessage(const MailMessage &message) const { return labelsOfKey(messageKey(message)); }

void MailLabels::setLabel(const QString &id, const QList<MailMessage> &messages, bool on)
{
    QStringList keys;
    keys.reserve(messages.size());
    for (const MailMessage &m : messages)
        keys.append(messageKey(m));
    setLabelOnKeys(id, keys, on);
}

void MailLabels::carryLabels(const MailMessage &message, const QString &accountID)
{
    // A missing Message-ID ends here; an empty one is turned away by the other overload.
    if (!message->messageID)
        return;
    carryLabels(messageKey(message), *message->messageID, accountID);
}

MailLabels::SyncResult MailLabels::syncKeywords(const QStringList &serverKeywords, const MailMessage &message,
                                                KeywordListing *listing)
{
    // Labels that know no copy at all answer a message without a label
    // keyword with nothing, whatever its key: a history walk spares
    // building the key of each of its thousands.
    if (m_copies.isEmpty() && m_retiredByKey.isEmpty() && m_sync.pending.empty() && m_assignments.empty()
        && std::none_of(serverKeywords.cbegin(), serverKeywords.cend(),
                        [](const QString &k) { return labelkeyword::nameFrom(k).has_value(); }))
        return {};
    // The message's own id names this copy, while messageKey names the message that all its copies
    // in the account share.
    return syncKeywords(serverKeywords, LabelMessageRef{message.id(), messageKey(message)}, listing);
}

std::map<QString, MailLabels::PendingWrite> MailLabels::pendingWrites(const QList<MailMessage> &messages) const
{
    QList<LabelMessageRef> copies;
    copies.reserve(messages.size());
    for (const MailMessage &m : messages)
        copies.append(LabelMessageRef{m.id(), messageKey(m)});
    return pendingWrites(copies);
}

} // namespace qb
