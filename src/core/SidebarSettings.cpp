/*
 * Loads the sidebar's settings and changes the folded and pinned folders. The constructor expands
 * the settings table to read each row, then hides the archive mailbox once for stores that lack
 * the marker. The toggles edit their collections through the update functions.
 */
#include "core/SidebarSettings.h"

#include "core/SettingsIO.h"

namespace qb {

namespace {

QStringList readHiddenUnifiedMailboxes(settingsio::LoadContext &c, const QString &key, const QStringList &def)
{
    return c.d.stringArray(key).value_or(def);
}

} // namespace

SidebarSettings::SidebarSettings(SettingsNotifier &notifier, UserDefaults &defaults) : SettingsArea(notifier, defaults)
{
    using namespace settingsio;
    LoadContext context{defaults, {}, {}};
    QB_SIDEBAR_SETTINGS(QB_LOAD_SETTING)
    m_unreadable = context.unreadable;
    // The all-archive mailbox arrived hidden, like the other role mailboxes.
    if (!defaults.boolLenient(QStringLiteral("knowsAllArchive"))) {
        // This has to follow the load, which fills the list; the check avoids a second entry when
        // the default already holds archive.
        if (!m_hiddenUnifiedMailboxes.contains(QStringLiteral("archive"))) {
            m_hiddenUnifiedMailboxes.append(QStringLiteral("archive"));
            store(defaults, QStringLiteral("hiddenUnifiedMailboxes"), m_hiddenUnifiedMailboxes);
        }
        // Without this marker, a user who shows archive again would find it hidden at the next
        // start.
        defaults.set(QStringLiteral("knowsAllArchive"), true);
    }
}

#define QB_SETTINGS_AREA SidebarSettings
QB_DEFINE_SETTINGS_AREA(QB_SIDEBAR_SETTINGS)
#undef QB_SETTINGS_AREA

void SidebarSettings::toggleFoldedFolder(const QString &id)
{
    updateFoldedFolders([&](StringSet &set) {
        if (!set.erase(id))
            set.insert(id);
    });
}

void SidebarSettings::togglePinnedFolder(const QString &id)
{
    // Order is kept: a newly pinned folder goes last.
    updatePinnedFolders([&](QStringList &list) {
        const auto at = list.indexOf(id);
        if (at >= 0)
            list.removeAt(at);
        else
            list.append(id);
    });
}

QStringList SidebarSettings::defaultHiddenUnifiedMailboxes()
{
    return {QStringLiteral("sent"), QStringLiteral("drafts"), QStringLiteral("archive"), QStringLiteral("spam"),
            QStringLiteral("trash")};
}

} // namespace qb
