#include "app/AppMenus.h"

#include "app/AppServices.h"
#include "app/WindowCommands.h"
#include "platform/base/StartTask.h"
#include "core/AppLock.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/ListState.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/text/MessageTextSize.h"
#include "platform/base/Logging.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/kit/Shortcuts.h"
#include "ui/updates/UpdateManager.h"
#include "ui/window/MailWindow.h"
#include "ui/window/WindowWatchers.h"
#include "ui/workspaces/WorkspaceCommands.h"
#include "ui/kit/PlainText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace qb {

std::optional<QKeySequence> AppMenus::menuShortcut(ShortcutAction action, ShortcutScheme scheme, const ShortcutMap &custom)
{
    const ShortcutMap *map = nullptr;
    switch (scheme) {
    case ShortcutScheme::quillBox:
        map = &builtInShortcuts();
        break;
    case ShortcutScheme::custom:
        map = &custom;
        break;
    case ShortcutScheme::gmail:
        // Gmail's keys are single letters without the command modifier: none
        // of them is a menu shortcut.
        return std::nullopt;
    }
    const auto it = map->find(action);
    if (it == map->end() || !(it->second.modifiers & KeyShortcut::command))
        return std::nullopt;
    return keySequence(it->second);
}

AppMenus::AppMenus(Parts parts, std::function<void()> quit, QObject *parent)
    : QObject(parent), m_parts(std::move(parts)), m_quit(std::move(quit))
{
    const AppServices &services = m_parts.services;
    auto &prefs = *services.preferences;

    m_file = new QMenu(tr("&File"));
    add(m_file, QStringLiteral("New Message"),
        [this] { startTask(m_parts.windows.composeFor(Draft::Kind::newMessage, std::nullopt)); });
    m_file->addSeparator();
    add(m_file, QStringLiteral("Settings…"), [this] { m_parts.windows.openSettings(QStringLiteral("general")); },
        QKeySequence(Qt::CTRL | Qt::Key_Comma))
        ->setMenuRole(QAction::PreferencesRole);
    m_file->addSeparator();
    add(m_file, QStringLiteral("Quit"), [this] { m_quit(); }, quitShortcut())->setMenuRole(QAction::QuitRole);

    m_edit = new QMenu(tr("&Edit"));
    add(m_edit, QStringLiteral("Undo"), [this] { editCommand("undo"); }, QKeySequence::Undo);
    add(m_edit, QStringLiteral("Redo"), [this] { editCommand("redo"); }, QKeySequence::Redo);
    m_edit->addSeparator();
    add(m_edit, QStringLiteral("Cut"), [this] { editCommand("cut"); }, QKeySequence::Cut);
    add(m_edit, QStringLiteral("Copy"), [this] { editCommand("copy"); }, QKeySequence::Copy);
    add(m_edit, QStringLiteral("Paste"), [this] { editCommand("paste"); }, QKeySequence::Paste);
    add(m_edit, QStringLiteral("Paste and Match Style"), [this] { editCommand("pasteAsPlainText"); },
        QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_V));
    add(m_edit, QStringLiteral("Select All"), [this] { editCommand("selectAll"); }, QKeySequence::SelectAll);

    // The mail commands: the main window fills this menu.
    m_message = new QMenu(tr("&Message"));

    m_view = new QMenu(tr("&View"));
    add(m_view, QStringLiteral("Hide Sidebar"), [&prefs] { prefs.setMailSidebarHidden(!prefs.mailSidebarHidden()); });
    add(m_view, QStringLiteral("Edit Sidebar…"), [this] { m_parts.windows.editSidebar(); });
    add(m_view, QStringLiteral("Hide Rail"), [&prefs] { prefs.setRailHidden(!prefs.railHidden()); });
    // The way in and out of the compact arrangement while no settings window offers it.
    add(m_view, QStringLiteral("Compact Mode"), [&prefs] { prefs.setCompactMode(!prefs.compactMode()); })
        ->setCheckable(true);
    m_workspace = m_view->addMenu(tr("Workspace"));
    m_view->addSeparator();
    add(m_view, QStringLiteral("Mail"), [this] { m_parts.windows.showScreen(Screen::mail); });
    add(m_view, QStringLiteral("Contacts"), [this] { m_parts.windows.showScreen(Screen::contacts); });
    add(m_view, QStringLiteral("Notes"), [this] { m_parts.windows.showScreen(Screen::notes); });
    add(m_view, QStringLiteral("Templates"), [this] { m_parts.windows.showScreen(Screen::templates); });
    add(m_view, QStringLiteral("Calendar"), [this] { m_parts.windows.showScreen(Screen::calendar); });
    add(m_view, QStringLiteral("QuillAI"), [this] { m_parts.windows.showQuillAI(); });
    auto *grouping = add(m_view, QStringLiteral("Organize by Conversation"), [this] {
        const bool on = m_actions.value(QStringLiteral("Organize by Conversation"))->isChecked();
        m_parts.services.store->listState().setGroupsConversations(on);
        m_parts.services.store->listState().setSelection({});
        m_parts.services.preferences->setGroupsConversations(on);
    });
    grouping->setCheckable(true);
    m_view->addSeparator();
    auto textSize = [this](MessageTextSize::Command command) {
        auto *a = add(m_view, MessageTextSize::title(command), [this, command] {
            MessageTextSize::run(command, *m_parts.services.defaults);
            refresh();
        });
        a->setShortcuts(MessageTextSize::shortcuts(command));
    };
    textSize(MessageTextSize::Command::bigger);
    textSize(MessageTextSize::Command::smaller);
    textSize(MessageTextSize::Command::actualSize);

    m_window = new QMenu(tr("&Window"));
    add(m_window, QStringLiteral("Minimize"), [] {
        if (auto *w = QApplication::activeWindow())
            w->showMinimized();
    }, QKeySequence(Qt::CTRL | Qt::Key_M));
    // The desktop's own Close, which every other window of ours would lack:
    // none but the main window has a menu bar.
    add(m_window, QStringLiteral("Close Window"), [] {
        if (auto *w = QApplication::activeWindow())
            w->close();
    }, QKeySequence(QKeySequence::Close));
    m_window->addSeparator();
    add(m_window, QStringLiteral("Show Quillbox"), [this] { m_parts.windows.presentMainWindow(); }, QKeySequence(Qt::CTRL | Qt::Key_0));
    QAction *pin = add(m_window, QStringLiteral("Add to Desktop"), [this] { m_parts.pinSelection(); });
    // On only with a stored message selected; looked at as the menu opens,
    // not at every change of the selection.
    connect(m_window, &QMenu::aboutToShow, this, [this, pin] {
        pin->setEnabled(m_parts.pinsSelection());
    });

    m_help = new QMenu(tr("&Help"));
    add(m_help, QStringLiteral("Keyboard Shortcuts…"), [this] { m_parts.windows.openSettings(QStringLiteral("shortcuts")); });
    add(m_help, QStringLiteral("What's New"), [this] { m_parts.windows.showWhatsNew(); });
    add(m_help, QStringLiteral("Check for Updates…"), [this] { m_parts.updates.checkForUpdates(); });
    add(m_help, QStringLiteral("Send Feedback…"), [this] { m_parts.windows.openFeedback(); });
    m_help->addSeparator();
    add(m_help, QStringLiteral("About Quillbox"), [this] {
        const auto &c = m_parts.services.config;
        QMessageBox box(QMessageBox::NoIcon, tr("About Quillbox"), QStringLiteral("%1 %2 (%3)").arg(c.name, c.version, c.build),
                        QMessageBox::Ok, QApplication::activeWindow());
        box.setIconPixmap(QApplication::windowIcon().pixmap(64));
        plainMessageBox(&box);
        box.exec();
    })->setMenuRole(QAction::AboutRole);

    m_message->installEventFilter(this);
    m_workspace->installEventFilter(this);
    new WorkspaceCommands(m_parts.workspaces, m_workspace,
                          {[this] { m_parts.windows.editWorkspace(WorkspaceEditing{}); },
                           [this] { m_parts.windows.openSettings(QStringLiteral("workspaces")); }},
                          this);
    connect(services.lock.get(), &AppLock::isLockedChanged, this, &AppMenus::refresh);
    connect(&m_parts.updates, &UpdateManager::changed, this, &AppMenus::refresh);
    // An account added in the first run, or anywhere, turns New Message on.
    connect(&services.store->storeSignals(), &StoreSignals::changed, this, [this](MailStore::Property p) {
        if (p == MailStore::Property::accounts)
            refresh();
    });
    // Undo and Redo show what the mail window in front would undo.
    connect(m_edit, &QMenu::aboutToShow, this, [this] {
        if (auto *mailWindow = qobject_cast<MailWindow *>(QApplication::activeWindow()))
            mailWindow->undoCommands().refresh();
        followUndo();
    });
    connect(qApp, &QApplication::focusChanged, this, &AppMenus::followUndo);
    connect(&prefs, &PreferencesStore::settingChanged, this, [this](const QString &name) {
        static const QSet<QString> read{QStringLiteral("shortcutScheme"), QStringLiteral("customShortcuts"),
                                        QStringLiteral("mailSidebarHidden"), QStringLiteral("railHidden"),
                                        QStringLiteral("compactMode"), QStringLiteral("usesAI"),
                                        QStringLiteral("groupsConversations")};
        if (read.contains(name))
            refresh();
    });
    connect(services.defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == QLatin1String(MessageTextSize::kDefaultsKey))
            refresh();
    });
    refresh();
}

AppMenus::~AppMenus()
{
    for (auto *m : menus())
        if (m != m_workspace)
            delete m;
}

QList<QMenu *> AppMenus::menus() const
{
    return {m_file, m_edit, m_message, m_view, m_window, m_help};
}

QAction *AppMenus::action(const QString &title) const
{
    return m_actions.value(title);
}

QAction *AppMenus::add(QMenu *menu, const QString &title, std::function<void()> run, const QKeySequence &key)
{
    auto *a = menu->addAction(QCoreApplication::translate("AppMenus", title.toUtf8().constData()));
    if (!key.isEmpty())
        a->setShortcut(key);
    // The shortcuts work in every window, not only the one whose menu bar holds them.
    a->setShortcutContext(Qt::ApplicationShortcut);
    connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
    m_actions.insert(title, a);
    return a;
}

void AppMenus::followUndo()
{
    QAction *undo = m_actions.value(QStringLiteral("Undo"));
    QAction *redo = m_actions.value(QStringLiteral("Redo"));
    auto *mailWindow = qobject_cast<MailWindow *>(QApplication::activeWindow());
    if (!mailWindow) {
        for (QAction *a : {undo, redo})
            a->setEnabled(true);
        undo->setText(tr("Undo"));
        redo->setText(tr("Redo"));
        return;
    }
    // A focused field keeps its own history (it changes as the user types),
    // so the items stay on for it.
    const bool typing = focusedTextField() != nullptr;
    const EditUndoCommands &own = mailWindow->undoCommands();
    undo->setText(own.undoAction()->text());
    redo->setText(own.redoAction()->text());
    undo->setEnabled(typing || own.undoAction()->isEnabled());
    redo->setEnabled(typing || own.redoAction()->isEnabled());
}

void AppMenus::editCommand(const char *method)
{
    // A mail window steps back through a focused field first, then the mail history.
    if (auto *mailWindow = qobject_cast<MailWindow *>(QApplication::activeWindow())) {
        if (qstrcmp(method, "undo") == 0) {
            mailWindow->undoCommands().undo();
            return;
        }
        if (qstrcmp(method, "redo") == 0) {
            mailWindow->undoCommands().redo();
            return;
        }
    }
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return;
    if (qstrcmp(method, "pasteAsPlainText") == 0) {
        const QString text = QApplication::clipboard()->text();
        if (auto *edit = qobject_cast<QTextEdit *>(focus))
            edit->insertPlainText(text);
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
            plain->insertPlainText(text);
        else if (auto *line = qobject_cast<QLineEdit *>(focus))
            line->insert(text);
        return;
    }
    // Only a widget that has the command gets it: Select All with the menu
    // bar or a button in focus does nothing.
    if (focus->metaObject()->indexOfMethod(QByteArray(method) + "()") < 0)
        return;
    QMetaObject::invokeMethod(focus, method);
}

void AppMenus::refresh()
{
    const auto &prefs = *m_parts.services.preferences;
    const bool hasAccounts = !m_parts.services.store->directory().accounts().isEmpty();
    const bool compact = prefs.compactMode();
    // Behind the app lock no command reads or writes mail.
    const bool locked = m_parts.services.lock->isLocked();
    auto mapped = [&](const QString &title, ShortcutAction command) {
        const auto key = menuShortcut(command, prefs.shortcutScheme(), prefs.customShortcuts());
        m_actions.value(title)->setShortcut(key.value_or(QKeySequence()));
    };
    // "Check for Updates…", "Update Available…" or "Restart to Update".
    m_actions.value(QStringLiteral("Check for Updates…"))->setText(m_parts.updates.menuTitle());
    mapped(QStringLiteral("New Message"), ShortcutAction::newMessage);
    m_actions.value(QStringLiteral("New Message"))->setEnabled(hasAccounts && !locked);

    auto *sidebar = m_actions.value(QStringLiteral("Hide Sidebar"));
    sidebar->setText(prefs.mailSidebarHidden() ? tr("Show Sidebar") : tr("Hide Sidebar"));
    mapped(QStringLiteral("Hide Sidebar"), ShortcutAction::toggleSidebar);
    m_actions.value(QStringLiteral("Edit Sidebar…"))->setEnabled(hasAccounts && !locked);
    auto *rail = m_actions.value(QStringLiteral("Hide Rail"));
    rail->setText(prefs.railHidden() ? tr("Show Rail") : tr("Hide Rail"));
    rail->setEnabled(!compact);
    m_actions.value(QStringLiteral("Compact Mode"))->setChecked(compact);
    for (const char *screen : {"Contacts", "Notes", "Templates", "Calendar"})
        m_actions.value(QLatin1String(screen))->setEnabled(!compact);
    m_actions.value(QStringLiteral("QuillAI"))->setEnabled(prefs.usesAI() && !locked);
    mapped(QStringLiteral("QuillAI"), ShortcutAction::openQuillAI);
    m_actions.value(QStringLiteral("Organize by Conversation"))
        ->setChecked(m_parts.services.store->listState().groupsConversations());
    mapped(QStringLiteral("Keyboard Shortcuts…"), ShortcutAction::showShortcuts);

    const double scale = MessageTextSize::scale(*m_parts.services.defaults);
    for (auto command : {MessageTextSize::Command::bigger, MessageTextSize::Command::smaller,
                         MessageTextSize::Command::actualSize})
        m_actions.value(MessageTextSize::title(command))->setEnabled(!MessageTextSize::isDisabled(command, scale));

    m_message->menuAction()->setVisible(!m_message->isEmpty());
    m_workspace->menuAction()->setVisible(!m_workspace->isEmpty());
    followUndo();
}

bool AppMenus::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_message || watched == m_workspace)
        && (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved)) {
        // Shown once filled; the change is looked at after the action is in.
        QMetaObject::invokeMethod(this, [this] {
            m_message->menuAction()->setVisible(!m_message->isEmpty());
            m_workspace->menuAction()->setVisible(!m_workspace->isEmpty());
        }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void AppMenus::install(QMenuBar *bar)
{
    auto *mailWindow = qobject_cast<MailWindow *>(bar->window());
    if (!mailWindow) {
        for (auto *m : menus())
            bar->addMenu(m);
        return;
    }
    // A mail window brings its own Edit and Message menus. Its Message menu
    // stands in for the shell's empty one; its Undo and Redo are reached
    // through the shell's, so that one key never names two commands.
    QAction *ownUndo = mailWindow->undoCommands().undoAction();
    QAction *ownRedo = mailWindow->undoCommands().redoAction();
    ownUndo->setShortcut(QKeySequence());
    ownRedo->setShortcut(QKeySequence());
    connect(ownUndo, &QAction::changed, this, &AppMenus::followUndo, Qt::UniqueConnection);
    connect(ownRedo, &QAction::changed, this, &AppMenus::followUndo, Qt::UniqueConnection);
    QList<QMenu *> own;
    for (QAction *a : bar->actions())
        if (QMenu *menu = a->menu(); menu && !menu->actions().contains(ownUndo))
            own.append(menu);
    bar->clear();
    for (auto *m : menus()) {
        if (m == m_message && !own.isEmpty()) {
            for (QMenu *menu : own)
                bar->addMenu(menu);
            continue;
        }
        bar->addMenu(m);
    }
}

} // namespace qb
