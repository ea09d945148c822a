// Gmail labels on messages: an account's labels are its custom folders, a
// message's labels are listed in its `gmailLabels`. Adding or removing one
// changes the messages at once, then writes folder by folder; a batch the
// server did not take gets its earlier labels back at once (nothing kept).

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"

#include <algorithm>

namespace qb {

QList<MailFolder> MailStore::gmailLabelFolders(const QString &accountID) const
{
    const auto a = account(accountID);
    if (!a || a->kind != MailAccount::Kind::gmail)
        return {};
    QList<MailFolder> out;
    for (const MailFolder &f : m_folders.ofAccount(accountID))
        if (f.role == MailFolder::Role::custom)
            out.append(f);
    return out;
}

std::optional<MailLabel::Tint> MailStore::gmailLabelTint(const QString &folderID) const
{
    if (!m_preferences)
        return std::nullopt;
    const auto tints = m_preferences->gmailLabelTints();
    const auto it = tints.find(folderID);
    return it == tints.end() ? std::nullopt : MailLabel::tintFromRawValue(it->second);
}

void MailStore::setGmailLabelTint(std::optional<MailLabel::Tint> tint, const QString &folderID)
{
    if (!m_preferences)
        return;
    m_preferences->updateGmailLabelTints([&](PreferencesStore::StringMap &tints) {
        if (tint)
            tints[folderID] = MailLabel::rawValue(*tint);
        else
            tints.erase(folderID);
    });
}

QHash<QString, MailLabel::Tint> MailStore::gmailLabelTints(const QList<MailFolder> &folders) const
{
    QHash<QString, MailLabel::Tint> out;
    if (!m_preferences)
        return out;
    const auto tints = m_preferences->gmailLabelTints();
    for (const MailFolder &f : folders) {
        if (out.contains(f.id()))
            continue;
        const auto it = tints.find(f.id());
        if (it == tints.end())
            continue;
        if (const auto tint = MailLabel::tintFromRawValue(it->second))
            out.insert(f.id(), *tint);
    }
    return out;
}

QList<MailFolder> MailStore::gmailLabelsOfMessage(const MailMessage &message) const
{
    if (!message->gmailLabels || message->gmailLabels->isEmpty())
        return {};
    const QSet<QString> labels(message->gmailLabels->begin(), message->gmailLabels->end());
    QList<MailFolder> out;
    for (const MailFolder &f : gmailLabelFolders(message.accountID()))
        if (labels.contains(f.path) && f.id() != message->folderID)
            out.append(f);
    return out;
}

QList<MailFolder> MailStore::gmailLabelsOfMessages(const QList<MailMessage> &messages) const
{
    QSet<QString> ids;
    for (const MailMessage &m : messages)
        for (const MailFolder &f : gmailLabelsOfMessage(m))
            ids.insert(f.id());
    QList<MailFolder> out;
    if (ids.isEmpty())
        return out;
    for (const MailFolder &f : m_folders.folders())
        if (ids.contains(f.id()))
            out.append(f);
    return out;
}

QCoro::Task<void> MailStore::setGmailLabel(MailFolder label, QStringList ids, bool add, bool registersUndo)
{
    QList<MailMessage> changing;
    QSet<QString> seen;
    for (const QString &id : ids) {
        const MailMessage *m = m_messages.find(id);
        if (!m || seen.contains(id) || m->accountID() != label.accountID())
            continue;
        bool changes;
        if ((*m)->folderID == label.id())
            changes = !add;
        else if ((*m)->gmailLabels)
            changes = (*m)->gmailLabels->contains(label.path) != add;
        else
            changes = add;
        if (changes) {
            seen.insert(id);
            changing.append(*m);
        }
    }
    if (changing.isEmpty() || !m_sessions.session(label.accountID()))
        co_return;
    QStringList changingIDs;
    for (const MailMessage &m : changing)
        changingIDs.append(m.id());
    if (registersUndo) {
        if (m_hooks.onAnalytics)
            m_hooks.onAnalytics(QStringLiteral("gmail_label_set"), {});
        const QString name = add ? localized("Add Label %@", {label.title()}) : localized("Remove Label %@", {label.title()});
        QPointer<MailStore> self(this);
        registerAlternatingUndo(name, [self, label, changingIDs](bool value) {
            if (!self)
                return;
            self->keepBackground(TaskHandle::spawn([self, label, changingIDs, value](CancellationToken) -> QCoro::Task<void> {
                if (self)
                    co_await self->setGmailLabel(label, changingIDs, value, false);
            }));
        }, !add);
    }
    QHash<QString, std::optional<QStringList>> earlier;
    for (const MailMessage &m : changing)
        earlier.insert(m.id(), m->gmailLabels);
    changeMessages({.keepsMessageIndex = true}, [&](StoredMessages &table) {
        for (const QString &id : std::as_const(changingIDs)) {
            const auto slot = table.slotOf(id);
            if (!slot)
                continue;
            table.update(*slot, [&](MailMessageFields &f) {
                QStringList labels = f.gmailLabels.value_or(QStringList());
                labels.removeAll(label.path);
                if (add)
                    labels.append(label.path);
                labels.sort();
                f.gmailLabels = labels;
            });
        }
    });
    Notice notice;
    notice.text = add ? localized("Labeled %@", {label.title()}) : localized("Removed from %@", {label.title()});
    notice.kind = Notice::Kind::done;
    setNotice(notice);
    m_listingState.forgetLoaded(label.id());

    QStringList folderIDs{label.id()};
    for (const MailMessage &m : changing)
        folderIDs.append(m->folderID);
    auto failed = std::make_shared<QSet<QString>>();
    QPointer<MailStore> self(this);
    auto write = [self, changing, label, add, failed, earlier]() -> QCoro::Task<void> {
        if (self)
            co_await self->writeGmailLabel(changing, label, add, failed, earlier);
    };
    co_await whileUnderway(folderIDs, std::move(write));
    if (!self || add)
        co_return;
    // Removed from the label being looked at: they leave its folder.
    QSet<QString> leaving;
    for (const MailMessage &m : changing)
        if (m->folderID == label.id() && !failed->contains(m.id()))
            leaving.insert(m.id());
    if (!leaving.isEmpty())
        advanceAfterMove(leaving, [&] { removeStored(leaving); });
}

QCoro::Task<void> MailStore::writeGmailLabel(QList<MailMessage> changing, MailFolder label, bool add,
                                             std::shared_ptr<QSet<QString>> failed,
                                             QHash<QString, std::optional<QStringList>> earlier)
{
    QPointer<MailStore> self(this);
    for (const FolderBatch &batch : folderBatches(changing)) {
        const QSet<QString> inBatch = batch.idSet();
        QStringList messageIDs;
        for (const MailMessage &m : changing)
            if (inBatch.contains(m.id()) && m->messageID)
                messageIDs.append(*m->messageID);
        auto session = batch.session;
        const QString path = label.path;
        WritePacer::Body body = [session, path, add, batch, messageIDs]() -> QCoro::Task<void> {
            co_await session->setGmailLabel(path, add, batch.uids, messageIDs, batch.path);
        };
        const std::exception_ptr failure = co_await failureOfWrite(std::move(body));
        if (!self)
            co_return;
        if (!failure)
            continue;
        failed->unite(inBatch);
        changeMessages({.keepsMessageIndex = true}, [&](StoredMessages &table) {
            for (const QString &id : batch.ids)
                if (const auto slot = table.slotOf(id))
                    table.update(*slot, [&](MailMessageFields &f) { f.gmailLabels = earlier.value(id); });
        });
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            reportUndoneWrite(add ? localized("Couldn't add the label") : localized("Couldn't remove the label"), error,
                              std::nullopt, QStringLiteral("setGmailLabel(_:on:_:registersUndo:)"));
        }
    }
}

// ---- Gmail labels of stored messages ----

QCoro::Task<void> MailStore::loadGmailLabels(QStringList ids, bool all)
{
    // The messages still to ask, of Gmail accounts, in folder batches.
    QList<MailMessage> asked;
    for (const QString &id : std::as_const(ids)) {
        const MailMessage *m = m_messages.find(id);
        if (!m || (!all && (*m)->gmailLabels))
            continue;
        const auto a = account(m->accountID());
        if (a && a->kind == MailAccount::Kind::gmail)
            asked.append(*m);
    }
    const QList<FolderBatch> batches = folderBatches(asked);

    QPointer<MailStore> self(this);
    for (const FolderBatch &batch : std::as_const(batches)) {
        std::map<quint32, QStringList> answer;
        try {
            answer = co_await batch.session->gmailLabels(batch.uids, batch.path);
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
