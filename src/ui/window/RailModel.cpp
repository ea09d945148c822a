/*
 * Turns accounts, preferences, counts and the current screen into the entries the rail shows, and
 * carries clicks and reordering back to the shell and the store. Entries are built afresh at each
 * request, so a view has to ask again after the changed signal. The model itself remembers little
 * more than the last account ids and the current drop target; account pictures sit in a cache
 * shared by its instances. When accounts or certain settings change, it first checks that the
 * chosen account scope still has a place in the rail, then signals.
 */
#include "ui/window/RailModel.h"

#include "mail/store/AccountChanges.h"
#include "mail/store/ListState.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/Workspaces.h"
#include "mail/store/MailStore.h"
#include "settings/PreferencesStore.h"
#include "ui/window/FrameTasks.h"
#include "platform/base/AppPaths.h"
#include "ui/kit/HugeIcon.h"
#include "ui/window/FrameCounts.h"
#include "ui/window/FrameShell.h"

#include <QDir>
#include <QHash>
#include <QImageReader>

namespace qb {

namespace {

struct ScreenRow {
    Screen screen;
    const char *title;
    HugeIcon icon;
};

// The rail shows the screens in this order. The titles are only marked for translation here and
// are translated by tr() when the entries are built, so they follow the translator in use at that
// time. Mail is missing because screenEntries() puts it first by hand.
const ScreenRow screenRows[] = {
    {Screen::contacts, QT_TRANSLATE_NOOP("RailModel", "Contacts"), HugeIcon::contacts},
    {Screen::notes, QT_TRANSLATE_NOOP("RailModel", "Notes"), HugeIcon::notes},
    {Screen::templates, QT_TRANSLATE_NOOP("RailModel", "Templates"), HugeIcon::templates},
    {Screen::calendar, QT_TRANSLATE_NOOP("RailModel", "Calendar"), HugeIcon::calendar},
};

// Created at first use. It has no lock, and pixmaps belong to the GUI thread, so it must be used
// only from there.
QHash<QString, QPixmap> &pictureCache()
{
    static QHash<QString, QPixmap> cache;
    return cache;
}

// Keeps the order of the accounts, so comparing two such lists also notices a reordering.
QStringList idsOf(const QList<MailAccount> &accounts)
{
    QStringList ids;
    for (const auto &a : accounts)
        ids.append(a.id);
    return ids;
}

} // namespace

RailModel::RailModel(FrameContext &context, QObject *parent) : QObject(parent), m_context(context)
{
    // The starting point for accountsChanged(), which checks the scope only when the ids differ
    // from these.
    m_accountIDs = idsOf(m_context.store->directory().accounts());
    // Folders matter too, because an account's count is that of its inbox folder.
    followStore(*m_context.storeSignals, this, {MailStore::Property::accounts, MailStore::Property::folders}, [this] { accountsChanged(); });
    followStore(*m_context.storeSignals, this, {MailStore::Property::accountScope}, [this] { emit changed(); });
    connect(m_context.shell, &FrameShell::screenChanged, this, &RailModel::changed);
    if (m_context.counts)
        connect(m_context.counts, &FrameCounts::changed, this, &RailModel::changed);
    connect(m_context.preferences, &PreferencesStore::settingChanged, this, &RailModel::settingChanged);
}

void RailModel::accountsChanged()
{
    const QStringList ids = idsOf(m_context.store->directory().accounts());
    // A change that only touches folders leaves the ids equal and skips the scope check, though
    // the rail is still redrawn.
    if (ids != m_accountIDs) {
        // Stored before the check, so that if a new scope leads back into this method the ids
        // already match and the check does not run twice.
        m_accountIDs = ids;
        checkScope();
    }
    emit changed();
}

void RailModel::settingChanged(const QString &name)
{
    // The first group can take an entry out of the rail and so needs the scope check as well; the
    // second only alters what is drawn. Other settings are ignored.
    static const QStringList scopeSettings{"railShowsEachAccount", "railHiddenAccounts", "railAddresses"};
    static const QStringList drawnSettings{"railHiddenScreens", "accountMarks"};
    if (scopeSettings.contains(name)) {
        checkScope();
        emit changed();
    } else if (drawnSettings.contains(name)) {
        emit changed();
    }
}

// Only the address is lowered, not the id: "a1" and "INFO" give "a1|info". The railAddresses
// setting must hold its entries in this same form to be found.
QString RailModel::addressKey(const QString &accountID, const QString &address)
{
    return accountID + QLatin1Char('|') + address.toLower();
}

// The groups follow the order of MailProvider::allCases() and keep the account order inside each;
// a provider without accounts gets no group. With P before Q in allCases(), accounts A (Q), B (P)
// and C (Q) give P with B, then Q with A and C.
QList<QPair<MailProvider, QList<MailAccount>>> RailModel::providerGroups(const QList<MailAccount> &accounts)
{
    // Each account's provider found once: finding it reads its host and
    // addresses, and the rail asks after every change of the counts.
    QList<MailProvider> of;
    of.reserve(accounts.size());
    for (const auto &a : accounts)
        of.append(MailProvider::of(a));
    QList<QPair<MailProvider, QList<MailAccount>>> groups;
    for (const MailProvider &provider : MailProvider::allCases()) {
        QList<MailAccount> members;
        // The two lists run in step: of.at(i) is the provider of accounts.at(i).
        for (qsizetype i = 0; i < accounts.size(); ++i)
            if (of.at(i) == provider)
                members.append(accounts.at(i));
        if (!members.isEmpty())
            groups.append({provider, members});
    }
    return groups;
}

QPixmap RailModel::railPicture(const QString &accountID)
{
    auto &cache = pictureCache();
    const auto it = cache.constFind(accountID);
    // A cached null pixmap counts as a hit too, and means that no picture could be read earlier.
    if (it != cache.constEnd())
        return *it;
    // The id becomes a file name: nothing in it may leave the folder.
    QString safe = accountID;
    // Letters, digits, hyphen, underscore and dot stay and anything else becomes an underscore, so
    // "a/b:c" turns into "a_b_c".
    for (QChar &c : safe)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.')))
            c = QLatin1Char('_');
    // Dots are allowed above, so a leading one is replaced here: "../x" is ".._x" after the loop
    // and "_._x" after this step. The name can then be neither "." nor "..".
    if (safe.startsWith(QLatin1Char('.')))
        safe.replace(0, 1, QLatin1Char('_'));
    QPixmap picture;
    const QString path = QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("Rail Marks/") + safe + QStringLiteral(".png"));
    QImageReader reader(path, "png");
    const QImage image = reader.read();
    if (!image.isNull())
        picture = QPixmap::fromImage(image);
    // Stored even when null, so a missing file is not looked for at every redraw. A picture
    // written later shows up only after forgetRailPictures().
    cache.insert(accountID, picture);
    return picture;
}

void RailModel::forgetRailPictures()
{
    pictureCache().clear();
}

// An empty scope stands for all inboxes and equals only another empty one. On any other screen the
// answer is false, so no mail entry looks selected there.
bool RailModel::isMailScope(const std::optional<store::AccountScope> &scope) const
{
    return m_context.shell->screen() == Screen::mail && m_context.store->listState().accountScope() == scope;
}

QList<RailEntry> RailModel::screenEntries() const
{
    QList<RailEntry> entries;
    // All Inboxes comes first and is not subject to the hidden list. It is selected only while no
    // account scope is chosen.
    RailEntry all;
    all.kind = RailEntry::Kind::screen;
    all.key = QStringLiteral("screen:mail");
    all.title = tr("All Inboxes");
    all.selected = isMailScope(std::nullopt);
    all.icon = RailIcon{RailIcon::Kind::asset, rawValue(HugeIcon::allInboxes), {}, MailProvider::other, {}};
    all.screen = Screen::mail;
    entries.append(all);
    const QStringList hidden = m_context.preferences->railHiddenScreens();
    for (const auto &row : screenRows) {
        if (hidden.contains(screenKey(row.screen)))
            continue;
        RailEntry e;
        e.kind = RailEntry::Kind::screen;
        e.key = QStringLiteral("screen:") + screenKey(row.screen);
        e.title = tr(row.title);
        e.selected = m_context.shell->screen() == row.screen;
        e.icon = RailIcon{RailIcon::Kind::asset, rawValue(row.icon), {}, MailProvider::other, {}};
        e.screen = row.screen;
        entries.append(e);
    }
    return entries;
}

// Zero without a counter or while the account has no inbox folder yet.
qint64 RailModel::accountCount(const QString &accountID) const
{
    if (!m_context.counts)
        return 0;
    const auto inbox = m_context.store->directory().roleFolder(MailFolder::Role::inbox, accountID);
    return inbox ? m_context.counts->serverCount(inbox->id()) : 0;
}

RailEntry RailModel::accountEntry(const MailAccount &account) const
{
    RailEntry e;
    e.kind = RailEntry::Kind::account;
    e.key = QStringLiteral("account:") + account.id;
    e.title = account.displayName();
    e.accountID = account.id;
    e.provider = MailProvider::of(account);
    e.selected = isMailScope(store::AccountScope::ofAccount(account.id));
    e.count = accountCount(account.id);
    const auto &marks = m_context.preferences->accountMarks();
    const auto mark = marks.find(account.id);
    // The mark "image" asks for the picture file. If that gives nothing, the code drops through to
    // the provider icon at the end, without trying the mark as an icon name.
    if (mark != marks.end() && mark->second == QLatin1String("image")) {
        const QPixmap picture = railPicture(account.id);
        if (!picture.isNull()) {
            e.icon = RailIcon{RailIcon::Kind::picture, {}, picture, e.provider, {}};
            return e;
        }
    } else if (mark != marks.end() && hugeIconFromRawValue(mark->second)) {
        e.icon = RailIcon{RailIcon::Kind::asset, mark->second, {}, e.provider, {}};
        return e;
    }
    // Reached with no mark, an unknown icon name or an unreadable picture.
    e.icon = RailIcon{RailIcon::Kind::provider, {}, {}, e.provider, {}};
    return e;
}

QList<RailEntry> RailModel::accountEntries() const
{
    QList<RailEntry> entries;
    const auto active = m_context.store->directory().activeAccounts();
    const auto &prefs = *m_context.preferences;
    if (prefs.railShowsEachAccount()) {
        const QStringList hidden = prefs.railHiddenAccounts();
        const QStringList addresses = prefs.railAddresses();
        for (const auto &account : active) {
            if (hidden.contains(account.id))
                continue;
            entries.append(accountEntry(account));
            // value_or() returns the list by value, and the loop keeps that copy alive while it
            // runs. An account without send-as addresses simply adds no rows. Hiding an account
            // hides its addresses too, because the test above skips both.
            for (const auto &sendAs : account.sendAs.value_or(QList<MailAddress>())) {
                // Only addresses picked in the settings get a row. They are compared in lower
                // case, but shown and scoped as the account spells them.
                if (!addresses.contains(addressKey(account.id, sendAs.email)))
                    continue;
                RailEntry e;
                e.kind = RailEntry::Kind::address;
                e.key = QStringLiteral("address:") + account.id + QLatin1Char('|') + sendAs.email;
                e.title = sendAs.email;
                e.accountID = account.id;
                e.address = sendAs.email;
                e.selected = isMailScope(store::AccountScope::ofAddress(account.id, sendAs.email));
                // Counts only when the account has an inbox, the same condition as in
                // accountCount().
                e.count = m_context.counts && m_context.store->directory().roleFolder(MailFolder::Role::inbox, account.id)
                              ? m_context.counts->addressUnread(account.id, sendAs.email)
                              : 0;
                // The first character in upper case serves as the icon: "sales" shows an "S".
                e.icon = RailIcon{RailIcon::Kind::initial, {}, {}, MailProvider::other, sendAs.email.left(1).toUpper()};
                entries.append(e);
            }
        }
        return entries;
    }
    for (const auto &[provider, accounts] : providerGroups(active)) {
        RailEntry e;
        e.kind = RailEntry::Kind::provider;
        e.key = QStringLiteral("provider:") + provider.rawValue();
        e.title = provider == MailProvider::other ? QStringLiteral("IMAP") : provider.title();
        e.provider = provider;
        e.selected = isMailScope(store::AccountScope::ofProvider(provider));
        // Adds up the inboxes of the group, so accounts with 3 and 4 add 7.
        for (const auto &a : accounts)
            e.count += accountCount(a.id);
        e.icon = RailIcon{RailIcon::Kind::provider, {}, {}, provider, {}};
        entries.append(e);
    }
    return entries;
}

// Answers whether accountEntries() would return anything, without building the entries. Its
// conditions must change together with the ones there. Address rows need no test, since they
// appear only below an account that is shown.
bool RailModel::showsDivider() const
{
    const auto active = m_context.store->directory().activeAccounts();
    const auto &prefs = *m_context.preferences;
    if (prefs.railShowsEachAccount()) {
        const QStringList hidden = prefs.railHiddenAccounts();
        return std::any_of(active.begin(), active.end(), [&](const MailAccount &a) { return !hidden.contains(a.id); });
    }
    return !providerGroups(active).isEmpty();
}

void RailModel::activate(const RailEntry &entry)
{
    switch (entry.kind) {
    case RailEntry::Kind::screen:
        // Mail goes through choose() like the account entries, because All Inboxes also has to
        // clear the scope and not just switch the screen.
        if (entry.screen == Screen::mail)
            choose(std::nullopt);
        else
            m_context.shell->setScreen(entry.screen);
        break;
    case RailEntry::Kind::account: choose(store::AccountScope::ofAccount(entry.accountID)); break;
    case RailEntry::Kind::address: choose(store::AccountScope::ofAddress(entry.accountID, entry.address)); break;
    case RailEntry::Kind::provider: choose(store::AccountScope::ofProvider(entry.provider)); break;
    }
}

void RailModel::choose(const std::optional<store::AccountScope> &scope)
{
    // Back from another screen the button wasn't the selected one: the mail
    // comes back as it was left, and the sidebar stays where it was.
    const bool wasSelected = m_context.shell->screen() == Screen::mail;
    // wasSelected has to be read before this call, since afterwards the screen is mail in either
    // case.
    m_context.shell->setScreen(Screen::mail);
    // With the scope already chosen, a click while mail is showing returns to all inboxes, and a
    // click from another screen only brings the mail back. A different scope is applied from
    // either place.
    if (m_context.store->listState().accountScope() == scope) {
        if (wasSelected)
            m_context.store->listState().selectMailbox(Mailbox::allInboxes());
    } else
        m_context.store->workspaces().chooseAccountScope(scope);
}

void RailModel::checkScope()
{
    const auto scope = m_context.store->listState().accountScope();
    if (!scope)
        return;
    const auto &prefs = *m_context.preferences;
    // Starts as false, so each kind below has to show that its entry still exists in the rail.
    bool kept = false;
    switch (scope->kind) {
    // A provider scope fits only the grouped rail and needs at least one account of that provider.
    // Switching to one button per account therefore drops it.
    case store::AccountScope::Kind::provider: {
        if (!prefs.railShowsEachAccount())
            for (const auto &group : providerGroups(m_context.store->directory().accounts()))
                kept = kept || group.first == scope->provider;
        break;
    }
    case store::AccountScope::Kind::account:
        // The reverse case: an account scope needs the rail with each account, an account that
        // still exists, and one that is not hidden.
        kept = prefs.railShowsEachAccount() && m_context.store->directory().account(scope->accountID)
               && !prefs.railHiddenAccounts().contains(scope->accountID);
        break;
    case store::AccountScope::Kind::address:
        // As for an account, and the address must still be picked in the settings, under the same
        // lowered key that accountEntries() uses.
        kept = prefs.railShowsEachAccount() && m_context.store->directory().account(scope->accountID)
               && !prefs.railHiddenAccounts().contains(scope->accountID)
               && prefs.railAddresses().contains(addressKey(scope->accountID, scope->address));
        break;
    }
    // Falls back to no scope, which is All Inboxes, so the mail is not left narrowed to something
    // the rail no longer offers.
    if (!kept)
        m_context.store->workspaces().chooseAccountScope(std::nullopt);
}

bool RailModel::dropAccounts(const QStringList &items, const QString &targetID)
{
    for (const auto &item : items) {
        // The size test refuses a bare prefix with no id after it. The first item that fits is
        // moved and the rest are ignored; true tells the caller that the drop was taken.
        if (item.startsWith(accountPayloadPrefix) && item.size() > accountPayloadPrefix.size()) {
            m_context.store->accountChanges().moveAccount(item.mid(accountPayloadPrefix.size()), targetID);
            return true;
        }
    }
    return false;
}

void RailModel::dropTargetChanged(bool targeted, const QString &accountID)
{
    if (targeted) {
        if (m_dropTarget == accountID)
            return;
        m_dropTarget = accountID;
    } else {
        // Entering one button can be reported before leaving the last. After enter A, enter B,
        // leave A the target is B, so the late leave must not clear it.
        if (m_dropTarget != accountID)
            return;
        m_dropTarget.reset();
    }
    emit changed();
}

bool RailModel::canShift(const QString &accountID, int offset) const
{
    const QStringList ids = idsOf(m_context.store->directory().accounts());
    const qsizetype at = ids.indexOf(accountID);
    // An unknown id has index -1 and fails the first test. With three accounts the last one has
    // index 2: an offset of 1 gives 3 and is refused, -1 gives 1 and is allowed.
    return at >= 0 && at + offset >= 0 && at + offset < ids.size();
}

// Any other offset, 0 included, does nothing. Whether there is room for the move is what
// canShift() answers.
void RailModel::shift(const QString &accountID, int offset)
{
    // One place up or down only.
    if (offset == -1 || offset == 1)
        m_context.store->accountChanges().shiftAccount(accountID, offset);
}

} // namespace qb
