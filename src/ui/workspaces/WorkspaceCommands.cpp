/*
 * Keeps a menu in step with the workspaces: fill() throws its entries away and builds them again
 * whenever a relevant setting or the accounts change. Each choice carries a workspace id as its
 * data, with the empty string standing for All Accounts, and chosenValue() gives the current one
 * in the same form, so a check mark is a plain comparison of the two. A click goes to the store,
 * and syncChecks() then sets the marks by what the store made of it.
 */
#include "ui/workspaces/WorkspaceCommands.h"

#include "settings/PreferencesStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/Workspaces.h"
#include "ui/workspaces/WorkspaceLook.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QMenu>

namespace qb {

WorkspaceCommands::WorkspaceCommands(WorkspaceMail mail, QMenu *menu, Hooks hooks, QObject *parent)
    : QObject(parent), m_mail(std::move(mail)), m_menu(menu), m_hooks(std::move(hooks))
{
    if (m_mail) {
        connect(m_mail.storeSignals, &StoreSignals::changed, this, [this](StoreSignals::Property p) {
            if (p == StoreSignals::Property::accounts)
                fill();
        });
        if (PreferencesStore *prefs = m_mail.preferences())
            connect(prefs, &PreferencesStore::settingChanged, this, [this](const QString &name) {
                if (name == QLatin1String("workspaces") || name == QLatin1String("activeWorkspaceID")
                    || name == QLatin1String("usesWorkspaces"))
                    fill();
            });
    }
    fill();
}

// Empty, the value of All Accounts, in three cases: there are no preferences, the directory
// reports no workspace accounts, or the active id matches no workspace.
QString WorkspaceCommands::chosenValue() const
{
    const PreferencesStore *prefs = m_mail.preferences();
    if (!prefs || !m_mail.directory->workspaceAccountIDs())
        return {};
    const auto active = workspaces::activeWorkspace(prefs->workspaces(), prefs->activeWorkspaceID());
    return active ? active->id : QString();
}

void WorkspaceCommands::syncChecks()
{
    // The menu is held by a QPointer, so it may be destroyed before this object; fill() makes the
    // same check.
    if (!m_menu)
        return;
    const QString chosen = chosenValue();
    // Only the choices are checkable, which leaves out the separator and the two commands at the
    // end.
    for (QAction *a : m_menu->actions())
        if (a->isCheckable())
            a->setChecked(a->data().toString() == chosen);
}

void WorkspaceCommands::fill()
{
    if (!m_menu)
        return;
    m_menu->clear();
    const PreferencesStore *prefs = m_mail.preferences();
    const QList<Workspace> list = prefs ? prefs->workspaces() : QList<Workspace>();
    const QString chosen = chosenValue();
    auto *group = new QActionGroup(m_menu);
    group->setExclusive(true);
    const auto addChoice = [&](const QString &title, const QString &value, int position) {
        QAction *a = m_menu->addAction(title);
        a->setCheckable(true);
        a->setChecked(value == chosen);
        a->setActionGroup(group);
        a->setData(value);
        // A position outside 0 to 9 means no shortcut.
        if (position >= 0 && position <= 9) {
            a->setShortcut(QKeySequence(Qt::ALT | Qt::Key(Qt::Key_0 + position)));
            a->setShortcutContext(Qt::ApplicationShortcut);
        }
        connect(a, &QAction::triggered, this, [this, value] {
            // The empty value turns back into "no workspace" for the store.
            if (m_mail)
                m_mail.workspaces->switchWorkspace(value.isEmpty() ? std::nullopt : std::optional<QString>(value), false);
            // A switch the store ignored leaves the check where it was.
            syncChecks();
        });
    };
    addChoice(QCoreApplication::translate("WorkspaceTabs", "All Accounts", "No workspace: every account shown."),
              QString(), 0);
    // The first nine workspaces get the digits 1 to 9, as 0 belongs to All Accounts: index 8 gives
    // 9, index 9 gives -1 and so no shortcut.
    for (qsizetype i = 0; i < list.size(); ++i)
        addChoice(workspaces::shownName(list[i]), list[i].id, i < 9 ? int(i + 1) : -1);
    m_menu->addSeparator();
    QAction *add = m_menu->addAction(tr("New Workspace…"));
    connect(add, &QAction::triggered, this, [this] {
        if (m_hooks.newWorkspace)
            m_hooks.newWorkspace();
    });
    QAction *edit = m_menu->addAction(tr("Edit Workspaces…"));
    edit->setEnabled(!list.isEmpty());
    connect(edit, &QAction::triggered, this, [this] {
        if (m_hooks.editWorkspaces)
            m_hooks.editWorkspaces();
    });
    // Without an account there is nothing to group, so the menu as a whole is disabled, its
    // commands included.
    m_menu->setEnabled(m_mail && !m_mail.directory->accounts().isEmpty());
}

} // namespace qb
