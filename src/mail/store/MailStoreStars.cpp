// Starring: the stored messages change at once (lists and Starred follow
// before any server answers), undo is offered, then each folder batch is
// written through the pacing; a failed write is undone or kept, and while
// it is young listings that still show the old star don't undo it.

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"

namespace qb {

// Touches only stored messages whose star differs; ids not stored are passed over. A trusted
// change is also noted in m_flags for the time flagWriteDoubt gives; a revert passes false, so the
// old value it puts back isn't noted that way.
void MailStore::markFlaggedLocally(const QStringList &ids, bool flagged, bool trusted)
{
    changeMessages({.keepsMessageIndex = true, .flagsOnly = true}, [&](StoredMessages &table) {
        for (const QString &id : ids)
            if (const auto slot = table.slotOf(id); slot && table.at(*slot)->isFlagged != flagged)
                table.update(*slot, [&](MailMessageFields &f) { f.isFlagged = flagged; });
    });
    if (trusted)
        m_flags.trust(ids, std::nullopt, flagged, m_tuning.flagWriteDoubt);
}

QCoro::Task<void> MailStore::setFlagged(bool flagged, QStringList ids, bool registersUndo)
{
    // Only messages whose star really changes take part. Of three chosen with one starred already,
    // two are changed, written and counted in the notice, and undo leaves the third starred.
    QList<MailMessage> changing;
    QSet<QString> seen;
    for (const QString &id : ids)
        if (const MailMessage *m = m_messages.find(id); m && !seen.contains(id) && (*m)->isFlagged != flagged) {
            seen.insert(id);
            changing.append(*m);
        }
    if (changing.isEmpty())
        co_return;
    QStringList changingIDs;
    for (const MailMessage &m : changing)
        changingIDs.append(m.id());
    QPointer<MailStore> self(this);
    if (registersUndo) {
        const QString name = flagged ? localized("Star", "Star", "The action: stars the message.") : localized("Remove Star");
        m_writes.registerAlternatingUndo(name, [self, changingIDs](bool value) {
            if (!self)
                return;
            // Undo runs the same path with registersUndo false, so it doesn't register another
            // undo on top of this one. The task is handed to keepBackground since this callback
            // can't wait for it.
            self->keepBackground(TaskHandle::spawn([self, changingIDs, value](CancellationToken) -> QCoro::Task<void> {
                if (self)
                    co_await self->setFlagged(value, changingIDs, false);
            }));
        }, !flagged);
    }
    // The ids are marked inside the callback, so advanceAfterMove decides when the lists change
    // relative to its own step.
    advanceAfterMove(seen, [&] { markFlaggedLocally(changingIDs, flagged, true); });

    const qsizetype n = changing.size();
    Notice notice;
    if (flagged)
        notice.text = n == 1 ? localized("Starred (toast)", "Starred", "A toast: the message has just been starred.")
                             : localized("%lld messages starred", {QString::number(n)});
    else
        notice.text = n == 1 ? localized("Star removed")
                             : localized("%lld stars removed", {QString::number(n)});
    notice.kind = Notice::Kind::done;
    m_notices.setNotice(notice);

    FlagWrite write;
    write.what = flagged ? localized("Couldn't star the message") : localized("Couldn't take the star off");
    write.function = QStringLiteral("setFlagged(_:for:registersUndo:)");
    write.call = [flagged](std::shared_ptr<MailSession> session, FolderBatch batch) -> QCoro::Task<void> {
        co_await session->setFlagged(flagged, batch.uids, batch.path);
    };
    write.isFlagged = flagged;
    // Runs for one folder's batch, so a failure in one folder leaves the stars of the others.
    // Flipping to !flagged is right for the whole batch because messages that already had the new
    // value were left out above.
    write.revert = [self, flagged](const FolderBatch &batch) {
        if (self)
            self->markFlaggedLocally(batch.ids, !flagged, false);
    };
    // Must come before the next line, which moves write away and leaves its callbacks unusable
    // here.
    m_flags.keepUnsent(changing, write);
    co_await m_flags.write(folderBatches(changing), std::move(write));
}

} // namespace qb
