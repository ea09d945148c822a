#include "ui/reading/ReadingViews.h"

#include "ui/reading/DetailPane.h"
#include "ui/reading/UnsubscribeButton.h"
#include "ui/window/FrameShell.h"
#include "ui/window/FrameTasks.h"

#include <QMenu>

namespace qb {

QWidget *ReadingViews::makeDetail(MailStore *store, FrameContext &context, QWidget *parent, SharedViewMakers makers)
{
    FrameViews *views = context.views;
    FrameContext *kept = &context; // the shell's context outlives every window
    DetailHooks hooks;
    if (views)
        hooks.fillLabels = [views, kept](QMenu *menu, const QStringList &ids) { views->fillLabelMenu(menu, ids, *kept); };
    if (context.shell) {
        QPointer<FrameShell> shell(context.shell);
        hooks.compose = [shell](DetailHooks::Compose kind, const QString &id) {
            if (!shell)
                return;
            const auto to = kind == DetailHooks::Compose::reply      ? FrameShell::ComposeKind::reply
                            : kind == DetailHooks::Compose::replyAll ? FrameShell::ComposeKind::replyAll
                                                                     : FrameShell::ComposeKind::forward;
            detach(shell->composeFor(to, id));
        };
        hooks.openMovePalette = [shell](const QStringList &ids) {
            if (shell)
                shell->openMovePalette(ids);
        };
        hooks.addToReminders = [shell](const QString &id) {
            if (shell)
                shell->keepAsReminder(id);
        };
        hooks.continueDraft = [shell] {
            if (shell)
                shell->openSelectedDraft();
        };
    }
    if (store)
        UnsubscribePost::install(*store);
    return new MessageDetail(store, std::move(hooks), std::move(makers), parent);
}

QWidget *ReadingViews::make(Slot slot, Screen screen, FrameContext &context, QWidget *parent)
{
    if (slot == Slot::detail && screen == Screen::mail && m_readingStore)
        return makeDetail(m_readingStore, context, parent, m_makers);
    return ListViews::make(slot, screen, context, parent);
}

} // namespace qb
