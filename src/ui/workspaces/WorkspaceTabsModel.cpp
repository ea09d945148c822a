#include "ui/workspaces/WorkspaceTabsModel.h"

#include "settings/PreferencesStore.h"
#include "mail/store/MailStore.h"
#include "mail/store/Workspaces.h"
#include "ui/workspaces/WorkspaceLook.h"

#include <QCoreApplication>

namespace qb {

WorkspaceTabsModel::WorkspaceTabsModel(MailStore *store, QObject *parent) : QObject(parent), m_store(store)
{
    if (!store)
        return;
    connect(&store->storeSignals(), &StoreSignals::changed, this, [this](MailStore::Property p) {
        if (p == MailStore::Property::accounts || p == MailStore::Property::arrivedElsewhere)
            emit changed();
    });
    // An arrival's dot goes once the message is read.
    connect(&store->storeSignals(), &StoreSignals::messagesTickChanged, this, [this] {
        if (m_store && !m_store->workspaces().arrivedElsewhere().isEmpty())
            emit changed();
    });
    if (PreferencesStore *prefs = store->preferences()) {
        connect(prefs, &PreferencesStore::settingChanged, this, [this](const QString &name) {
            static const QStringList read{QStringLiteral("workspaces"), QStringLiteral("activeWorkspaceID"),
                                          QStringLiteral("usesWorkspaces")};
            if (read.contains(name))
                emit changed();
        });
    }
}

MailStore *WorkspaceTabsModel::store() const
{
    return m_store;
}

bool WorkspaceTabsModel::showsTabs() const
{
    return m_store && m_store->preferences() && m_store->preferences()->usesWorkspaces();
}

std::optional<QString> WorkspaceTabsModel::activeID() const
{
    if (!m_store || !m_store->preferences() || !m_store->workspaceAccountIDs())
        return std::nullopt;
    const PreferencesStore &prefs = *m_store->preferences();
    if (const auto active = workspaces::activeWorkspace(prefs.workspaces(), prefs.activeWorkspaceID()))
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
    all.hasArrivals = active && m_store->workspaces().hasNewMailElsewhere(std::nullopt);
    out.append(all);
    for (const Workspace &w : m_store->preferences()->workspaces()) {
        Tab tab;
        tab.title = workspaces::shownName(w);
        tab.workspace = w;
        tab.isOn = active && *active == w.id;
        tab.hasArrivals = !tab.isOn && m_store->workspaces().hasNewMailElsewhere(w);
        out.append(tab);
    }
    return out;
}

void WorkspaceTabsModel::choose(const std::optional<QString> &workspaceID)
{
    if (m_store)
        m_store->workspaces().switchWorkspace(workspaceID, false);
}

void WorkspaceTabsModel::edit(const std::optional<Workspace> &workspace)
{
    if (onEdit)
        onEdit(workspace);
}

} // namespace qb
