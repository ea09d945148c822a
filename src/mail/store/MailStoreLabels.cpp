// Local labels on messages and their keywords on the servers. A label
// travels as a keyword on the stored copies in folders that keep custom
// keywords; accounts whose servers keep none are remembered, so their labels
// travel through settings sync instead.

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"
#include "platform/base/Logging.h"
#include "platform/userdefaults/UserDefaults.h"

#include <algorithm>

namespace qb {

namespace {

const QString outlookLabelsHeldKey = QStringLiteral("outlookLabelsHeld");

} // namespace

void MailStore::addLabel(const QString &labelID, const QStringList &ids, bool on, bool registersUndo)
{
    bumpUrgentTick();
    const std::optional<MailLabel> label = m_labels->label(labelID);
    if (!label)
        return;
    QList<MailMessage> changing;
    QSet<QString> seen;
    for (const QString &id : ids) {
        const MailMessage *m = m_messages.find(id);
        if (!m || seen.contains(id) || m_labels->hasLabel(*m, labelID) == on)
            continue;
        seen.insert(id);
        changing.append(*m);
    }
    if (changing.isEmpty())
        return;
    QStringList changingIDs;
    QSet<QString> keys;
    for (const MailMessage &m : changing) {
        changingIDs.append(m.id());
        keys.insert(messageKey(m));
    }
    if (registersUndo) {
        const QString name = on ? localized("Label", "Label", "The action: puts a label on the message.")
                                : localized("Remove Label");
        QPointer<MailStore> self(this);
        registerAlternatingUndo(name, [self, labelID, changingIDs](bool value) {
            if (self)
                self->addLabel(labelID, changingIDs, value, false);
        }, !on);
    }
    advanceAfterMove(seen, [&] { m_labels->setLabel(labelID, changing, on); });

    const std::optional<QString> keyword = m_labels->keyword(labelID);
    if (keyword)
        writeLabelKeywords(on ? QStringList{*keyword} : QStringList(), on ? QStringList() : QStringList{*keyword}, keys);

    const qsizetype n = changing.size();
    Notice notice;
    if (on)
        notice.text = n == 1 ? localized("Labeled %@", {label->name})
                             : localized("%lld messages labeled %@", {QString::number(n), label->name});
    else
        notice.text = n == 1 ? localized("%@ removed", "%@ removed", "The placeholder is a label's name.", {label->name})
                             : localized("%@ removed from %lld messages", "%@ removed from %lld messages",
                                         "The first placeholder is a label's name.", {label->name, QString::number(n)});
    notice.kind = Notice::Kind::done;
    setNotice(notice);
}

bool MailStore::keepsKeywords(const QString &id) const
{
    const MailMessage *m = m_messages.find(id);
    return m && (*m)->uid && m_keywordFolders.contains((*m)->folderID);
}

QCoro::Task<void> MailStore::keywordLabels(std::optional<QString> folderID, QSet<QString> leftOut)
{
    QList<MailMessage> candidates;
    const QList<QString> folderIDs = folderID ? QList<QString>{*folderID} : m_keywordFolders.values();
    for (const QString &fid : folderIDs) {
        if (!m_keywordFolders.contains(fid))
            continue;
        for (Slot s : m_messages.inFolder(fid)) {
            const MailMessage &m = m_messages.at(s);
            if (m->uid && !leftOut.contains(m.id()))
                candidates.append(m);
        }
    }
    const auto pending = m_labels->pendingWrites(candidates);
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
    QPointer<MailStore> self(this);
    std::map<QString, std::map<QString, bool>> writtenByKey;
    for (const QString &fid : order) {
        const std::optional<MailFolder> f = folder(fid);
        if (!f)
            continue;
        std::map<quint32, KeywordChanges> changes;
        const QList<MailMessage> group = byFolder.value(fid);
        for (const MailMessage &m : group) {
            const auto &write = pending.at(m.id());
            changes[*m->uid] = KeywordChanges{write.add, write.remove};
        }
        const QSet<quint32> taken = co_await writeKeywords(changes, *f);
        if (!self)
            co_return;
        for (const MailMessage &m : group)
            if (taken.contains(*m->uid))
                for (auto it = pending.at(m.id()).written.cbegin(); it != pending.at(m.id()).written.cend(); ++it)
                    writtenByKey[messageKey(m)][it->first] = it->second;
    }
    // A label changed again meanwhile stays pending.
    if (!writtenByKey.empty())
        m_labels->confirmWrites(writtenByKey);
}

void MailStore::writeLabelKeywords(QStringList add, QStringList remove, QSet<QString> keys)
{
    if ((add.isEmpty() && remove.isEmpty()) || keys.isEmpty())
        return;
    QStringList order;
    QHash<QString, QList<quint32>> byFolder;
    for (const QString &fid : std::as_const(m_keywordFolders))
        for (Slot s : m_messages.inFolder(fid)) {
            const MailMessage &m = m_messages.at(s);
            if (!m->uid || !keys.contains(messageKey(m)))
                continue;
            if (!byFolder.contains(fid))
                order.append(fid);
            byFolder[fid].append(*m->uid);
        }
    if (order.isEmpty())
        return;
    QList<QPair<MailFolder, QList<quint32>>> groups;
    for (const QString &fid : order)
        if (const auto f = folder(fid))
            groups.append({*f, byFolder.value(fid)});
    QPointer<MailStore> self(this);
    KeywordChanges changes{add, remove};
    keepBackground(TaskHandle::spawn([self, groups, changes](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await self->writeKeywordsInBackground(groups, changes);
    }));
}

QCoro::Task<void> MailStore::writeKeywordsInBackground(QList<QPair<MailFolder, QList<quint32>>> groups,
                                                       KeywordChanges changes)
{
    QPointer<MailStore> self(this);
    for (const auto &group : groups) {
        if (!self || !folder(group.first.id()))
            co_return;
        std::map<quint32, KeywordChanges> perUID;
        for (quint32 uid : group.second)
            perUID[uid] = changes;
        co_await writeKeywords(perUID, group.first);
    }
}

QSet<QString> MailStore::keywordlessAccountIDs() const
{
    QSet<QString> recorded;
    if (m_preferences)
        for (const QString &id : m_preferences->keywordlessAccounts())
            recorded.insert(id);
    else
        recorded = m_keywordlessHere;
    QSet<QString> out;
    for (const MailAccount &a : m_accounts)
        if (recorded.contains(a.id))
            out.insert(a.id);
    return out;
}

void MailStore::holdOutlookLabels(const QString &accountID)
{
    // Only a Graph session keeps labels as categories: the account signs in
    // with Microsoft and its session does not speak IMAP.
    const auto session = m_sessions.session(accountID);
    const auto a = account(accountID);
    if (!session || session->isIMAP() || !a || a->signIn != MailAccount::SignIn::microsoft)
        return;
    QStringList held;
    if (m_preferences)
        held = m_preferences->defaults().stringArray(outlookLabelsHeldKey).value_or(QStringList());
    else if (m_outlookLabelsHeldHere)
        held = m_outlookLabelsHeldHere->values();
    if (held.contains(accountID))
        return;
    m_labels->requeueAccount(accountID);
    held.append(accountID);
    std::sort(held.begin(), held.end());
    if (m_preferences)
        m_preferences->defaults().set(outlookLabelsHeldKey, held);
    else
        m_outlookLabelsHeldHere = QSet<QString>(held.begin(), held.end());
}

void MailStore::labelAsTask(const QString &id)
{
    if (m_preferences && !m_preferences->labelsReminderTasks())
        return;
    if (!m_messages.contains(id))
        return;
    std::optional<QString> labelID;
    for (const MailLabel &l : m_labels->labels())
        if (l.name.compare(QStringLiteral("Tasks"), Qt::CaseInsensitive) == 0) {
            labelID = l.id;
            break;
        }
    if (!labelID)
        labelID = m_labels->addLabel(QStringLiteral("Tasks"), MailLabel::Tint::orange).id;
    addLabel(*labelID, {id}, true, false);
}

} // namespace qb
