/*
 * Puts together the questions asked before the sidebar acts on a mailbox, label, account or
 * folder. Each maker fills in the texts at once and leaves the act itself in accept, for the
 * dialog to call. accept holds a mailbox or an id by value, and the store or preferences through a
 * QPointer, so an answer that comes after those objects are gone does nothing. Deleting a label
 * and hiding an account are direct calls; the other acts are started as tasks.
 */
#include "ui/sidebar/SidebarConfirmations.h"

#include "platform/base/StartTask.h"
#include "settings/PreferencesStore.h"
#include "mail/smart/SidebarItem.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/ListState.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/FolderWide.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/Notices.h"
#include "ui/window/MessageCommands.h"

#include <QCoreApplication>
#include <QPointer>

namespace qb::SidebarConfirmations {

namespace {

// Free functions have no tr() of their own, so the translation context is named by hand. It has to
// match the context in the translation files, or the texts stay untranslated.
QString confirmationsTr(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("SidebarConfirmations", text, comment);
}

} // namespace

QString markAllReadName(MailStore &store, const Mailbox &mailbox)
{
    // The account is named only when there are at least two. With a single account, or when the
    // folder or its account isn't found, the mailbox's usual name is used.
    if (mailbox.kind() == Mailbox::Kind::folder && store.directory().accounts().size() > 1)
        if (const auto folder = store.directory().folder(mailbox.id()))
            if (const auto account = store.directory().account(folder->accountID()))
                return confirmationsTr("%1 of %2", "A folder and the account it belongs to, as in Inbox of Work.")
                    .arg(folder->title(), account->displayName());
    return store.mailboxCounts().mailboxName(mailbox);
}

// The store must not be null here: the name and the count are read from it right away.
SidebarConfirmation markAllRead(MailStore *store, const Mailbox &mailbox)
{
    const QString name = markAllReadName(*store, mailbox);
    // Read once, for the wording only. accept takes the mailbox and not this number, so the two
    // may differ by the time the question is answered.
    const qint64 unread = store->mailboxCounts().unreadCount(mailbox);
    SidebarConfirmation c;
    // The same question as the Message menu's.
    c.title = MessageCommands::markAllReadTitle(name);
    c.message = MessageCommands::markAllReadText(name, unread);
    c.action = confirmationsTr("Mark All as Read");
    QPointer<MailStore> kept(store);
    c.accept = [kept, mailbox] {
        if (kept)
            startTask(kept->folderWide().markAllRead(mailbox));
    };
    return c;
}

SidebarConfirmation deleteLabel(MailStore *store, const MailLabel &label)
{
    SidebarConfirmation c;
    c.title = confirmationsTr("Delete the label “%1”?").arg(label.name);
    c.message = confirmationsTr("The label comes off every message that has it. The messages stay where they are.");
    c.action = confirmationsTr("Delete Label");
    c.destructive = true;
    QPointer<MailStore> kept(store);
    // The id is copied out because label is a reference that may be gone when the question is
    // answered.
    c.accept = [kept, id = label.id] {
        if (!kept)
            return;
        // The list never shows a label that is gone.
        if (kept->listState().selectedMailbox() == Mailbox::label(id))
            kept->listState().selectMailbox(Mailbox::allInboxes());
        kept->labels().deleteLabel(id);
    };
    return c;
}

SidebarConfirmation removeAccount(MailStore *store, const MailAccount &account)
{
    SidebarConfirmation c;
    c.title = confirmationsTr("Remove %1?").arg(account.displayName());
    // Names what is kept only on this computer, which the server doesn't have yet.
    c.message = store ? store->accountChanges().removalMessage(account.id)
                      : confirmationsTr("Quillbox forgets this account and its password on this computer. Your mail "
                                        "stays on the server.");
    c.action = confirmationsTr("Remove");
    c.destructive = true;
    QPointer<MailStore> kept(store);
    c.accept = [kept, id = account.id] {
        if (kept)
            startTask(kept->accountChanges().removeAccount(id));
    };
    return c;
}

// destructive stays false, since accept only writes a hidden mark to the preferences.
SidebarConfirmation hideAccount(PreferencesStore *preferences, const MailAccount &account)
{
    SidebarConfirmation c;
    c.title = confirmationsTr("Hide %1 from the sidebar?").arg(account.displayName());
    c.message = confirmationsTr("Only the sidebar changes: the account keeps checking for mail, and its mail stays in All Inboxes and "
                   "the other unified mailboxes. Edit Sidebar… shows it again.");
    c.action = confirmationsTr("Hide from Sidebar");
    QPointer<PreferencesStore> kept(preferences);
    c.accept = [kept, id = account.id] {
        if (kept)
            SidebarItem::account(id).setHidden(true, *kept);
    };
    return c;
}

SidebarConfirmation deleteFolder(MailStore *store, const MailFolder &folder)
{
    SidebarConfirmation c;
    c.title = confirmationsTr("Delete “%1”?").arg(folder.title());
    c.message = confirmationsTr("The folder and every message in it are deleted from the server. This cannot be undone.");
    c.action = confirmationsTr("Delete Folder");
    c.destructive = true;
    QPointer<MailStore> kept(store);
    c.accept = [kept, id = folder.id()] {
        // The lambda captures nothing and takes its arguments by value. A coroutine's parameters
        // are kept in its frame, while captures would belong to the lambda object, which is gone
        // as soon as accept returns and the deletion is still waiting.
        auto run = [](QPointer<MailStore> store, QString id) -> QCoro::Task<void> {
            if (!store)
                co_return;
            try {
                co_await store->folderManagement().deleteFolder(id);
            } catch (const std::exception &e) {
                // Checked a second time because the store can go away during the wait; without it
                // there is nowhere to log the failure.
                if (store)
                    store->notices().logQuietFailure(confirmationsTr("Couldn't delete the folder"), e, std::nullopt,
                                           QStringLiteral("sidebar.deleteFolder"));
            }
        };
        startTask(run(kept, id));
    };
    return c;
}

} // namespace qb::SidebarConfirmations
