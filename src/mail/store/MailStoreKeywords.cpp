#include "mail/store/MailStore.h"

#include "platform/base/Logging.h"
#include "platform/userdefaults/UserDefaults.h"

#include <algorithm>
#include <map>

namespace qb {

namespace {

const QString outlookLabelsHeldKey = QStringLiteral("outlookLabelsHeld");

// The messages of one folder that a server call can name.
struct FolderBatch {
    MailFolder folder;
    std::shared_ptr<MailSession> session;
    MailSession::UIDs uids;
    QStringList ids;
};

} // namespace

// ---- label keywords of listed messages ----

bool MailStore::holdsKeywordCopy(const QString &id) const
{
    const MailMessage *m = m_messages.find(id);
    return m && (*m)->uid && m_keywordFolders.contains((*m)->folderID);
}

void MailStore::markKeywordless(const QString &accountID)
{
    if (m_preferences) {
        if (m_preferences->keywordlessAccounts().count(accountID))
            return;
    } else if (keywordlessHere.contains(accountID)) {
        return;
    }
    if (const auto a = account(accountID); a && a->signIn == MailAccount::SignIn::microsoft)
        return;
    if (m_preferences) {
        auto set = m_preferences->keywordlessAccounts();
        set.insert(accountID);
        m_preferences->setKeywordlessAccounts(std::move(set));
    } else {
        keywordlessHere.insert(accountID);
    }
}

void MailStore::holdOutlookLabels(const QString &accountID)
{
    // The Microsoft Graph session is the one back-end that is neither IMAP
    // nor Gmail; it keeps keywords as categories.
    const std::shared_ptr<MailSession> session = m_sessions.value(accountID);
    const auto a = account(accountID);
    if (!session || session->isIMAP() || !a || a->kind == MailAccount::Kind::gmail)
        return;
    UserDefaults &defaults = m_preferences ? m_preferences->defaults() : UserDefaults::standard();
    QStringList held = defaults.stringArray(outlookLabelsHeldKey).value_or(QStringList());
    if (held.contains(accountID))
        return;
    m_labels->requeueAccount(accountID);
    held.append(accountID);
    held.sort();
    defaults.set(outlookLabelsHeldKey, held);
}

QHash<quint32, KeywordChanges> MailStore::applyKeywordLabels(const QList<RemoteMessage> &headers,
                                                             const QList<MailMessage> &messages,
                                                             const MailFolder &folder, bool takesKeywords)
{
    if (!takesKeywords) {
        m_keywordFolders.remove(folder.id());
        if (folder.role == MailFolder::Role::inbox)
            markKeywordless(folder.accountID());
        return {};
    }
    m_keywordFolders.insert(folder.id());
    holdOutlookLabels(folder.accountID());
    m_labels->pruneCopies([this](const QString &id) { return holdsKeywordCopy(id); });

    QHash<quint32, MailMessage> byUID;
    for (const MailMessage &m : messages)
        if (m->uid)
            byUID.insert(*m->uid, m);

    // One budget for the whole listing: a server full of odd keywords makes
    // at most so many labels per listing.
    KeywordListing listing;
    QHash<QString, KeywordChanges> recorded;
    bool changed = false;
    for (const RemoteMessage &header : headers) {
        const auto found = byUID.constFind(header.uid);
        if (found == byUID.constEnd())
            continue;
        const MailLabels::SyncResult answer = m_labels->syncKeywords(header.keywords, *found, &listing);
        changed = changed || answer.changed;
        if (!answer.add.isEmpty() || !answer.remove.isEmpty())
            recorded.insert(found->id(), KeywordChanges{answer.add, answer.remove});
    }
    if (changed)
        m_labels->save();

    QHash<quint32, KeywordChanges> result;
    for (auto it = recorded.cbegin(); it != recorded.cend(); ++it) {
        const auto m = std::find_if(messages.cbegin(), messages.cend(),
                                    [&](const MailMessage &candidate) { return candidate.id() == it.key(); });
        if (m != messages.cend() && (*m)->uid)
            result.insert(*(*m)->uid, it.value());
    }
    return result;
}

QCoro::Task<QSet<quint32>> MailStore::writeKeywords(QHash<quint32, KeywordChanges> changes, MailFolder folder)
{
    const std::shared_ptr<MailSession> session = m_sessions.value(folder.accountID());
    if (changes.isEmpty() || !session)
        co_return QSet<quint32>();

    // One request per keyword and direction, whatever the number of messages.
    std::map<QString, MailSession::UIDs> removals;
    std::map<QString, MailSession::UIDs> additions;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        for (const QString &k : it->remove)
            removals[k].append(it.key());
        for (const QString &k : it->add)
            additions[k].append(it.key());
    }
    QSet<quint32> failed;
    auto send = [&](const std::map<QString, MailSession::UIDs> &groups, bool add) -> QCoro::Task<void> {
        for (const auto &[keyword, group] : groups) {
            MailSession::UIDs uids = group;
            std::sort(uids.begin(), uids.end());
            std::set<QString> words{keyword};
            try {
                co_await session->setKeywords(words, add, uids, folder.path);
            } catch (...) {
                for (const quint32 uid : std::as_const(uids))
                    failed.insert(uid);
            }
        }
    };
    co_await send(removals, false);
    co_await send(additions, true);

    QSet<quint32> written;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        if (!failed.contains(it.key()))
            written.insert(it.key());
    co_return written;
}

void MailStore::writeMovedKeywords(const QSet<QString> &keys, const KeywordChanges &changes)
{
    if ((changes.add.isEmpty() && changes.remove.isEmpty()) || keys.isEmpty())
        return;
    // The copies that can carry keywords, by folder, in stored order.
    QHash<QString, QList<quint32>> byFolder;
    QStringList order;
    m_messages.forEach([&](Slot, const MailMessage &m) {
        if (!m->uid || !m_keywordFolders.contains(m->folderID) || !keys.contains(MailLabels::messageKey(m)))
            return;
        if (!byFolder.contains(m->folderID))
            order.append(m->folderID);
        byFolder[m->folderID].append(*m->uid);
    });
    if (order.isEmpty())
        return;
    QPointer<MailStore> self(this);
    keepBackground(TaskHandle::spawn([self, byFolder, order, changes](CancellationToken) -> QCoro::Task<void> {
        for (const QString &folderID : order) {
            if (!self)
                co_return;
            const auto f = self->folder(folderID);
            if (!f)
                continue;
            QHash<quint32, KeywordChanges> writes;
            for (const quint32 uid : byFolder.value(folderID))
                writes.insert(uid, changes);
            co_await self->writeKeywords(std::move(writes), *f);
        }
    }));
}

// ---- Gmail labels of stored messages ----

QCoro::Task<void> MailStore::loadGmailLabels(QStringList ids, bool all)
{
    // Group the messages still to ask by folder, for folders the store knows
    // of Gmail accounts with an open session.
    QList<FolderBatch> batches;
    QHash<QString, qsizetype> batchOf;
    for (const QString &id : std::as_const(ids)) {
        const MailMessage *m = m_messages.find(id);
        if (!m || !(*m)->uid || (!all && (*m)->gmailLabels))
            continue;
        const auto a = account(m->accountID());
        if (!a || a->kind != MailAccount::Kind::gmail)
            continue;
        qsizetype at = batchOf.value((*m)->folderID, -1);
        if (at < 0) {
            const auto f = folder((*m)->folderID);
            const std::shared_ptr<MailSession> session = m_sessions.value(m->accountID());
            if (!f || !session)
                continue;
            batches.append(FolderBatch{*f, session, {}, {}});
            at = batches.size() - 1;
            batchOf.insert((*m)->folderID, at);
        }
        FolderBatch &batch = batches[at];
        batch.uids.append(*(*m)->uid);
        batch.ids.append(id);
    }

    QPointer<MailStore> self(this);
    for (const FolderBatch &batch : std::as_const(batches)) {
        std::map<quint32, QStringList> answer;
        try {
            answer = co_await batch.session->gmailLabels(batch.uids, batch.folder.path);
        } catch (...) {
            if (!self)
                co_return;
            continue;
        }
        if (!self)
            co_return;
        // Found again by id: the stored list may have changed meanwhile.
        QHash<QString, QStringList> noted;
        for (const QString &id : batch.ids) {
            const MailMessage *m = m_messages.find(id);
            if (!m || !(*m)->uid)
                continue;
            const auto labels = answer.find(*(*m)->uid);
            if (labels == answer.end() || (*m)->gmailLabels == labels->second)
                continue;
            noted.insert(id, labels->second);
        }
        if (noted.isEmpty())
            continue;
        ChangeHints hints;
        hints.keepsMessageIndex = true;
        hints.contentOnly = true;
        const QList<QString> changedIDs = noted.keys();
        hints.quietly = !changeTouchesSelection(QSet<QString>(changedIDs.cbegin(), changedIDs.cend()));
        changeMessages(hints, [&](StoredMessages &messages) {
            for (auto it = noted.cbegin(); it != noted.cend(); ++it)
                if (const auto slot = messages.slotOf(it.key()))
                    messages.update(*slot, [&](MailMessageFields &f) { f.gmailLabels = it.value(); });
        });
    }
}

} // namespace qb
