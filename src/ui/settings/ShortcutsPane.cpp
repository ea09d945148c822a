/*
 * Lets the user choose a shortcut scheme and, in the custom one, record keys for each action. The
 * state lives in the preferences, m_recording and m_note; the rows only mirror it. A recorder's
 * callback changes that state and calls refresh, and the functions given to onRefresh then read it
 * again and set up their rows. State must therefore be changed before refresh is called.
 */
#include "mail/settings/MailPreferences.h"
#include "ui/kit/KeyCaps.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPanes.h"
#include "ui/settings/ShortcutMaps.h"
#include "ui/settings/ShortcutRecorder.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

namespace qb {

namespace {

// The shortcut scheme, and in the custom scheme each action's own keys.
class ShortcutsPane : public SettingsPane {
public:
    explicit ShortcutsPane(SettingsContext &c) : SettingsPane(SettingsTab::shortcuts, c)
    {
        section();
        const QList<Choice> schemes{{QStringLiteral("Quillbox"), rawValue(ShortcutScheme::quillBox)},
                                    {QStringLiteral("Gmail"), rawValue(ShortcutScheme::gmail)},
                                    {settingsText("Custom"), rawValue(ShortcutScheme::custom)}};
        choices(settingsLabel(SettingsLabel::keyboardShortcuts), ChoiceGroup::Style::segmented, "shortcutScheme", schemes);
        footer([this] { return shortcutMaps::explanation(prefs().shortcutScheme()); });
        // Ends a recording begun in the custom scheme, which would otherwise resume on coming back
        // to it, and drops a note about keys that may no longer be on show.
        connect(&prefs(), &PreferencesStore::settingChanged, this, [this](const QString &name) {
            if (name == QLatin1String("shortcutScheme")) {
                m_recording.reset();
                m_note.clear();
                refresh();
            }
        });

        section();
        for (ShortcutAction action : shortcutMaps::allActions()) {
            // Each row holds both forms, plain caps for the fixed schemes and a recorder for the
            // custom one, and a refresh picks between them.
            auto *stack = new QStackedWidget;
            stack->setObjectName(QStringLiteral("shortcut_") + json::enumToString(action));
            auto *caps = new KeyCaps(std::nullopt, 11, 22);
            auto *recorder = new ShortcutRecorder;
            recorder->setObjectName(QStringLiteral("recorder_") + json::enumToString(action));
            stack->addWidget(caps);
            stack->addWidget(recorder);
            // Starting here also ends a recording in another row: m_recording holds one action,
            // and at the refresh each row compares it with its own.
            recorder->start = [this, action] {
                m_recording = action;
                refresh();
            };
            recorder->stop = [this] {
                m_recording.reset();
                refresh();
            };
            recorder->record = [this, action](std::optional<KeyShortcut> shortcut) { recordShortcut(action, shortcut); };
            onRefresh([this, action, stack, caps, recorder] {
                const ShortcutScheme scheme = prefs().shortcutScheme();
                const ShortcutMap custom = prefs().customShortcuts();
                if (scheme == ShortcutScheme::custom) {
                    stack->setCurrentWidget(recorder);
                    const auto it = custom.find(action);
                    recorder->setShortcut(it == custom.end() ? std::nullopt : std::optional(it->second));
                    recorder->setRecording(m_recording == action);
                } else {
                    // Takes the recorder's event filter off before it is hidden, so that it does
                    // not go on swallowing keys out of sight.
                    recorder->setRecording(false);
                    stack->setCurrentWidget(caps);
                    caps->setShortcut(shortcutMaps::shortcut(action, scheme, custom));
                }
                // A stacked widget's own size hint covers its largest page. Fixing it to the
                // current page, after that page has its content, keeps the hidden one from taking
                // up room in the row.
                stack->setFixedSize(stack->currentWidget()->sizeHint());
            });
            row(shortcutMaps::title(action), stack);
        }
        // A takeover note comes first and the instructions below it; outside the custom scheme the
        // instructions are left out.
        auto *note = footer([this] {
            QStringList lines;
            if (!m_note.isEmpty())
                lines.append(m_note);
            if (prefs().shortcutScheme() == ShortcutScheme::custom)
                lines.append(settingsText("Click a shortcut and press the keys you want; Escape keeps it, the ✕ clears it. "
                                          "A key can mean one thing: giving it to an action takes it from the other."));
            return lines.join(QLatin1Char('\n'));
        });
        note->setObjectName(QStringLiteral("shortcutNote"));

        showWhen(section(), [this] { return prefs().shortcutScheme() == ShortcutScheme::custom; });
        auto *reset = button(settingsText("Reset to Quillbox's"), [this] { replaceMap(builtInShortcuts()); });
        auto *gmail = button(settingsText("Start from Gmail's"), [this] { replaceMap(shortcutMaps::gmail()); });
        row(line({reset, gmail, nullptr}));
    }

private:
    // Works on a copy of the custom map and stores it whole before the refresh, since the rows
    // read the preferences. An empty shortcut comes from the ✕: it removes the action's entry, has
    // no loser, and so clears the note.
    void recordShortcut(ShortcutAction action, const std::optional<KeyShortcut> &shortcut)
    {
        ShortcutMap map = prefs().customShortcuts();
        const auto loser = shortcutMaps::assign(map, action, shortcut);
        prefs().setCustomShortcuts(map);
        m_recording.reset();
        if (shortcut && loser) {
            const QString title = shortcutMaps::title(*loser);
            // The loser's title is passed twice, for %2 and %3: if Archive held the keys, the note
            // says they were Archive's and that Archive has no shortcut now.
            m_note = settingsText("%1 was %2's; %3 has no shortcut now.").arg(shortcutMaps::text(*shortcut), title, title);
        } else {
            m_note.clear();
        }
        refresh();
    }

    // Overwrites the whole custom map, so keys the user recorded before are lost. The scheme
    // itself is not touched.
    void replaceMap(const ShortcutMap &map)
    {
        prefs().setCustomShortcuts(map);
        m_recording.reset();
        m_note.clear();
        refresh();
    }

    // The action whose row is recording, or none; kept here rather than in the recorders so that
    // at most one can be.
    std::optional<ShortcutAction> m_recording;
    // Tells of the last takeover and stays until the next recorded or cleared shortcut, a replaced
    // map or a change of scheme.
    QString m_note;
};

} // namespace

// ShortcutsPane is local to this source, so other code builds it here and knows it only as a
// SettingsPane.
SettingsPane *makeShortcutsPane(SettingsContext &context)
{
    return new ShortcutsPane(context);
}

} // namespace qb
