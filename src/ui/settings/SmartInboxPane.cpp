/*
 * Builds the settings pane of the smart inbox: the main switch, the layout cards, the category and
 * count switches, and the list of moved senders. Controls write to the preferences when used, and
 * refresh callbacks read the preferences back into the controls, with signals blocked where
 * setting a value would otherwise write it again. All sections after the first are shown while the
 * smart inbox is on. The sender rows are the one part built anew during a refresh, and then just
 * when the stored rules differ from those last shown.
 */
#include "mail/settings/MailPreferences.h"
#include "platform/base/StartTask.h"
#include "ui/kit/FormChoice.h"
#include "ui/kit/SmartCategoryIcon.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/SmartInbox.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPanes.h"
#include "ui/settings/SmartLayoutCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qb {

namespace {

// Takes the value out wherever it occurs before adding it, so a list never holds it twice. Listing
// "a" in [a, b] gives [b, a]; unlisting it gives [b].
QStringList rawToggled(QStringList list, const QString &raw, bool listed)
{
    list.removeAll(raw);
    if (listed)
        list.append(raw);
    return list;
}

// Takes its argument by value: the coroutine keeps the copy in its frame, while a reference could
// outlive the caller's object once the task is suspended.
QCoro::Task<void> askTraits(SettingsMail mail)
{
    if (!mail)
        co_return;
    auto asking = mail.smartInbox->askTraitsOfInboxes();
    co_await asking;
}

// The smart inbox: on or off, its layout, categories, counts and moved senders.
class SmartInboxPane : public SettingsPane {
public:
    explicit SmartInboxPane(SettingsContext &c) : SettingsPane(SettingsTab::smartInbox, c)
    {
        section();
        // Uses its own reader and writer rather than a setting's name, because turning the switch
        // on has to start work as well as store a value.
        auto *on = toggle(
            settingsLabel(SettingsLabel::smartInbox), [this] { return prefs().smartInbox(); },
            [this](bool value) {
                prefs().setSmartInbox(value);
                // Started after the setting is stored, and not when switching off. Without mail
                // there are no inboxes to ask about.
                if (value && context().mail)
                    startTask(askTraits(context().mail));
            });
        markSetting(on, QStringLiteral("smartInbox"));
        footer(settingsText("Sorts the inbox into Primary, Updates, Promotions and Social, marks mail waiting for your "
                            "reply, and reminds you when nobody answers yours. It reads each message's headers and sender "
                            "on this computer: nothing is sent anywhere, and no AI reads your mail."));
        // Shared by the sections below, and evaluated when they are shown or hidden, not once
        // here.
        const auto isOn = [this] { return prefs().smartInbox(); };

        showWhen(section(settingsLabel(SettingsLabel::smartLayout)), isOn);
        QList<QWidget *> cards;
        // One card for each layout the type knows, so a new layout gets its card without a change
        // here.
        for (SmartInboxLayout layout : allCases<SmartInboxLayout>()) {
            auto *card = new SmartLayoutCard(layout);
            markSetting(card, QStringLiteral("smartInboxLayout"));
            // The layout is captured by value, since the loop variable is gone by the time a card
            // is clicked.
            connect(card, &QAbstractButton::clicked, this, [this, layout] {
                prefs().setSmartInboxLayout(layout);
                if (context().mail)
                    context().mail.smartInbox->smartFilterMailbox(std::nullopt);
            });
            // A click doesn't mark its own card; the mark follows the stored layout. As the cards
            // have different layouts, no two can be marked at once.
            onRefresh([this, card] { card->setSelected(prefs().smartInboxLayout() == card->layout()); });
            cards.append(card);
        }
        auto *cardRow = line(cards, 12);
        cardRow->setContentsMargins(0, 4, 0, 4);
        row(cardRow);

        showWhen(section(settingsLabel(SettingsLabel::categories)), isOn);
        for (MailCategory category : MailCategory::allCases()) {
            auto *icon = new QLabel;
            icon->setFixedWidth(20);
            icon->setAlignment(Qt::AlignCenter);
            // Drawn again at each refresh because the pixmap is fixed once made, while text scale,
            // colours and pixel ratio can change. At a scale of 1.2 the 15 point icon becomes 18.
            onRefresh([icon, category] {
                icon->setPixmap(IconSet::pixmap(smartCategoryIcon(category), QSizeF(15, 15) * AppTextSize::current().scale(),
                                                Palette::secondaryText.resolve(icon), icon->devicePixelRatioF()));
            });
            auto *texts = new QWidget;
            auto *v = new QVBoxLayout(texts);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(1);
            auto *t = new QLabel(category.title());
            t->setTextFormat(Qt::PlainText);
            t->setFont(kitFont(13));
            setInk(t, Palette::text);
            auto *d = new QLabel(category.detail());
            d->setTextFormat(Qt::PlainText);
            d->setFont(kitFont(11));
            setInk(d, Palette::secondaryText);
            v->addWidget(t);
            v->addWidget(d);
            // What stands at the right end of the row: a plain label for Primary, a switch for the
            // others.
            QWidget *end = nullptr;
            // Primary can't be turned off: it is where the mail of a category that is off goes.
            if (category == MailCategory::primary) {
                auto *always = new QLabel(settingsText("Always"));
                always->setTextFormat(Qt::PlainText);
                always->setFont(kitFont(12));
                setInk(always, Palette::secondaryText);
                end = always;
            } else {
                const QString raw = category.rawValue();
                auto *s = new SettingsSwitch(category.title());
                s->setObjectName(category.title());
                markSetting(s, QStringLiteral("smartCategoriesOff"));
                // The preference lists the categories that are off, so the switch is its inverse:
                // on takes the raw value out, off leaves it in the list once.
                connect(s, &QAbstractButton::toggled, this, [this, raw](bool value) {
                    prefs().setSmartCategoriesOff(rawToggled(prefs().smartCategoriesOff(), raw, false));
                    if (!value)
                        prefs().setSmartCategoriesOff(rawToggled(prefs().smartCategoriesOff(), raw, true));
                });
                onRefresh([this, s, raw] {
                    // setChecked() would send toggled and so write the preference from within a
                    // refresh.
                    const QSignalBlocker b(s);
                    s->setChecked(!prefs().smartCategoriesOff().contains(raw));
                });
                end = s;
            }
            row(line({icon, texts, nullptr, end}, 10));
        }
        footer(settingsText("A category turned off keeps its mail in Primary; Forums turned off keeps it in Updates. Gmail "
                            "accounts use Gmail's own categories. To move a sender for good, right-click one of their "
                            "messages and choose Move Sender To."));

        showWhen(section(settingsLabel(SettingsLabel::countAsUnread)), isOn);
        // Primary is included here, unlike above: it can't be turned off, but its unread mail can
        // be left out of the count.
        for (MailCategory category : MailCategory::allCases()) {
            const QString raw = category.rawValue();
            // Stored the other way round as well: the list names the categories that don't count,
            // so an empty list counts them all.
            auto *t = toggle(
                category.title(), [this, raw] { return !prefs().smartCategoriesUncounted().contains(raw); },
                [this, raw](bool value) {
                    prefs().setSmartCategoriesUncounted(rawToggled(prefs().smartCategoriesUncounted(), raw, false));
                    if (!value)
                        prefs().setSmartCategoriesUncounted(rawToggled(prefs().smartCategoriesUncounted(), raw, true));
                });
            // The prefix keeps these names apart from the category switches above, which use the
            // bare title.
            t->setObjectName(QStringLiteral("counted_") + raw);
            markSetting(t, QStringLiteral("smartCategoriesUncounted"));
            // A category that isn't in use has no count of its own to offer, so its row is hidden.
            showWhen(rowOf(t), [this, category] {
                // Asks the mail side's preferences when there is mail, else the pane's own. The
                // pointer is tested because the first of these may be null.
                PreferencesStore *p = context().mail ? context().mail.preferences() : &prefs();
                return p && p->area<SmartInboxSettings>()->smartCategories().contains(category);
            });
        }
        footer(settingsText("The number on the tray icon and beside your inboxes counts the unread mail of the parts turned "
                            "on here. A part turned off still shows its own number on its tab."));

        showWhen(section(), isOn);
        toggle(settingsLabel(SettingsLabel::needsReply), "marksNeedsReply");
        toggle(settingsLabel(SettingsLabel::remindIfNoReply), "remindsIfNoReply");
        toggle(settingsLabel(SettingsLabel::notifyPrimaryOnly), "notifiesPrimaryOnly");
        footer(settingsText("Needs Reply marks mail from a person, written to you, that asks something and that you "
                            "haven't answered; it goes once you reply, or when you mark it done. With a reminder, a message "
                            "nobody answers comes back to the top of the inbox at the time you chose, and you're told. "
                            "Notify only for Primary keeps updates, promotions and social mail quiet; mail that needs your "
                            "reply still alerts you."));

        showWhen(section(settingsLabel(SettingsLabel::movedSenders)), isOn);
        auto *none = text([] { return settingsText("No senders moved yet."); }, true, 13);
        none->setObjectName(QStringLiteral("noMovedSenders"));
        row(none);
        // Shares its place with the sender rows: it shows just while there are no rules, when the
        // container below it is empty.
        showWhen(none, [this] { return prefs().smartSenderRules().empty(); });
        // An empty container whose rows rebuildSenders() fills and clears, so the rest of the
        // section is left alone.
        m_senders = new QWidget;
        m_sendersLayout = new QVBoxLayout(m_senders);
        m_sendersLayout->setContentsMargins(0, 0, 0, 0);
        m_sendersLayout->setSpacing(6);
        row(m_senders);
        onRefresh([this] { rebuildSenders(); });
        footer(settingsText("These senders' mail always goes where you put it, on your other devices too when Sync is on."));
    }

private:
    // Makes the rows match the stored rules. It runs at each refresh, so it must leave the widgets
    // alone when nothing changed; otherwise an open choice box or the keyboard focus would be
    // lost.
    void rebuildSenders()
    {
        const auto rules = prefs().smartSenderRules();
        if (rules == m_rules)
            return;
        // Remembered before the rows are built, so the next refresh compares with what is on
        // screen.
        m_rules = rules;
        // takeAt() gives the item to the caller, and deleting a widget's layout item doesn't
        // delete the widget. Hence the two are disposed of separately, and the loop ends when
        // takeAt() returns null.
        while (QLayoutItem *item = m_sendersLayout->takeAt(0)) {
            if (item->widget())
                discardLater(item->widget());
            delete item;
        }
        for (const auto &[address, raw] : rules) {
            auto *name = new QLabel(address);
            name->setTextFormat(Qt::PlainText);
            name->setFont(kitFont(13));
            setInk(name, Palette::text);
            auto *box = new FormChoice;
            box->setObjectName(QStringLiteral("senderCategory"));
            box->setAccessibleName(address);
            for (MailCategory c : MailCategory::allCases())
                box->addItem(c.title(), c.rawValue());
            // A stored category this code doesn't know is shown as Primary. The stored text stays
            // as it is until the user picks another.
            const auto category = MailCategory::fromRawValue(raw).value_or(MailCategory::primary);
            // Uses the category's numeric value as its row, which relies on allCases() listing the
            // categories in the order of their values, from 0.
            box->setCurrentIndex(int(category.value()));
            markSetting(box, QStringLiteral("smartSenderRules"));
            // A copy for the handlers below: the address is bound to an element of the local
            // rules, which end with this function.
            const QString sender = address;
            // Sent for a choice by the user, so the setCurrentIndex() above writes nothing. The
            // change goes through the update function so that the other senders' rules stay in the
            // map.
            connect(box, &QComboBox::activated, this, [this, box, sender](int) {
                prefs().updateSmartSenderRules(
                    [&](PreferencesStore::StringMap &map) { map[sender] = box->currentData().toString(); });
            });
            auto *remove = new QToolButton;
            remove->setObjectName(QStringLiteral("letSenderGo"));
            remove->setAutoRaise(true);
            remove->setToolTip(settingsText("Sort this sender's mail by itself again"));
            remove->setIcon(QIcon(IconSet::pixmap(HugeIcon::remove, QSizeF(13, 13), Palette::secondaryText.resolve(this), 2)));
            // With mail, the smart inbox removes the rule itself; without it, there is just the
            // stored map to change.
            connect(remove, &QToolButton::clicked, this, [this, sender] {
                if (context().mail)
                    context().mail.smartInbox->removeSenderRule(sender);
                else
                    prefs().updateSmartSenderRules([&](PreferencesStore::StringMap &map) { map.erase(sender); });
            });
            m_sendersLayout->addWidget(line({name, nullptr, box, remove}, 8));
        }
    }

    // The container of the sender rows; it owns the layout kept in the next field.
    QWidget *m_senders = nullptr;
    QVBoxLayout *m_sendersLayout = nullptr;
    // Never a stored value: the first refresh builds the rows.
    PreferencesStore::StringMap m_rules{{QStringLiteral("\n"), QString()}};
};

} // namespace

// Gives other code the pane without showing its class, which is local to its source file.
SettingsPane *makeSmartInboxPane(SettingsContext &context)
{
    return new SmartInboxPane(context);
}

} // namespace qb
