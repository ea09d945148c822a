/*
 * Gives each StoreNeighbours operation an empty default: the tasks finish at once without
 * suspending, so a caller awaiting one goes straight on, and a subclass overrides just the
 * operations it really does.
 */
#include "mail/store/StoreNeighbours.h"

namespace qb {

QCoro::Task<void> StoreNeighbours::deleteMessages(QStringList) { co_return; }
QCoro::Task<void> StoreNeighbours::reloadFolders(QString) { co_return; }
QCoro::Task<void> StoreNeighbours::writeSeenFlags(QList<MailMessage>) { co_return; }
QCoro::Task<void> StoreNeighbours::loadBodies(QStringList, bool) { co_return; }
QCoro::Task<void> StoreNeighbours::openWatch(MailAccount) { co_return; }
void StoreNeighbours::armLaterTimer() {}
QCoro::Task<void> StoreNeighbours::checkEveryInbox() { co_return; }
QCoro::Task<void> StoreNeighbours::handOverScheduledSends() { co_return; }
QCoro::Task<void> StoreNeighbours::backfillHistory(CancellationToken) { co_return; }

} // namespace qb
