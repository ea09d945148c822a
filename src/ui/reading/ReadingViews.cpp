/*
 * Makes the mail screen's detail pane and registers a maker for it. The pane reaches its
 * surroundings through hooks, set according to what the context offers: label menus need the
 * views, while composing, moving, reminders, the desktop and drafts need a shell. The registered
 * maker yields no widget once the store is gone.
 */
#include "ui/reading/ReadingViews.h"

#include "platform/base/StartTask.h"
#include "mail/store/MailStore.h"
#include "ui/reading/DetailPane.h"
#include "ui/reading/UnsubscribeButton.h"
#include "ui/window/FrameShell.h"
#include "ui/window/RegisteredViews.h"

#include <QMenu>

namespace qb {

QWidget *makeReadingDetail(MailStore *store, FrameContext &context, QWidget *parent, SharedViewMakers makers)
{
    FrameViews *views = context.views;
    FrameContext *kept = &context; // the shell's context outlives every window
    DetailHooks hooks;
    if (views)
        hooks.fillLabels = [views, kept](QMenu *menu, const QStringList &ids) { views->fillLabelMenu(menu, ids, *kept); };
    if (context.shell) {
        // Empties itself when the shell is destroyed, so a hook called after that does nothing.
        QPointer<FrameShell> shell(context.shell);
        hooks.compose = [shell](DetailHooks::Compose kind, const QString &id) {
            if (!shell)
                return;
            // What is neither reply nor replyAll counts as a forward, which a kind added to the
            // enum would do too.
            const auto to = kind == DetailHooks::Compose::reply      ? FrameShell::ComposeKind::reply
                            : kind == DetailHooks::Compose::replyAll ? FrameShell::ComposeKind::replyAll
                                                                     : FrameShell::ComposeKind::forward;
            startTask(shell->composeFor(to, id));
        };
        hooks.openMovePalette = [shell](const QStringList &ids) {
            if (shell)
                shell->openMovePalette(ids);
        };
        hooks.addToReminders = [shell](const QString &id) {
            if (shell)
                shell->keepAsReminder(id);
        };
        hooks.addToDesktop = [shell](const QString &id) {
            if (shell)
                shell->addToDesktop(id);
        };
        hooks.continueDraft = [shell] {
            if (shell)
                shell->openSelectedDraft();
        };
    }
    if (store)
        UnsubscribePost::install(store->hooks());
    return new MessageDetail(store, std::move(hooks), std::move(makers), parent);
}

void addReadingViews(RegisteredViews &views, MailStore *store, SharedViewMakers makers)
{
    // The maker is kept by the registry, so it must not rely on the store still being there.
    QPointer<MailStore> kept(store);
    views.addView(FrameViews::Slot::detail, Screen::mail, [kept, makers](FrameContext &context, QWidget *parent) -> QWidget * {
        // The captured makers are copied for each pane, which leaves them whole for the next one.
        return kept ? makeReadingDetail(kept, context, parent, makers) : nullptr;
    });
}

} // namespace qb
