/*
 * Derives the strip's tabs from the settings and the mail store afresh on every call, keeping no
 * copy of its own. Changes in either are folded into one signal, changed(), after which the view
 * is expected to call tabs() again. Choosing a tab is handed to the store and opening the editor
 * to the onEdit callback; neither emits changed() directly.
 */
#include "ui/workspaces/WorkspaceTabsModel.h"

#include "settings/PreferencesStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/Workspaces.h"
#include "ui/workspaces/WorkspaceLook.h"

#include <QCoreApplication>

namespace qb {

WorkspaceTabsModel::WorkspaceTabsModel(WorkspaceMail mail, QObject *parent) : QObject(parent), m_mail(std::move(mail))
{
    if (!m_mail)
        return;
    connect(m_mail.storeSignals, &StoreSignals::changed, this, [this](StoreSignals::Property p) {
        if (p == StoreSignals::Property::accounts || p == StoreSignals::Property::arrivedElsewhere)
            emit changed();
    });
    // An arrival's dot goes once the message is read.
    connect(m_mail.storeSignals, &StoreSignals::messagesTickChanged, this, [this] {
        // Without waiting arrivals no dot can vanish, so the view is spared a rebuild on each
        // tick.
        if (m_mail && !m_mail.workspaces->arrivedElsewhere().isEmpty())
            emit changed();
    });
    if (PreferencesStore *prefs = m_mail.preferences()) {
        connect(prefs, &PreferencesStore::settingChanged, this, [this](const QString &name) {
            static const QStringList read{QStringLiteral("workspaces"), QStringLiteral("activeWorkspaceID"),
                                          QStringLiteral("usesWorkspaces")};
            if (read.contains(name))
                emit changed();
        });
    }
}

bool WorkspaceTabsModel::showsTabs() const
{
    const PreferencesStore *prefs = m_mail.preferences();
    return prefs && prefs->usesWorkspaces();
}

std::optional<QString> WorkspaceTabsModel::activeID() const
{
    const PreferencesStore *prefs = m_mail.preferences();
    // A stored active id counts only while the store applies a workspace scope; otherwise the
    // result is empty and All Accounts is the tab that is on.
    if (!prefs || !m_mail.directory->workspaceAccountIDs())
        return std::nullopt;
    if (const auto active = workspaces::activeWorkspace(prefs->workspaces(), prefs->activeWorkspaceID()))
        return active->id;
    return std::nullopt;
}

QList<WorkspaceTabsModel::Tab> WorkspaceTabsModel::tabs() const
{
    QList<Tab> out;
    if (!showsTabs())
        return out;
    const auto active = activeID();
    Tab all;
    all.title = QCoreApplication::translate("WorkspaceTabs", "All Accounts", "No workspace: every account shown.");
    all.isOn = !active;
    // The tab that is on never carries a dot, here and in the loop below: a dot points to mail the
    // current view does not show.
    all.hasArrivals = active && m_mail.workspaces->hasNewMailElsewhere(std::nullopt);
    out.append(all);
    for (const Workspace &w : m_mail.preferences()->workspaces()) {
        Tab tab;
        tab.title = workspaces::shownName(w);
        tab.workspace = w;
        tab.isOn = active && *active == w.id;
        tab.hasArrivals = !tab.isOn && m_mail.workspaces->hasNewMailElsewhere(w);
        out.append(tab);
    }
    return out;
}

void WorkspaceTabsModel::choose(const std::optional<QString> &workspaceID)
{
    if (m_mail)
        m_mail.workspaces->switchWorkspace(workspaceID, false);
}

void WorkspaceTabsModel::edit(const std::optional<Workspace> &workspace)
{
    // Calling an empty std::function would throw, so without a callback the request is dropped.
    if (onEdit)
        onEdit(workspace);
}

} // namespace qb
