/*
 * Builds the application menu from the context as it is at that moment: the accounts, the update
 * title and the application's name are read once, so a later change needs a new menu. The items
 * then reach the shell through a weak pointer when they are triggered. The context needs both its
 * shell and its directory set, as make() uses them directly.
 */
#include "ui/window/StandardMenu.h"

#include "platform/base/StartTask.h"
#include "mail/store/StoreDirectory.h"
#include "ui/window/FrameShell.h"
#include "ui/window/FrameViews.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPointer>

namespace qb::StandardMenu {

QAction *item(QMenu *menu, const QString &title, std::function<void()> action)
{
    QAction *a = menu->addAction(title);
    // The action is its own context object, so the connection and the stored function go away with
    // it.
    QObject::connect(a, &QAction::triggered, a, [action = std::move(action)] { action(); });
    return a;
}

QMenu *make(FrameContext &context, std::function<void()> addAccount, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    FrameShell *shell = context.shell;
    // The menu may outlive the shell; an item triggered after that does nothing.
    QPointer<FrameShell> weakShell(shell);
    const auto tr = [](const char *text) { return QCoreApplication::translate("StandardMenu", text); };

    item(menu, tr("Settings…"), [weakShell] {
        if (weakShell)
            weakShell->openSettings(QString());
    });
    if (addAccount)
        item(menu, tr("Add Account…"), std::move(addAccount));
    if (!context.directory->accounts().isEmpty())
        item(menu, tr("Move Accounts to iPhone or iPad…"), [weakShell] {
            if (weakShell)
                weakShell->openPhoneTransfer();
        });
    item(menu, tr("What's New"), [weakShell] {
        if (weakShell)
            startTask(weakShell->showWhatsNew());
    });
    item(menu, tr("Send Feedback…"), [weakShell] {
        if (weakShell)
            weakShell->openFeedback();
    });
    item(menu, shell->updateMenuTitle(), [weakShell] {
        if (weakShell)
            weakShell->checkForUpdates();
    });
    menu->addSeparator();
    item(menu, QCoreApplication::translate("StandardMenu", "Quit %1").arg(shell->appName()), [weakShell] {
        if (weakShell)
            weakShell->quit();
    });
    return menu;
}

} // namespace qb::StandardMenu
