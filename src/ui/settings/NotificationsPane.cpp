/*
 * Builds the pane for how new mail and login codes announce themselves. Most controls read and
 * write the preferences directly, and rows that only matter for the top panel are hidden while new
 * mail goes to desktop notifications. The account and VIP lists are filled by refresh functions,
 * which compare keys with those of the last build and make new rows only when they differ. The
 * stored account list names the muted ones, so its switches show the opposite of membership.
 * Examples are shown through a context callback, and their buttons are disabled without it.
 */
#include "mail/settings/MailPreferences.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/SmartInbox.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPanes.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qb {

namespace {

// Removes every copy of `id` from the list and, when `listed`, appends it once.
QStringList idsToggled(QStringList list, const QString &id, bool listed)
{
    // Removing first keeps the list free of duplicates, but an id already there moves to the end:
    // a, b, a with "a" listed becomes b, a.
    list.removeAll(id);
    if (listed)
        list.append(id);
    return list;
}

QLabel *iconLabel(const QString &icon, qreal side)
{
    auto *l = new QLabel;
    // The label is two pixels larger than the icon each way: an icon of 14 gets a label of 16 by
    // 16.
    l->setFixedSize(int(side) + 2, int(side) + 2);
    l->setPixmap(IconSet::pixmap(icon, QSizeF(side, side), Palette::secondaryText.resolve(ColorScheme::light), 2.0));
    return l;
}

// How new mail announces itself, the notch, muted accounts, VIPs, login codes.
class NotificationsPane : public SettingsPane {
public:
    explicit NotificationsPane(SettingsContext &c) : SettingsPane(SettingsTab::notifications, c)
    {
        section(settingsLabel(SettingsLabel::newMailSection));
        picker(settingsLabel(SettingsLabel::newMail), "newMailAlertStyle", enumChoices<NewMailAlertStyle>());
        // Any style but plain notifications uses the panel, so a new style would show the panel's
        // rows too unless this test is changed.
        const auto inNotch = [this] { return prefs().newMailAlertStyle() != NewMailAlertStyle::notifications; };
        const QStringList buttonTitles{settingsLabel(SettingsLabel::notificationFirstButton),
                                       settingsLabel(SettingsLabel::notificationSecondButton)};
        // Both buttons are stored as one pair. Each picker captures its slot by value, as the loop
        // variable is gone when the picker is used.
        for (int slot = 0; slot < 2; ++slot) {
            auto *box = picker(
                buttonTitles[slot], [] { return enumChoices<NotchButton>(); },
                [this, slot] { return QVariant(rawValue(prefs().notchButtons().value(slot))); },
                [this, slot](const QVariant &v) {
                    // A value that names no known button is dropped, and the stored pair stays as
                    // it was.
                    const auto b = optionFromRaw<NotchButton>(v.toString());
                    if (!b)
                        return;
                    // The pair is read again at the moment of the change, altered in one slot and
                    // stored whole. A choice made meanwhile in the other picker is kept.
                    auto pair = prefs().notchButtons();
                    pair[slot] = *b;
                    prefs().setNotchButtons(pair);
                });
            markSetting(box, QStringLiteral("notchButtons"));
            showWhen(rowOf(box), inNotch);
        }
        auto *recent = toggle(settingsLabel(SettingsLabel::recentMailOnHover), "notchShowsRecentMail");
        showWhen(rowOf(recent), inNotch);
        auto *which = picker(settingsLabel(SettingsLabel::recentMail), "notchRecentMail", enumChoices<NotchRecentMail>());
        // The choice of which mail to show needs both the panel and recent mail on hover.
        showWhen(rowOf(which), [this, inNotch] { return inNotch() && prefs().notchShowsRecentMail(); });
        // The stored value is "stays closed", so saying that all is read is false and staying
        // closed is true.
        auto *closed = picker(settingsLabel(SettingsLabel::whenNothingUnread), "notchStaysClosedWhenAllRead",
                              {{settingsText("Say “That’s everything”"), false}, {settingsText("Stay closed"), true}});
        // What to do when nothing is unread only matters if the panel lists unread mail, so this
        // adds a third condition to those of the row above.
        showWhen(rowOf(closed), [this, inNotch] {
            return inNotch() && prefs().notchShowsRecentMail() && prefs().notchRecentMail() == NotchRecentMail::unread;
        });
        footer(settingsText("In the top panel, new mail opens out of a panel at the top middle of the screen. Hover over "
                            "it to read the message, use its buttons Reply, Read, Archive and Delete, or write a reply "
                            "right there: it waits a few seconds with Undo, then goes. Rest the pointer at the top of the "
                            "screen to see the latest mail, or only what is unread: the two buttons chosen above show on "
                            "a message there under the pointer (Mark as Read only while it is unread), and a click on one "
                            "opens it in place; once your clicks have dealt with all of it, the panel says so. A "
                            "message sent while you are in another app waits there with Undo; the first open of a message "
                            "you sent with tracking shows there too; drag a file up to the panel to write a new message "
                            "with it. The panel shows in screenshots and shared screens, and with Notifications chosen "
                            "new mail goes to your desktop's notifications."));

        section(settingsLabel(SettingsLabel::notificationAccounts));
        // Left empty here; rebuildAccounts() puts one row for each account into this layout on
        // refresh.
        m_accounts = new QWidget;
        m_accountsLayout = new QVBoxLayout(m_accounts);
        m_accountsLayout->setContentsMargins(0, 0, 0, 0);
        m_accountsLayout->setSpacing(8);
        row(m_accounts);
        // The mail is tested first, because without it there may be no directory to ask.
        showWhen(m_accounts, [this] { return context().mail && !context().mail.directory->accounts().isEmpty(); });
        onRefresh([this] { rebuildAccounts(); });
        footer(settingsText("New mail notifies for the accounts turned on. The others' mail still comes in, counts and "
                            "shows; it just doesn't announce itself."));

        section(settingsLabel(SettingsLabel::vips));
        toggle(settingsLabel(SettingsLabel::notifyOnlyVIPs), "notifiesVIPOnly");
        auto *none = text([] { return settingsText("No VIPs yet: choose Add Sender to VIPs in a message's menu."); });
        none->setObjectName(QStringLiteral("noVIPs"));
        row(none);
        // This test and the one on m_vips are opposites: either the hint or the list shows, not
        // both.
        showWhen(none, [this] { return prefs().vipSenders().isEmpty(); });
        m_vips = new QWidget;
        m_vipsLayout = new QVBoxLayout(m_vips);
        m_vipsLayout->setContentsMargins(0, 0, 0, 0);
        m_vipsLayout->setSpacing(6);
        row(m_vips);
        showWhen(m_vips, [this] { return !prefs().vipSenders().isEmpty(); });
        onRefresh([this] { rebuildVIPs(); });
        footer(settingsText("The senders whose mail matters most: Add Sender to VIPs in a message's menu. With Notify only "
                            "for VIPs, new mail alerts in the top panel and in notifications only when it is "
                            "from a VIP, whatever the Smart Inbox says; the rest comes in quietly."));

        section(settingsLabel(SettingsLabel::loginCodes));
        toggle(settingsLabel(SettingsLabel::showLoginCodes), "announcesLoginCodes");
        // Zero minutes stands for Off. It is made a qint64 like the others so that all the choices
        // hold one type; with the loop the list is 0, 5, 10, 15, 30, 60.
        QList<Choice> minutes{{settingsText("Off"), qint64(0)}};
        for (qint64 m : {5, 10, 15, 30, 60})
            minutes.append({settingsText("For %1 minutes").arg(m), m});
        picker(settingsLabel(SettingsLabel::keepLatestCode), "codeStaysMinutes", minutes);
        toggle(settingsLabel(SettingsLabel::copyCodes), "copiesCodesOnArrival");
        footer(settingsText("A code, a sign-in link or a link to confirm your email that arrives while you are in another "
                            "app shows in the top panel, or as a pill at the bottom of the screen when new mail goes to "
                            "notifications: one click copies the code, Fill types it into the field in front, or opens "
                            "the link. Missed, the latest code of mail still unread comes back first when the pointer "
                            "rests on the top panel, for the minutes chosen; a code's row there copies it too. Copy codes "
                            "as they arrive puts each new code on the clipboard, in place of what was copied. The tray "
                            "icon's menu lists the ones that just arrived."));

        auto *tryIt = section(settingsLabel(SettingsLabel::tryIt));
        showWhen(tryIt, inNotch);
        // The position of a title is the number handed to showNotchExample(): 0 for the message, 1
        // for the code, up to 4 for the open. Changing the order here changes which example a
        // button asks for.
        const QStringList tries{settingsText("Show an Example"), settingsText("Show a Code"), settingsText("Show a Link"),
                                settingsText("Show a Confirmation"), settingsText("Show an Open")};
        // Five buttons are wider than the pane: they wrap.
        auto *tryRow = new QWidget;
        auto *flow = new FlowLayout(6, 6, tryRow);
        flow->setContentsMargins(0, 0, 0, 0);
        for (int i = 0; i < tries.size(); ++i) {
            // The index is captured by value, and the callback is tested again on the click before
            // it is called.
            auto *b = button(tries[i], [this, i] {
                if (context().showNotchExample)
                    context().showNotchExample(i);
            });
            // Without the callback the buttons still show but can't be pressed, and a note below
            // the row tells why.
            b->setEnabled(bool(c.showNotchExample));
            flow->addWidget(b);
        }
        row(tryRow);
        if (!c.showNotchExample)
            notAvailable(settingsText("The top panel isn't in this version yet: these settings are kept for when it is."));
        footer(settingsText("A pretend message, code, sign-in link and open in the top panel: their buttons only show what "
                            "they would do, and a reply to the pretend message goes nowhere."));

        section(settingsLabel(SettingsLabel::screenshotsAndRecordings));
        // This desktop gives no way to keep a window out of captures: they always show.
        auto *captures = toggle(
            settingsLabel(SettingsLabel::showInScreenshots), [] { return true; }, [](bool) {});
        markSetting(captures, QStringLiteral("alertsShowInCaptures"));
        // The switch reads as on and its writer does nothing, so it is locked rather than left to
        // spring back.
        captures->setEnabled(false);
        auto *capturesNote = line({iconLabel(QStringLiteral("information-circle"), 14),
                                   text([] {
                                       return settingsText("New mail, the top panel and login codes show when you share "
                                                           "your screen in a call, in screenshots and in recordings: this "
                                                           "desktop can't keep a window out of them.");
                                   })},
                                  6);
        row(capturesNote);
        footer(settingsText("Before you share your screen or record it, choose Notifications above, or close what shows, "
                            "if a login code or a message shouldn't be seen."));
    }

private:
    // Compares the accounts with those of the last build, then either sets the existing switches
    // again or replaces all the rows.
    void rebuildAccounts()
    {
        QStringList ids;
        // Each key joins id and shown name, so a renamed account gets a new row. Without mail the
        // list stays empty and old rows are taken down below.
        if (context().mail)
            for (const auto &a : context().mail.directory->accounts())
                ids.append(a.id + QLatin1Char('\n') + a.displayName());
        // Muting isn't part of the keys, so a refresh after a click on a switch ends in this
        // branch and the switch isn't deleted while it is still emitting.
        if (ids == m_accountKeys) {
            for (auto *t : m_accountToggles) {
                // Setting the state from the preferences must not count as a click: the toggled()
                // handler would write the muted list again.
                const QSignalBlocker b(t);
                // The id comes from the property set when the switch was made. An id in the muted
                // list gives an unchecked switch.
                t->setChecked(!prefs().mutedAccounts().contains(t->property("accountID").toString()));
            }
            return;
        }
        m_accountKeys = ids;
        // Only the switches are deleted directly. The destroyed() connection made with each one
        // then schedules its row for deletion, label included.
        qDeleteAll(m_accountToggles);
        m_accountToggles.clear();
        // The old switches are gone by now, so losing the mail leaves an empty list and not stale
        // accounts.
        if (!context().mail)
            return;
        for (const auto &a : context().mail.directory->accounts()) {
            auto *s = new SettingsSwitch(a.displayName());
            s->setObjectName(a.displayName());
            s->setProperty("accountID", a.id);
            markSetting(s, QStringLiteral("mutedAccounts"));
            auto *r = new QWidget;
            auto *h = new QHBoxLayout(r);
            h->setContentsMargins(0, 0, 0, 0);
            auto *l = new QLabel(a.displayName());
            l->setTextFormat(Qt::PlainText);
            l->setFont(kitFont(13));
            setInk(l, Palette::text);
            h->addWidget(l, 1);
            h->addWidget(s);
            m_accountsLayout->addWidget(r);
            // Set before toggled() is connected, so the starting state writes nothing.
            s->setChecked(!prefs().mutedAccounts().contains(a.id));
            // Copied for the handler, which outlives the loop's reference to the account.
            const QString id = a.id;
            connect(s, &QAbstractButton::toggled, this, [this, id](bool on) {
                // The id is taken out in either case and put back only when the switch is off.
                // With "a" muted, turning "b" off stores a, then a, b; turning "b" on again stores
                // a.
                prefs().setMutedAccounts(idsToggled(prefs().mutedAccounts(), id, false));
                if (!on)
                    prefs().setMutedAccounts(idsToggled(prefs().mutedAccounts(), id, true));
            });
            m_accountToggles.append(s);
            // Ties the row to its switch, so that deleting the switches in a rebuild clears the
            // rows as well. The row goes later, from the event loop, since it is still the
            // switch's parent at this point.
            connect(s, &QObject::destroyed, r, &QObject::deleteLater);
        }
    }

    // Rebuilds the list of VIP addresses, each with its Remove button, in the order the
    // preferences hold them.
    void rebuildVIPs()
    {
        const QStringList vips = prefs().vipSenders();
        // With the same addresses in the same order the rows stay as they are; they show nothing
        // else that could have changed.
        if (vips == m_vipKeys)
            return;
        m_vipKeys = vips;
        while (QLayoutItem *item = m_vipsLayout->takeAt(0)) {
            // The widget is discarded later and not at once, because a click on Remove can lead
            // here through a refresh while that button is still handling the click.
            if (item->widget())
                discardLater(item->widget());
            // takeAt() gives up the layout item, which has to be deleted apart from its widget.
            delete item;
        }
        for (const QString &address : vips) {
            // With mail the removal goes through the Smart Inbox; without it the address is taken
            // out of the stored list directly. The address is captured by value for the later
            // click.
            auto *remove = button(settingsText("Remove"), [this, address] {
                if (context().mail)
                    context().mail.smartInbox->toggleVIP(false, {address});
                else
                    prefs().setVipSenders(idsToggled(prefs().vipSenders(), address, false));
            });
            remove->setObjectName(QStringLiteral("removeVIP"));
            auto *l = new QLabel(address);
            // Addresses come from mail, so they are shown as plain text and not read as markup.
            l->setTextFormat(Qt::PlainText);
            l->setFont(kitFont(13));
            setInk(l, Palette::text);
            m_vipsLayout->addWidget(line({iconLabel(QStringLiteral("crown"), 13), l, nullptr, remove}, 8));
        }
    }

    QWidget *m_accounts = nullptr;
    QVBoxLayout *m_accountsLayout = nullptr;
    // The switches in the rows now shown. A rebuild deletes them through this list and must empty
    // it before adding new ones.
    QList<SettingsSwitch *> m_accountToggles;
    // The id and name keys of the last build. It has to change together with the rows, or a later
    // refresh would keep the wrong ones.
    QStringList m_accountKeys;
    QWidget *m_vips = nullptr;
    QVBoxLayout *m_vipsLayout = nullptr;
    // The addresses the rows were last built from. It starts empty, so a first refresh without
    // VIPs returns at once.
    QStringList m_vipKeys;
};

} // namespace

SettingsPane *makeNotificationsPane(SettingsContext &context)
{
    return new NotificationsPane(context);
}

} // namespace qb
