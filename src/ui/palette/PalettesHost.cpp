/*
 * Keeps at most one palette over the main window, in step with what the shell says is open. Each
 * palettesChanged signal leads to refresh, which reads the shell's state, compares it with what
 * was last shown and, on a difference, takes the old palette down and puts up the new one. A
 * palette closes by calling back into the shell or a hook, so its removal comes through refresh
 * too.
 */
#include "ui/palette/PalettesHost.h"

#include "ui/palette/MovePalette.h"
#include "ui/palette/LabelPalette.h"
#include "ui/palette/SearchPalette.h"
#include "ui/window/FrameShell.h"

namespace qb {

PalettesHost::PalettesHost(PaletteContext context, Hooks hooks, QWidget *parent)
    : QWidget(parent), m_context(std::move(context)), m_hooks(std::move(hooks))
{
    if (m_context.shell)
        connect(m_context.shell, &FrameShell::palettesChanged, this, &PalettesHost::refresh);
    refresh();
}

void PalettesHost::refresh()
{
    FrameShell *shell = m_context.shell;
    Kind kind = Kind::none;
    std::optional<QStringList> ids;
    if (shell && shell->showsSearchPalette())
        kind = Kind::search;
    else if (shell && shell->movePaletteMessages()) {
        kind = Kind::move;
        ids = shell->movePaletteMessages();
    } else if (shell && shell->labelPaletteMessages()) {
        kind = Kind::label;
        ids = shell->labelPaletteMessages();
    }
    // Another list of messages has the same kind but other ids and gets a new palette; a signal
    // that changes neither leaves the open one and its typed text alone.
    if (kind == m_kind && ids == m_ids)
        return;
    if (m_palette) {
        // The keyboard goes back before the palette hides: hidden with the
        // keyboard, it would hand it along the window first (to the rail,
        // with a focus frame).
        if (m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->window() == window())
            m_focusBefore->setFocus(Qt::OtherFocusReason);
        else if (QWidget *focused = window()->focusWidget(); focused && m_palette->isAncestorOf(focused))
            focused->clearFocus();
        // The palette may be closing from inside one of its own handlers.
        m_palette->hide();
        m_palette->deleteLater();
        m_palette = nullptr;
    }
    m_kind = kind;
    m_ids = ids;
    if (kind == Kind::none || !m_context.mail)
        return;
    // Read after the old palette gave the keyboard back, so going straight from one palette to
    // another still remembers the widget underneath.
    m_focusBefore = window()->focusWidget();
    QPointer<FrameShell> weakShell(shell);
    switch (kind) {
    case Kind::search: {
        // The hook takes the request as it answers, so it is asked once for each search palette.
        const bool commands = m_hooks.takeOpensCommands && m_hooks.takeOpensCommands();
        m_palette = new SearchPalette(m_context, m_context.mail.cache, [weakShell] {
            if (weakShell)
                weakShell->setShowsSearchPalette(false);
        }, m_hooks.openInWindow, commands, this);
        break;
    }
    case Kind::move:
        m_palette = new MovePalette(m_context.mail, *ids, [weakShell] {
            if (weakShell)
                weakShell->closeMovePalette();
        }, this);
        break;
    case Kind::label:
        m_palette = new LabelPalette(m_context.mail, *ids, m_hooks.closeLabelPalette, this);
        break;
    case Kind::none: break;
    }
    m_palette->setGeometry(rect());
    m_palette->show();
    m_palette->raise();
}

void PalettesHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_palette)
        m_palette->setGeometry(rect());
}

} // namespace qb
