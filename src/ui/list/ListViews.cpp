#include "ui/list/ListViews.h"

#include "mail/store/MailStore.h"
#include "ui/list/MessageListPane.h"
#include "ui/list/MessageListRows.h"
#include "ui/list/MessageTable.h"
#include "ui/list/MoveFoldersSheet.h"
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

void ListViews::presentSheet(const FrameSheet &sheet, FrameContext &context, QWidget *window,
                             std::function<void(const SheetResult &)> done)
{
    if (sheet.kind != FrameSheet::Kind::moveFolders || !sheet.account || !m_listStore) {
        SidebarViews::presentSheet(sheet, context, window, std::move(done));
        return;
    }
    PreferencesStore *prefs = context.preferences ? context.preferences : m_listStore->preferences();
    auto *chooser = new MoveFoldersSheet(m_listStore, prefs, *sheet.account, window);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(chooser, &QDialog::finished, chooser, [done] {
        if (done)
            done(SheetResult());
    });
    chooser->open();
}

} // namespace qb
