#include "ui/list/ListViews.h"

#include "mail/store/MailStore.h"
#include "ui/list/MessageListPane.h"
#include "ui/list/MessageListRows.h"
#include "ui/list/MessageTable.h"
#include "ui/list/MoveFoldersSheet.h"
#include "ui/list/MovePalette.h"
#include "ui/window/FrameShell.h"
#include "ui/window/FrameTasks.h"
#include "ui/window/RegisteredViews.h"

#include <QLineEdit>
#include <QPointer>
#include <QResizeEvent>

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
            detach(kept->printMessages(ids));
    };
    hooks.openMovePalette = [kept](const QStringList &ids) {
        if (kept)
            kept->openMovePalette(ids);
    };
    return hooks;
}

// The frame's palettes slot: shows the move palette while the shell names
// messages for it, and gives focus back to where it was when it closes.
class PaletteHost : public QWidget {
public:
    PaletteHost(MailStore *store, FrameShell *shell, QWidget *parent) : QWidget(parent), m_store(store), m_shell(shell)
    {
        if (shell)
            connect(shell, &FrameShell::palettesChanged, this, [this] { refresh(); });
        refresh();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (m_palette)
            m_palette->setGeometry(rect());
    }

private:
    void refresh()
    {
        const auto ids = m_shell ? m_shell->movePaletteMessages() : std::nullopt;
        if (ids == m_shown)
            return;
        m_shown = ids;
        if (m_palette) {
            // The palette may be closing from inside one of its own handlers.
            m_palette->hide();
            m_palette->deleteLater();
            m_palette = nullptr;
            if (m_focusBefore)
                m_focusBefore->setFocus(Qt::OtherFocusReason);
        }
        if (!ids || !m_store)
            return;
        m_focusBefore = window()->focusWidget();
        QPointer<FrameShell> shell(m_shell);
        m_palette = new MovePalette(m_store, *ids, [shell] {
            if (shell)
                shell->closeMovePalette();
        }, this);
        m_palette->setGeometry(rect());
        m_palette->show();
        m_palette->field()->setFocus(Qt::PopupFocusReason);
    }

    QPointer<MailStore> m_store;
    QPointer<FrameShell> m_shell;
    QPointer<MovePalette> m_palette;
    QPointer<QWidget> m_focusBefore;
    std::optional<QStringList> m_shown;
};

} // namespace

void addListViews(RegisteredViews &views, MailStore *store, ListViewHooks hooks)
{
    using Slot = FrameViews::Slot;
    QPointer<MailStore> kept(store);
    views.addView(Slot::list, Screen::mail, [kept, hooks](FrameContext &context, QWidget *parent) -> QWidget * {
        if (!kept)
            return nullptr;
        auto *pane = new MessageListPane(kept, parent);
        pane->table()->rowMenuHooks = shellHooks(context.shell);
        pane->table()->rowMenuHooks.labelItems = hooks.labelItems;
        if (QPointer<FrameShell> shell = context.shell) {
            pane->composeNewMessage = [shell] {
                if (shell)
                    detach(shell->composeFor(FrameShell::ComposeKind::newMessage, std::nullopt));
            };
            pane->composeWithFiles = [shell](const QStringList &paths) {
                if (shell)
                    detach(shell->composeWithFiles(paths));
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
            pane->palettesChanged();
        }
        if (hooks.openWindow)
            pane->rows()->openWindow = hooks.openWindow;
        if (hooks.answerSurvey)
            pane->answerSurvey = hooks.answerSurvey;
        return pane;
    });
    views.addView(Slot::palettes, Screen::mail, [kept](FrameContext &context, QWidget *parent) -> QWidget * {
        return kept ? new PaletteHost(kept, context.shell, parent) : nullptr;
    });
    // Only the move palette is built here.
    views.addPalettes({FrameViews::Palette::move});
    views.addSheet(FrameSheet::Kind::moveFolders, [kept](const FrameSheet &sheet, FrameContext &context, QWidget *window,
                                                         std::function<void(const SheetResult &)> &done) {
        if (!sheet.account || !kept)
            return false;
        PreferencesStore *prefs = context.preferences ? context.preferences : kept->preferences();
        auto *chooser = new MoveFoldersSheet(kept, prefs, *sheet.account, window);
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(chooser, &QDialog::finished, chooser, [done] {
            if (done)
                done(SheetResult());
        });
        chooser->open();
        return true;
    });
}

} // namespace qb
