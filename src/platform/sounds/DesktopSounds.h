#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb::DesktopSounds {

// One sound of the desktop's theme: its name, as libcanberra plays it
// ("message-new-instant"), and what a person reads ("New Instant Message").
struct Sound {
    QString name;
    QString title;
    bool operator==(const Sound &) const = default;
};

// The sounds of the freedesktop sound theme installed here (its index and
// stereo folder, under XDG_DATA_HOME and XDG_DATA_DIRS, as libcanberra looks
// them up) that can stand for a mail event, by title. The speaker-placement
// voices and the test tone are left out. Empty when no theme is installed.
QList<Sound> offered();

// The readable name of a theme sound; a name the table lacks reads as its
// words ("foo-bar": "Foo bar").
QString title(const QString &name);

// The theme sound a stored name plays here: the name itself when the theme
// has it, or a shorter name it falls back to as libcanberra does
// ("message-new-email": "message"); for one of the other platform's
// fourteen sound names ("Glass"), the theme's sound nearest in character.
// None when the theme has nothing for it.
std::optional<QString> standIn(const QString &name);

// The names installed, read once; rescan reads the folders again (tests
// that move XDG_DATA_DIRS).
QStringList installed();
void rescan();

} // namespace qb::DesktopSounds
