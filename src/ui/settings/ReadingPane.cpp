/*
 * Builds the pane for how mail is read, from marking messages read to translation, in one
 * constructor that declares its sections from top to bottom. Plain settings are bound by their
 * stored key, while those that depend on the account directory, the message list, the contact book
 * or the translation languages use closures and cope with that object being absent. The contacts
 * switch is the one with a later answer: it stores the new value first, then a coroutine takes it
 * back if access is refused. A counter shared through the context tells that coroutine whether its
 * answer still counts.
 */
#include "mail/settings/MailPreferences.h"
#include "platform/base/StartTask.h"
#include "mail/store/ListState.h"
#include "mail/store/StoreDirectory.h"
#include "mail/text/TranslationLanguages.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPanes.h"

#include <QLocale>
#include <QPointer>

namespace qb {

namespace {

// Asks the contact book and takes its "no" back into the setting, unless
// the switch was changed again meanwhile: then the later change decides.
QCoro::Task<void> switchContacts(std::function<QCoro::Task<bool>(bool)> setUses, bool on,
                                 QPointer<PreferencesStore> prefs, std::shared_ptr<quint64> changes, quint64 change)
{
    // setUses is a by-value parameter, so the function object lives in this coroutine's frame
    // until the answer is in. A reference could dangle once the caller returns.
    auto asking = setUses(on);
    const bool allowed = co_await asking;
    // Switching on and then off again gives changes 1 and 2. When the answer to 1 arrives, the
    // counter reads 2 and the answer is dropped. The counter is shared, so it can be read even if
    // the pane has closed; the preferences may be gone and are tested separately.
    if (*changes != change || !prefs)
        co_return;
    // Only a refusal writes. When access is allowed, the value the switch stored before asking
    // simply stands.
    if (!allowed)
        prefs->setUsesAppleContacts(false);
}

// Gives the language name for the picker's first entry. The name is looked up without the region,
// so a locale such as de_AT asks for plain German.
QString localeLanguageName(const QLocale &locale)
{
    const Language l = Language::of(locale).withoutRegion();
    const QString name = TranslationLanguages::name(l, QLocale());
    // An empty name would leave empty brackets in the picker's entry, so the language's identifier
    // stands in for it.
    return name.isEmpty() ? Language::of(locale).minimalIdentifier() : name;
}

// How mail is read: marking read, Contacts, the start mailbox, motion,
// conversations, snoozed mail, calendars, raw source, reminders, translation.
class ReadingPane : public SettingsPane {
public:
    explicit ReadingPane(SettingsContext &c) : SettingsPane(SettingsTab::reading, c)
    {
        section();
        // The radio buttons come from the cases of MarkReadPolicy: each shows the case's title and
        // carries its raw value. A case added to allCases therefore appears here without a change
        // to this pane.
        choices(settingsLabel(SettingsLabel::markMessagesRead), ChoiceGroup::Style::radio, "markReadPolicy",
                enumChoices<MarkReadPolicy>());
        toggle(settingsLabel(SettingsLabel::markReadWhenFiled), "marksReadWhenFiled");
        toggle(settingsLabel(SettingsLabel::markFolderReadByClicks), "marksAllReadByClicks");
        footer(settingsText("“When I move to another message” keeps a message unread while you read it, so it stays in "
                            "an unread-only list or smart folder, and marks it read when you open another or none. “When "
                            "opened in a new window” leaves a message unread while you look at it in the list; a "
                            "double-click opens it in its own window and marks it read. Mark as Read and Mark as Unread "
                            "work under every choice. An unread message you archive or delete, here or from the top panel, is "
                            "marked read on its way unless you turn that off. Double-click a folder in the sidebar and its "
                            "name asks “Mark All as Read?”; a click on it asks you to confirm, then everything in it is "
                            "marked read."));

        section();
        auto *contacts = toggle(
            settingsLabel(SettingsLabel::contactsNames), [this] { return prefs().usesAppleContacts(); },
            [this](bool on) {
                // Stored before anyone is asked, so the switch keeps its new position while the
                // answer is pending; switchContacts relies on this and writes only to undo it.
                prefs().setUsesAppleContacts(on);
                // The increment must come first, so that the task gets the counter's new value. A
                // number taken before it would never match in switchContacts, and no refusal would
                // be taken back. The counter rises even when there is nobody to ask.
                const quint64 change = ++*context().contactsChange;
                // The task is given copies and a guarded pointer, not the pane, because it may
                // finish after the pane is gone.
                if (context().setUsesAppleContacts)
                    startTask(switchContacts(context().setUsesAppleContacts, on, QPointer<PreferencesStore>(&prefs()),
                                          context().contactsChange, change));
            });
        markSetting(contacts, QStringLiteral("usesAppleContacts"));
        footer(settingsText("Everyone saved in your address book shows with the name and the picture they have there, "
                            "and changes there follow. Nothing leaves this computer."));
        // Tested once, while the pane is built, whereas the closure above looks at the context on
        // each change.
        if (!c.setUsesAppleContacts)
            notAvailable(settingsText("The address book isn't connected in this version yet: the setting is kept for "
                                      "when it is."));

        section();
        auto *start = picker(
            settingsLabel(SettingsLabel::openAppOn),
            [this] {
                // All Inboxes carries an empty QVariant and the accounts carry their ids, so with
                // two accounts the list has three entries. Without mail it is the only entry.
                QList<Choice> list{{settingsText("All Inboxes"), QVariant()}};
                if (context().mail)
                    for (const auto &a : context().mail.directory->accounts())
                        list.append({settingsText("%1’s Inbox").arg(a.displayName()), a.id});
                return list;
            },
            [this] { return prefs().value(QStringLiteral("startMailbox")); },
            [this](const QVariant &v) { prefs().setValue(QStringLiteral("startMailbox"), v); });
        markSetting(start, QStringLiteral("startMailbox"));
        footer(settingsText("The mailbox the app shows when it opens. Every account's mail still comes in, and All "
                            "Inboxes is a click away."));

        section();
        picker(settingsLabel(SettingsLabel::movingBetweenMessages), "messageTransition", enumChoices<MessageTransition>());
        footer(settingsText("Slide moves the open message up and brings the next in from below as you go down the list, "
                            "the other way going up. Short Push fades it and brings the next in with a short move from "
                            "the same side. None shows the next at once, as does Reduce Animations in Appearance."));

        section();
        auto *grouping = toggle(
            settingsLabel(SettingsLabel::byConversation),
            [this] { return context().mail ? context().mail.list->groupsConversations() : prefs().groupsConversations(); },
            [this](bool on) {
                const SettingsMail &mail = context().mail;
                if (!mail) {
                    prefs().setGroupsConversations(on);
                    return;
                }
                // The open list changes first, then the preference is stored. Both are needed: the
                // list for what is on screen, the preference to keep the choice. If
                // mail.preferences() is null, only the list changes.
                mail.list->setGroupsConversations(on);
                if (PreferencesStore *stored = mail.preferences())
                    stored->setGroupsConversations(on);
                // The old selection was made among lines of the other grouping, where one line
                // could stand for a whole conversation, so it isn't carried over.
                mail.list->setSelection({});
            });
        markSetting(grouping, QStringLiteral("groupsConversations"));
        // The entries carry booleans, so what is stored doesn't depend on the translated titles:
        // Oldest first is false, Newest first is true.
        picker(settingsLabel(SettingsLabel::conversations), "threadNewestFirst",
               {{settingsText("Oldest first"), false}, {settingsText("Newest first"), true}});
        toggle(settingsLabel(SettingsLabel::conversationsFullWidth), "threadsFullWidth");
        picker(settingsLabel(SettingsLabel::groupList), "senderGrouping", enumChoices<SenderGrouping>());
        footer(settingsText("On, a message and its replies are one line in the list and open together. Off shows every "
                            "message on its own, newest first. Newest first puts a conversation's latest message at the "
                            "top, open, the older ones folded under it. At full width, a conversation's messages are as "
                            "wide as the card, as one message is; off, they keep the column that reads well. Grouped by "
                            "sender or by domain, the list has a line for each sender (or each company's domain) with how "
                            "many messages there are, the newest on top; a click lists them, and the arrow at the top "
                            "goes back."));

        section();
        toggle(settingsLabel(SettingsLabel::snoozedInInbox), "showsSnoozedInInbox");
        footer(settingsText("On, mail you snooze stays in its inbox until it comes back, with when it comes back in place "
                            "of its date. Off, only Snoozed lists it until then."));
        section();
        toggle(settingsLabel(SettingsLabel::calendarPerAccount), "calendarPerAccount");
        footer(settingsText("Add to Calendar puts an invitation in a calendar named after its account, each in its own "
                            "colour, so Calendar shows every account's events together and tells them apart. This asks "
                            "for full Calendar access; the app still only adds events. Off, events go in your default "
                            "calendar."));
        section();
        toggle(settingsLabel(SettingsLabel::rawSource), "showsRawSource");
        footer(settingsText("Show Raw Source opens a message as its server holds it, with every header: where it came "
                            "from, the servers it passed and how it was signed. In the Message menu and when you "
                            "right-click a message."));
        section();
        toggle(settingsLabel(SettingsLabel::labelReminders), "labelsReminderTasks");
        footer(settingsText("Add to Reminders also puts the Tasks label on the message, so the list shows which mail "
                            "became a task. Off, the message stays as it is."));

        section();
        TranslationLanguages *languages = context().translationLanguages;
        if (languages) {
            // Connected before loading starts, so a languagesChanged sent during loadIfNeeded()
            // isn't missed.
            follow(languages, &TranslationLanguages::languagesChanged);
            languages->loadIfNeeded();
        }
        // The closure captures the pointer itself, which may be null, so the TranslationLanguages
        // object must outlive this picker.
        auto *translate = picker(
            settingsLabel(SettingsLabel::translateInto),
            [languages] {
                // The empty QVariant means no fixed language. The name in brackets is worked out
                // from the default locale each time the list is built, and it isn't stored.
                QList<Choice> list{{settingsText("This computer's language (%1)").arg(localeLanguageName(QLocale())), QVariant()}};
                // The typed empty list gives both branches one type and makes the loop do nothing
                // when there is no language service.
                for (const auto &l : languages ? languages->languages() : QList<Language>())
                    list.append({TranslationLanguages::name(l), l.minimalIdentifier()});
                return list;
            },
            [this] { return prefs().value(QStringLiteral("translationLanguage")); },
            [this](const QVariant &v) { prefs().setValue(QStringLiteral("translationLanguage"), v); });
        markSetting(translate, QStringLiteral("translationLanguage"));
        toggle(settingsLabel(SettingsLabel::translateInOneClick), "translatesInOneClick");
        footer(settingsText("Translate above a message offers this language first; any other is a click away. In One "
                            "Click, Translate translates into it at once, and the other languages come once the message "
                            "is translated. Messages are translated on this computer by Apertium, between the languages of "
                            "the pairs installed here; a message's own language decides which of them it reaches."));
    }
};

} // namespace

SettingsPane *makeReadingPane(SettingsContext &context)
{
    return new ReadingPane(context);
}

} // namespace qb
