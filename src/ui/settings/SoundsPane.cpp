/*
 * Builds the settings pane for sounds: a master switch, a volume slider and a row for each event
 * with a picker and a play button. Two constant tables drive it, one of the app's sounds and one
 * of the events with their default sounds. Stored choices pass through shownChoice(), which turns
 * what is stored, including older or unknown forms, into a value the picker and the player use.
 * Picking a sound updates the stored map first and then plays the event, so what is heard comes
 * from the same lookup as what is shown.
 */
#include "mail/settings/MailPreferences.h"
#include "platform/sounds/DesktopSounds.h"
#include "ui/kit/FormChoice.h"
#include "mail/store/SoundEvent.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPanes.h"
#include "ui/kit/WheelGuard.h"

#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace qb {

namespace {

// One of the app's sounds. The id is what gets stored, after "own:", so changing it would cut
// existing choices loose; the name is just shown, in translation.
struct Sound {
    const char *id;
    SoundEvent event;
    const char *name;
};

// The app's own sounds, by the event each was made for.
const Sound appSounds[] = {
    {"send-a", SoundEvent::send, "Paper Plane"},       {"send-b", SoundEvent::send, "Whoosh"},
    {"send-c", SoundEvent::send, "Flying Note"},       {"new-mail-a", SoundEvent::newMail, "Chime"},
    {"new-mail-b", SoundEvent::newMail, "Crystal"},    {"new-mail-c", SoundEvent::newMail, "Marimba"},
    {"new-mail-d", SoundEvent::newMail, "Knock"},      {"new-mail-e", SoundEvent::newMail, "Pop"},
    {"reminder-a", SoundEvent::reminder, "Double Tap"}, {"reminder-b", SoundEvent::reminder, "Small Bell"},
    {"reminder-c", SoundEvent::reminder, "Rising"},    {"error-a", SoundEvent::error, "Falling Pair"},
    {"error-b", SoundEvent::error, "Thud"},            {"error-c", SoundEvent::error, "Double Click"},
    {"archive-a", SoundEvent::archive, "Slide"},       {"archive-b", SoundEvent::archive, "Click"},
    {"archive-c", SoundEvent::archive, "Tuck"},        {"delete-a", SoundEvent::delete_, "Crumple"},
    {"delete-b", SoundEvent::delete_, "Drop"},         {"delete-c", SoundEvent::delete_, "Bin"},
    {"undo-a", SoundEvent::undo, "Rewind"},            {"undo-b", SoundEvent::undo, "Note Back"},
    {"undo-c", SoundEvent::undo, "Click Back"},
};

// What a row needs to know about an event. The id is the key in the stored map of choices, and the
// comment goes to the translation lookup together with the title.
struct EventFacts {
    SoundEvent event;
    const char *id;
    const char *title;
    const char *comment;
    const char *explanation;
    // Has to be an id from appSounds, or the picker would have no entry to show for an event
    // without a choice.
    const char *defaultSound;
};

// The order is the order of the rows, and the second entry is also the one the volume slider
// plays. The rows keep references to these elements, which works because the table lives as long
// as the program.
const EventFacts events[] = {
    {SoundEvent::send, "send", "Send", "Settings → Sounds: the sound when a message goes.", "When a message has gone", "send-a"},
    {SoundEvent::newMail, "new-mail", "New Mail", "Settings → Sounds: the sound of a new mail notification.",
     "With a new mail notification", "new-mail-c"},
    {SoundEvent::reminder, "reminder", "Reminder", "Settings → Sounds: no reply yet, or back from snooze.",
     "When nobody replied, or mail is back from snooze", "reminder-a"},
    {SoundEvent::error, "error", "Error", "Settings → Sounds: something could not be done.",
     "When something couldn't be sent or done", "error-c"},
    {SoundEvent::archive, "archive", "Archive", "Settings → Sounds: a message archived.", "When mail is archived", "archive-a"},
    {SoundEvent::delete_, "delete", "Delete", "Settings → Sounds: a message deleted.", "When mail is deleted", "delete-c"},
    {SoundEvent::undo, "undo", "Undo", "Settings → Sounds: something undone.", "When something is undone", "undo-c"},
};

// Guards against ids that are stored but not in the table.
bool isAppSound(const QString &id)
{
    return std::any_of(std::begin(appSounds), std::end(appSounds), [&](const Sound &s) { return id == QLatin1String(s.id); });
}

// The stored choice as the picker's value: "own:<id>", "system:<name>" or "none".
QString shownChoice(const EventFacts &event, const PreferencesStore &prefs)
{
    const auto map = prefs.soundChoices();
    const auto it = map.find(QString::fromLatin1(event.id));
    // An event without an entry has no choice of its own, and the empty string leads to the
    // default below.
    const QString stored = it == map.end() ? QString() : it->second;
    const QString fallback = QStringLiteral("own:") + QString::fromLatin1(event.defaultSound);
    // An explicit "default" counts as no choice, so Send gives "own:send-a" in both cases.
    if (stored.isEmpty() || stored == QLatin1String("default"))
        return fallback;
    if (stored == QLatin1String("none"))
        return stored;
    // A desktop sound shows as the theme's sound that plays for it (the
    // other platform's "Glass" as "Complete"); one the theme lacks plays
    // the event's own, and shows so. The stored text is kept either way.
    if (stored.startsWith(QLatin1String("system:"))) {
        // mid(7) drops the prefix: "system:Glass" asks for "Glass".
        const std::optional<QString> here = DesktopSounds::standIn(stored.mid(7));
        return here ? QStringLiteral("system:") + *here : fallback;
    }
    // An id without a prefix is accepted too: "send-b" and "own:send-b" both give "own:send-b". An
    // id that isn't in the table gives the event's default.
    const QString own = stored.startsWith(QLatin1String("own:")) ? stored.mid(4) : stored;
    return isAppSound(own) ? QStringLiteral("own:") + own : fallback;
}

// Turns sounds on and off, sets their volume and picks one for each event.
class SoundsPane : public SettingsPane {
public:
    explicit SoundsPane(SettingsContext &c) : SettingsPane(SettingsTab::sounds, c)
    {
        section();
        toggle(settingsLabel(SettingsLabel::playSounds), "playsSounds");
        auto *volume = new QSlider(Qt::Horizontal);
        volume->setObjectName(QStringLiteral("Volume"));
        // A slider works in whole numbers, so the volume from 0 to 1 is kept in thousandths: 350
        // stands for 0.35.
        volume->setRange(0, 1000);
        volume->setMinimumWidth(220);
        // The pane scrolls: a notch passing over the slider must not move the volume.
        WheelGuard::guard(volume);
        markSetting(volume, QStringLiteral("soundVolume"));
        // Also sent during a drag, so the stored volume is up to date when the release below plays
        // a sound.
        connect(volume, &QSlider::valueChanged, this, [this](int v) { prefs().setSoundVolume(v / 1000.0); });
        // Letting go plays the New Mail sound at the new volume.
        connect(volume, &QSlider::sliderReleased, this, [this] {
            // Index 1 is New Mail in the events table; reordering the table would change what is
            // heard here.
            if (prefs().playsSounds())
                play(events[1]);
        });
        onRefresh([this, volume] {
            // Without this, showing the stored volume would write it back, rounded to a
            // thousandth.
            const QSignalBlocker b(volume);
            // Rounded, not cut: a product that comes out a hair under 350 must not become 349.
            volume->setValue(int(std::lround(prefs().soundVolume() * 1000)));
        });
        auto *quiet = new QLabel, *loud = new QLabel;
        // The same icon twice, smaller on the quiet side, redrawn on refresh to follow text scale
        // and colours.
        onRefresh([quiet, loud] {
            const qreal s = AppTextSize::current().scale();
            quiet->setPixmap(IconSet::pixmap(QStringLiteral("volume-high"), QSizeF(11, 11) * s,
                                             Palette::secondaryText.resolve(quiet), 2));
            loud->setPixmap(IconSet::pixmap(QStringLiteral("volume-high"), QSizeF(15, 15) * s,
                                            Palette::secondaryText.resolve(loud), 2));
        });
        auto *volumeRow = row(settingsLabel(SettingsLabel::volume), line({quiet, volume, loud}, 6));
        // While sounds are off, the row is greyed out and keeps its value.
        enableWhen(volumeRow, [this] { return prefs().playsSounds(); });
        footer(settingsText("Quillbox's own sounds, made for it. New mail and reminders sound with their notification, and "
                            "stay quiet while the app is in the background and you asked not to be disturbed."));
        // The window gave no way to play sounds. The note explains the silence; the pickers still
        // store what is chosen.
        if (!c.playSound)
            notAvailable(settingsText("Sounds can't be played from this window in this version: the choices are kept and "
                                      "used when mail arrives, goes or is filed."));

        auto *list = section(settingsLabel(SettingsLabel::soundsSection));
        enableWhen(list, [this] { return prefs().playsSounds(); });
        for (const auto &event : events)
            soundRow(event);
    }

private:
    // Plays what the event would sound like now, at the stored volume. It does nothing for "none"
    // or when the window gave no player, so callers needn't check either.
    void play(const EventFacts &event)
    {
        const QString choice = shownChoice(event, prefs());
        if (choice != QLatin1String("none") && context().playSound)
            context().playSound(choice, prefs().soundVolume());
    }

    // Adds the row of one event. The handlers keep a reference to it, so it has to be an element
    // of the events table, not a temporary.
    void soundRow(const EventFacts &event)
    {
        const QString title = QCoreApplication::translate("Settings", event.title, event.comment);
        auto *texts = new QWidget;
        auto *v = new QVBoxLayout(texts);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(1);
        auto *t = new QLabel(title);
        t->setTextFormat(Qt::PlainText);
        t->setFont(kitFont(13));
        setInk(t, Palette::text);
        auto *e = new QLabel(settingsText(event.explanation));
        e->setTextFormat(Qt::PlainText);
        e->setFont(kitFont(11));
        setInk(e, Palette::secondaryText);
        v->addWidget(t);
        v->addWidget(e);

        auto *box = new FormChoice;
        box->setObjectName(QStringLiteral("sound_") + QString::fromLatin1(event.id));
        box->setAccessibleName(title);
        markSetting(box, QStringLiteral("soundChoices"));
        // The box owns the model, so both go together with the row.
        auto *model = new QStandardItemModel(box);
        // A heading has no flags, so it can't be picked, and carries no value, so the search for
        // the stored choice passes it by.
        const auto header = [model](const QString &text) {
            auto *item = new QStandardItem(text);
            item->setFlags(Qt::NoItemFlags);
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
            model->appendRow(item);
        };
        // The value to store sits beside the text, which is translated and may have "(Default)"
        // added, so the text can't serve as the value.
        const auto item = [model](const QString &text, const QString &value) {
            auto *i = new QStandardItem(text);
            i->setData(value, Qt::UserRole);
            model->appendRow(i);
        };
        header(settingsText("Made for %1", "Settings → Sounds: the app's sounds made for this event.").arg(title));
        for (const auto &s : appSounds)
            if (s.event == event.event) {
                const QString name = QCoreApplication::translate("Settings", s.name, "The name of one of the app's own sounds.");
                // Marks the entry that stands for "no choice stored"; picking it clears the
                // event's entry in the map.
                item(QString::fromLatin1(s.id) == QLatin1String(event.defaultSound)
                         ? settingsText("%1 (Default)", "A sound's name, marked as the default.").arg(name)
                         : name,
                     QStringLiteral("own:") + QString::fromLatin1(s.id));
            }
        header(settingsText("More Quillbox Sounds"));
        // The sounds left out of the first group, so each of the app's sounds is listed exactly
        // once and any of them can serve any event.
        for (const auto &s : appSounds)
            if (s.event != event.event)
                item(QCoreApplication::translate("Settings", s.name, "The name of one of the app's own sounds."),
                     QStringLiteral("own:") + QString::fromLatin1(s.id));
        // The desktop's sound theme, as installed here, by readable names.
        const QList<DesktopSounds::Sound> desktop = DesktopSounds::offered();
        // No heading without entries: a desktop may offer no sounds.
        if (!desktop.isEmpty())
            header(settingsText("Desktop Sounds"));
        for (const DesktopSounds::Sound &sound : desktop)
            item(sound.title, QStringLiteral("system:") + sound.name);
        item(settingsText("None"), QStringLiteral("none"));
        box->setModel(model);
        // Sent for the user's choice, also when it is the entry already shown, so picking it again
        // plays it again.
        connect(box, &QComboBox::activated, this, [this, box, &event](int index) {
            const QString chosen = box->itemData(index, Qt::UserRole).toString();
            const QString key = QString::fromLatin1(event.id);
            const QString defaultChoice = QStringLiteral("own:") + QString::fromLatin1(event.defaultSound);
            // The default is stored as no entry at all. For Send, "own:send-a" erases the key
            // "send", while "own:send-b" is written under it.
            prefs().updateSoundChoices([&](PreferencesStore::StringMap &map) {
                if (chosen == defaultChoice)
                    map.erase(key);
                else
                    map[key] = chosen;
            });
            // After the update, because play() reads the choice from the preferences and would
            // otherwise play the old sound.
            play(event);
        });
        onRefresh([this, box, &event] {
            // Keeps the box from announcing a choice while a refresh merely shows the stored one.
            const QSignalBlocker b(box);
            // Searches by value, not by text. A value that is not in the list gives -1, which
            // leaves the box with nothing selected.
            box->setCurrentIndex(box->findData(shownChoice(event, prefs()), Qt::UserRole));
        });
        auto *playButton = new QToolButton;
        playButton->setObjectName(QStringLiteral("play_") + QString::fromLatin1(event.id));
        playButton->setAutoRaise(true);
        playButton->setToolTip(settingsText("Play"));
        playButton->setIcon(QIcon(IconSet::pixmap(QStringLiteral("volume-high"), QSizeF(13, 13),
                                                  Palette::secondaryText.resolve(this), 2)));
        connect(playButton, &QToolButton::clicked, this, [this, &event] { play(event); });
        // With None chosen there is nothing to play, so the button is disabled.
        enableWhen(playButton, [this, &event] { return shownChoice(event, prefs()) != QLatin1String("none"); });
        row(line({texts, nullptr, box, playButton}, 10));
    }
};

} // namespace

// The way in for other code, since the class is local to its source file.
SettingsPane *makeSoundsPane(SettingsContext &context)
{
    return new SoundsPane(context);
}

} // namespace qb
