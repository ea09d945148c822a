/*
 * Plugs the message list into the application frame. addListViews registers two factories that run
 * later: one builds the list pane for the mail screen, the other opens the dialog that picks a
 * move's folders. The pane factory first lets the pane build itself, then hands it callbacks that
 * lead to the frame's shell or to the caller's hooks. The store and the shell are held through
 * QPointer, so a callback that outlives them does nothing.
 */
#include "ui/list/ListViews.h"

#include "platform/base/StartTask.h"
#include "mail/store/MailStore.h"
#include "ui/list/MessageListPane.h"
#include "ui/list/MessageListRows.h"
#include "ui/list/MessageTable.h"
#include "ui/list/MoveFoldersSheet.h"
#include "ui/window/FrameShell.h"
#include "ui/window/RegisteredViews.h"

#include <QPointer>

namespace qb {

namespace {

// The row menu's items that the application carries out.
RowMenuHooks shellHooks(FrameShell *shell)
{
    // Without a shell the hooks go back empty, so whoever calls one has to test it first.
    RowMenuHooks hooks;
    if (!shell)
        return hooks;
    QPointer<FrameShell> kept(shell);
    hooks.composeFor = [kept](Draft::Kind kind, const QString &id) {
        if (!kept)
            return;
        // Any kind other than reply, replyAll and forward opens a new message, still with the id
        // passed along.
        const FrameShell::ComposeKind to = kind == Draft::Kind::reply      ? FrameShell::ComposeKind::reply
                                           : kind == Draft::Kind::replyAll ? FrameShell::ComposeKind::replyAll
                                           : kind == Draft::Kind::forward  ? FrameShell::ComposeKind::forward
                                                                           : FrameShell::ComposeKind::newMessage;
        startTask(kept->composeFor(to, id));
    };
    hooks.sendAgain = [kept](const QString &id) {
        if (kept)
            startTask(kept->sendAgain(id));
    };
    hooks.forwardAsOriginal = [kept](const QString &id) {
        if (kept)
            startTask(kept->forwardAsOriginal(id));
    };
    hooks.addToReminders = [kept](const QString &id) {
        if (kept)
            kept->keepAsReminder(id);
    };
    hooks.addToCalendar = [kept](const QString &id) {
        if (kept)
            kept->addToCalendar(id);
    };
    hooks.addToDesktop = [kept](const QString &id) {
        if (kept)
            kept->addToDesktop(id);
    };
    hooks.showRawSource = [kept](const QString &id) {
        if (kept)
            kept->showRawSource(id);
    };
    // The printout shows the messages it is given; one message alone is
    // given alone.
    hooks.printMessages = [kept](const QStringList &ids, bool) {
        if (kept)
            startTask(kept->printMessages(ids));
    };
    hooks.openMovePalette = [kept](const QStringList &ids) {
        if (kept)
            kept->openMovePalette(ids);
    };
    return hooks;
}

} // namespace

void addListViews(RegisteredViews &views, MailStore *store, ListViewHooks hooks)
{
    using Slot = FrameViews::Slot;
    QPointer<MailStore> kept(store);
    views.addView(Slot::list, Screen::mail, [kept, hooks](FrameContext &context, QWidget *parent) -> QWidget * {
        // Checked when the view is built, not when it is registered: the store may be gone by
        // then.
        if (!kept)
            return nullptr;
        auto *pane = new MessageListPane(kept, parent);
        pane->table()->rowMenuHooks = shellHooks(context.shell);
        // Set after the whole struct is assigned in the line before, which would otherwise wipe
        // it. The compose hook further down follows the same order.
        pane->table()->rowMenuHooks.labelItems = hooks.labelItems;
        // Without a shell these callbacks stay empty, and the pane's New Message button answers
        // with a notice.
        if (QPointer<FrameShell> shell = context.shell) {
            pane->composeNewMessage = [shell] {
                if (shell)
                    startTask(shell->composeFor(FrameShell::ComposeKind::newMessage, std::nullopt));
            };
            pane->composeWithFiles = [shell](const QStringList &paths) {
                if (shell)
                    startTask(shell->composeWithFiles(paths));
            };
            pane->palettesOpen = [shell] {
                return shell && (shell->showsSearchPalette() || shell->movePaletteMessages() || shell->labelPaletteMessages());
            };
            // Until the search palette is built the search is typed in the list.
            if (context.views && context.views->presentsPalette(FrameViews::Palette::search))
                pane->toggleSearchPalette = [shell] {
                    if (shell)
                        shell->toggleSearchPalette();
                };
            QObject::connect(shell, &FrameShell::palettesChanged, pane, &MessageListPane::palettesChanged);
            // The pane's constructor set up its Find shortcut before palettesOpen existed, so the
            // state is read once more now that it does.
            pane->palettesChanged();
        }
        if (hooks.openWindow)
            pane->rows()->openWindow = hooks.openWindow;
        if (hooks.compose) {
            // Drafts open from the row menu and from the rows themselves, so both get the same
            // hook.
            pane->table()->rowMenuHooks.compose = hooks.compose;
            pane->rows()->compose = hooks.compose;
        }
        if (hooks.answerSurvey)
            pane->answerSurvey = hooks.answerSurvey;
        return pane;
    });
    views.addSheet(FrameSheet::Kind::moveFolders, [kept](const FrameSheet &sheet, FrameContext &context, QWidget *window,
                                                         std::function<void(const SheetResult &)> &done) {
        // False means no dialog was opened and `done` will not be called.
        if (!sheet.account || !kept)
            return false;
        PreferencesStore *prefs = context.preferences ? context.preferences : kept->preferences();
        auto *chooser = new MoveFoldersSheet(kept, prefs, *sheet.account, window);
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        // The lambda holds its own copy of `done`, since the reference is only good during this
        // call. The signal comes for accepting and for cancelling alike, and both report a default
        // SheetResult.
        QObject::connect(chooser, &QDialog::finished, chooser, [done] {
            if (done)
                done(SheetResult());
        });
        // open() returns at once, so the true below says the dialog is up, not that a choice was
        // made.
        chooser->open();
        return true;
    });
}

} // namespace qb
