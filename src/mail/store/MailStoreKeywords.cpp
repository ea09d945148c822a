// Label keywords between the labels and the servers: what a listing's
// keywords mean for the labels, and the keyword writes that follow.

#include "mail/store/MailStore.h"

#include "platform/base/Logging.h"

#include <map>

namespace qb {

void MailStore::markKeywordless(const QString &accountID)
{
    // An account signed in with Microsoft keeps its labels as categories.
    if (const auto acc = account(accountID); acc && acc->signIn == MailAccount::SignIn::microsoft)
        return;
    if (m_preferences) {
        PreferencesStore::StringSet accounts = m_preferences->keywordlessAccounts();
        if (accounts.insert(accountID).second)
            m_preferences->setKeywordlessAccounts(accounts);
    } else {
        m_keywordlessHere.insert(accountID);
    }
}

std::map<quint32, KeywordChanges> MailStore::applyKeywordLabels(const QList<RemoteMessage> &headers,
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
    // Copies the store no longer holds no longer speak for their message.
    m_labels->pruneCopies([this](const QString &localID) { return m_messages.contains(localID); });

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
        const MailLabels::SyncResult answer = m_labels->syncKeywords(header.keywords, *m, &listing);
        labelsChanged = labelsChanged || answer.changed;
        if (!answer.add.isEmpty() || !answer.remove.isEmpty())
            recorded.insert(m->id(), KeywordChanges{answer.add, answer.remove});
    }
    if (labelsChanged)
        m_labels->save();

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

QCoro::Task<QSet<quint32>> MailStore::writeKeywords(std::map<quint32, KeywordChanges> changes, MailFolder folder)
{
    if (changes.empty())
        co_return {};
    const std::shared_ptr<MailSession> session = m_sessions.session(folder.accountID());
    if (!session)
        co_return {};
    // One request per keyword and direction, removals first, in keyword order.
    std::map<QString, MailSession::UIDs> removals, additions;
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
            try {
                co_await session->setKeywords(one, add, uids, folder.path);
            } catch (...) {
                failed.unite(QSet<quint32>(uids.cbegin(), uids.cend()));
            }
        }
    QSet<quint32> written;
    for (const auto &entry : changes)
        if (!failed.contains(entry.first))
            written.insert(entry.first);
    co_return written;
}

void MailStore::installKeywordMoves()
{
    // A renamed or deleted label moves its keyword on every stored copy in a
    // folder that keeps keywords.
    m_labels->keywordsMoved = [this](const QSet<QString> &keys, const KeywordChanges &moved) {
        writeLabelKeywords(moved.add, moved.remove, keys);
    };
}

} // namespace qb
