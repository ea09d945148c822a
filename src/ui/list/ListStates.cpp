/*
 * Works out what a message list shows when it has no rows, along with the values for its loading
 * bar, its count and its smart filter titles. The functions read the store and return plain
 * values, keeping no state of their own. emptyState() asks its questions in a fixed order and the
 * first that applies wins: loading, search, unread filter, mail still to come, and last the ways
 * of being empty. hasUnloadedMail() and serverAway() answer two of them.
 */
#include "ui/list/ListStates.h"

#include "mail/store/LoadTrouble.h"
#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/ConnectionTrouble.h"
#include "mail/store/ListState.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/Notices.h"
#include "mail/store/OlderMail.h"
#include "mail/store/Searches.h"

#include <QCoreApplication>
#include <QLocale>
#include <algorithm>

namespace qb {

// True when a folder behind the mailbox has nothing loaded though mail is known to be in it. With
// 0 loaded and 12 on the server it holds; with 3 of 12 loaded that folder is passed over, as it
// has something to show.
bool hasUnloadedMail(const MailStore &store, const Mailbox &mailbox)
{
    const auto &counts = store.folderSyncState().folderCounts();
    const auto &totals = store.folderSyncState().totals();
    for (const QString &f : store.listState().sourceFolders(mailbox)) {
        if (store.mailboxCounts().loadedInFolder(f).total > 0)
            continue;
        // A folder may have no server count yet; the separate totals are then asked, where a
        // missing entry counts as 0.
        const auto counted = counts.constFind(f);
        if ((counted != counts.constEnd() && counted->server.total > 0) || totals.value(f, 0) > 0)
            return true;
    }
    return false;
}

namespace {

// The trouble line is up for an account behind the mailbox.
bool serverAway(MailStore &store, const Mailbox &mailbox)
{
    ConnectionTrouble &trouble = store.loadTrouble().connection();
    if (trouble.line().isEmpty())
        return false;
    const QStringList folders = store.listState().sourceFolders(mailbox);
    // Without folders there is no account to compare with, so trouble on any account counts.
    if (folders.isEmpty())
        return true;
    // Folders the directory doesn't know are skipped; one troubled account among the rest is
    // enough.
    for (const QString &id : folders)
        if (const auto folder = store.directory().folder(id); folder && trouble.isTroubled(folder->accountID()))
            return true;
    return false;
}

} // namespace

EmptyState emptyState(MailStore &store, const Mailbox &mailbox, bool refreshEnded)
{
    EmptyState s;
    // Loading shows the spinner only until the mailbox has a listing, whereas a running server
    // search shows it in either case. The texts stay unset for this kind.
    if ((store.mailboxCounts().isLoading(mailbox) && !store.olderMail().hasListing(mailbox)) || store.search().isSearchingServer()) {
        s.kind = EmptyState::Kind::spinner;
        return s;
    }
    const QString name = store.mailboxCounts().mailboxName(mailbox);
    // Comes before the unread filter, so a search without hits is answered as a search even when
    // both are on.
    if (!store.search().query().isEmpty()) {
        s.kind = EmptyState::Kind::noResults;
        s.icon = QStringLiteral("search-01");
        s.title = QCoreApplication::translate("MessageListEmpty", "No Results");
        s.description = QCoreApplication::translate("MessageListEmpty", "Nothing in %1 mentions “%2”.")
                            .arg(name, store.search().query());
        return s;
    }
    // The filter has to be on and also apply to this mailbox; otherwise the mailbox is judged like
    // an unfiltered one.
    if (store.listState().showsUnreadOnly() && store.listState().takesUnreadOnly(mailbox)) {
        s.kind = EmptyState::Kind::noUnread;
        s.icon = QStringLiteral("inbox-unread");
        s.title = QCoreApplication::translate("MessageListEmpty", "No Unread Mail");
        s.description = QCoreApplication::translate("MessageListEmpty", "You’re all caught up.");
        return s;
    }
    // Holds only until the refresh has ended. After that, mail that is still not loaded no longer
    // delays the texts below.
    if (!refreshEnded && hasUnloadedMail(store, mailbox)) {
        s.kind = EmptyState::Kind::mailOnTheWay;
        return s;
    }
    s.kind = EmptyState::Kind::empty;
    s.icon = QStringLiteral("inbox");
    // A mailbox never listed, with the failure above it, isn't known to be
    // empty: saying so beside "Couldn't load" would tell two things at once.
    if (store.notices().lastError() && !store.olderMail().hasListing(mailbox)) {
        s.title = QCoreApplication::translate("MessageListEmpty", "Not Loaded");
        s.description = QCoreApplication::translate("MessageListEmpty", "%1 couldn’t be loaded yet.").arg(name);
        return s;
    }
    // Nor while the line above says its server can't be reached: what it
    // holds now is unknown, however its last listing came out.
    if (serverAway(store, mailbox)) {
        s.title = QCoreApplication::translate("MessageListEmpty", "Waiting for the Server");
        s.description = QCoreApplication::translate("MessageListEmpty", "%1 shows its mail once the server answers.").arg(name);
        return s;
    }
    s.title = QCoreApplication::translate("MessageListEmpty", "No Mail");
    // A Smart Inbox tab with nothing in it is what is empty, not the inbox.
    const auto tab = store.lists().smartCategory(mailbox);
    const bool ofTab = tab && tab->kind == MailStore::SmartFilter::Kind::category;
    s.description = QCoreApplication::translate("MessageListEmpty", "%1 is empty.").arg(ofTab ? tab->category.title() : name);
    return s;
}

LoadingBarInputs loadingBarInputs(const MailStore &store, const Mailbox &mailbox)
{
    LoadingBarInputs in;
    const auto &progress = store.folderSyncState().refreshProgress();
    // Loading a mailbox without a refresh also turns the bar on, but then the progress fields keep
    // their defaults.
    in.isActive = progress.has_value() || store.mailboxCounts().isLoading(mailbox);
    if (progress) {
        // A refresh with nothing to do counts as complete, which also avoids dividing by zero.
        // With 4 in total and 1 waiting the value is 3 / 4 = 0.75.
        in.progress = progress->total == 0 ? 1.0 : double(progress->total - progress->waiting.size()) / progress->total;
        in.immediate = true;
        in.restart = progress->id;
    }
    return in;
}

QString listCountText(bool searching, qint64 results, qint64 count)
{
    // A search always gives a text, "0 results" included, and ignores `count`. Outside a search a
    // count of 0 gives an empty string, and 1200 reads "1,200" in a US English locale.
    if (searching)
        return results == 1 ? QCoreApplication::translate("ListStates", "1 result")
                            : QCoreApplication::translate("ListStates", "%1 results").arg(QLocale().toString(results));
    return count < 1 ? QString() : QLocale().toString(count);
}

QString smartFilterTitle(const store::SmartFilter &filter)
{
    switch (filter.kind) {
    case store::SmartFilter::Kind::needsReply: return QCoreApplication::translate("ListStates", "Needs Reply");
    case store::SmartFilter::Kind::waiting: return QCoreApplication::translate("ListStates", "Waiting");
    // A category has no fixed wording here, so it leaves the switch and takes its own title.
    case store::SmartFilter::Kind::category: break;
    }
    return filter.category.title();
}

} // namespace qb
