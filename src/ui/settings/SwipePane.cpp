/*
 * Builds the settings pane that chooses the actions behind the swipe buttons and the hover
 * buttons. The constructor lays the controls out from top to bottom, and slotPickers() does the
 * same work for three stored lists, told apart by the getter and setter handed to it as member
 * pointers. The pane keeps no copy of the settings: pickers, previews and the conditions for
 * showing or enabling a row read MailPreferences through lambdas, and a choice is written straight
 * back there. Rows go into the section opened last, so the order of the calls is the layout.
 */
#include "mail/settings/MailPreferences.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPanes.h"
#include "ui/settings/SwipePreview.h"

#include <QPushButton>

namespace qb {

namespace {

using Getter = QList<SwipeAction> (MailPreferences::*)() const;
using Setter = void (MailPreferences::*)(const QList<SwipeAction> &);

// The swipes across the list, pull to refresh and the buttons under the pointer.
class SwipePane : public SettingsPane {
public:
    explicit SwipePane(SettingsContext &c) : SettingsPane(SettingsTab::swipe, c)
    {
        section();
        toggle(settingsLabel(SettingsLabel::swipeMessages), "swipesMessages");
        toggle(settingsLabel(SettingsLabel::pullToRefresh), "pullsToRefresh");
        footer(settingsText("Pull the list down past its first message and let go: Quillbox checks the mailbox on screen "
                            "for new mail, as Check for New Mail does."));

        // Both swipe directions use these three labels; the hover buttons further down replace
        // only the first.
        const QStringList swipeLabels{settingsLabel(SettingsLabel::swipeFirst),
                                      settingsLabel(SettingsLabel::swipeSecond),
                                      settingsLabel(SettingsLabel::swipeThird)};
        // The condition is on the whole section, so the preview and the pickers go together when
        // swipes are off. The toggle itself sits in an earlier section and stays in reach.
        showWhen(section(settingsLabel(SettingsLabel::swipeRight)), [this] { return prefs().swipesMessages(); });
        slotPickers("swipeRight", &MailPreferences::swipeRight, &MailPreferences::setSwipeRight, swipeLabels, true);
        showWhen(section(settingsLabel(SettingsLabel::swipeLeft)), [this] { return prefs().swipesMessages(); });
        slotPickers("swipeLeft", &MailPreferences::swipeLeft, &MailPreferences::setSwipeLeft, swipeLabels, false);
        showWhen(section(), [this] { return prefs().swipesMessages(); });
        auto *restore = button(settingsText("Restore Defaults"), [this] {
            prefs().setSwipeRight(MailPreferences::defaultSwipeRight());
            prefs().setSwipeLeft(MailPreferences::defaultSwipeLeft());
        });
        restore->setObjectName(QStringLiteral("restoreSwipes"));
        row(line({restore, nullptr}));
        // Enabled as soon as one direction differs from its default. The lists are compared
        // element by element, so the default actions in another order count as a change too.
        enableWhen(restore, [this] {
            return prefs().swipeRight() != MailPreferences::defaultSwipeRight()
                   || prefs().swipeLeft() != MailPreferences::defaultSwipeLeft();
        });
        footer(settingsText("Swipe with two fingers on the touchpad across the message under the pointer. A short swipe "
                            "shows the buttons; a full swipe does the first one. Read, Star and Pin undo themselves on a "
                            "message that already is (Unread, Unstar, Unpin), and a button a message can't take, such as "
                            "Archive where there is no archive, is left out for it."));

        section(settingsLabel(SettingsLabel::underThePointer));
        toggle(settingsLabel(SettingsLabel::hoverButtons), "listHoverActions");
        const QStringList hoverLabels{settingsLabel(SettingsLabel::hoverFirst),
                                      settingsLabel(SettingsLabel::swipeSecond),
                                      settingsLabel(SettingsLabel::swipeThird)};
        const auto pickers = slotPickers("hoverActions", &MailPreferences::hoverActions, &MailPreferences::setHoverActions,
                                   hoverLabels, std::nullopt);
        // The condition is set row by row here because the toggle is in the same section: hiding
        // the section would hide the switch that brings the rows back.
        for (QWidget *p : pickers)
            showWhen(rowOf(p), [this] { return prefs().listHoverActions(); });
        auto *restoreHover = button(settingsText("Restore Defaults"),
                                    [this] { prefs().setHoverActions(MailPreferences::defaultHoverActions()); });
        restoreHover->setObjectName(QStringLiteral("restoreHover"));
        auto *restoreRow = row(line({restoreHover, nullptr}));
        showWhen(restoreRow, [this] { return prefs().listHoverActions(); });
        enableWhen(restoreHover, [this] { return prefs().hoverActions() != MailPreferences::defaultHoverActions(); });
        footer(settingsText("The buttons over the picture of the message the pointer is on, at its start. A button a "
                            "message can't take is left out for it."));
    }

private:
    // Adds one picker for each of the three slots of the list that get and set reach, and returns
    // them so the caller can put conditions on their rows. With previewLeading true or false a
    // preview comes first, for a swipe to the right or to the left; std::nullopt leaves it out, as
    // for the hover buttons.
    QList<QWidget *> slotPickers(const char *setting, Getter get, Setter set, const QStringList &labels,
                           std::optional<bool> previewLeading)
    {
        // Asks whether a value is there, not what it is: false still makes a preview, with its
        // buttons at the trailing edge.
        if (previewLeading) {
            auto *preview = new SwipePreview(*previewLeading);
            preview->setObjectName(QString::fromLatin1(setting) + QStringLiteral("Preview"));
            preview->setContentsMargins(0, 4, 0, 4);
            row(preview);
            // The preview reads the stored list again at each refresh, so it follows the pickers
            // without being wired to them.
            onRefresh([this, preview, get] { preview->setActions((prefs().*get)()); });
        }
        // Each picker's lambda takes its own copy of this list, which is gone by the time a picker
        // asks for its choices.
        QList<Choice> all;
        for (SwipeAction a : allCases<SwipeAction>())
            all.append({title(a), rawValue(a)});
        QList<QWidget *> pickers;
        for (int slot = 0; slot < 3; ++slot) {
            auto *box = picker(
                labels[slot], [all] { return all; },
                [this, get, slot] {
                    // The stored list may be shorter than three. With one action stored, slot 0
                    // shows it and slots 1 and 2 show none.
                    const auto list = (prefs().*get)();
                    return slot < list.size() ? QVariant(rawValue(list[slot])) : QVariant(rawValue(SwipeAction::none));
                },
                [this, get, set, slot](const QVariant &v) {
                    // A value that names no action leaves the setting as it is.
                    const auto action = optionFromRaw<SwipeAction>(v.toString());
                    if (!action)
                        return;
                    // Read again at the moment of the choice, since another slot may have changed
                    // the list meanwhile. Padding makes the index valid: picking for slot 2 when
                    // only one action is stored first gives that action, none, none.
                    auto list = (prefs().*get)();
                    while (list.size() < 3)
                        list.append(SwipeAction::none);
                    (prefs().*set)(placeSwipeAction(*action, slot, list));
                });
            // The three boxes carry the same setting name because they edit one list together.
            markSetting(box, QString::fromLatin1(setting));
            pickers.append(box);
        }
        return pickers;
    }
};

} // namespace

SettingsPane *makeSwipePane(SettingsContext &context)
{
    return new SwipePane(context);
}

} // namespace qb
