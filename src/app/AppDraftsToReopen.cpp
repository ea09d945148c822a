// What is typed outlives the run: at quit the quick replies with text and
// the open composers' drafts are kept and noted in the user defaults; at
// launch their Drafts folders are listed and the drafts reopen, with those
// whose composers the last run ended under.
#include "app/AppState.h"

#include "app/StoreLink.h"
#include "core/FinishedWithin.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/FolderArrival.h"
#include "mail/store/FolderListing.h"
#include "mail/store/HeldReplies.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Error.h"
#include "platform/base/Logging.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/quickreply/QuickReply.h"
#include "ui/quickreply/QuickReplyModel.h"

#include <QApplication>
#include <QPointer>

namespace qb {

QStringList AppState::keepQuickReplies()
{
    // Gathered first: a reply's disappearing may delete widgets the list
    // of all widgets still names.
    QList<QPointer<QuickReply>> replies;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *reply = qobject_cast<QuickReply *>(w))
            replies.append(reply);
    QStringList ids;
    for (const QPointer<QuickReply> &reply : replies) {
        QuickReplyModel *model = reply ? reply->model() : nullptr;
        if (!model || (model->content().text.trimmed().isEmpty() && model->attachments().isEmpty()))
            continue;
        model->disappear();
        ids.append(model->message().id());
    }
    return ids;
}

QCoro::Task<void> AppState::quickRepliesKept(QStringList messageIDs)
{
    QPointer<AppState> self(this);
    QVariantList folders;
    for (const QString &id : messageIDs) {
        if (!self || !self->m_store)
            co_return;
        co_await self->m_store->heldReplies().kept(id);
        if (!self || !self->m_store)
            co_return;
        const auto held = self->m_store->heldReplies().held(id);
        if (!held || !held->saved || !held->saved->savedAs || keptReference(held->saved->savedAs))
            continue;
        const QString folder = held->saved->savedAs->folderID;
        if (!folders.contains(folder))
            folders.append(folder);
    }
    if (!folders.isEmpty())
        m_services->defaults->set(QString::fromLatin1(quickReplyDraftsKey), folders);
}

QCoro::Task<void> AppState::listKeptReplyDrafts()
{
    const QString key = QString::fromLatin1(quickReplyDraftsKey);
    const QVariant stored = m_services->defaults->object(key);
    if (stored.typeId() != QMetaType::QVariantList)
        co_return;
    QStringList folders;
    for (const QVariant &item : stored.toList())
        if (item.typeId() == QMetaType::QString && !folders.contains(item.toString()))
            folders.append(item.toString());
    QPointer<AppState> self(this);
    for (const QString &folder : std::as_const(folders)) {
        // However late its account signs in: the reminder stays until then.
        QPointer<MailStore> store = self->m_store;
        const bool arrived = co_await FolderArrival::wait(store->storeSignals(), store->directory(), folder,
                                                          FolderArrival::Needs::session);
        if (!self || !store)
            co_return;
        if (!arrived)
            continue;
        co_await store->folderListing().reload(folder, true, true);
        if (!self || !store)
            co_return;
    }
    self->m_services->defaults->remove(key);
}

QCoro::Task<void> AppState::keepOpenComposers(std::chrono::milliseconds limit)
{
    QList<QPointer<Composer>> kept;
    for (auto *c : openComposers())
        if (!c->isSent() && !c->isSending())
            kept.append(c);
    if (kept.isEmpty())
        co_return;
    // First, before any network: every unsaved draft goes to the device, so a
    // slow server can't cost the user what they typed.
    for (const auto &c : std::as_const(kept)) {
        if (c && c->needsSaving() && !c->keepOnDevice())
            qCWarning(lcApp) << "quit: an open draft could not be kept on this device";
    }
    QPointer<AppState> self(this);
    auto saving = [self, kept]() -> QCoro::Task<void> {
        if (self)
            co_await self->saveComposers(kept);
    };
    co_await finishedWithin(limit, std::move(saving));
    if (!self)
        co_return;
    QVariantList entries;
    for (const auto &c : std::as_const(kept)) {
        if (!c)
            continue;
        const Draft draft = c->draft();
        const auto &saved = draft.savedAs;
        if (saved && saved->uid)
            entries.append(QVariantMap{{QStringLiteral("folder"), saved->folderID},
                                       {QStringLiteral("uid"), qint64(*saved->uid)}});
        else if (const auto onDevice = keptReference(draft.savedAs))
            // No server copy yet: the copy kept on this device reopens it.
            entries.append(QVariantMap{{QStringLiteral("kept"), onDevice->toString(QUuid::WithoutBraces)}});
    }
    self->m_services->defaults->set(QString::fromLatin1(draftsToReopenKey), entries);
}

std::optional<QList<AppState::ReopenEntry>> AppState::readDraftsToReopen(const QVariant &stored)
{
    if (stored.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const auto list = stored.toList();
    if (list.isEmpty())
        return std::nullopt;
    QList<ReopenEntry> entries;
    for (const auto &item : list) {
        if (item.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        const auto map = item.toMap();
        if (const auto kept = map.value(QStringLiteral("kept")); kept.typeId() == QMetaType::QString) {
            const QUuid id(kept.toString());
            if (!id.isNull())
                entries.append(ReopenEntry{QString(), 0, id});
            continue;
        }
        const auto folder = map.value(QStringLiteral("folder"));
        const auto uid = map.value(QStringLiteral("uid"));
        if (folder.typeId() != QMetaType::QString || uid.typeId() != QMetaType::LongLong)
            continue;
        const qint64 number = uid.toLongLong();
        if (number < 0 || number > qint64(4294967295LL))
            continue;
        entries.append(ReopenEntry{folder.toString(), quint32(number)});
    }
    return entries;
}

QCoro::Task<void> AppState::reopenDrafts()
{
    const QString key = QString::fromLatin1(draftsToReopenKey);
    const auto entries = readDraftsToReopen(m_services->defaults->object(key));
    if (!entries)
        co_return;
    m_services->defaults->remove(key);
    QPointer<AppState> self(this);
    for (auto entry : *entries) {
        if (entry.kept) {
            // Kept on this device: opened from there, or from its Drafts
            // folder once it went up.
            // The kept drafts are read back with the restore: however long
            // that takes on this machine, the reopening waits for its end.
            try {
                co_await self->m_storeLink->untilRestored();
            } catch (const CancelledError &) {
                co_return; // the link went with the state
            }
            if (!self)
                co_return;
            if (!self->m_store->isRestored())
                continue;
            // Still on this device (the draft as its composer holds it), or
            // gone up to its account's Drafts folder; else gone.
            if (const auto draft = self->m_store->deviceDrafts().composerDraft(*entry.kept)) {
                self->openComposeWindow(*draft, false);
                continue;
            }
            const auto &uploaded = self->m_store->deviceDrafts().uploaded();
            const auto up = uploaded.constFind(*entry.kept);
            if (up == uploaded.cend() || !up->uid)
                continue;
            entry = ReopenEntry{up->folderID, *up->uid, std::nullopt};
        }
        QPointer<MailStore> store = self->m_store;
        const bool arrived = co_await FolderArrival::wait(store->storeSignals(), store->directory(), entry.folder,
                                                          FolderArrival::Needs::folder);
        if (!self || !store)
            co_return;
        if (!arrived)
            continue;
        co_await store->folderListing().reload(entry.folder);
        if (!self || !store)
            co_return;
        const auto id = storedMessage(*store, entry.folder, entry.uid);
        if (!id)
            continue;
        const auto draft = co_await store->drafting().draftFromMessage(*id);
        if (!self)
            co_return;
        if (draft)
            self->openComposeWindow(*draft, false);
    }
}

QCoro::Task<void> AppState::reopenInterruptedDrafts()
{
    QPointer<AppState> self(this);
    try {
        co_await m_storeLink->untilRestored();
    } catch (const CancelledError &) {
        co_return; // the link went with the state
    }
    if (!self || !self->m_store->isRestored())
        co_return;
    KeptDrafts &kept = self->m_store->deviceDrafts();
    for (const QUuid &id : kept.takeInterrupted())
        if (const auto draft = kept.composerDraft(id))
            self->openComposeWindow(*draft, false);
}

std::optional<QString> AppState::storedMessage(const MailStore &store, const QString &folderID, quint32 uid)
{
    const StoredMessages &stored = store.storedMessages();
    for (const auto slot : stored.inFolder(folderID))
        if (stored.at(slot)->uid == uid)
            return stored.at(slot).id();
    return std::nullopt;
}
} // namespace qb
