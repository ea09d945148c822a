/*
 * Offers the commands on selected mail through the Message menu and its keyboard shortcuts. Each
 * command is one QAction, and evaluate() gathers a State from the store, the shell and the window
 * that decides its title, whether it is enabled and shown, and what it works on. Opening the menu
 * captures a full State for the chosen item; a shortcut pressed with no menu open gets one worked
 * out for its item alone. Either way triggered() tests the State before run() passes the work on.
 * Marking everything read and emptying a mailbox ask first, in a message box or through a
 * replaceable function.
 */
#include "ui/window/MessageCommands.h"

#include "platform/base/StartTask.h"
#include "core/AppLock.h"
#include "mail/store/FolderWide.h"
#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/ListState.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/MailboxRefresh.h"
#include "mail/store/ReadState.h"
#include "mail/store/StoredMessages.h"
#include "settings/PreferencesStore.h"
#include "ui/kit/PlainText.h"
#include "ui/window/FrameShell.h"
#include "ui/window/Emptying.h"
#include "ui/window/SchemeShortcuts.h"
#include "ui/window/WindowWatchers.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <initializer_list>

namespace qb {

namespace {

using Item = MessageCommands::Item;

// The shortcut action behind an item, where it has one.
std::optional<ShortcutAction> shortcutOf(Item item)
{
    // Items under default have no entry in the shortcut scheme. refreshShortcuts() passes over
    // them, so the fixed keys of Print and the command palette outlast a change of scheme.
    switch (item) {
    case Item::reply: return ShortcutAction::reply;
    case Item::replyAll: return ShortcutAction::replyAll;
    case Item::forward: return ShortcutAction::forward;
    case Item::addToReminders: return ShortcutAction::addToReminders;
    case Item::archive: return ShortcutAction::archive;
    case Item::moveTo: return ShortcutAction::moveTo;
    case Item::label: return ShortcutAction::label;
    case Item::spam: return ShortcutAction::spam;
    case Item::delete_: return ShortcutAction::delete_;
    case Item::toggleRead: return ShortcutAction::toggleRead;
    case Item::toggleStar: return ShortcutAction::toggleStar;
    case Item::nextMessage: return ShortcutAction::nextMessage;
    case Item::previousMessage: return ShortcutAction::previousMessage;
    case Item::firstMessage: return ShortcutAction::firstMessage;
    case Item::searchEverywhere: return ShortcutAction::searchEverywhere;
    case Item::emptyTrash: return ShortcutAction::emptyTrash;
    case Item::emptySpam: return ShortcutAction::emptySpam;
    case Item::checkMail: return ShortcutAction::checkMail;
    default: return std::nullopt;
    }
}

// Separators go before these items.
bool startsGroup(Item item)
{
    return item == Item::archive || item == Item::toggleRead || item == Item::nextMessage || item == Item::markAllRead
           || item == Item::checkMail;
}

// One group per conversation holding one of the ids (all its message ids),
// then one per id in no conversation.
QList<QStringList> conversationMembers(const MailStore &store, const QStringList &ids)
{
    // With a and b in one conversation and c alone, the ids a, b, c give {a, b} and then {c}: a's
    // expansion marks b as seen, so b starts no second group.
    QList<QStringList> groups;
    QList<QStringList> singles;
    QSet<QString> seen;
    for (const QString &id : ids) {
        if (seen.contains(id))
            continue;
        const QStringList members = store.reads().expandToConversations({id});
        for (const QString &m : members)
            seen.insert(m);
        if (members.size() > 1)
            groups.append(members);
        else
            singles.append({id});
    }
    return groups + singles;
}

// The Message menu's own rule for Send Again and Forward as Original: mail
// from any of the user's addresses is theirs, wherever it lies; mail from
// others is received unless it lies in Sent or Drafts.
bool isOwnMessage(const MailStore &store, const QString &id)
{
    const MailMessage *m = store.storedMessages().find(id);
    return m && store.directory().ownAddresses().contains((*m)->from->email.toLower());
}

bool isReceivedMessage(const MailStore &store, const QString &id)
{
    const MailMessage *m = store.storedMessages().find(id);
    // A message the store does not hold counts as neither own nor received.
    if (!m || isOwnMessage(store, id))
        return false;
    const auto folder = store.directory().folder((*m)->folderID);
    return !folder || !MailFolder::holdsOwnMail(folder->role);
}

// Archive, Move to Spam and Delete take the messages the state found when
// it was worked out for these very ids (a state made by hand names ids only).
QCoro::Task<void> file(const MessageActions &actions, MessageAction action, const MessageCommands::State &s)
{
    if (s.filing.asked == s.workingIDs)
        return actions.perform(action, s.filing);
    return actions.perform(action, s.workingIDs);
}

} // namespace

// The order here is the order of the menu, and startsGroup() places its separators by it. An item
// left out gets no action, no shortcut and no place in the menu.
const QList<Item> &MessageCommands::allItems()
{
    static const QList<Item> items{
        Item::reply, Item::replyAll, Item::forward, Item::sendAgain, Item::forwardAsOriginal, Item::addToReminders,
        Item::addToCalendar, Item::screenshot, Item::print, Item::showRawSource, Item::archive, Item::moveTo,
        Item::label, Item::spam, Item::delete_, Item::toggleRead, Item::toggleStar, Item::removeThreadStar, Item::pin,
        Item::labels, Item::nextMessage, Item::previousMessage, Item::firstMessage, Item::searchEverywhere,
        Item::commandPalette, Item::markAllRead, Item::emptyTrash, Item::emptySpam, Item::checkMail,
    };
    return items;
}

// These two items are hidden rather than greyed. triggered() tests this as well as isEnabled(), so
// a hidden item does not run from a shortcut either.
bool MessageCommands::State::isShown(Item item) const
{
    if (item == Item::showRawSource)
        return showsRawSource;
    if (item == Item::removeThreadStar)
        return !starredInThreads.isEmpty();
    return true;
}

bool MessageCommands::State::isEnabled(Item item) const
{
    if (locked)
        return false;
    // evaluate() leaves both the single message and the ids empty while a palette is open, the
    // window is not key or the list is missing, so the rules built on these two cover those cases
    // without naming them.
    const bool noSingle = !single.has_value();
    const bool noSelection = workingIDs.isEmpty();
    switch (item) {
    case Item::reply:
    case Item::replyAll:
    case Item::forward:
    case Item::addToReminders:
    case Item::addToCalendar:
    case Item::screenshot:
    case Item::print:
    case Item::showRawSource: return !noSingle;
    case Item::sendAgain: return !noSingle && isOwn;
    case Item::forwardAsOriginal: return !noSingle && isReceived;
    // The facts are filled only when evaluate() was asked for one of the three filing items or for
    // everything, so this answer counts only for a full State or one made for such an item.
    case Item::archive: return !noSelection && MessageActions::allows(MessageAction::archive, filing.facts);
    case Item::spam: return !noSelection && MessageActions::allows(MessageAction::spam, filing.facts);
    case Item::delete_: return !noSelection && MessageActions::allows(MessageAction::delete_, filing.facts);
    case Item::moveTo:
    case Item::label:
    case Item::toggleRead:
    case Item::toggleStar:
    case Item::pin: return !noSelection;
    // Nothing to test: isShown() hides the star item when there is no star to remove, and Labels
    // only opens a submenu.
    case Item::removeThreadStar:
    case Item::labels: return true;
    case Item::nextMessage:
    case Item::previousMessage: return !noAccounts && !notKey && !noList;
    case Item::checkMail: return !noAccounts && !notKey;
    // Does not ask for the main window to be key, unlike Next and Previous: run() leaves the move
    // to the shell instead of stepping through the list.
    case Item::firstMessage: return !noAccounts && !noList;
    case Item::searchEverywhere:
    case Item::commandPalette: return !noAccounts;
    case Item::markAllRead: {
        const auto kind = selectedMailbox.kind();
        const bool excluded = kind == Mailbox::Kind::label || kind == Mailbox::Kind::smartFolder
                              || kind == Mailbox::Kind::starred || kind == Mailbox::Kind::vip;
        return !noAccounts && !excluded && !notKey && !notMail;
    }
    case Item::emptyTrash: return trashHasFolders && !notKey && !notMail;
    case Item::emptySpam: return spamHasFolders && !notKey && !notMail;
    }
    // The switch has no default, so a compiler can warn about an item without a rule; every item
    // of allItems() returns above.
    return false;
}

// The constructor calls this on an untouched State, so the judged titles (Delete, read, star) show
// what empty facts give until build() sets them for the selection.
QString MessageCommands::State::title(Item item) const
{
    switch (item) {
    case Item::reply: return tr("Reply");
    case Item::replyAll: return tr("Reply All");
    case Item::forward: return tr("Forward");
    case Item::sendAgain: return tr("Send Again");
    case Item::forwardAsOriginal: return tr("Forward as Original");
    case Item::addToReminders: return tr("Add to Reminders");
    case Item::addToCalendar: return tr("Add to Calendar…");
    case Item::screenshot: return tr("Screenshot…");
    case Item::print: return tr("Print…");
    case Item::showRawSource: return tr("Show Raw Source");
    case Item::archive: return tr("Archive");
    case Item::moveTo: return tr("Move to Folder…");
    case Item::label: return tr("Label…");
    case Item::spam: return tr("Move to Spam");
    case Item::delete_: return MessageActions::judge(MessageAction::delete_, filing.facts).title;
    case Item::toggleRead: return read.title;
    case Item::toggleStar: return star.title;
    case Item::removeThreadStar: return tr("Remove Star From Thread");
    // sets is the direction the command would take: true offers to pin, false to unpin. run()
    // passes the same value on.
    case Item::pin: return pin.sets ? tr("Pin to Top") : tr("Unpin");
    case Item::labels: return tr("Labels");
    case Item::nextMessage: return tr("Next Message");
    case Item::previousMessage: return tr("Previous Message");
    case Item::firstMessage: return tr("First Message in the Inbox");
    case Item::searchEverywhere: return tr("Search Everywhere…");
    case Item::commandPalette: return tr("Command Palette…");
    case Item::markAllRead: return tr("Mark All as Read");
    case Item::emptyTrash: return tr("Empty Trash…");
    case Item::emptySpam: return tr("Empty Spam…");
    case Item::checkMail: return tr("Check for New Mail");
    }
    return {};
}

MessageCommands::MessageCommands(FrameContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_menu(new QMenu(tr("Message"))), m_labelsMenu(new QMenu(tr("Labels")))
{
    // Both menus are made without a parent, as this object is no widget, so their deletion is tied
    // to its destroyed signal.
    connect(this, &QObject::destroyed, m_menu, &QObject::deleteLater);
    connect(this, &QObject::destroyed, m_labelsMenu, &QObject::deleteLater);
    for (Item item : allItems()) {
        auto *a = new QAction(State().title(item), this);
        // A shortcut of this kind fires only while a window that holds the action is active.
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, [this, item] { triggered(item); });
        m_actions.insert(int(item), a);
    }
    action(Item::labels)->setMenu(m_labelsMenu);
    action(Item::print)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    action(Item::commandPalette)->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    refreshShortcuts();
    connect(m_context.preferences, &PreferencesStore::settingChanged, this, [this](const QString &name) {
        if (name == QLatin1String("shortcutScheme") || name == QLatin1String("customShortcuts"))
            refreshShortcuts();
    });
    connect(m_menu, &QMenu::aboutToShow, this, &MessageCommands::build);
    // Clearing the captured state here at once would take it from the item just chosen, which
    // would then work on a selection evaluated afresh.
    connect(m_menu, &QMenu::aboutToHide, this, [this] {
        // The chosen item is triggered right after the menu hides.
        QTimer::singleShot(0, this, &MessageCommands::menuClosed);
    });
    connect(m_labelsMenu, &QMenu::aboutToShow, this, [this] {
        m_labelsMenu->clear();
        // Inside the open Message menu the labels go to the messages that menu was built for; a
        // submenu opened by itself takes the present selection.
        const QStringList ids = m_captured ? m_captured->workingIDs : evaluate(Item::labels).workingIDs;
        if (m_context.views)
            m_context.views->fillLabelMenu(m_labelsMenu, ids, m_context);
    });
}

QList<QAction *> MessageCommands::actions() const
{
    QList<QAction *> out;
    for (Item item : allItems())
        out.append(action(item));
    return out;
}

void MessageCommands::refreshShortcuts()
{
    for (Item item : allItems()) {
        if (const auto sa = shortcutOf(item)) {
            const auto keys = menuKeySequence(*sa, *m_context.preferences);
            // An empty sequence takes away the key of the previous scheme when the new one gives
            // the item no menu key.
            action(item)->setShortcut(keys.value_or(QKeySequence()));
        }
    }
}

// With only set, work needed by other items is left out and their fields keep their defaults, so
// the result answers for that one item. Without it every needs() test passes and the State fits
// the whole menu.
MessageCommands::State MessageCommands::evaluate(std::optional<Item> only) const
{
    const auto needs = [&](std::initializer_list<Item> items) {
        return !only || std::find(items.begin(), items.end(), *only) != items.end();
    };
    State s;
    MailStore &store = *m_context.store;
    FrameShell &shell = *m_context.shell;
    s.notKey = !(m_context.keyWindow && m_context.keyWindow->mainWindowIsKey());
    s.locked = m_context.lock && m_context.lock->isLocked();
    // Both arrangements show the list slot's view.
    s.noList = !m_context.views || m_context.views->isPlaceholder(FrameViews::Slot::list);
    // Any one of these empties the selection the commands see, so that a shortcut cannot act on
    // mail behind an open palette or another window.
    s.blocked = shell.showsSearchPalette() || shell.movePaletteMessages() || shell.labelPaletteMessages() || s.notKey
                || s.locked || s.noList;
    if (!s.blocked) {
        const QSet<QString> &selection = store.listState().selection();
        s.workingIDs = QStringList(selection.begin(), selection.end());
        // Only the one-message items read it: with a thousand selected,
        // telling whether they are one conversation walks the list.
        if (needs({Item::reply, Item::replyAll, Item::forward, Item::sendAgain, Item::forwardAsOriginal,
                   Item::addToReminders, Item::addToCalendar, Item::screenshot, Item::print, Item::showRawSource}))
            s.single = store.listState().selectedMessageID();
    }
    const StoredMessages &stored = store.storedMessages();
    // Only messages the store holds are counted. Of three selected with one unread and all
    // starred, found is 3, anyUnread is true and someUnstarred is false.
    MessageActions::Facts marks;
    marks.locked = s.locked;
    if (needs({Item::toggleRead, Item::toggleStar}))
        for (const auto &id : s.workingIDs)
            if (const MailMessage *m = stored.find(id)) {
                ++marks.found;
                marks.anyUnread = marks.anyUnread || (*m)->isUnread;
                marks.someUnstarred = marks.someUnstarred || !(*m)->isFlagged;
            }

    // Grouped once: with a thousand selected, each grouping looks every one up.
    const bool grouped = needs({Item::pin, Item::removeThreadStar});
    const QStringList &pinList = store.listState().pins();
    // Pins are kept under message keys, not ids, so each message is turned into its key before the
    // lookup.
    const QSet<QString> pins = grouped ? QSet<QString>(pinList.cbegin(), pinList.cend()) : QSet<QString>();
    const QList<QStringList> groups = grouped ? conversationMembers(store, s.workingIDs) : QList<QStringList>();
    bool pinsAll = grouped;
    // A conversation counts as pinned when any one of its stored messages is. With two
    // conversations selected and one of them pinned, the other ends the loop with pinsAll false,
    // so offersPin becomes true; with both pinned it becomes false.
    for (const QStringList &group : groups) {
        bool pinned = false;
        int held = 0;
        for (const auto &id : group) {
            const MailMessage *m = stored.find(id);
            if (!m)
                continue;
            ++held;
            pinned = pinned || pins.contains(OrderedLists::messageKey(*m));
        }
        if (!pinned || held == 0) {
            pinsAll = false;
            break;
        }
    }
    marks.offersPin = !pinsAll;
    s.read = MessageActions::judge(MessageMark::read, marks);
    s.star = MessageActions::judge(MessageMark::star, marks);
    s.pin = MessageActions::judge(MessageMark::pin, marks);
    // Takes in starred messages that are not selected themselves: one selected message of a thread
    // of four with two stars lists both starred ids. A message on its own is passed over.
    for (const QStringList &group : groups) {
        if (group.size() < 2)
            continue;
        for (const auto &id : group)
            if (const MailMessage *m = stored.find(id); m && (*m)->isFlagged)
                s.starredInThreads.append(id);
    }

    s.noAccounts = m_context.store->directory().accounts().isEmpty();
    s.notMail = shell.screen() != Screen::mail;
    s.showsRawSource = m_context.preferences->showsRawSource();
    if (s.single && needs({Item::sendAgain, Item::forwardAsOriginal})) {
        s.isOwn = isOwnMessage(store, *s.single);
        s.isReceived = isReceivedMessage(store, *s.single);
    }
    s.selectedMailbox = store.listState().selectedMailbox();
    // The target is kept with the State, so the mailbox that is emptied is the one whose folders
    // were checked here.
    if (needs({Item::emptyTrash})) {
        s.trashTarget = mailboxToEmpty(store, MailFolder::Role::trash);
        s.trashHasFolders = !emptiableFolders(store, s.trashTarget).isEmpty();
    }
    if (needs({Item::emptySpam})) {
        s.spamTarget = mailboxToEmpty(store, MailFolder::Role::spam);
        s.spamHasFolders = !emptiableFolders(store, s.spamTarget).isEmpty();
    }
    if (!s.workingIDs.isEmpty() && needs({Item::archive, Item::spam, Item::delete_}))
        s.filing = m_context.store->actions().heldOf(s.workingIDs);
    return s;
}

void MessageCommands::build()
{
    // Held until menuClosed(), so the chosen item acts on the messages the menu was built for,
    // even when the selection changes while it is open.
    m_captured = evaluate();
    const State &s = *m_captured;
    // The actions belong to this object, so clear() only takes them out; the separators belong to
    // the menu and are deleted here.
    m_menu->clear();
    for (Item item : allItems()) {
        if (startsGroup(item))
            m_menu->addSeparator();
        QAction *a = action(item);
        a->setText(s.title(item));
        a->setEnabled(s.isEnabled(item));
        a->setVisible(s.isShown(item));
        m_menu->addAction(a);
    }
    emit menuBuilt();
}

void MessageCommands::menuClosed()
{
    // The menu may have been opened again before this delayed call; the captured state then
    // belongs to the new opening.
    if (m_menu->isVisible())
        return;
    m_captured.reset();
    // Between openings every item stays enabled so that its shortcut reaches
    // triggered(), which reads the state afresh.
    for (QAction *a : actions()) {
        a->setEnabled(true);
        a->setVisible(true);
    }
}

void MessageCommands::triggered(Item item)
{
    const bool fromMenu = m_captured.has_value();
    const State state = fromMenu ? *m_captured : evaluate(item);
    // Comes before the enabled test, since the key must edit the typed text even with no message
    // selected. A choice from the menu always means the mail.
    if (!fromMenu && item == Item::delete_ && deleteTypedLine())
        return;
    // The real gate for shortcuts, as the actions themselves stay enabled between openings.
    if (!state.isEnabled(item) || !state.isShown(item))
        return;
    run(item, state);
}

// True means the key press was spent on the text field and the mail must be left alone.
bool MessageCommands::deleteTypedLine()
{
    // A Delete shortcut pressed while typing edits the text, not the mail.
    const auto shortcut = schemeShortcut(ShortcutAction::delete_, *m_context.preferences);
    // Only a scheme that deletes with this key clashes with typing; other delete shortcuts go on
    // to the mail.
    if (!shortcut || shortcut->key != QLatin1String("delete"))
        return false;
    QWidget *field = focusedTextField();
    if (!field)
        return false;
    if (auto *line = qobject_cast<QLineEdit *>(field)) {
        // Selects from the cursor back to the start, then deletes that: with the cursor after
        // "one" in "one two", " two" remains.
        line->home(true);
        line->del();
    } else if (auto *text = qobject_cast<QTextEdit *>(field)) {
        // textCursor() returns a copy, so the changed cursor is set back at the end. StartOfLine
        // means the line as displayed, so in a wrapped paragraph only the part on that row goes.
        QTextCursor c = text->textCursor();
        c.movePosition(QTextCursor::StartOfLine, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        text->setTextCursor(c);
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(field)) {
        QTextCursor c = plain->textCursor();
        c.movePosition(QTextCursor::StartOfLine, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        plain->setTextCursor(c);
    } else {
        // Any other field is sent the edit as keys: Shift+Home to select back to the start, then
        // Backspace. sendEvent() delivers at once, so events on the stack are enough.
        for (const auto &[key, mods] : {std::pair{Qt::Key_Home, Qt::ShiftModifier}, std::pair{Qt::Key_Backspace, Qt::NoModifier}}) {
            QKeyEvent press(QEvent::KeyPress, key, mods), release(QEvent::KeyRelease, key, mods);
            QApplication::sendEvent(field, &press);
            QApplication::sendEvent(field, &release);
        }
    }
    return true;
}

void MessageCommands::run(Item item, const State &s)
{
    MailStore &store = *m_context.store;
    FrameShell &shell = *m_context.shell;
    // The store's own: it outlives the frame, and so do the tasks it starts.
    const MessageActions &actions = m_context.store->actions();
    const QStringList ids = s.workingIDs;
    switch (item) {
    case Item::reply:
    case Item::replyAll:
    case Item::forward: {
        if (!s.single)
            return;
        const auto kind = item == Item::reply      ? FrameShell::ComposeKind::reply
                          : item == Item::replyAll ? FrameShell::ComposeKind::replyAll
                                                   : FrameShell::ComposeKind::forward;
        startTask(shell.composeFor(kind, *s.single));
        return;
    }
    case Item::sendAgain:
        if (s.single)
            startTask(shell.sendAgain(*s.single));
        return;
    case Item::forwardAsOriginal:
        if (s.single)
            startTask(shell.forwardAsOriginal(*s.single));
        return;
    case Item::addToReminders:
        if (s.single)
            shell.keepAsReminder(*s.single);
        return;
    case Item::addToCalendar:
        if (s.single)
            shell.addToCalendar(*s.single);
        return;
    case Item::showRawSource:
        if (s.single)
            shell.showRawSource(*s.single);
        return;
    case Item::screenshot:
        if (s.single && store.message(*s.single))
            shell.openScreenshot(*s.single);
        return;
    case Item::print:
        // Prints the whole conversation of the selected message, not that message alone.
        if (s.single)
            startTask(shell.printMessages(store.listState().conversationMessages(*s.single)));
        return;
    case Item::archive: startTask(file(actions, MessageAction::archive, s)); return;
    case Item::spam: startTask(file(actions, MessageAction::spam, s)); return;
    case Item::delete_: startTask(file(actions, MessageAction::delete_, s)); return;
    case Item::moveTo: {
        // Reads the selection as it is now, not the ids of the State, and widens it to whole
        // conversations before the palette opens.
        const QSet<QString> &selection = store.listState().selection();
        shell.openMovePalette(store.reads().expandToConversations(QStringList(selection.begin(), selection.end())));
        return;
    }
    case Item::label: shell.openLabelPalette(); return;
    // One direction for the whole selection, taken from the judgement, so a mixed selection ends
    // up alike.
    case Item::toggleRead: startTask(actions.mark(MessageMark::read, s.read.sets, ids)); return;
    case Item::toggleStar: startTask(actions.mark(MessageMark::star, s.star.sets, ids)); return;
    case Item::removeThreadStar: startTask(actions.mark(MessageMark::star, false, s.starredInThreads)); return;
    case Item::pin: startTask(actions.mark(MessageMark::pin, s.pin.sets, ids)); return;
    case Item::labels: return;
    case Item::nextMessage: store.listState().moveSelection(+1); return;
    case Item::previousMessage: store.listState().moveSelection(-1); return;
    case Item::firstMessage: shell.goToAllInboxes(); return;
    case Item::searchEverywhere:
        // isEnabled() does not look at open palettes for this item, so the same key closes the
        // search again.
        if (shell.showsSearchPalette())
            shell.setShowsSearchPalette(false);
        else
            shell.toggleSearchPalette();
        return;
    case Item::commandPalette: shell.openCommandPalette(); return;
    case Item::markAllRead: {
        // Asked first, as from the sidebar; the mailbox is the one asked about.
        const Mailbox target = m_context.store->listState().selectedMailbox();
        const qint64 unread = m_context.store->mailboxCounts().unreadCount(target);
        // The question runs an event loop in which the store may go, so the handler holds a
        // guarded pointer and does nothing once it is null.
        QPointer<MailStore> store(m_context.store);
        confirmMarkAllRead(m_window, m_context.store->mailboxCounts().mailboxName(target), unread, [store, target] {
            if (store)
                startTask(store->folderWide().markAllRead(target));
        });
        return;
    }
    case Item::checkMail:
        // Refreshes the selected mailbox alone, while the command of the same name in the status
        // item's menu checks every inbox.
        startTask(m_context.store->refreshes().refresh(m_context.store->listState().selectedMailbox()));
        return;
    case Item::emptyTrash:
    case Item::emptySpam: {
        const Mailbox target = item == Item::emptyTrash ? s.trashTarget : s.spamTarget;
        QPointer<MailStore> store(m_context.store);
        confirmEmpty(m_window, store->mailboxCounts().mailboxName(target), emptiableCount(*store, target), [store, target] {
            if (store)
                startTask(store->folderWide().emptyFolder(target));
        });
        return;
    }
    }
}

// Empty unless someone sets it; once set it answers in place of the message box, getting the
// mailbox's name and the count. The other two answer functions work the same way.
std::function<bool(const QString &, qint64)> &MessageCommands::confirmAnswer()
{
    static std::function<bool(const QString &, qint64)> answer;
    return answer;
}

QString MessageCommands::confirmTitle(const QString &mailboxName)
{
    return tr("Empty “%1”?").arg(mailboxName);
}

QString MessageCommands::confirmInformativeText(qint64 count)
{
    // 1 is taken out first, so the next test catches zero and below, where no number is named: 0
    // reads as every message, 12 as the 12 messages.
    if (count == 1)
        return tr("The message in it is deleted for good, here and on the server. This cannot be undone.");
    if (count < 2)
        return tr("Every message in it is deleted for good, here and on the server. This cannot be undone.");
    return tr("The %1 messages in it are deleted for good, here and on the server. This cannot be undone.")
        .arg(QLocale().toString(count));
}

void MessageCommands::confirmEmpty(QWidget *parent, const QString &mailboxName, qint64 count, std::function<void()> action)
{
    bool confirmed = false;
    if (confirmAnswer()) {
        confirmed = confirmAnswer()(mailboxName, count);
    } else {
        // Owned by the window: gone with it, when it closes while asking.
        QPointer<QMessageBox> box = emptyBox(parent, mailboxName, count).release();
        // exec() runs its own event loop, and the parent may be deleted in it together with the
        // box. The guarded pointer is then null, which counts as a no, and deleting null does
        // nothing.
        box->exec();
        confirmed = box && box->buttonRole(box->clickedButton()) == QMessageBox::DestructiveRole;
        delete box;
    }
    if (confirmed && action)
        action();
}

QString MessageCommands::markAllReadTitle(const QString &mailboxName)
{
    return tr("Mark everything in “%1” as read?").arg(mailboxName);
}

// Both places of the plural text are filled in one pass, so a mailbox named %1 is not itself
// filled in.
QString MessageCommands::markAllReadText(const QString &mailboxName, qint64 unread)
{
    // Undo marks unread again what the server had unread.
    return unread == 1 ? tr("The unread message in %1 will be marked as read, here and on the server. Undo marks it "
                            "unread again.")
                             .arg(mailboxName)
                       : tr("The %1 unread messages in %2 will be marked as read, here and on the server. Undo marks "
                            "them unread again.")
                             .arg(QString::number(unread), mailboxName);
}

std::unique_ptr<QMessageBox> MessageCommands::markAllReadBox(QWidget *parent, const QString &mailboxName, qint64 unread)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(QMessageBox::Warning);
    box->setText(markAllReadTitle(mailboxName));
    box->setInformativeText(markAllReadText(mailboxName, unread));
    QPushButton *mark = box->addButton(tr("Mark All as Read"), QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    // Return confirms here, unlike in the two boxes that delete; what this one starts can be
    // undone.
    box->setDefaultButton(mark);
    box->setEscapeButton(cancel);
    plainMessageBox(box.get());   // a mailbox's name may come from its server
    return box;
}

void MessageCommands::confirmMarkAllRead(QWidget *parent, const QString &mailboxName, qint64 unread,
                                         std::function<void()> action)
{
    bool confirmed = false;
    if (markAllReadAnswer()) {
        confirmed = markAllReadAnswer()(mailboxName, unread);
    } else {
        QPointer<QMessageBox> box = markAllReadBox(parent, mailboxName, unread).release();
        box->exec();
        confirmed = box && box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole;
        delete box;
    }
    if (confirmed && action)
        action();
}

std::function<bool(const QString &mailboxName, qint64 unread)> &MessageCommands::markAllReadAnswer()
{
    static std::function<bool(const QString &, qint64)> answer;
    return answer;
}

std::unique_ptr<QMessageBox> MessageCommands::emptyBox(QWidget *parent, const QString &mailboxName, qint64 count)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowModality(Qt::ApplicationModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(confirmTitle(mailboxName));
    box->setInformativeText(confirmInformativeText(count));
    // confirmEmpty() goes by this role, not by the text, which is translated and carries the
    // mailbox's name.
    box->addButton(tr("Empty %1").arg(mailboxName), QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    // Nothing goes for good on Return: Cancel is the default, as Escape.
    box->setDefaultButton(cancel);
    // Escape and closing the box both count as this button, so they answer no.
    box->setEscapeButton(cancel);
    plainMessageBox(box.get());
    return box;
}

std::function<bool(const frame::PermanentDeletionQuestion &)> &MessageCommands::deletionAnswer()
{
    static std::function<bool(const frame::PermanentDeletionQuestion &)> answer;
    return answer;
}

std::unique_ptr<QMessageBox> MessageCommands::deletionBox(QWidget *parent, const frame::PermanentDeletionQuestion &question)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowModality(Qt::ApplicationModal);
    box->setIcon(QMessageBox::Warning);
    // The wording comes whole from the question, so this box serves any kind of deletion the
    // caller describes.
    box->setText(question.question);
    box->setInformativeText(question.explanation);
    box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    // Losing mail for good is never the default.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    plainMessageBox(box.get());
    return box;
}

// Returns the answer and leaves the deletion to the caller, where confirmEmpty() runs an action
// itself. Anything but the Delete button, Escape included, is a no.
bool MessageCommands::confirmPermanentDeletion(QWidget *parent, const frame::PermanentDeletionQuestion &question)
{
    if (deletionAnswer())
        return deletionAnswer()(question);
    const auto box = deletionBox(parent, question);
    box->exec();
    return box->buttonRole(box->clickedButton()) == QMessageBox::DestructiveRole;
}

} // namespace qb
