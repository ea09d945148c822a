#include "ui/list/ListViews.h"

#include "mail/store/MailStore.h"
#include "ui/list/MessageListPane.h"
#include "ui/list/MessageListRows.h"
#include "ui/list/MessageTable.h"
#include "ui/window/FrameShell.h"
#include "ui/window/FrameTasks.h"

#include <QPointer>

namespace qb {

namespace {

// The row menu's items that the application carries out.
RowMenuHooks shellHooks(FrameShell *shell)
{
    RowMenuHooks hooks;
    if (!shell)
        return hooks;
    QPointer<FrameShell> kept(shell);
    hooks.composeFor = [kept](Draft::Kind kind, const QString &id) {
        if (!kept)
            return;
        const FrameShell::ComposeKind to = kind == Draft::Kind::reply      ? FrameShell::ComposeKind::reply
                                           : kind == Draft::Kind::replyAll ? FrameShell::ComposeKind::replyAll
                                           : kind == Draft::Kind::forward  ? FrameShell::ComposeKind::forward
                                                                           : FrameShell::ComposeKind::newMessage;
        detach(kept->composeFor(to, id));
    };
    hooks.sendAgain = [kept](const QString &id) {
        if (kept)
            detach(kept->sendAgain(id));
    };
    hooks.forwardAsOriginal = [kept](const QString &id) {
        if (kept)
            detach(kept->forwardAsOriginal(id));
    };
    hooks.addToReminders = [kept](const QString &id) {
        if (kept)
            kept->keepAsReminder(id);
    };
    hooks.addToCalendar = [kept](const QString &id) {
        if (kept)
            kept->addToCalendar(id);
    };
    hooks.showRawSource = [kept](const QString &id) {
        if (kept)
            kept->showRawSource(id);
    };
    // The printout shows the messages it is given; one message alone is
    // given alone.
    hooks.printMessages = [kept](const QStringList &ids, bool) {
        if (kept)
            detach(kept->printMessages(ids));
    };
    hooks.openMovePalette = [kept](const QStringList &ids) {
        if (kept)
            kept->openMovePalette(ids);
    };
    return hooks;
}

} // namespace

QWidget *ListViews::make(Slot slot, Screen screen, FrameContext &context, QWidget *parent)
{
    if (slot == Slot::list && screen == Screen::mail && m_listStore) {
        auto *pane = new MessageListPane(m_listStore, parent);
        pane->table()->rowMenuHooks = shellHooks(context.shell);
        return pane;
    }
    return SidebarViews::make(slot, screen, context, parent);
}

} // namespace qb
