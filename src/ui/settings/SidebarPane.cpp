/*
 * Builds the controls that decide what the mail sidebar shows, and keeps no state of its own: each
 * control works on a preference, named directly or reached through a pair of functions. The
 * unified mailboxes and the folders section are stored as hidden things, so their toggles turn the
 * value round, on meaning not hidden. Editing the sidebar itself is handed to the application
 * through a callback in the context.
 */
#include "mail/settings/MailPreferences.h"
#include "mail/smart/SidebarItem.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHelpers.h"
#include "ui/labels/AccountStyles.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPanes.h"

#include <QPushButton>

namespace qb {

namespace {

// What the mail sidebar shows: the unified mailboxes, sections, numbers and accounts.
class SidebarPane : public SettingsPane {
public:
    explicit SidebarPane(SettingsContext &c) : SettingsPane(SettingsTab::sidebar, c)
    {
        section();
        for (MailFolder::Role role : settingsLabels::unifiedMailboxes()) {
            const QString raw = MailFolder::rawValue(role);
            // The preference lists the mailboxes that are off, so an empty list shows them all.
            // The functions capture the raw name by value because they outlive the loop.
            auto *t = toggle(
                allFoldersTitle(role), [this, raw] { return !prefs().hiddenUnifiedMailboxes().contains(raw); },
                [this, raw](bool on) {
                    QStringList list = prefs().hiddenUnifiedMailboxes();
                    // Removing before adding keeps a name in the list at most once: switching a
                    // mailbox off twice leaves one entry, and switching it on leaves none.
                    list.removeAll(raw);
                    if (!on)
                        list.append(raw);
                    prefs().setHiddenUnifiedMailboxes(list);
                });
            // These toggles are made from functions, which carry no preference name, so it is
            // given separately; all of them share the one list.
            markSetting(t, QStringLiteral("hiddenUnifiedMailboxes"));
        }
        const SidebarItem folders = SidebarItem::section(SidebarSection::pinned);
        // Hidden is the stored sense, so both reading and writing negate it. The item is copied
        // into each function, as the local one is gone once the constructor returns.
        auto *f = toggle(
            settingsLabel(SettingsLabel::folders), [this, folders] { return !folders.isHidden(prefs()); },
            [this, folders](bool on) { folders.setHidden(!on, prefs()); });
        markSetting(f, QStringLiteral("sidebarHidden"));
        toggle(settingsLabel(SettingsLabel::sidebarLabels), "sidebarShowsLabels");
        toggle(settingsLabel(SettingsLabel::messageTotals), "sidebarShowsTotals");
        picker(settingsLabel(SettingsLabel::spamCount), "spamCount", enumChoices<SpamCount>());
        // The callback is looked up at the click rather than captured, so one set or removed after
        // the pane was built is respected.
        auto *edit = button(settingsLabel(SettingsLabel::editSidebar), [this] {
            if (context().editSidebar)
                context().editSidebar();
        });
        row(settingsLabel(SettingsLabel::everythingInSidebar), edit);
        // The mail context is tested before its directory is used, so the order matters. With no
        // account, or no callback to run, the button stays disabled.
        enableWhen(edit, [this] { return context().mail && !context().mail.directory->accounts().isEmpty() && context().editSidebar; });
        footer(settingsText("Every account's folder of that kind, together, under All Inboxes. Labels off takes the "
                            "Labels section out of the sidebar; messages keep their labels. Message totals: the number by "
                            "Inbox, Sent, Trash and the other standard folders, and by the folders in FOLDERS, is how many "
                            "messages they hold rather than how many are unread."));
        section();
        // Styles the accounts in the sidebar; the picker in the next section writes a preference
        // of its own, so the two can differ.
        picker(settingsLabel(SettingsLabel::accountsInSidebar), "sidebarAccountStyle", enumChoices<SidebarAccountStyle>());
        footer(settingsText("Provider and Address shows Gmail's or iCloud's mark and the address; Site Icon and Name, the "
                            "icon of the address's own site (a company's, a school's) and the account's name; Colour and "
                            "Name, a short line in each account's colour, chosen when you add or edit it. With Colour and "
                            "Name and Account under each message off, the account's colour rings each sender's picture in "
                            "All Inboxes."));
        section();
        // The choices come from the enum's type, here as in the pickers above, so no value is
        // spelled out in this pane.
        picker(settingsLabel(SettingsLabel::accountsInFolders), "foldersAccountStyle", enumChoices<FoldersAccountStyle>());
        footer(settingsText("Once FOLDERS holds folders of more than one account, each says whose it is: the account's "
                            "name beside it, the account's icon, or the folder's icon in the account's colour."));
    }
};

} // namespace

// The way in from other sources, since the class above is in an unnamed namespace.
SettingsPane *makeSidebarPane(SettingsContext &context)
{
    return new SidebarPane(context);
}

} // namespace qb
