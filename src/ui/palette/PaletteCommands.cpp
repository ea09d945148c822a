/*
 * Turns the state of the window, the mail store and the settings into one flat table of commands,
 * and finds commands in it by typed words. build() makes the table. For the command list, table()
 * keeps one with folded titles, update() filters it into the shown rows, move() shifts the
 * highlight and run() acts on the chosen row. places(), lookup() and runPlace() build a fresh
 * table on each call, and the id is what links a command found in one table to the same command in
 * the next, so an id must not depend on a title.
 */
#include "ui/palette/PaletteCommands.h"

#include "platform/base/StartTask.h"
#include "settings/PreferencesStore.h"
#include "mail/settings/SmartInboxSettings.h"
#include "core/ShortcutKeys.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/MailboxRefresh.h"
#include "mail/store/ListState.h"
#include "mail/store/MessageActions.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/ReadState.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/Workspaces.h"
#include "mail/store/SearchFolding.h"
#include "mail/store/StoreHelpers.h"
#include "platform/base/Text.h"
#include "ui/kit/FolderRoleIcon.h"
#include "ui/kit/SmartCategoryIcon.h"
#include "ui/kit/Shortcuts.h"
#include "ui/window/FrameShell.h"
#include <QWidget>
#include "ui/window/MessageCommands.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace qb {

namespace {

// A label of nothing but white space counts as no label: " Work " gives "Work", and "  " gives the
// account's name.
QString accountName(const MailAccount &account)
{
    const QString label = account.label ? text::trimmedWhitespaceAndNewlines(*account.label) : QString();
    return label.isEmpty() ? account.name : label;
}

// A custom folder of a Gmail account is drawn as a label; folders with another role keep that
// role's icon there too.
HugeIcon roleIcon(MailFolder::Role role, bool gmail)
{
    return role == MailFolder::Role::custom && gmail ? HugeIcon::label : folderRoleIcon(role);
}

} // namespace

// Splits at white space without folding, which is left to the callers. Runs of spaces add no empty
// words: "  go  sent " gives "go" and "sent".
QStringList PaletteCommands::words(const QString &text)
{
    QStringList out;
    QString word;
    for (QChar c : text) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                out.append(word);
            word.clear();
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty())
        out.append(word);
    return out;
}

// True when each word occurs somewhere in the title, in any order and also inside a longer word.
// With no words it is true for every title, so a caller that wants nothing for blank text has to
// check that first.
bool PaletteCommands::matchesWords(const QStringList &words, const QString &title)
{
    const QString folded = foldForSearch(title);
    for (const QString &w : words)
        if (!folded.contains(foldForSearch(w)))
            return false;
    return true;
}

// Lists the commands that make sense for the state as it is now, in the order they are shown.
// Titles, icons and toggle directions are settled here, while the closures run later, so they hold
// copies or guarded pointers. The table is empty when the mail, the shell or the preferences are
// missing. `includesFolders` adds a row for each folder of the active accounts except inboxes.
QList<PaletteCommands::Command> PaletteCommands::build(const PaletteContext &c, bool includesFolders)
{
    QList<Command> t;
    if (!c.mail || !c.shell || !c.preferences)
        return t;
    // A command keeps its own copy and checks the store is still there when it runs.
    const PaletteMail mail = c.mail;
    FrameShell &shell = *c.shell;
    PreferencesStore &prefs = *c.preferences;
    const ShortcutKeys keys{prefs.shortcutScheme(), prefs.customShortcuts()};
    // None when the action has no key in the user's scheme, and the command then carries no key
    // text.
    auto keysOf = [&](ShortcutAction a) -> std::optional<QString> {
        if (const auto s = keys.shortcut(a))
            return shortcutText(*s);
        return std::nullopt;
    };
    // The references above are meant for use during this call. A closure that touches the shell
    // later holds this pointer, which becomes null when the shell is destroyed.
    QPointer<FrameShell> weakShell(&shell);

    // The selection as it stands now.
    const QSet<QString> selectedSet = mail.list->selection();
    // Captured by value in most of the message commands below, so they act on the selection the
    // table was built for. It can hold ids that the store no longer finds, which `selected` leaves
    // out.
    const QStringList selectedIDs(selectedSet.begin(), selectedSet.end());
    QList<MailMessage> selected;
    for (const QString &id : selectedIDs)
        if (const MailMessage *m = mail.stored->find(id))
            selected.append(*m);
    // The message that replies, forwards, reminders and calendar events are made from. Of two with
    // the same date the one met first stays, and a set has no fixed order.
    std::optional<MailMessage> newest;
    for (const MailMessage &m : selected)
        if (!newest || m->date > (*newest)->date)
            newest = m;

    t.append({"new", tr("New Message"), HugeIcon::newMessage, keysOf(ShortcutAction::newMessage), {}, [weakShell] {
                  if (weakShell)
                      startTask(weakShell->composeFor(FrameShell::ComposeKind::newMessage, std::nullopt));
              }});
    // Asks for messages found in the store and not just for selected ids, which is also what makes
    // it valid to read `newest` below.
    if (!selected.isEmpty()) {
        const QString newestID = newest->id();
        // This helper captures by reference because it is called only within this block; the
        // closure it appends outlives the block and so copies the kind and the id.
        auto compose = [&](const char *id, const char *title, HugeIcon icon, ShortcutAction a, FrameShell::ComposeKind kind) {
            t.append({id, tr(title), icon, keysOf(a), {}, [weakShell, kind, newestID] {
                          if (weakShell)
                              startTask(weakShell->composeFor(kind, newestID));
                      }});
        };
        compose("reply", "Reply", HugeIcon::reply, ShortcutAction::reply, FrameShell::ComposeKind::reply);
        compose("replyAll", "Reply All", HugeIcon::replyAll, ShortcutAction::replyAll, FrameShell::ComposeKind::replyAll);
        compose("forward", "Forward", HugeIcon::forward, ShortcutAction::forward, FrameShell::ComposeKind::forward);
        t.append({"archive", tr("Archive"), HugeIcon::archive, keysOf(ShortcutAction::archive), {}, [mail, selectedIDs] {
                      if (mail)
                          startTask(mail.actions->perform(MessageAction::archive, selectedIDs));
                  }});
        t.append({"delete", tr("Delete"), HugeIcon::trash, keysOf(ShortcutAction::delete_), {}, [mail, selectedIDs] {
                      if (mail)
                          startTask(mail.actions->perform(MessageAction::delete_, selectedIDs));
                  }});
        t.append({"spam", tr("Move to Spam"), HugeIcon::spam, keysOf(ShortcutAction::spam), {}, [mail, selectedIDs] {
                      if (mail)
                          startTask(mail.actions->perform(MessageAction::spam, selectedIDs));
                  }});
        t.append({"move", tr("Move to Folder…"), HugeIcon::moveTo, keysOf(ShortcutAction::moveTo), {}, [mail, weakShell] {
                      if (!mail || !weakShell)
                          return;
                      // Read again when the command runs, unlike the commands above that use the
                      // ids from the build, and passed through expandToConversations before the
                      // palette opens on it.
                      const QSet<QString> &now = mail.list->selection();
                      weakShell->openMovePalette(mail.reads->expandToConversations(QStringList(now.begin(), now.end())));
                  }});
        t.append({"label", tr("Label…"), HugeIcon::label, keysOf(ShortcutAction::label), {}, [weakShell] {
                      if (weakShell)
                          weakShell->openLabelPalette();
                  }});
        // Which way each toggle goes is the store's one rule, as in the menus.
        const MessageActions &actions = *mail.actions;
        // Gathered once and judged three times, for read, star and pin.
        const MessageActions::Facts facts = actions.markFacts(selectedIDs);
        const auto toggle = [&](const char *id, MessageMark mark, HugeIcon sets, HugeIcon clears, std::optional<QString> keys) {
            // Gives the title and says whether the command would set or clear the mark, which
            // picks the icon. perform() is later handed the mark without a direction.
            const MessageActions::MarkState state = MessageActions::judge(mark, facts);
            t.append({id, state.title, state.sets ? sets : clears, std::move(keys), {}, [mail, mark, selectedIDs] {
                          if (mail)
                              startTask(mail.actions->perform(mark, selectedIDs));
                      }});
        };
        toggle("read", MessageMark::read, HugeIcon::mailOpen, HugeIcon::mail, keysOf(ShortcutAction::toggleRead));
        toggle("star", MessageMark::star, HugeIcon::star, HugeIcon::star, keysOf(ShortcutAction::toggleStar));
        toggle("pin", MessageMark::pin, HugeIcon::pin, HugeIcon::pinOff, {});
        t.append({"reminder", tr("Add to Reminders"), HugeIcon::tick, {}, {}, [weakShell, newestID] {
                      if (weakShell)
                          weakShell->keepAsReminder(newestID);
                  }});
        t.append({"calendar-event", tr("Add to Calendar…"), HugeIcon::calendarAdd, {}, {}, [weakShell, newestID] {
                      if (weakShell)
                          weakShell->addToCalendar(newestID);
                  }});
        for (const MailLabel &label : mail.labels->labels()) {
            // The direction is fixed together with the title, so the command does what its row
            // says. If two of three messages carry the label, `all` is false, the row offers to
            // put it on, and addLabel gets true. The selection is not empty here, so `all` cannot
            // be true for want of messages.
            const bool all = std::all_of(selected.begin(), selected.end(),
                                         [&](const MailMessage &m) { return mail.labels->hasLabel(m, label.id); });
            const QString title = all ? tr("Remove Label: %1", "A command: takes the label off the selected mail.").arg(label.name)
                                      : tr("Label: %1", "A command: puts the label on the selected mail.").arg(label.name);
            const QString labelID = label.id;
            t.append({"label|" + label.id, title, HugeIcon::label, {}, {}, [mail, labelID, selectedIDs, all] {
                          if (mail)
                              mail.marks->addLabel(labelID, selectedIDs, !all, true);
                      }});
        }
    }

    // Appends a command that shows a mailbox. Besides the title it fills in the place, the bare
    // name that places() searches; commands without a place are not found there. The mail screen
    // is put on before the mailbox is selected.
    auto go = [&](const QString &id, const QString &name, HugeIcon icon, Mailbox mailbox) {
        t.append({id, tr("Go to %1", "A command: shows that mailbox.").arg(name), icon, {}, name,
                  [weakShell, mail, mailbox] {
                      if (!weakShell || !mail)
                          return;
                      weakShell->setScreen(Screen::mail);
                      mail.list->selectMailbox(mailbox);
                  }});
    };
    go("go|inboxes", tr("All Inboxes"), HugeIcon::allInboxes, Mailbox::allInboxes());
    go("go|starred", tr("Starred"), HugeIcon::star, Mailbox::starred());
    // The second value is the fixed end of the id, as in "go|all|sent", so the id stays the same
    // whatever language the title is in.
    const std::pair<MailFolder::Role, const char *> roles[] = {
        {MailFolder::Role::sent, "sent"}, {MailFolder::Role::drafts, "drafts"}, {MailFolder::Role::archive, "archive"},
        {MailFolder::Role::spam, "spam"}, {MailFolder::Role::trash, "trash"}};
    for (const auto &[role, word] : roles)
        go(QStringLiteral("go|all|") + QLatin1String(word), allFoldersTitle(role), HugeIcon::folder, Mailbox::all(role));
    const QList<MailAccount> active = mail.directory->activeAccounts();
    // An account whose inbox is not in the directory gets no row.
    for (const MailAccount &a : active)
        if (const auto inbox = mail.directory->roleFolder(MailFolder::Role::inbox, a.id))
            go("go|inbox|" + a.id, accountName(a), HugeIcon::inbox, Mailbox::folder(inbox->id()));
    // The prefix keeps these ids apart from the "label|" ids above, which put the same label on or
    // take it off.
    for (const MailLabel &label : mail.labels->labels())
        go("go|label|" + label.id, label.name, HugeIcon::label, Mailbox::label(label.id));
    for (const SmartFolder &f : prefs.area<SmartInboxSettings>()->smartFolders())
        go("go|smart|" + f.id, f.name, HugeIcon::smartFolder, Mailbox::smartFolder(f.id));
    // The categories are offered only while the smart inbox is turned on.
    if (prefs.area<SmartInboxSettings>()->smartInbox())
        for (const MailCategory category : prefs.area<SmartInboxSettings>()->smartCategories()) {
            const QString name = category.title();
            t.append({"go|category|" + category.rawValue(), tr("Go to %1", "A command: shows that mailbox.").arg(name),
                      smartCategoryIcon(category), {}, name, [weakShell, mail, category] {
                          if (!weakShell || !mail)
                              return;
                          weakShell->setScreen(Screen::mail);
                          // The filter is for a mailbox that uses the smart inbox. If the one
                          // shown does, the user stays in it; otherwise All Inboxes is selected
                          // first.
                          if (!mail.directory->usesSmartInbox(mail.list->selectedMailbox()))
                              mail.list->selectMailbox(Mailbox::allInboxes());
                          mail.list->setSmartFilter(store::SmartFilter::ofCategory(category));
                      }});
        }
    if (includesFolders)
        for (const MailAccount &a : active) {
            const bool gmail = a.kind == MailAccount::Kind::gmail;
            for (const MailFolder &f : mail.directory->accountFolders(a.id)) {
                // Inboxes have their own rows above, under the account's name.
                if (f.role == MailFolder::Role::inbox)
                    continue;
                // With two or more active accounts the name tells them apart, as in "Work ·
                // Plans". It is the row's place as well, so typing the account's name finds its
                // folders.
                const QString name = active.size() < 2 ? f.displayPath() : accountName(a) + QStringLiteral(" · ") + f.displayPath();
                go("go|folder|" + f.id(), name, roleIcon(f.role, gmail), Mailbox::folder(f.id()));
            }
        }

    if (prefs.usesWorkspaces()) {
        // A workspace counts as active only while the directory holds accounts for it. Otherwise
        // none is skipped below, and the row for all accounts is not offered.
        const std::optional<Workspace> activeWorkspace =
            mail.directory->workspaceAccountIDs() ? prefs.activeWorkspace() : std::optional<Workspace>();
        for (const Workspace &w : prefs.workspaces()) {
            // The workspace that is already on needs no row to switch to it.
            if (activeWorkspace && activeWorkspace->id == w.id)
                continue;
            QString name = text::trimmedWhitespaceAndNewlines(w.name);
            if (name.isEmpty())
                name = tr("Workspace", "A workspace with no name of its own.");
            // An icon name that is not known falls back to the general workspace icon, as does a
            // workspace without one.
            const HugeIcon icon = w.icon ? hugeIconFromRawValue(*w.icon).value_or(HugeIcon::workspace) : HugeIcon::workspace;
            const QString id = w.id;
            t.append({"workspace|" + w.id, tr("Switch to Workspace: %1", "A command: puts that workspace on.").arg(name), icon,
                      {}, {}, [mail, id] {
                          if (mail)
                              mail.workspaces->switchWorkspace(id, false);
                      }});
        }
        if (activeWorkspace)
            t.append({"workspace|all", tr("Show All Accounts", "A command: no workspace, every account shown."),
                      HugeIcon::workspace, {}, {}, [mail] {
                          if (mail)
                              mail.workspaces->switchWorkspace(std::nullopt, false);
                      }});
        // The context's own callback is used as it is. It may be empty, which run() and runPlace()
        // check before they call.
        t.append({"workspace|new", tr("New Workspace…"), HugeIcon::plus, {}, {}, c.newWorkspace});
    }
    t.append({"check", tr("Check for New Mail"), HugeIcon::refresh, keysOf(ShortcutAction::checkMail), {}, [mail] {
                  // The mailbox is read when the command runs, so it is the one shown at that
                  // moment.
                  if (mail)
                      startTask(mail.refreshes->refresh(mail.list->selectedMailbox()));
              }});
    QPointer<PreferencesStore> weakPrefs(&prefs);
    // The title tells the state at the time of the build, while the closure flips the state it
    // finds when it runs.
    t.append({"sidebar", prefs.mailSidebarHidden() ? tr("Show Sidebar") : tr("Hide Sidebar"), HugeIcon::sidebar,
              keysOf(ShortcutAction::toggleSidebar), {}, [weakPrefs] {
                  if (weakPrefs)
                      weakPrefs->setMailSidebarHidden(!weakPrefs->mailSidebarHidden());
              }});
    const std::tuple<const char *, const char *, HugeIcon, Screen> screens[] = {
        {"contacts", "Go to Contacts", HugeIcon::contacts, Screen::contacts},
        {"notes", "Go to Notes", HugeIcon::notes, Screen::notes},
        {"templates", "Go to Templates", HugeIcon::templates, Screen::templates},
        {"calendar", "Go to Calendar", HugeIcon::calendar, Screen::calendar}};
    for (const auto &[id, title, icon, screen] : screens)
        t.append({id, tr(title), icon, {}, {}, [weakShell, screen] {
                      if (weakShell)
                          weakShell->setScreen(screen);
                  }});
    t.append({"settings", tr("Settings…"), HugeIcon::settings, {}, {}, [weakShell] {
                  if (weakShell)
                      weakShell->openSettings(QStringLiteral("general"));
              }});
    return t;
}

// Returns the kept table while it was made for the same store and the same preferences, and
// otherwise makes it anew. The reference is to the member, so it must not be held past the next
// rebuild.
const PaletteCommands::Table &PaletteCommands::table(const PaletteContext &context)
{
    // A table over a store that has gone is built again (to nothing).
    if (m_table && m_tableStore && m_tableStore == context.mail.storeSignals && m_tablePreferences == context.preferences)
        return *m_table;
    // The old connections go first. Otherwise each rebuild would add another set, and a former
    // store could still make this table be forgotten.
    for (const QMetaObject::Connection &c : std::as_const(m_tableWatch))
        disconnect(c);
    m_tableWatch.clear();
    m_tableStore = context.mail.storeSignals;
    m_tablePreferences = context.preferences;
    // Whatever the table reads (the selection and its marks, labels,
    // folders, accounts, settings) is told by one of these.
    if (context.mail) {
        StoreSignals &told = *context.mail.storeSignals;
        m_tableWatch << connect(&told, &StoreSignals::changed, this, &PaletteCommands::forgetTable)
                     << connect(&told, &StoreSignals::messagesTickChanged, this, &PaletteCommands::forgetTable)
                     << connect(&told, &StoreSignals::listsForgotten, this, &PaletteCommands::forgetTable);
    }
    if (context.preferences)
        m_tableWatch << connect(context.preferences, &SettingsNotifier::settingChanged, this, &PaletteCommands::forgetTable);
    Table made;
    // Built with the folders even though update() hides them for blank text, so that typing the
    // first word needs no new table.
    made.commands = build(context, true);
    // Runs in step with the commands: folded[i] is the title of commands[i], and update() relies
    // on that. Titles are thus folded once for a table and not at every key.
    made.folded.reserve(made.commands.size());
    for (const Command &c : std::as_const(made.commands))
        made.folded.append(foldForSearch(c.title));
    ++m_tableBuilds;
    m_table = std::move(made);
    return *m_table;
}

void PaletteCommands::update(const QString &query, const PaletteContext &context)
{
    // The same text leaves the shown rows and the highlight as they are. Before the first query
    // there is nothing to compare, so even an empty text goes through.
    if (m_lastQuery && *m_lastQuery == query)
        return;
    m_lastQuery = query;
    // The first character of the query is not part of the words. A query of one character
    // therefore has none and shows every command but the folder rows.
    const QStringList typed = words(query.mid(1));
    QStringList folded;
    for (const QString &w : typed)
        folded.append(foldForSearch(w));
    const Table &all = table(context);
    // The folders are listed only once a word is typed.
    static const QString folderRow = QStringLiteral("go|folder|");
    QList<Command> kept;
    for (qsizetype i = 0; i < all.commands.size(); ++i) {
        const Command &c = all.commands[i];
        if (typed.isEmpty() && c.id.startsWith(folderRow))
            continue;
        // The same rule as matchesWords, but on titles that are already folded. Without words it
        // holds for every command.
        if (std::all_of(folded.cbegin(), folded.cend(), [&](const QString &w) { return all.folded[i].contains(w); }))
            kept.append(c);
    }
    m_shown = std::move(kept);
    emit shownChanged();
    // New text puts the highlight back on the first row, and the signal is sent only if it was
    // elsewhere.
    if (m_index != 0) {
        m_index = 0;
        emit indexChanged();
    }
}

void PaletteCommands::move(int step)
{
    if (m_shown.isEmpty())
        return;
    // With 5 rows and the highlight on 4, a step of +1 gives 5 and is held at 4, so nothing is
    // signalled. The check for an empty list has to come first, because clamp needs an upper bound
    // that is not below the lower one.
    const int next = std::clamp(m_index + step, 0, int(m_shown.size()) - 1);
    if (next == m_index)
        return;
    m_index = next;
    emit indexChanged();
}

// Runs the given command, or the highlighted one if none is given. With neither, it returns
// without closing the palette. The delayed call is tied to the application and not to this object,
// so the command still runs if closing destroys this one.
void PaletteCommands::run(const std::optional<Command> &command, const std::function<void()> &close)
{
    // Held by value, so nothing that close() does to the shown rows can change what is run.
    std::optional<Command> chosen = command;
    if (!chosen) {
        if (m_index < 0 || m_index >= m_shown.size())
            return;
        chosen = m_shown[m_index];
    }
    if (close)
        close();
    // After the palette has gone and the key that chose it is handled.
    QTimer::singleShot(0, qApp, [run = chosen->run] {
        if (run)
            run();
    });
}

// Finds up to three ids of mailboxes whose name matches the typed text, for runPlace() or lookup()
// to take up later. Blank text and text with a colon give none.
QStringList PaletteCommands::places(const QString &text, const PaletteContext &context)
{
    if (text.contains(QLatin1Char(':')))
        return {};
    const QStringList typed = words(text);
    if (typed.isEmpty())
        return {};
    QList<Command> matching;
    // The words are matched against the place and not the title; otherwise typing "Go" would match
    // every "Go to" row. The table is a temporary one, so its commands can be moved out.
    for (Command &c : build(context, true))
        if (c.place && matchesWords(typed, *c.place))
            matching.append(std::move(c));
    const QString first = foldForSearch(typed.first());
    QStringList starting, others;
    // Names that begin with the first typed word come before the rest, and each group keeps the
    // table's order. For "Work", the places "Old Work", "Work", "My Work" and "Work Trips" give
    // "Work", "Work Trips" and "Old Work".
    for (const Command &c : matching)
        (foldForSearch(*c.place).startsWith(first) ? starting : others).append(c.id);
    return (starting + others).mid(0, 3);
}

// Returns the commands in the order of the ids given. An id with no command now is left out, so
// the result can be shorter than `ids`, and positions in the two need not agree.
QList<PaletteCommands::Command> PaletteCommands::lookup(const QStringList &ids, const PaletteContext &context)
{
    if (ids.isEmpty())
        return {};
    // Built once for all the ids, with the folders, since an id may name one of them.
    const QList<Command> table = build(context, true);
    QList<Command> out;
    for (const QString &id : ids)
        for (const Command &c : table)
            if (c.id == id) {
                out.append(c);
                // The first command with the id is enough, so each id adds at most one.
                break;
            }
    return out;
}

// Runs the command of this id at once, without the delay that run() has. The id is looked for
// among all commands and not only those with a place; an id that is not there does nothing.
void PaletteCommands::runPlace(const QString &id, const PaletteContext &context)
{
    // The loop keeps this fresh table alive until the command returns, so the closure stays valid
    // even if running it makes the kept table be forgotten.
    for (const Command &c : build(context, true))
        if (c.id == id) {
            if (c.run)
                c.run();
            return;
        }
}

} // namespace qb
