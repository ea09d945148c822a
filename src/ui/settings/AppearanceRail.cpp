/*
 * Builds the rail section of the appearance page: switches for the rail and its screens, then a
 * block of rows for the accounts. The switches are made once, while the account rows are thrown
 * away and made anew when a fingerprint of the data behind them changes. Each row writes its
 * change to the preferences and leaves the drawing to the next refresh. Hidden screens and hidden
 * accounts are stored as lists of what is left out, so those switches write the opposite of what
 * they show; the addresses with a button of their own are stored as listed.
 */
#include "mail/settings/MailPreferences.h"
#include "ui/kit/FormChoice.h"
#include "mail/store/StoreDirectory.h"
#include "ui/accounts/RailPictures.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainText.h"
#include "ui/settings/AppearancePane.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsLabels.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qb {

namespace {

// Returns the list with the key in it once or not at all. Removing first avoids duplicates and
// moves a key that stays to the end: a, b, a with a listed gives b, a, and with a not listed gives
// b.
QStringList listToggled(QStringList list, const QString &key, bool listed)
{
    list.removeAll(key);
    if (listed)
        list.append(key);
    return list;
}

// One entry of the mark menu. The title and comment together look up the translation; the icon is
// both the picture's name and the value stored for the account, so renaming one orphans the marks
// already saved under it.
struct Mark {
    const char *title;
    const char *comment;
    const char *icon;
};

// The menu shows the marks in this order. No entry may use "image" as its icon, since that value
// stands for the account's own picture.
const Mark marks[] = {
    {"Home", nullptr, "home-01"},        {"Work", nullptr, "briefcase-01"},
    {"Personal", nullptr, "user"},       {"Company", nullptr, "building-03"},
    {"Shopping", nullptr, "shopping-bag-01"}, {"School", nullptr, "mortarboard-01"},
    {"Code", "Source code.", "source-code"}, {"Favourite", nullptr, "favourite"},
    {"Star (mark)", "The noun: a picture of a star.", "star"}, {"World", nullptr, "globe-02"},
    {"Projects", nullptr, "rocket-01"},  {"Coffee", nullptr, "coffee-01"},
    {"Travel", nullptr, "airplane-01"},  {"Money", nullptr, "coins-dollar"},
};

// translate() hands back the key itself when there is no translation, which is how the key of the
// star can reach the user and why it is replaced here.
QString markTitle(const Mark &m)
{
    const QString t = QCoreApplication::translate("Settings", m.title, m.comment);
    // The key of the star is its own; its English text is the plain word.
    return t == QLatin1String("Star (mark)") ? QStringLiteral("Star") : t;
}

} // namespace

// Adds the rail's section and the empty container that rebuildRailAccounts() fills. The container
// and its layout have to exist before that method is registered for refreshes, as it uses both
// without a test.
void AppearancePane::buildRail()
{
    section(settingsLabel(SettingsLabel::rail));
    // The preference says hidden while the switch says shown, so reading and writing both negate.
    auto *shown = toggle(
        settingsLabel(SettingsLabel::showRail), [this] { return !prefs().railHidden(); },
        [this](bool on) { prefs().setRailHidden(!on); });
    markSetting(shown, QStringLiteral("railHidden"));
    // Asks the preference anew at each call, so the rows below follow the switch above. It is
    // copied into each condition and holds nothing but the pane.
    const auto railShown = [this] { return !prefs().railHidden(); };
    const std::pair<QString, const char *> screens[] = {{settingsLabel(SettingsLabel::contactsInRail), "contacts"},
                                                        {settingsLabel(SettingsLabel::notesInRail), "notes"},
                                                        {settingsLabel(SettingsLabel::templatesInRail), "templates"}};
    for (const auto &[label, raw] : screens) {
        const QString key = QString::fromLatin1(raw);
        // The key is captured by copy because the array and the loop's variables end with this
        // method. Switching Notes off calls listToggled() with listed true, which adds "notes" to
        // the hidden screens.
        auto *t = toggle(
            label, [this, key] { return !prefs().railHiddenScreens().contains(key); },
            [this, key](bool on) { prefs().setRailHiddenScreens(listToggled(prefs().railHiddenScreens(), key, !on)); });
        markSetting(t, QStringLiteral("railHiddenScreens"));
        showWhen(rowOf(t), railShown);
    }
    auto *each = toggle(settingsLabel(SettingsLabel::eachAccountInRail), "railShowsEachAccount");
    showWhen(rowOf(each), railShown);
    m_railAccounts = new QWidget;
    m_railAccounts->setObjectName(QStringLiteral("railAccounts"));
    new QVBoxLayout(m_railAccounts);
    m_railAccounts->layout()->setContentsMargins(0, 0, 0, 0);
    m_railAccounts->layout()->setSpacing(6);
    row(m_railAccounts);
    // Two conditions, as the preference for each account can still be on while the rail itself is
    // hidden.
    showWhen(m_railAccounts, [this, railShown] { return railShown() && prefs().railShowsEachAccount(); });
    onRefresh([this] { rebuildRailAccounts(); });
    footer(settingsText("The strip at the window's left edge. Without it, the appearance switch and the app's menu are at "
                        "the foot of the sidebar, and the View menu opens Contacts, Notes and Templates, as it does for "
                        "those left out of the rail. A button for each account in the rail, rather than one for each "
                        "provider: a click shows that account's mail alone. A mark of its own tells two accounts of one "
                        "provider apart. An account switched off here leaves the rail; its mail stays in the sidebar and "
                        "All Inboxes. An address an account also sends as, switched on under it, gets a button of its own: "
                        "the mail that came to that address and went from it."));
}

// Runs the choice of a picture and records it as the account's mark. When none is stored the
// method ends early and the old mark stays as it was.
void AppearancePane::ownPicture(const QString &accountID)
{
    // The context can bring its own way to choose a picture; without one, RailPictures asks over
    // this window.
    const bool stored = context().chooseRailPicture ? context().chooseRailPicture(accountID)
                                                     : RailPictures::choose(accountID, window());
    if (!stored)
        return;
    // Two changes the rail sees, so that it draws the new picture even when
    // the mark was a picture already.
    prefs().updateAccountMarks([&](PreferencesStore::StringMap &map) { map.erase(accountID); });
    prefs().updateAccountMarks([&](PreferencesStore::StringMap &map) { map[accountID] = QStringLiteral("image"); });
}

// Compares a fingerprint of the accounts and the rail's preferences with the last one and leaves
// the rows alone when they are equal. Refreshes come for other settings too, and a rebuild would
// replace a menu or switch the user is just working with. Whatever a row shows must be part of the
// fingerprint, or the row goes stale.
void AppearancePane::rebuildRailAccounts()
{
    if (!context().mail)
        return;
    // The rows are built again only when the accounts, their addresses or marks change.
    QStringList keys;
    // One line for each account, with tabs between its parts: account a1 named Work with one
    // further address gives a1, Work and the address. The comparison minds the order, so accounts
    // that change places also cause a rebuild.
    for (const auto &a : context().mail.directory->accounts()) {
        QString key = a.id + QLatin1Char('\t') + a.displayName();
        for (const auto &address : a.sendAs.value_or(QList<MailAddress>()))
            key += QLatin1Char('\t') + address.email;
        keys.append(key);
    }
    const auto marksNow = prefs().accountMarks();
    for (const auto &[id, mark] : marksNow)
        keys.append(id + QLatin1Char('=') + mark);
    const QStringList hidden = prefs().railHiddenAccounts(), addresses = prefs().railAddresses();
    keys.append(hidden.join(QLatin1Char(',')));
    keys.append(addresses.join(QLatin1Char(',')));
    if (keys == m_railKeys)
        return;
    // The list holds at least the two joined strings above, so it differs from the empty
    // m_railKeys of a new pane and the first pass builds the rows even with nothing hidden.
    m_railKeys = keys;
    auto *layout = static_cast<QVBoxLayout *>(m_railAccounts->layout());
    // Deleting a layout item does not delete its widget, so each is dealt with on its own. The
    // widgets go later because a refresh can be started from within the handler of one of these
    // very menus.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (item->widget())
            discardLater(item->widget());
        delete item;
    }
    for (const auto &account : context().mail.directory->accounts()) {
        const QString id = account.id;
        const bool off = hidden.contains(id);
        const auto found = marksNow.find(id);
        // An account without an entry has no mark and shows its provider's logo.
        const QString mark = found == marksNow.end() ? QString() : found->second;

        auto *menu = new FormChoice;
        menu->setObjectName(QStringLiteral("mark_") + id);
        menu->setAccessibleName(account.displayName());
        markSetting(menu, QStringLiteral("accountMarks"));
        menu->addItem(settingsText("Provider's Logo"), QString());
        for (const auto &m : marks)
            menu->addItem(QIcon(IconSet::pixmap(QString::fromLatin1(m.icon), QSizeF(14, 14),
                                                Palette::text.resolve(this), 2)),
                          markTitle(m), QString::fromLatin1(m.icon));
        menu->insertSeparator(menu->count());
        menu->addItem(settingsText("Your Own Image…"), QStringLiteral("image"));
        // findData() gives -1 for a stored mark the menu does not know; max turns that into 0, the
        // provider's logo.
        menu->setCurrentIndex(std::max(0, menu->findData(mark)));
        // An account left out of the rail keeps its row, but its menu, picture button and
        // addresses are disabled. Its own switch stays usable, as it is the way back.
        menu->setEnabled(!off);
        // activated comes from a choice by the user and not from setCurrentIndex(), so filling the
        // menu stores nothing. The previous mark is read from the preferences at that moment, not
        // taken from the time the row was built.
        connect(menu, &QComboBox::activated, this, [this, menu, id](int index) {
            const QString chosen = menu->itemData(index).toString();
            const auto stored = prefs().accountMarks();
            const auto it = stored.find(id);
            const QString was = it == stored.end() ? QString() : it->second;
            if (chosen == QLatin1String("image")) {
                // The menu closes before the file dialog opens.
                QTimer::singleShot(0, this, [this, id] { ownPicture(id); });
                refresh();
                return;
            }
            // Leaving the own picture for another mark also removes the stored picture. From
            // "image" to "star" the picture goes and then the mark is set; from "star" to the logo
            // there is no picture to remove and the entry is just erased.
            if (was == QLatin1String("image")) {
                if (context().removeRailPicture)
                    context().removeRailPicture(id);
                else
                    RailPictures::remove(id);
            }
            prefs().updateAccountMarks([&](PreferencesStore::StringMap &map) {
                if (chosen.isEmpty())
                    map.erase(id);
                else
                    map[id] = chosen;
            });
        });
        auto *name = new QLabel(account.displayName());
        name->setTextFormat(Qt::PlainText);
        name->setFont(kitFont(13));
        setInk(name, Palette::text);
        QList<QWidget *> items{name, nullptr, menu};
        if (mark == QLatin1String("image")) {
            auto *change = button(settingsText("Change…"), [this, id] { ownPicture(id); });
            change->setEnabled(!off);
            items.append(change);
        }
        auto *inRail = new SettingsSwitch(settingsLabel(SettingsLabel::showInRail));
        inRail->setObjectName(QStringLiteral("inRail_") + id);
        inRail->setToolTip(plainToolTip(settingsLabel(SettingsLabel::showInRail)));
        // Set before the signal is connected, so that building the row does not write the
        // preference back. The address switches below keep the same order.
        inRail->setChecked(!off);
        markSetting(inRail, QStringLiteral("railHiddenAccounts"));
        connect(inRail, &QAbstractButton::toggled, this, [this, id](bool on) {
            prefs().setRailHiddenAccounts(listToggled(prefs().railHiddenAccounts(), id, !on));
        });
        items.append(inRail);
        m_railAccounts->layout()->addWidget(line(items, 8));
        for (const auto &address : account.sendAs.value_or(QList<MailAddress>())) {
            // The account's id is part of the key, so one address used by two accounts gets two
            // independent switches. Lower case makes the key the same however the address is
            // written.
            const QString key = id + QLatin1Char('|') + address.email.toLower();
            auto *s = new SettingsSwitch(address.email);
            s->setObjectName(QStringLiteral("railAddress_") + address.email);
            s->setChecked(addresses.contains(key));
            s->setEnabled(!off);
            markSetting(s, QStringLiteral("railAddresses"));
            connect(s, &QAbstractButton::toggled, this, [this, key](bool on) {
                prefs().setRailAddresses(listToggled(prefs().railAddresses(), key, on));
            });
            auto *label = new QLabel(address.email);
            label->setTextFormat(Qt::PlainText);
            label->setFont(kitFont(12));
            setInk(label, off ? Palette::tertiaryText : Palette::text);
            auto *r = line({label, nullptr, s}, 8);
            // The indent shows that the address belongs to the account above it.
            r->setContentsMargins(18, 0, 0, 0);
            m_railAccounts->layout()->addWidget(r);
        }
    }
}

} // namespace qb
