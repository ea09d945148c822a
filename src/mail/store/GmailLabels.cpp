/*
 * Treats the custom folders of a Gmail account as labels and keeps each message's list of label
 * paths in step with the server. Setting a label changes the stored messages first, then writes
 * folder batch by folder batch, and a batch that fails gets its earlier labels back. Loading goes
 * the other way: the servers are asked and only differing answers are stored. Both coroutines hold
 * a weak pointer to m_alive and test it after a wait before touching members, as the owner may be
 * gone by then. Tints stand apart: they live in the preferences, keyed by folder id.
 */
#include "mail/store/GmailLabels.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/Notices.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/ListState.h"
#include "mail/store/StoreHooks.h"

#include "mail/store/BackgroundTasks.h"

#include "mail/settings/StorePreferences.h"
#include "mail/model/Localized.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"

#include <algorithm>
#include <map>

namespace qb {

GmailLabels::GmailLabels(MessageCommits &changes, const StoreGround &ground, ListState &list,
                         ActionWrites &actionWrites, const store::StoreHooks &hooks, AfterListings &after)
    : m_changes(changes), m_ground(ground), m_list(list),
      m_actionWrites(actionWrites), m_hooks(hooks), m_after(after),
      m_alive(std::make_shared<GmailLabels *>(this))
{
    // Hands over a plain pointer, so the destructor has to take it back before the object is gone.
    m_after.listen(this);
}

GmailLabels::~GmailLabels() { m_after.stopListening(this); }

QList<MailFolder> GmailLabels::folders(const QString &accountID) const
{
    const auto a = m_ground.directory.account(accountID);
    // An unknown account is treated like one of another kind and has no labels.
    if (!a || a->kind != MailAccount::Kind::gmail)
        return {};
    QList<MailFolder> out;
    for (const MailFolder &f : m_ground.directory.folderIndex().ofAccount(accountID))
        if (f.role == MailFolder::Role::custom)
            out.append(f);
    return out;
}

bool GmailLabels::isLabelFolder(const MailFolder &folder) const
{
    if (folder.role != MailFolder::Role::custom)
        return false;
    const auto owner = m_ground.directory.account(folder.accountID());
    return owner && owner->kind == MailAccount::Kind::gmail;
}

// Without a value in three cases: no preferences, no tint stored for the folder, or a stored value
// that maps to no tint.
std::optional<MailLabel::Tint> GmailLabels::tint(const QString &folderID) const
{
    StorePreferences *preferences = m_ground.directory.preferences();
    if (!preferences)
        return std::nullopt;
    const auto tints = preferences->gmailLabelTints();
    const auto it = tints.find(folderID);
    return it == tints.end() ? std::nullopt : MailLabel::tintFromRawValue(it->second);
}

void GmailLabels::setTint(std::optional<MailLabel::Tint> tint, const QString &folderID)
{
    StorePreferences *preferences = m_ground.directory.preferences();
    if (!preferences)
        return;
    // No tint erases the entry instead of storing an empty one, so the map holds only folders with
    // a chosen tint.
    preferences->updateGmailLabelTints([&](StorePreferences::StringMap &tints) {
        if (tint)
            tints[folderID] = MailLabel::rawValue(*tint);
        else
            tints.erase(folderID);
    });
}

QHash<QString, MailLabel::Tint> GmailLabels::tints(const QList<MailFolder> &folders) const
{
    QHash<QString, MailLabel::Tint> out;
    StorePreferences *preferences = m_ground.directory.preferences();
    if (!preferences)
        return out;
    // The map is fetched once for the whole list, where calling tint for every folder would fetch
    // it each time. Folders without a readable tint are simply missing from the result.
    const auto tints = preferences->gmailLabelTints();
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

QList<MailFolder> GmailLabels::ofMessage(const MailMessage &message) const
{
    // An unset list means the labels are not known yet, an empty one that there are none; both
    // give no labels here.
    if (!message->gmailLabels || message->gmailLabels->isEmpty())
        return {};
    const QSet<QString> labels(message->gmailLabels->begin(), message->gmailLabels->end());
    QList<MailFolder> out;
    // Labels are matched by folder path, so one without a custom folder in the account is left
    // out. A message lying in Work with the labels Work and Travel gives just Travel.
    for (const MailFolder &f : folders(message.accountID()))
        if (labels.contains(f.path) && f.id() != message->folderID)
            out.append(f);
    return out;
}

QList<MailFolder> GmailLabels::ofMessages(const QList<MailMessage> &messages) const
{
    // The ids are gathered first and the directory walked afterwards, so the result follows the
    // directory's folder order and not that of the messages, and a label shared by two messages is
    // noted once.
    QSet<QString> ids;
    for (const MailMessage &m : messages)
        for (const MailFolder &f : ofMessage(m))
            ids.insert(f.id());
    QList<MailFolder> out;
    if (ids.isEmpty())
        return out;
    for (const MailFolder &f : m_ground.directory.folders())
        if (ids.contains(f.id()))
            out.append(f);
    return out;
}

// The parameters are taken by value because the coroutine still uses them after its caller has
// moved on.
QCoro::Task<void> GmailLabels::setLabel(MailFolder label, QStringList ids, bool add, bool registersUndo)
{
    QList<MailMessage> changing;
    QSet<QString> seen;
    for (const QString &id : ids) {
        const MailMessage *m = m_ground.messages.find(id);
        if (!m || seen.contains(id) || m->accountID() != label.accountID())
            continue;
        // Decides whether the message would really change. Lying in the label's own folder counts
        // as having it. With known labels, adding one already listed gives true != true, so no
        // change. With unknown labels an addition goes ahead and a removal is skipped.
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
    // Without a session the stored messages stay untouched too, and no undo is registered for a
    // change that could not be written.
    if (changing.isEmpty() || !m_ground.directory.hasSession(label.accountID()))
        co_return;
    QStringList changingIDs;
    for (const MailMessage &m : changing)
        changingIDs.append(m.id());
    const std::weak_ptr<GmailLabels *> alive = m_alive;
    if (registersUndo) {
        if (m_hooks.onAnalytics)
            m_hooks.onAnalytics(QStringLiteral("gmail_label_set"), {});
        const QString name = add ? localized("Add Label %@", {label.title()}) : localized("Remove Label %@", {label.title()});
        // The undo covers only the messages that changed: adding to five of which two had the
        // label takes it off three. It is given !add, the opposite of this change, and runs
        // setLabel with registersUndo false so that it does not register another undo.
        m_actionWrites.registerAlternatingUndo(name, [this, alive, label, changingIDs](bool value) {
            if (alive.expired())
                return;
            m_ground.background.keep(TaskHandle::spawn([this, alive, label, changingIDs, value](CancellationToken) -> QCoro::Task<void> {
                if (!alive.expired())
                    co_await setLabel(label, changingIDs, value, false);
            }));
        }, !add);
    }
    // Kept as optionals so that a failed write can turn unknown labels back to unknown and not to
    // an empty list.
    QHash<QString, std::optional<QStringList>> earlier;
    for (const MailMessage &m : changing)
        earlier.insert(m.id(), m->gmailLabels);
    m_changes.changeMessages({.keepsMessageIndex = true}, [&](StoredMessages &table) {
        for (const QString &id : std::as_const(changingIDs)) {
            const auto slot = table.slotOf(id);
            if (!slot)
                continue;
            table.update(*slot, [&](MailMessageFields &f) {
                QStringList labels = f.gmailLabels.value_or(QStringList());
                // Removed before it is appended, so the path is never listed twice, then sorted so
                // the order does not depend on when labels were added: Travel, Work plus Home
                // becomes Home, Travel, Work.
                labels.removeAll(label.path);
                if (add)
                    labels.append(label.path);
                labels.sort();
                f.gmailLabels = labels;
            });
        }
    });
    store::Notice notice;
    notice.text = add ? localized("Labeled %@", {label.title()}) : localized("Removed from %@", {label.title()});
    notice.kind = store::Notice::Kind::done;
    m_ground.notices.setNotice(notice);
    m_ground.state.forgetLoaded(label.id());

    QStringList folderIDs{label.id()};
    for (const MailMessage &m : changing)
        folderIDs.append(m->folderID);
    // Shared with the write, which fills it with the ids of failed batches while this coroutine
    // waits; it is read below to see which messages may leave.
    auto failed = std::make_shared<QSet<QString>>();
    auto writing = [this, alive, changing, label, add, failed, earlier]() -> QCoro::Task<void> {
        if (!alive.expired())
            co_await write(changing, label, add, failed, earlier);
    };
    co_await m_ground.underway.whileUnderway(folderIDs, std::move(writing));
    if (alive.expired() || add)
        co_return;
    // Removed from the label being looked at: they leave its folder.
    QSet<QString> leaving;
    // Messages lying in other folders merely lose the label and stay. Of three lying in the
    // label's folder, one in a failed batch, two leave.
    for (const MailMessage &m : changing)
        if (m->folderID == label.id() && !failed->contains(m.id()))
            leaving.insert(m.id());
    if (!leaving.isEmpty())
        m_list.advanceAfterMove(leaving, [&] {
            m_changes.changeMessages({}, [&](StoredMessages &table) { table.removeIDs(leaving); });
        });
}

QCoro::Task<void> GmailLabels::write(QList<MailMessage> changing, MailFolder label, bool add,
                                     std::shared_ptr<QSet<QString>> failed,
                                     QHash<QString, std::optional<QStringList>> earlier)
{
    const std::weak_ptr<GmailLabels *> alive = m_alive;
    // Batches succeed or fail on their own: after a failure the next one is still tried.
    for (const store::FolderBatch &batch : m_ground.directory.folderBatches(changing)) {
        const QSet<QString> inBatch = batch.idSet();
        QStringList messageIDs;
        // Messages without a Message-ID are passed over, so this list can be shorter than the
        // batch and must not be paired with its UIDs by position.
        for (const MailMessage &m : changing)
            if (inBatch.contains(m.id()) && m->messageID)
                messageIDs.append(*m->messageID);
        auto session = batch.session;
        const QString path = label.path;
        // Captures copies and not the owner, so the body itself touches no member while it runs.
        WritePacer::Body body = [session, path, add, batch, messageIDs]() -> QCoro::Task<void> {
            co_await session->setGmailLabel(path, add, batch.uids, messageIDs, batch.path);
        };
        // The failure comes back as a value, null on success, so the owner can be checked before
        // anything is undone.
        const std::exception_ptr failure = co_await m_actionWrites.failureOfWrite(std::move(body));
        if (alive.expired())
            co_return;
        if (!failure)
            continue;
        failed->unite(inBatch);
        // Puts back the whole list noted before the change. Messages no longer in the table have
        // no slot and are skipped.
        m_changes.changeMessages({.keepsMessageIndex = true}, [&](StoredMessages &table) {
            for (const QString &id : batch.ids)
                if (const auto slot = table.slotOf(id))
                    table.update(*slot, [&](MailMessageFields &f) { f.gmailLabels = earlier.value(id); });
        });
        try {
            // An exception pointer can only be read by throwing it again; the catch gives the
            // report its error.
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            store::reportUndoneWrite(m_ground.notices, m_ground.directory, m_hooks,
                                     add ? localized("Couldn't add the label") : localized("Couldn't remove the label"),
                                     error, std::nullopt, QStringLiteral("setGmailLabel(_:on:_:registersUndo:)"));
        }
    }
}

QCoro::Task<void> GmailLabels::load(QStringList ids, bool all)
{
    // The messages still to ask, of Gmail accounts, in folder batches.
    // A page's messages are mostly of one account: it is looked up once a
    // run, not copied out of the directory for every message.
    QList<MailMessage> asked;
    QString lastAccount;
    bool lastIsGmail = false;
    for (const QString &id : std::as_const(ids)) {
        const MailMessage *m = m_ground.messages.find(id);
        if (!m || (!all && (*m)->gmailLabels))
            continue;
        // Looks the account up only when it differs from the previous message's: accounts A, A, B
        // take two lookups, A, B, A three.
        if (lastAccount.isNull() || m->accountID() != lastAccount) {
            const auto a = m_ground.directory.account(m->accountID());
            lastIsGmail = a && a->kind == MailAccount::Kind::gmail;
            lastAccount = m->accountID();
        }
        if (lastIsGmail)
            asked.append(*m);
    }
    const QList<store::FolderBatch> batches = m_ground.directory.folderBatches(asked);

    const std::weak_ptr<GmailLabels *> alive = m_alive;
    for (const store::FolderBatch &batch : std::as_const(batches)) {
        std::map<quint32, QStringList> answer;
        try {
            answer = co_await batch.session->gmailLabels(batch.uids, batch.path);
        } catch (...) {
            // A batch that could not be asked leaves its messages with the labels they had, and
            // the remaining batches still go on.
            if (alive.expired())
                co_return;
            continue;
        }
        if (alive.expired())
            co_return;
        // Found again by id: the stored list may have changed meanwhile.
        QHash<QString, QStringList> noted;
        for (const QString &id : batch.ids) {
            const MailMessage *m = m_ground.messages.find(id);
            if (!m || !(*m)->uid)
                continue;
            // Answers are keyed by UID. A message missing from the answer keeps its labels, and
            // one whose labels are equal is not noted, which spares a needless change.
            const auto labels = answer.find(*(*m)->uid);
            if (labels == answer.end() || (*m)->gmailLabels == labels->second)
                continue;
            noted.insert(id, labels->second);
        }
        if (noted.isEmpty())
            continue;
        store::ChangeHints hints;
        hints.keepsMessageIndex = true;
        hints.contentOnly = true;
        const QList<QString> changedIDs = noted.keys();
        // The change is quiet only when none of the changed messages touches the selection.
        hints.quietly = !m_list.changeTouchesSelection(QSet<QString>(changedIDs.cbegin(), changedIDs.cend()));
        m_changes.changeMessages(hints, [&](StoredMessages &messages) {
            // Slots are looked up inside the change, by id, since a position noted earlier could
            // belong to another message.
            for (auto it = noted.cbegin(); it != noted.cend(); ++it)
                if (const auto slot = messages.slotOf(it.key()))
                    messages.update(*slot, [&](MailMessageFields &f) { f.gmailLabels = it.value(); });
        });
    }
}

} // namespace qb
