/*
 * Watches the key events of the whole application through an event filter and turns them into
 * undo, redo and shortcut actions. Qt sends a ShortcutOverride before it matches menu shortcuts,
 * and a key press afterwards; eventFilter() offers both to handle(), and once the first is taken,
 * m_taken makes it swallow the second so that nothing runs twice. handle() tries undo, then looks
 * up keys without Ctrl and gives the action to perform(), which goes through MessageCommands or
 * acts on the shell, store or preferences. Whatever is refused on the way continues to the widget
 * or menu it was meant for.
 */
#include "ui/window/ShortcutDispatcher.h"

#include "platform/base/StartTask.h"
#include "core/AppLock.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/SendQueue.h"
#include "mail/store/WindowRequests.h"
#include "settings/PreferencesStore.h"
#include "core/ShortcutKeys.h"
#include "ui/kit/Shortcuts.h"
#include "ui/window/FrameShell.h"
#include "ui/window/MailWindow.h"
#include "ui/window/MessageCommands.h"
#include "ui/window/WindowWatchers.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace qb {

namespace {

using A = ShortcutAction;
using Item = MessageCommands::Item;

// nullopt means the action is no message command, and perform() goes on to its own switch.
std::optional<Item> itemOf(ShortcutAction action)
{
    switch (action) {
    case A::reply: return Item::reply;
    case A::replyAll: return Item::replyAll;
    case A::forward: return Item::forward;
    case A::archive: return Item::archive;
    case A::moveTo: return Item::moveTo;
    case A::label: return Item::label;
    case A::spam: return Item::spam;
    case A::delete_: return Item::delete_;
    case A::emptyTrash: return Item::emptyTrash;
    case A::emptySpam: return Item::emptySpam;
    case A::toggleRead: return Item::toggleRead;
    case A::toggleStar: return Item::toggleStar;
    case A::addToReminders: return Item::addToReminders;
    case A::nextMessage: return Item::nextMessage;
    case A::previousMessage: return Item::previousMessage;
    case A::firstMessage: return Item::firstMessage;
    case A::checkMail: return Item::checkMail;
    default: return std::nullopt;
    }
}

// The actions that also run on the screens besides mail.
bool runsOffMail(ShortcutAction action)
{
    // firstMessage and checkMail run through itemOf() and MessageCommands, the other six through
    // the switch in perform().
    switch (action) {
    case A::newMessage:
    case A::search:
    case A::searchEverywhere:
    case A::firstMessage:
    case A::checkMail:
    case A::toggleSidebar:
    case A::showShortcuts:
    case A::openQuillAI: return true;
    default: return false;
    }
}

bool isTextField(QWidget *w)
{
    if (qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w)
        || qobject_cast<QAbstractSpinBox *>(w))
        return true;
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->isEditable();
    return false;
}

// Climbs from the widget itself, since the focus may be on something inside the list, such as an
// inline editor. Null, when nothing has the focus, gives false.
bool inTable(QWidget *w)
{
    for (; w; w = w->parentWidget())
        if (qobject_cast<QAbstractItemView *>(w))
            return true;
    return false;
}

// Drops flags such as the keypad's, which would upset the exact comparisons with Ctrl and
// Ctrl+Shift.
Qt::KeyboardModifiers heldModifiers(const QKeyEvent *e)
{
    return e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

bool isZ(const QKeyEvent *e)
{
    return e->key() == Qt::Key_Z;
}

} // namespace

// The context is kept by reference and has to outlive the dispatcher. commands is called anew for
// each message action, so what it returns may change over time or be null.
ShortcutDispatcher::ShortcutDispatcher(FrameContext &context, std::function<MessageCommands *()> commands, QObject *parent)
    : QObject(parent), m_context(context), m_commands(std::move(commands))
{
}

ShortcutDispatcher::~ShortcutDispatcher()
{
    uninstall();
}

void ShortcutDispatcher::install()
{
    if (m_installed || !qApp)
        return;
    qApp->installEventFilter(this);
    m_installed = true;
}

void ShortcutDispatcher::uninstall()
{
    if (!m_installed)
        return;
    // The destructor also comes through here, possibly after the application object is gone; then
    // there is no filter left to remove.
    if (qApp)
        qApp->removeEventFilter(this);
    m_installed = false;
}

bool ShortcutDispatcher::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return false;
    // Qt passes a key press through the QWindow before the widget. Skipping objects that are no
    // widgets keeps m_taken intact until the widget's turn.
    auto *target = qobject_cast<QWidget *>(watched);
    if (!target)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (type == QEvent::KeyPress) {
        // The press whose shortcut check was taken ends here.
        if (m_taken && *m_taken == key->keyCombination()) {
            m_taken.reset();
            return true;
        }
        // A different press arrived, so the mark is out of date; left in place, it could swallow a
        // later press of the old key.
        m_taken.reset();
    }
    if (!handle(key, target))
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Taken before the menus' shortcuts; the press that follows is swallowed.
        event->accept();
        m_taken = key->keyCombination();
    }
    return true;
}

bool ShortcutDispatcher::isTyping(QWidget *window)
{
    QWidget *focus = window ? window->focusWidget() : nullptr;
    if (!focus)
        return false;
    if (isTextField(focus))
        return true;
    // The focus may sit on a widget inside the editor, so its ancestors are checked too.
    for (QWidget *w = focus; w; w = w->parentWidget())
        if (w->inherits("qb::EditorWebView"))
            return true;
    return false;
}

// Any visible dialog below the window, at whatever depth, counts as a sheet; dialogs that exist
// but are hidden do not.
bool ShortcutDispatcher::isMainWindowEvent(QWidget *window)
{
    if (!window || window->objectName() != QLatin1String(mainWindowName) || !window->isActiveWindow()
        || QApplication::activeModalWidget())
        return false;
    const QList<QDialog *> sheets = window->findChildren<QDialog *>();
    return std::none_of(sheets.begin(), sheets.end(), [](QDialog *d) { return d->isVisible(); });
}

bool ShortcutDispatcher::handle(QKeyEvent *event, QWidget *target)
{
    // Comes before all else, so that not even undo gets through while the lock is on.
    if (m_context.lock && m_context.lock->isLocked())
        return false;
    QWidget *window = target->window();
    if (undoSendInComposer && heldModifiers(event) == Qt::ControlModifier && isZ(event) && !QApplication::activeModalWidget()
        && undoSendInComposer(window))
        return true;
    if (undoInMainWindow(event, window))
        return true;
    FrameShell *shell = m_context.shell;
    if (!shell || shell->showsSearchPalette() || shell->movePaletteMessages() || shell->labelPaletteMessages())
        return false;
    // The key first: a modifier pressed alone, or a key only the menus'
    // shortcuts have, walks none of the window's widgets for sheets (each
    // level a press passes up to its parent asks again).
    const QList<KeyShortcut> candidates = shortcutsOfKeyPress(event->key(), event->text(), event->modifiers());
    // all_of is also true for an empty list, which covers a press that yields no shortcut at all.
    if (std::all_of(candidates.cbegin(), candidates.cend(),
                    [](const KeyShortcut &s) { return (s.modifiers & KeyShortcut::command) != 0; }))
        return false;
    if (!isMainWindowEvent(window) || isTyping(window))
        return false;
    const bool tableHasKeys = inTable(window->focusWidget());
    // Built for each press, so a changed scheme or custom shortcut applies at once. The context's
    // preferences have to be set by now.
    const ShortcutKeys keys{m_context.preferences->shortcutScheme(), m_context.preferences->customShortcuts()};
    for (const KeyShortcut &shortcut : candidates) {
        // Shortcuts with Ctrl are the menus'.
        if (shortcut.modifiers & KeyShortcut::command)
            continue;
        // Plain arrows stay with a focused list, which moves its own selection; with a modifier
        // they can still be shortcuts.
        if (tableHasKeys && shortcut.modifiers == 0 && (shortcut.key == u"up" || shortcut.key == u"down"))
            return false;
        const auto action = keys.action(shortcut);
        if (!action)
            continue;
        // The first candidate bound to an action decides. If that action belongs to mail alone,
        // the key goes back to the current screen and no further candidate is tried.
        if (shell->screen() != Screen::mail && !runsOffMail(*action))
            return false;
        // The press counts as taken even when perform() finds the command disabled, so a bound key
        // does not fall through to the focused widget.
        perform(*action);
        return true;
    }
    return false;
}

bool ShortcutDispatcher::undoInMainWindow(QKeyEvent *event, QWidget *window)
{
    // The key first: every other key would walk the window's widgets for
    // sheets here and again in handle().
    if (!isZ(event))
        return false;
    // The match is exact: Ctrl+Z undoes, Ctrl+Shift+Z redoes, and Ctrl+Alt+Z passes on. Only the
    // first can take back a waiting send below.
    const Qt::KeyboardModifiers held = heldModifiers(event);
    if (held != Qt::ControlModifier && held != (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    // Unlike isMainWindowEvent(), this goes by the window's type and not its object name.
    if (!qobject_cast<MailWindow *>(window) || !window->isActiveWindow() || QApplication::activeModalWidget())
        return false;
    const QList<QDialog *> sheets = window->findChildren<QDialog *>();
    if (std::any_of(sheets.begin(), sheets.end(), [](QDialog *d) { return d->isVisible(); }))
        return false;
    FrameShell *shell = m_context.shell;
    if (shell && (shell->showsSearchPalette() || shell->movePaletteMessages() || shell->labelPaletteMessages()))
        return false;
    // A send waiting out its delay comes back first, newest first, whatever
    // field has the keyboard: the composer's typing is not what Ctrl+Z is for
    // while its message is about to go.
    if (held == Qt::ControlModifier && m_context.store && m_context.store->sendQueue().undoLast())
        return true;
    // Otherwise a field being typed in undoes its own text.
    if (isTyping(window))
        return false;
    if (!m_context.store)
        return false;
    UndoStack *undo = &m_context.store->writes().undoManager();
    // With nothing to undo or redo the press is refused, so it stays available to whatever else
    // handles the key.
    if (held == Qt::ControlModifier) {
        if (!undo->canUndo())
            return false;
        undo->undo();
        return true;
    }
    if (!undo->canRedo())
        return false;
    undo->redo();
    return true;
}

void ShortcutDispatcher::perform(ShortcutAction action)
{
    FrameShell *shell = m_context.shell;
    PreferencesStore *prefs = m_context.preferences;
    if (const auto item = itemOf(action)) {
        MessageCommands *commands = m_commands ? m_commands() : nullptr;
        if (!commands)
            return;
        // Evaluated at the moment of the press, and the same state is handed to run(), so the
        // command acts on what was checked. A disabled command does nothing.
        const MessageCommands::State state = commands->evaluate(*item);
        if (state.isEnabled(*item))
            commands->run(*item, state);
        return;
    }
    switch (action) {
    case A::newMessage:
        if (m_context.store && !m_context.store->directory().accounts().isEmpty() && shell)
            startTask(shell->composeFor(FrameShell::ComposeKind::newMessage, std::nullopt));
        return;
    case A::search:
        if (m_context.store)
            m_context.store->requests().requestSearchFocus();
        return;
    // The palette is only ever opened here: the check keeps the toggle from closing one that is
    // already showing.
    case A::searchEverywhere:
        if (shell && !shell->showsSearchPalette())
            shell->toggleSearchPalette();
        return;
    case A::toggleSidebar:
        prefs->setMailSidebarHidden(!prefs->mailSidebarHidden());
        return;
    case A::showShortcuts:
        if (shell)
            shell->openSettings(QStringLiteral("shortcuts"));
        return;
    case A::openQuillAI:
        if (openQuillAI)
            openQuillAI();
        return;
    default:
        // Send, Send Later and the signature act in the composer alone.
        return;
    }
}

} // namespace qb
