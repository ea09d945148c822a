/*
 * Lists the sidebar's entries as rows with a tick box and writes each tick and drag straight to
 * the preferences or the mail store. No rows are kept: sections() and rows() read the settings and
 * the store afresh on each call, so the ids and positions given to setTicked() and move() are
 * looked up in what is current at that moment. The constructor ties changed() to the signals of
 * the settings, the labels and the store's accounts and folders; apart from setUnfolded(), the
 * writing methods emit nothing themselves. The set of unfolded accounts lives only in this object.
 */
#include "ui/sidebar/SidebarEditorModel.h"

#include "mail/model/MailLabels.h"
#include "mail/settings/SmartInboxSettings.h"
#include "settings/PreferencesStore.h"
#include "mail/model/SidebarOrder.h"
#include "mail/smart/FolderLines.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/GmailLabels.h"
#include "mail/store/MailStore.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/StoreDirectory.h"
#include "ui/kit/SmartCategoryIcon.h"


namespace qb {

namespace {

QString editorRoleIcon(MailFolder::Role role)
{
    using R = MailFolder::Role;
    switch (role) {
    case R::inbox: return QStringLiteral("inbox");
    case R::sent: return QStringLiteral("sent");
    case R::drafts: return QStringLiteral("mail-edit-01");
    case R::archive: return QStringLiteral("archive-03");
    case R::spam: return QStringLiteral("spam");
    case R::trash: return QStringLiteral("delete-02");
    case R::custom: break;
    }
    // Reached by custom folders: their case breaks out of the switch, so the compiler can still
    // warn about a role that has no case.
    return QStringLiteral("folder-01");
}

QString sectionIcon(SidebarSection s)
{
    switch (s) {
    case SidebarSection::smartInbox: return QStringLiteral("filter-mail-circle");
    case SidebarSection::mailboxes: return QStringLiteral("archive-02");
    case SidebarSection::pinned: return QStringLiteral("folder-01");
    case SidebarSection::labels: return QStringLiteral("tag-01");
    case SidebarSection::smartFolders: return QStringLiteral("folder-search");
    case SidebarSection::accounts: return QStringLiteral("mail-account-01");
    }
    return {};
}

QString filterIcon(const SmartFilter &f)
{
    switch (f.kind()) {
    case SmartFilter::Kind::needsReply: return QStringLiteral("mail-reply-01");
    case SmartFilter::Kind::waiting: return QStringLiteral("alarm-clock");
    case SmartFilter::Kind::category: break;
    }
    // Only the category kind gets this far, since the other two have returned; that is why
    // category() is dereferenced without a check.
    return rawValue(smartCategoryIcon(*f.category()));
}

QString editorMailboxIcon(const Mailbox &m)
{
    using K = Mailbox::Kind;
    switch (m.kind()) {
    case K::allInboxes: return QStringLiteral("archive-02");
    case K::vip: return QStringLiteral("crown");
    case K::starred: return QStringLiteral("star");
    case K::scheduled: return QStringLiteral("time-schedule");
    case K::snoozed: return QStringLiteral("alarm-clock");
    case K::all: return editorRoleIcon(m.role());
    default: return QStringLiteral("inbox");
    }
}

// The row's id is the item's key, which setTicked() later uses to find the row again. The tick is
// the opposite of the stored flag: preferences hold what is hidden, the box shows what is visible.
SidebarEditorModel::Row itemRow(const SidebarItem &item, const QString &title, const QString &icon,
                                 const PreferencesStore &prefs)
{
    SidebarEditorModel::Row row;
    row.id = item.key();
    row.item = item;
    row.title = title;
    row.icon = icon;
    row.ticked = !item.isHidden(prefs);
    return row;
}

// `list` with the entry at `from` moved before the entry at `to`.
template<typename T>
QList<T> moved(QList<T> list, int from, int to)
{
    // `to` is a gap before a row, so list.size() is allowed and means the end. Gaps `from` and
    // `from + 1` both leave the entry where it is. Indexes out of range return the list as it
    // came.
    if (from < 0 || from >= list.size() || to < 0 || to > list.size() || to == from || to == from + 1)
        return list;
    T item = list.takeAt(from);
    // takeAt() has shifted later entries down by one, so a gap behind the old place shrinks by one
    // too. With A B C D, from 0 and to 3: after the take B C D remain, the insert goes to 2, and
    // the result is B C A D.
    list.insert(to > from ? to - 1 : to, std::move(item));
    return list;
}

} // namespace

SidebarEditorModel::SidebarEditorModel(MailStore *store, PreferencesStore *preferences, QObject *parent)
    : QObject(parent), m_store(store), m_preferences(preferences)
{
    connect(preferences, &PreferencesStore::settingChanged, this, &SidebarEditorModel::changed);
    // The store may hold a preferences object of its own, and some rows read from that one. The
    // comparison keeps changed() from being connected twice to the same object, which would emit
    // it twice per setting.
    if (store->preferences() && store->preferences() != preferences)
        connect(store->preferences(), &PreferencesStore::settingChanged, this, &SidebarEditorModel::changed);
    connect(&store->storeSignals(), &StoreSignals::changed, this, [this](MailStore::Property p) {
        if (p == MailStore::Property::accounts || p == MailStore::Property::folders)
            emit changed();
    });
    connect(&store->labels(), &MailLabels::labelsChanged, this, &SidebarEditorModel::changed);
}

bool SidebarEditorModel::showsSmartInbox() const
{
    // The smart inbox settings are read from the store's preferences, not from m_preferences;
    // without a store or its preferences the answer is false.
    const PreferencesStore *p = m_store ? m_store->preferences() : nullptr;
    return p && p->area<SmartInboxSettings>()->smartInbox() && p->area<SmartInboxSettings>()->smartInboxLayout() == SmartInboxLayout::sidebar;
}

QList<SidebarEditorModel::Row> SidebarEditorModel::sectionRows() const
{
    QList<Row> out;
    for (const SidebarSection s : SidebarOrder::ordered(SidebarOrder::defaultSections(), *m_preferences)) {
        // The section is offered only while the smart inbox is on and laid out in the sidebar, the
        // same test that decides whether sections() lists its filters.
        if (s == SidebarSection::smartInbox && !showsSmartInbox())
            continue;
        out.append(itemRow(SidebarItem::section(s), title(s), sectionIcon(s), *m_preferences));
    }
    return out;
}

QList<SidebarEditorModel::Row> SidebarEditorModel::smartInboxRows() const
{
    QList<Row> out;
    const PreferencesStore *p = m_store ? m_store->preferences() : nullptr;
    // Without preferences to ask, every category counts as in use, so the category filters all
    // stay in the list.
    const QList<MailCategory> inUse = p ? p->area<SmartInboxSettings>()->smartCategories() : QList<MailCategory>(MailCategory::allCases().begin(), MailCategory::allCases().end());
    for (const SmartFilter &f : SidebarOrder::ordered(SidebarOrder::defaultSmartInbox(), *m_preferences)) {
        bool kept = false;
        switch (f.kind()) {
        case SmartFilter::Kind::waiting: kept = true; break;
        // Needs Reply takes both the smart inbox and its own marking setting; Waiting is listed
        // whatever the settings say.
        case SmartFilter::Kind::needsReply: kept = p && p->area<SmartInboxSettings>()->smartInbox() && p->area<SmartInboxSettings>()->marksNeedsReply(); break;
        case SmartFilter::Kind::category: kept = inUse.contains(*f.category()); break;
        }
        if (kept)
            out.append(itemRow(SidebarItem::smart(f), f.title(), filterIcon(f), *m_preferences));
    }
    return out;
}

QList<SidebarEditorModel::Row> SidebarEditorModel::mailboxRows() const
{
    QList<Row> out;
    for (const Mailbox &m : SidebarOrder::ordered(SidebarOrder::defaultMailboxes(), *m_preferences))
        out.append(itemRow(SidebarItem::mailbox(m), m_store ? m_store->mailboxCounts().mailboxTitle(m) : QString(), editorMailboxIcon(m), *m_preferences));
    return out;
}

// Pinned folders are rows without an item: the id is the bare folder id and the box keeps its
// default tick, because being in this list is what pinned means.
QList<SidebarEditorModel::Row> SidebarEditorModel::folderRows() const
{
    QList<Row> out;
    if (!m_store)
        return out;
    for (const QString &id : m_preferences->pinnedFolders()) {
        // A pinned id whose folder the store does not know is passed over here but stays in the
        // setting; move() takes care to keep it there.
        const auto folder = m_store->directory().folder(id);
        if (!folder)
            continue;
        Row row;
        row.id = id;
        row.title = folder->title();
        if (const auto account = m_store->directory().account(folder->accountID()))
            row.title += QStringLiteral(" — ") + account->displayName();
        row.icon = editorRoleIcon(folder->role);
        out.append(row);
    }
    return out;
}

QList<SidebarEditorModel::Row> SidebarEditorModel::labelRows() const
{
    QList<Row> out;
    if (!m_store)
        return out;
    for (const MailLabel &l : m_store->labels().labels()) {
        Row row = itemRow(SidebarItem::label(l.id), l.name, QStringLiteral("tag-01"), *m_preferences);
        const TintColor c = MailLabel::color(l.tint);
        row.tint = QColor(c.red, c.green, c.blue);
        out.append(row);
    }
    return out;
}

QList<SidebarEditorModel::Row> SidebarEditorModel::accountRows() const
{
    QList<Row> out;
    if (!m_store)
        return out;
    for (const MailAccount &a : m_store->directory().accounts()) {
        Row row = itemRow(SidebarItem::account(a.id), a.displayName(), QStringLiteral("mail-account-01"), *m_preferences);
        row.subtitle = a.address;
        out.append(row);
    }
    return out;
}

QList<SidebarEditorModel::Row> SidebarEditorModel::accountFolderRows(const QString &accountID) const
{
    QList<Row> out;
    if (!m_store)
        return out;
    const auto hidden = m_preferences->sidebarHidden();
    // Hidden folders are stored under the prefix "folder:" and the folder's id, so a folder with
    // id 12 is looked up as "folder:12".
    const auto isHidden = [&](const MailFolder &f) { return hidden.count(QStringLiteral("folder:") + f.id()) > 0; };
    for (const SidebarFolderLine &line : SidebarFolderLine::lines(m_store->directory().accountFolders(accountID), isHidden)) {
        Row row;
        row.id = line.id;
        row.title = line.name;
        row.depth = line.depth;
        // A line without a folder stands for a step in the path that is no folder itself. It has
        // no item and no box, so setTicked() does nothing for it.
        if (!line.folder) {
            row.isBox = false;
            row.icon = QStringLiteral("folder-01");
        } else {
            // This assignment replaces the whole row, including the id, which becomes the item's
            // key, and the depth, which must therefore be set again below.
            row = itemRow(SidebarItem::folder(line.folder->id()), line.name,
                          m_store->gmailLabels().isLabelFolder(*line.folder) ? QStringLiteral("tag-01") : editorRoleIcon(line.folder->role),
                          *m_preferences);
            row.depth = line.depth;
            // Under a hidden folder the box is disabled, and setTicked() refuses disabled rows
            // too, so the folder's own setting is left as it was.
            row.enabled = !line.isUnderHidden;
        }
        out.append(row);
    }
    return out;
}

QList<SidebarEditorModel::Row> SidebarEditorModel::rows(Part part) const
{
    switch (part) {
    case Part::sections: return sectionRows();
    case Part::smartInbox: return smartInboxRows();
    case Part::mailboxes: return mailboxRows();
    case Part::folders: return folderRows();
    case Part::labels: return labelRows();
    case Part::accounts: return accountRows();
    // The accounts' rows are joined into one flat list, which lets setTicked() find a folder by
    // its id without being told the account.
    case Part::accountFolders: {
        QList<Row> all;
        if (m_store)
            for (const MailAccount &a : m_store->directory().accounts())
                all += accountFolderRows(a.id);
        return all;
    }
    }
    return {};
}

QList<SidebarEditorModel::Section> SidebarEditorModel::sections() const
{
    QList<Section> out;
    out.append({Part::sections, tr("Sections"), {}, true, sectionRows(), {}});
    if (showsSmartInbox())
        out.append({Part::smartInbox, tr("Smart Inbox"), tr("Waiting shows while a message waits for an answer."), true,
                    smartInboxRows(), {}});
    out.append({Part::mailboxes, tr("Mailboxes"), tr("Scheduled and Snoozed show while something waits."), true,
                mailboxRows(), {}});
    // The Folders section is left out while no pinned folder can be shown; the sections for labels
    // and accounts stay even when empty.
    if (QList<Row> folders = folderRows(); !folders.isEmpty())
        out.append({Part::folders, tr("Folders"), {}, true, folders, {}});
    out.append({Part::labels, tr("Labels"), {}, true, labelRows(), {}});
    out.append({Part::accounts, tr("Accounts"),
                tr("A hidden account keeps checking for mail, and its mail stays in All Inboxes and the other unified "
                   "mailboxes."),
                true, accountRows(), {}});
    // Rows go into groups, one per account, and the section is marked as not movable, in step with
    // move(), which writes nothing for this part.
    Section folders{Part::accountFolders, tr("Account Folders"), {}, false, {}, {}};
    if (m_store)
        for (const MailAccount &a : m_store->directory().accounts())
            folders.groups.append({a, accountFolderRows(a.id)});
    out.append(folders);
    return out;
}

void SidebarEditorModel::setTicked(Part part, const QString &rowID, bool ticked)
{
    // Pinned rows carry no item, so they are handled before the general search. The contains()
    // check matters because the call is a toggle: for an id that is no longer pinned it would pin
    // the folder instead.
    if (part == Part::folders) {
        // A pinned folder's box always shows on: unticking unpins it.
        if (!ticked && m_preferences->pinnedFolders().contains(rowID))
            m_preferences->togglePinnedFolder(rowID);
        return;
    }
    // The rows are read anew, so an id that has gone since the list was drawn matches nothing and
    // nothing is written.
    for (const Row &row : rows(part))
        if (row.id == rowID && row.item && row.enabled) {
            row.item->setHidden(!ticked, *m_preferences);
            return;
        }
}

void SidebarEditorModel::move(Part part, int from, int to)
{
    const QList<Row> shown = rows(part);
    const QList<Row> order = moved(shown, from, to);
    if (order.size() != shown.size())
        return;
    // The order is compared by id and an unchanged one is not written, so a drop back on the same
    // place causes no settings signal.
    bool same = true;
    for (qsizetype i = 0; i < order.size(); ++i)
        same = same && order[i].id == shown[i].id;
    if (same)
        return;
    // Dereferences every item, so it may run only for the sections, smart inbox and mailboxes
    // parts, whose rows all come from itemRow(). Being a lambda, it is not run for pinned folders,
    // which have none.
    const auto items = [&] {
        QList<SidebarItem> out;
        for (const Row &r : order)
            out.append(*r.item);
        return out;
    };
    // Labels and accounts are saved by the bare id inside their item, not by the row's key; pinned
    // folders have no item and their row id is already the bare one.
    const auto ids = [&] {
        QStringList out;
        for (const Row &r : order)
            out.append(r.item ? *r.item->idValue() : r.id);
        return out;
    };
    switch (part) {
    case Part::sections: SidebarOrder::save(items(), SidebarOrder::List::sections, *m_preferences); break;
    case Part::smartInbox: SidebarOrder::save(items(), SidebarOrder::List::smartInbox, *m_preferences); break;
    case Part::mailboxes: SidebarOrder::save(items(), SidebarOrder::List::mailboxes, *m_preferences); break;
    case Part::folders: {
        // Pinned ids whose folders are gone follow, in their old order.
        QStringList pinned = ids();
        // For example, with A X B pinned, X gone and B dragged before A, ids() gives B A and the
        // saved list becomes B A X. Without this loop the drag would drop X from the setting.
        for (const QString &id : m_preferences->pinnedFolders())
            if (!pinned.contains(id))
                pinned.append(id);
        m_preferences->setPinnedFolders(pinned);
        break;
    }
    case Part::labels:
        if (m_store)
            m_store->labels().reorder(ids());
        break;
    case Part::accounts:
        if (m_store)
            m_store->accountChanges().setAccountOrder(ids());
        break;
    case Part::accountFolders: break;
    }
}

bool SidebarEditorModel::canShowAll() const
{
    return SidebarItem::anyHidden(*m_preferences);
}

void SidebarEditorModel::showAll()
{
    SidebarItem::showAll(*m_preferences);
}

void SidebarEditorModel::setUnfolded(const QString &accountID, bool unfolded)
{
    const bool was = m_unfolded.contains(accountID);
    if (unfolded)
        m_unfolded.insert(accountID);
    else
        m_unfolded.remove(accountID);
    // The view is told only about a real change, so setting a group to the state it already has
    // ends here.
    if (was != unfolded)
        emit changed();
}

} // namespace qb
