// Saved drafts: each save appends a fresh copy to the account's Drafts
// folder and then deletes the copy before it; without the server the draft
// is kept on this device (KeptDrafts) until the account is back.

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/model/ModifiedUtf7.h"
#include "mail/compose/OutgoingDrafts.h"
#include "platform/base/Logging.h"

namespace qb {

namespace {

MailStore::Notice draftNotice(const QString &text)
{
    MailStore::Notice n;
    n.text = text;
    n.kind = MailStore::Notice::Kind::done;
    return n;
}

} // namespace

QCoro::Task<Draft> MailStore::saveDraft(Draft draft)
{
    QPointer<MailStore> self(this);
    const auto acc = account(draft.accountID);
    if (!acc)
        throw ComposeError::noAccount();
    Draft copy = draft;
    if (const auto kept = keptReference(copy.savedAs); kept && m_deviceDrafts.uploaded().contains(*kept))
        copy.savedAs = m_deviceDrafts.uploaded().value(*kept);
    const auto session = m_sessions.session(acc->id);
    if (!session)
        co_return keepOnDevice(copy);
    std::exception_ptr failure;
    std::optional<MailFolder> drafts;
    std::optional<quint32> uid;
    const QString messageID = outgoing::newMessageID(*acc);
    try {
        drafts = co_await self->draftsFolder(*acc, session);
        const OutgoingMessage message = outgoing::messageOf(copy, *acc, messageID, false);
        uid = co_await session->append(message, drafts->path, true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        throw CancelledError();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const ComposeError &) {
            throw;
        } catch (const std::exception &e) {
            if (isCancellation(e) || isPermanentFailure(e))
                throw;
            m_notices.reportError(e, QStringLiteral("saveDraft(_:)"), acc, false, false);
        }
        co_return keepOnDevice(copy);
    }
    m_notices.setNotice(draftNotice(localized("Saved to Drafts")));
    Draft result = copy;
    result.savedAs = SavedDraft{drafts->id(), uid, messageID};
    if (const auto kept = keptReference(copy.savedAs))
        m_deviceDrafts.noteUploaded(*kept, *result.savedAs);
    co_await discardSavedDraft(copy);
    if (!self)
        co_return result;
    const QString folderID = drafts->id();
    m_listingState.forgetLoaded(folderID);
    keepBackground(TaskHandle::spawn([self, folderID](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await self->m_folderListing.reload(folderID, true, true);
    }));
    co_return result;
}

QCoro::Task<MailFolder> MailStore::draftsFolder(MailAccount account, std::shared_ptr<MailSession> session)
{
    QPointer<MailStore> self(this);
    if (const auto found = roleFolder(MailFolder::Role::drafts, account.id))
        co_return *found;
    const QString name = encodeModifiedUTF7(QStringLiteral("Drafts"));
    std::exception_ptr failure;
    try {
        co_await session->createFolder(name);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            if (isPassingTrouble(e))
                throw;
            // It may be there already under that name: the folder list tells.
            qCInfo(lcMail).noquote() << QStringLiteral("drafts: couldn't make a Drafts folder: %1").arg(describeMailError(e));
        }
    }
    if (!self)
        throw CancelledError();
    co_await reloadFolders(account.id);
    if (!self)
        throw CancelledError();
    if (const auto found = roleFolder(MailFolder::Role::drafts, account.id))
        co_return *found;
    for (const MailFolder &f : m_folders.folders())
        if (f.accountID() == account.id && f.path == name)
            co_return f;
    throw ComposeError::noDraftsFolder();
}

void MailStore::removeStoredCopies(const QString &folderID, std::optional<quint32> uid,
                                   const std::optional<QString> &messageID)
{
    const auto f = folder(folderID);
    QSet<QString> ids;
    m_messages.forEach([&](Slot, const MailMessage &m) {
        if ((uid && m->folderID == folderID && m->uid == uid)
            || (messageID && f && m.accountID() == f->accountID() && m->messageID == messageID))
            ids.insert(m.id());
    });
    if (!ids.isEmpty())
        changeMessages({}, [&](StoredMessages &table) { table.removeIDs(ids); });
}

QCoro::Task<void> MailStore::discardSavedDraft(Draft draft)
{
    if (!draft.savedAs)
        co_return;
    m_replies.dropSavedAs(*draft.savedAs);
    if (const auto kept = keptReference(draft.savedAs)) {
        m_deviceDrafts.forget(*kept);
        co_return;
    }
    const SavedDraft saved = *draft.savedAs;
    const auto drafts = folder(saved.folderID);
    if (!drafts || drafts->role != MailFolder::Role::drafts) {
        // Deleting for good is for Drafts only.
        qCWarning(lcMail).noquote() << "drafts: a saved copy outside Drafts was not deleted";
        co_return;
    }
    if (!saved.uid && !saved.messageID)
        co_return;
    co_await deleteDraftCopy(*drafts, saved);
}

QCoro::Task<void> MailStore::deleteDraftCopy(MailFolder drafts, SavedDraft saved)
{
    QPointer<MailStore> self(this);
    const auto session = m_sessions.session(drafts.accountID());
    if (!session)
        co_return;
    std::optional<QString> messageID = saved.messageID;
    if (saved.uid) {
        for (Slot slot : m_messages.inFolder(drafts.id()))
            if (m_messages.at(slot)->uid == saved.uid) {
                if (const auto mid = m_messages.at(slot)->messageID)
                    messageID = mid;
                break;
            }
    }
    removeStoredCopies(drafts.id(), saved.uid, messageID);
    MailSession::UIDs uids;
    if (saved.uid) {
        uids.append(*saved.uid);
    } else {
        // The server told no UID when it took the copy: find it by the
        // Message-ID it was saved with (new for every save), in Drafts only.
        try {
            const QList<RemoteMessage> found = co_await session->foundByMessageID(*messageID, drafts.path);
            for (const RemoteMessage &m : found)
                uids.append(m.uid);
        } catch (const std::exception &e) {
            qCInfo(lcMail).noquote() << QStringLiteral("drafts: couldn't find the earlier copy: %1").arg(errorText(e));
        }
        if (!self || uids.isEmpty())
            co_return;
    }
    try {
        co_await session->deletePermanently(uids, drafts.path);
    } catch (const std::exception &e) {
        qCInfo(lcMail).noquote() << QStringLiteral("drafts: couldn't delete the earlier copy: %1").arg(errorText(e));
    }
}

QCoro::Task<void> MailStore::discardStoredDraft(MailMessage message)
{
    Draft draft;
    draft.accountID = message.accountID();
    draft.savedAs = SavedDraft{message->folderID, message->uid, message->messageID};
    co_await discardSavedDraft(draft);
}

KeptDrafts::Host MailStore::keptDraftsHost()
{
    KeptDrafts::Host host;
    host.account = [this](const QString &id) { return account(id); };
    host.session = [this](const QString &accountID) { return m_sessions.session(accountID); };
    host.draftsFolder = [this](MailAccount account, std::shared_ptr<MailSession> session) {
        return draftsFolder(std::move(account), std::move(session));
    };
    host.discardSavedDraft = [this](Draft saved) { return discardSavedDraft(std::move(saved)); };
    host.relist = [this](const QString &folderID) {
        m_listingState.forgetLoaded(folderID);
        QPointer<MailStore> self(this);
        keepBackground(TaskHandle::spawn([self, folderID](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->m_folderListing.reload(folderID, true, true);
        }));
    };
    host.tellChanged = [this] { tell(Property::keptDrafts); };
    host.notice = [this](const QString &text) { m_notices.setNotice(draftNotice(text)); };
    return host;
}

} // namespace qb
