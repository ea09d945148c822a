/*
 * Supplies the folder picker with its data and carries out its actions. Groups are computed afresh
 * on each call from the store's accounts and folders, the pinned list in the preferences and the
 * current query; only the query and the folded accounts are kept here. A tick goes straight to the
 * preferences, whose change signal comes back as changed, telling the view to ask again.
 */
#include "ui/sidebar/FolderPicker.h"

#include "settings/PreferencesStore.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "platform/base/Text.h"

namespace qb {

FolderPicker::FolderPicker(MailStore *store, PreferencesStore *preferences, QObject *parent)
    : QObject(parent), m_store(store), m_preferences(preferences)
{
    connect(&store->storeSignals(), &StoreSignals::changed, this, [this](MailStore::Property p) {
        if (p == MailStore::Property::accounts || p == MailStore::Property::folders)
            emit changed();
    });
    // The pinned list may also be changed elsewhere, so the picker listens to the setting instead
    // of signalling from toggle.
    connect(preferences, &PreferencesStore::settingChanged, this, [this](const QString &name) {
        if (name == QLatin1String("pinnedFolders"))
            emit changed();
    });
}

void FolderPicker::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    emit changed();
}

bool FolderPicker::isSearching() const
{
    return !text::trimmedAsciiSpacesAndTabs(m_query).isEmpty();
}

QSet<QString> FolderPicker::chosen() const
{
    const QStringList pinned = m_preferences->pinnedFolders();
    return QSet<QString>(pinned.cbegin(), pinned.cend());
}

QList<FolderPicker::Group> FolderPicker::groups() const
{
    QList<Group> out;
    // m_store is a QPointer and turns null when the store is destroyed; the picker then has no
    // groups.
    if (!m_store)
        return out;
    const QSet<QString> picked = chosen();
    for (const MailAccount &a : m_store->directory().accounts()) {
        auto lines = FolderPickerLine::lines(m_store->directory().accountFolders(a.id), picked, m_query);
        if (!lines.isEmpty())
            out.append({a, std::move(lines)});
    }
    return out;
}

bool FolderPicker::isExpanded(const QString &accountID) const
{
    return isSearching() || !m_folded.contains(accountID);
}

void FolderPicker::setExpanded(const QString &accountID, bool expanded)
{
    const bool was = m_folded.contains(accountID);
    if (expanded)
        m_folded.remove(accountID);
    else
        m_folded.insert(accountID);
    // Signals only when the fold really changed and can be seen. Folding an account during a
    // search is remembered silently, since isExpanded answers true for each account until the
    // query is cleared.
    if (was != m_folded.contains(accountID) && !isSearching())
        emit changed();
}

bool FolderPicker::isChecked(const FolderPickerLine &line, const QSet<QString> &chosen)
{
    // A folder brought by a pinned one counts as ticked though its own id isn't in chosen. A line
    // without a folder has no id to look up.
    return line.broughtBy.has_value() || (line.line.folder && chosen.contains(line.line.folder->id()));
}

void FolderPicker::toggle(const QString &folderID)
{
    m_preferences->togglePinnedFolder(folderID);
}

QString FolderPicker::icon(const MailFolder &folder) const
{
    using R = MailFolder::Role;
    switch (folder.role) {
    case R::inbox: return QStringLiteral("inbox");
    case R::sent: return QStringLiteral("sent");
    case R::drafts: return QStringLiteral("mail-edit-01");
    case R::archive: return QStringLiteral("archive-03");
    case R::spam: return QStringLiteral("spam");
    case R::trash: return QStringLiteral("delete-02");
    case R::custom: break;
    }
    // Only custom folders get here; the account's kind decides between tag and folder, and an
    // unknown account gives the folder icon.
    const auto account = m_store ? m_store->directory().account(folder.accountID()) : std::nullopt;
    return account && account->kind == MailAccount::Kind::gmail ? QStringLiteral("tag-01") : QStringLiteral("folder-01");
}

bool FolderPicker::canCreate() const
{
    return m_store && !m_store->directory().accounts().isEmpty();
}

void FolderPicker::pinMadeFolder(const QString &folderID, const QString &accountID)
{
    // remove returns true only if the account was folded, so an open one causes no signal.
    if (m_folded.remove(accountID))
        emit changed();
    if (m_store)
        pinMade(*m_store, *m_preferences, folderID, accountID);
}

void FolderPicker::pinMade(MailStore &store, PreferencesStore &preferences, const QString &folderID, const QString &accountID)
{
    if (!store.directory().account(accountID))
        return;
    const QStringList pinned = preferences.pinnedFolders();
    // Toggling an already pinned folder would unpin it.
    if (pinned.contains(folderID))
        return;
    // The empty query keeps a search in the sheet from hiding the new folder's line, which is
    // needed to see whether a pinned folder brings it.
    const auto lines = FolderPickerLine::lines(store.directory().accountFolders(accountID), QSet<QString>(pinned.begin(), pinned.end()), QString());
    const auto line = std::find_if(lines.cbegin(), lines.cend(), [&](const FolderPickerLine &l) { return l.id() == folderID; });
    if (line != lines.cend() && line->broughtBy)
        return;   // a pinned folder above already brings it
    preferences.togglePinnedFolder(folderID);
}

} // namespace qb
