// Label keywords between the labels and the servers: what a listing's
// keywords mean for the labels, the keyword writes that follow, and the
// accounts whose labels stay local.

#include "mail/store/KeywordLabels.h"

#include "mail/model/MailSession.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHelpers.h"

#include "mail/settings/StorePreferences.h"
#include "mail/model/MailLabels.h"
#include "mail/store/StoredMessages.h"
#include "platform/userdefaults/UserDefaults.h"

#include <algorithm>
#include <set>

namespace qb {

namespace {

// Settings key of the account IDs whose labels `holdOutlookLabels` has already requeued; an
// account in this list is not requeued again.
const QString outlookLabelsHeldKey = QStringLiteral("outlookLabelsHeld");

} // namespace

KeywordLabels::KeywordLabels(BackgroundTasks &background, const StoreDirectory &directory, MailLabels &labels,
                             const StoredMessages &messages)
    : m_background(background), m_directory(directory), m_labels(labels), m_messages(messages),
      m_alive(std::make_shared<KeywordLabels *>(this))
{
}

KeywordLabels::~KeywordLabels() = default;

void KeywordLabels::markKeywordless(const QString &accountID)
{
    // An account signed in with Microsoft keeps its labels as categories.
    if (const auto acc = m_directory.account(accountID); acc && acc->signIn == MailAccount::SignIn::microsoft)
        return;
    // The set read here is a copy, so a new account counts only once the set is written back.
    if (StorePreferences *prefs = m_directory.preferences()) {
        StorePreferences::StringSet accounts = prefs->keywordlessAccounts();
        if (accounts.insert(accountID).second)
            prefs->setKeywordlessAccounts(accounts);
    } else {
        m_keywordlessHere.insert(accountID);
    }
}

std::map<quint32, KeywordChanges> KeywordLabels::takeListing(const QList<RemoteMessage> &headers,
                                                             const QList<MailMessage> &messages,
                                                             const MailFolder &folder, bool takesKeywords)
{
    // A folder that kept keywords before is dropped from `m_folders`, and with that `keeps`,
    // `writePending` and `writeLabel` pass it over. Only an inbox speaks for its whole account;
    // any other folder without keywords leaves the account unmarked.
    if (!takesKeywords) {
        m_folders.remove(folder.id());
        if (folder.role == MailFolder::Role::inbox)
            markKeywordless(folder.accountID());
        return {};
    }
    m_folders.insert(folder.id());
    holdOutlookLabels(folder.accountID());
    // Copies the store no longer holds no longer speak for their message;
    // looked for only once one of its messages left (not at every page of a
    // history walk).
    if (const quint64 left = m_messages.idLeftStamp(); left != m_prunedAt) {
        m_labels.pruneCopies([this](const QString &localID) { return m_messages.contains(localID); });
        m_prunedAt = left;
    }

    QHash<quint32, MailMessage> byUID;
    for (const MailMessage &m : messages)
        if (m->uid)
            byUID.insert(*m->uid, m);
    // One listing, one cap on the labels its keywords may create.
    KeywordListing listing;
    bool labelsChanged = false;
    QHash<QString, KeywordChanges> recorded;
    for (const RemoteMessage &header : headers) {
        const auto m = byUID.constFind(header.uid);
        if (m == byUID.constEnd())
            continue;
        const MailLabels::SyncResult answer = m_labels.syncKeywords(header.keywords, *m, &listing);
        labelsChanged = labelsChanged || answer.changed;
        if (!answer.add.isEmpty() || !answer.remove.isEmpty())
            recorded.insert(m->id(), KeywordChanges{answer.add, answer.remove});
    }
    if (labelsChanged)
        m_labels.save();

    // `write` works by UID, so the changes noted by message ID are turned back into UIDs here. If
    // the message with UID 7 still needs keyword `a`, the result maps 7 to adding `a`; messages
    // that need nothing have no entry.
    std::map<quint32, KeywordChanges> changes;
    for (auto it = recorded.cbegin(); it != recorded.cend(); ++it)
        for (const MailMessage &m : messages)
            if (m.id() == it.key()) {
                if (m->uid)
                    changes[*m->uid] = *it;
                break;
            }
    return changes;
}

// The UIDs are those of `folder`. No member is used after the first await, so this may finish
// after the owner is gone, and a caller that goes on to use members must check that for itself. An
// empty result stands both for nothing to do and for an account without a session.
QCoro::Task<QSet<quint32>> KeywordLabels::write(std::map<quint32, KeywordChanges> changes, MailFolder folder)
{
    if (changes.empty())
        co_return {};
    const std::shared_ptr<MailSession> session = m_directory.session(folder.accountID());
    if (!session)
        co_return {};
    // One request per keyword and direction, removals first, in keyword order.
    std::map<QString, MailSession::UIDs> removals, additions;
    // Turns the changes round from per message to per keyword: when UIDs 4 and 9 both gain `a`,
    // one request for `a` names both.
    for (const auto &[uid, change] : changes) {
        for (const QString &k : change.remove)
            removals[k].append(uid);
        for (const QString &k : change.add)
            additions[k].append(uid);
    }
    QSet<quint32> failed;
    for (const bool add : {false, true})
        for (auto &[keyword, uids] : add ? additions : removals) {
            std::sort(uids.begin(), uids.end());
            const std::set<QString> one{keyword};
            // A failed request marks all of its UIDs and the loop goes on, so one refused keyword
            // does not hold back the others.
            try {
                co_await session->setKeywords(one, add, uids, folder.path);
            } catch (...) {
                failed.unite(QSet<quint32>(uids.cbegin(), uids.cend()));
            }
        }
    // A UID counts as written only when none of its requests failed. If UID 4 gains `a` and loses
    // `b`, UID 9 gains `a`, and the removal of `b` throws, only 9 is returned, although `a` went
    // through for 4 as well.
    QSet<quint32> written;
    for (const auto &entry : changes)
        if (!failed.contains(entry.first))
            written.insert(entry.first);
    co_return written;
}

void KeywordLabels::installMoves()
{
    // A renamed or deleted label moves its keyword on every stored copy in a
    // folder that keeps keywords.
    m_labels.keywordsMoved = [this](const QSet<QString> &keys, const KeywordChanges &moved) {
        writeLabel(moved.add, moved.remove, keys);
    };
}

bool KeywordLabels::keeps(const QString &id) const
{
    const MailMessage *m = m_messages.find(id);
    return m && (*m)->uid && m_folders.contains((*m)->folderID);
}

QCoro::Task<void> KeywordLabels::writePending(std::optional<QString> folderID, QSet<QString> leftOut)
{
    QList<MailMessage> candidates;
    // A folder asked for by ID must still be in `m_folders`; otherwise no candidates are gathered
    // and nothing is written.
    const QList<QString> folderIDs = folderID ? QList<QString>{*folderID} : m_folders.values();
    for (const QString &fid : folderIDs) {
        if (!m_folders.contains(fid))
            continue;
        for (const auto s : m_messages.inFolder(fid)) {
            const MailMessage &m = m_messages.at(s);
            if (m->uid && !leftOut.contains(m.id()))
                candidates.append(m);
        }
    }
    const auto pending = m_labels.pendingWrites(candidates);
    if (pending.empty())
        co_return;
    // Folder by folder, in the order met.
    QStringList order;
    QHash<QString, QList<MailMessage>> byFolder;
    for (const MailMessage &m : candidates)
        if (pending.count(m.id())) {
            if (!byFolder.contains(m->folderID))
                order.append(m->folderID);
            byFolder[m->folderID].append(m);
        }
    const std::weak_ptr<KeywordLabels *> alive = m_alive;
    std::map<QString, std::map<QString, bool>> writtenByKey;
    for (const QString &fid : order) {
        const std::optional<MailFolder> f = m_directory.folder(fid);
        if (!f)
            continue;
        // UIDs are unique only within one folder, so each folder gets its own map and its own
        // `write`.
        std::map<quint32, KeywordChanges> changes;
        const QList<MailMessage> group = byFolder.value(fid);
        for (const MailMessage &m : group) {
            const auto &write = pending.at(m.id());
            changes[*m->uid] = KeywordChanges{write.add, write.remove};
        }
        const QSet<quint32> taken = co_await write(changes, *f);
        // The owner may have gone during the await, and the code below uses `m_directory` and
        // `m_labels`. Leaving here also drops the confirmations gathered from earlier folders.
        if (alive.expired())
            co_return;
        // Only messages whose requests all succeeded are noted, with the label values
        // `pendingWrites` gave before the requests were sent. Copies with the same message key
        // share one entry.
        for (const MailMessage &m : group)
            if (taken.contains(*m->uid))
                for (auto it = pending.at(m.id()).written.cbegin(); it != pending.at(m.id()).written.cend(); ++it)
                    writtenByKey[messageKey(m)][it->first] = it->second;
    }
    // A label changed again meanwhile stays pending.
    if (!writtenByKey.empty())
        m_labels.confirmWrites(writtenByKey);
}

void KeywordLabels::writeLabel(QStringList add, QStringList remove, QSet<QString> keys)
{
    if ((add.isEmpty() && remove.isEmpty()) || keys.isEmpty())
        return;
    QStringList order;
    QHash<QString, QList<quint32>> byFolder;
    for (const QString &fid : std::as_const(m_folders))
        for (const auto s : m_messages.inFolder(fid)) {
            const MailMessage &m = m_messages.at(s);
            if (!m->uid || !keys.contains(messageKey(m)))
                continue;
            if (!byFolder.contains(fid))
                order.append(fid);
            byFolder[fid].append(*m->uid);
        }
    if (order.isEmpty())
        return;
    // Folders and UIDs are copied out before the task starts, so it works on a fixed list: a copy
    // that arrives later is not in it, and a folder the directory no longer knows is left out.
    QList<QPair<MailFolder, QList<quint32>>> groups;
    for (const QString &fid : order)
        if (const auto f = m_directory.folder(fid))
            groups.append({*f, byFolder.value(fid)});
    const std::weak_ptr<KeywordLabels *> alive = m_alive;
    KeywordChanges changes{add, remove};
    m_background.keep(TaskHandle::spawn([alive, groups, changes](CancellationToken) -> QCoro::Task<void> {
        // The owner may be gone by the time the task runs, so the pointer is taken out only after
        // this check.
        if (alive.expired())
            co_return;
        KeywordLabels *labels = *alive.lock();
        co_await labels->writeGroups(groups, changes);
    }));
}

QCoro::Task<void> KeywordLabels::writeGroups(QList<QPair<MailFolder, QList<quint32>>> groups, KeywordChanges changes)
{
    const std::weak_ptr<KeywordLabels *> alive = m_alive;
    for (const auto &group : groups) {
        // Checked before each group because the previous `write` may have outlasted the owner.
        // `alive` has to be tested first, as `m_directory` is itself a member.
        if (alive.expired() || !m_directory.folder(group.first.id()))
            co_return;
        std::map<quint32, KeywordChanges> perUID;
        for (quint32 uid : group.second)
            perUID[uid] = changes;
        // The returned UIDs are not used: nothing is confirmed to the labels from here, and a
        // refused keyword in one folder does not stop the next folder.
        co_await write(perUID, group.first);
    }
}

QSet<QString> KeywordLabels::keywordlessAccountIDs() const
{
    QSet<QString> recorded;
    if (StorePreferences *prefs = m_directory.preferences())
        for (const QString &id : prefs->keywordlessAccounts())
            recorded.insert(id);
    else
        recorded = m_keywordlessHere;
    // The record can still name an account that has since been removed, so the answer is narrowed
    // to the directory's accounts; the record itself is not changed.
    QSet<QString> out;
    for (const MailAccount &a : m_directory.accounts())
        if (recorded.contains(a.id))
            out.insert(a.id);
    return out;
}

void KeywordLabels::holdOutlookLabels(const QString &accountID)
{
    // Only a Graph session keeps labels as categories: the account signs in
    // with Microsoft and its session does not speak IMAP.
    const auto session = m_directory.session(accountID);
    const auto a = m_directory.account(accountID);
    // An account without a session yet is not recorded either, so a later listing tries it again.
    if (!session || session->isIMAP() || !a || a->signIn != MailAccount::SignIn::microsoft)
        return;
    StorePreferences *prefs = m_directory.preferences();
    QStringList held;
    if (prefs)
        held = prefs->defaults().stringArray(outlookLabelsHeldKey).value_or(QStringList());
    else if (m_outlookLabelsHeldHere)
        held = m_outlookLabelsHeldHere->values();
    // Makes the requeue happen once per account. With `b` held and `a` listed, `a` is requeued and
    // the list is stored as `a`, `b`; the next listing of `a` ends here.
    if (held.contains(accountID))
        return;
    m_labels.requeueAccount(accountID);
    held.append(accountID);
    std::sort(held.begin(), held.end());
    if (prefs)
        prefs->defaults().set(outlookLabelsHeldKey, held);
    else
        m_outlookLabelsHeldHere = QSet<QString>(held.begin(), held.end());
}

} // namespace qb
