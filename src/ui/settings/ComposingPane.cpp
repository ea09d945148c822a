/*
 * Builds the settings page for writing and sending mail, all of it in the constructor of one class
 * that just the factory at the end can reach. Rows with a plain preference pass its name. The
 * others pass functions, either because their list of choices can change while the page is open,
 * as with the accounts and the send shortcut, or because a change needs a check first, as with
 * sending from the server and the two buttons under a message. Whatever those functions capture is
 * copied, since they run long after the constructor has returned.
 */
#include "mail/settings/MailPreferences.h"
#include "mail/compose/LaterServer.h"
#include "mail/store/StoreDirectory.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPanes.h"
#include "ui/settings/ShortcutMaps.h"

#include <QComboBox>
#include <QFont>

namespace qb {

namespace {

// How mail is written and sent: the sending account, the window, the font,
// undo send, the send button, send later and the quick reply.
class ComposingPane : public SettingsPane {
public:
    explicit ComposingPane(SettingsContext &c) : SettingsPane(SettingsTab::composing, c)
    {
        auto *writing = section(settingsLabel(SettingsLabel::writing));
        // With a single account there is nothing to choose, so the section appears from the second
        // account on. The condition also covers a context without mail.
        showWhen(writing, [this] { return context().mail && context().mail.directory->accounts().size() >= 2; });
        // The choices come from a function, so that the list can follow accounts added or renamed
        // later. The stored value is the account's id, not its name, and so survives a rename.
        auto *from = picker(
            settingsLabel(SettingsLabel::sendFrom),
            [this] {
                // An empty QVariant stands for no fixed account. It is a choice like the others
                // and is what gets stored when the user goes back to it.
                QList<Choice> list{{settingsText("Choose each time"), QVariant()}};
                if (context().mail)
                    for (const auto &a : context().mail.directory->accounts())
                        list.append({a.displayName(), a.id});
                return list;
            },
            [this] { return prefs().value(QStringLiteral("defaultSendingAccountID")); },
            [this](const QVariant &v) { prefs().setValue(QStringLiteral("defaultSendingAccountID"), v); });
        // The picker was given functions and no name, so the preference it belongs to is attached
        // here. The other controls built that way are tagged likewise.
        markSetting(from, QStringLiteral("defaultSendingAccountID"));
        footer(settingsText("The account a new message starts from. Without one, From starts empty and is chosen in the "
                            "message. A reply goes from the account that received the message either way."));

        section();
        toggle(settingsLabel(SettingsLabel::composeInWindow), "composesInWindow");
        footer(settingsText("Off, a message is written in the main window, beside the list."));
        section();
        toggle(settingsLabel(SettingsLabel::dropFileOnNewMessage), "newMessageTakesFiles");
        footer(settingsText("An attachment dragged out of a message, or a file from the file manager, dropped on New "
                            "Message starts a new message with it attached."));

        section();
        // The system font has no family name to store, so its value is an empty QVariant.
        QList<Choice> families{{settingsText("System"), QVariant()}};
        for (const QString &family : PreferencesStore::messageFontFamilies())
            families.append({family, family});
        auto *font = picker(settingsLabel(SettingsLabel::font), "messageFontFamily", families);
        // Each family's name is set in that family.
        for (int i = 1; i < font->count(); ++i) {
            QFont f(font->itemText(i));
            // One size for all the names, so that they differ in typeface alone.
            f.setPointSizeF(10);
            font->setItemData(i, f, Qt::FontRole);
        }
        // The number itself is the value and the text is for show: 12 would be stored as 12 and
        // read "12 pt".
        QList<Choice> sizes;
        for (qint64 size : PreferencesStore::messageFontSizes())
            sizes.append({settingsText("%1 pt").arg(size), size});
        picker(settingsLabel(SettingsLabel::fontSize), "messageFontSize", sizes);
        footer(settingsText("The font new messages, replies and your signature are written and sent in, unless a "
                            "signature has its own. These fonts are on nearly every computer and phone, so your message "
                            "reads the same at the other end."));

        section(settingsLabel(SettingsLabel::sending));
        // The zero is written as qint64 so that Off has the same type in its QVariant as the
        // delays added below it.
        QList<Choice> delays{{settingsText("Off"), qint64(0)}};
        for (qint64 s : {3, 5, 10})
            delays.append({settingsText("%1 seconds").arg(s), s});
        picker(settingsLabel(SettingsLabel::undoSend), "undoSendSeconds", delays);
        picker(settingsLabel(SettingsLabel::sendButton), "sendButton", enumChoices<SendButtonChoice>());
        footer(settingsText("Undo Send keeps a message back for those seconds, with Undo on the Send button; Off sends "
                            "it at once. Send & Archive sends a reply and takes the conversation it answers out of the "
                            "inbox, to Archive, with Undo. Both puts a Send & Archive button beside Send on a reply, to "
                            "choose as you write; the quick reply then only sends."));

        section(settingsLabel(SettingsLabel::sendLater));
        // The message and the account's password go to the maker's service:
        // only once the user has read that and agreed. A build without the
        // service sends scheduled mail from here alone, and says so.
        const bool hasService = !c.siteHost.trimmed().isEmpty();
        // The stored wish is shown as on only where there is a service, so a preference carried
        // over from elsewhere does not claim mail goes through a server. Reading it this way
        // leaves the stored value untouched.
        auto *later = toggle(
            settingsLabel(SettingsLabel::sendLaterFromServer),
            [this, hasService] { return hasService && prefs().sendsLaterFromServer(); },
            [this](bool on) {
                // Consent is asked on the way on, not on the way off. If the user declines,
                // nothing has been stored yet, and refresh() puts the switch, which has already
                // moved, back to the stored value.
                if (on && !confirm(settingsText("Send scheduled mail from Quillbox's server?"), LaterServer::disclosure(),
                                   settingsText("Send from the Server"), false)) {
                    refresh();
                    return;
                }
                prefs().setSendsLaterFromServer(on);
            });
        markSetting(later, QStringLiteral("sendsLaterFromServer"));
        later->setEnabled(hasService);
        if (!hasService)
            notAvailable(settingsText("This version has no server to send scheduled mail from."));
        footer(hasService
                   ? settingsText("Scheduled mail goes at its time even when this computer is off or asleep. The message "
                                  "and the account's password are kept encrypted on Quillbox's server until it is sent, "
                                  "then deleted. Off, this computer sends it, and only while it is on. Accounts signed in "
                                  "with Microsoft are always sent from this computer.")
                   : settingsText("Scheduled mail goes from this computer at its time, while Quillbox is open. Mail whose "
                                  "time passed while the computer was off or asleep goes as soon as Quillbox is open again."));

        section(settingsLabel(SettingsLabel::quickReply));
        toggle(settingsLabel(SettingsLabel::quickReplyUnder), "quickReplyUnderMessages");
        // The values are booleans that answer the preference's question: false replies to the
        // sender, true to everyone.
        picker(settingsLabel(SettingsLabel::quickReplyAnswers), "quickReplyToAll",
               {{settingsText("The Sender"), false}, {settingsText("Everyone on the Message"), true}});
        // The second choice names the current send shortcut, which depends on the scheme and the
        // user's own shortcuts, so the list is made anew when asked for.
        auto *sends = picker(
            settingsLabel(SettingsLabel::quickReplySendsWith),
            [this] {
                const auto send = shortcutMaps::shortcut(ShortcutAction::send, prefs().shortcutScheme(),
                                                         prefs().customShortcuts());
                // When the scheme and the custom shortcuts leave sending without keys, the text
                // falls back to the command key with Return, so the choice is never left without a
                // name.
                const QString keys = send ? shortcutMaps::text(*send)
                                          : shortcutMaps::text(KeyShortcut{QStringLiteral("return"), KeyShortcut::command});
                // True lets Return alone send the quick reply; false leaves sending to the
                // shortcut named in the text.
                return QList<Choice>{{settingsText("Return"), true}, {settingsText("%1 only").arg(keys), false}};
            },
            [this] { return prefs().returnSendsQuickReply(); },
            [this](const QVariant &v) { prefs().setReturnSendsQuickReply(v.toBool()); });
        markSetting(sends, QStringLiteral("returnSendsQuickReply"));
        footer(settingsText("Off, the line under a message is a Reply that opens the full reply, to write it as you write "
                            "any message. A quick reply goes to the sender or to everyone on the message at first, as "
                            "chosen here; open, it shows From, To and Cc with Reply and Reply All, to change for one "
                            "reply."));

        section();
        toggle(settingsLabel(SettingsLabel::twoButtons), "messageActionsAtBottom");
        QList<Choice> actions;
        for (MessageBottomAction a : quickReplyButtonChoices())
            actions.append({title(a), rawValue(a)});
        const QStringList slotTitles{settingsLabel(SettingsLabel::firstButton), settingsLabel(SettingsLabel::secondButton)};
        // One picker for each of the two buttons. Both edit the same stored list, each at its own
        // position, which is why both carry the same preference name further down.
        for (int slot = 0; slot < 2; ++slot) {
            auto *box = picker(
                slotTitles[slot], [actions] { return actions; },
                [this, slot] { return QVariant(rawValue(prefs().messageBottomActions().value(slot))); },
                [this, slot](const QVariant &v) {
                    // Text that names no action is dropped and the stored pair stays as it is.
                    const auto chosen = optionFromRaw<MessageBottomAction>(v.toString());
                    if (!chosen)
                        return;
                    // Keeps the two buttons different. If the action is already on the other
                    // button, that one takes over this button's old action: with A and B stored,
                    // choosing B for the first gives B and A. The other entry has to be written
                    // first, because afterwards the old action is lost.
                    QList<MessageBottomAction> list = prefs().messageBottomActions();
                    const int other = 1 - slot;
                    if (list.value(other) == *chosen)
                        list[other] = list[slot];
                    list[slot] = *chosen;
                    prefs().setMessageBottomActions(list);
                });
            markSetting(box, QStringLiteral("messageBottomActions"));
            // The pickers matter only while the buttons are shown; hiding them does not touch the
            // stored pair.
            showWhen(rowOf(box), [this] { return prefs().messageActionsAtBottom(); });
        }
        footer(settingsText("Two buttons of your choice sit beside the quick reply under a message, and make way while "
                            "you write."));
    }
};

} // namespace

// The one way to the class from outside, as it sits in an unnamed namespace. No parent is passed,
// so the caller has to place or delete the pane.
SettingsPane *makeComposingPane(SettingsContext &context)
{
    return new ComposingPane(context);
}

} // namespace qb
