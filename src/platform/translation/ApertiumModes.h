#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// One translation direction Apertium has installed, a mode file named after
// its languages ("spa-eng", "eng-hbs_HR", "Cyrl-Latn"). Languages are BCP 47
// tags ("es", "en-US", "sr-Latn").
struct ApertiumMode {
    QString name;          // "spa-eng": the direction given to the command
    QString dataDirectory; // "/usr/share/apertium": its -d
    QStringList reads;     // the languages it takes, the first its own
    QString writes;        // the language it gives
    // Changes the script alone (Cyrillic to Latin), not the language.
    bool transliterates = false;

    friend bool operator==(const ApertiumMode &, const ApertiumMode &) = default;
};

namespace ApertiumModes {

// Where Debian's packages put them, then a local build's.
QStringList defaultDataDirectories();

// The mode a file name stands for, or none: debugging modes
// ("en-eo-bytecode"), spelling variants the languages can't tell apart
// ("eng-cat_valencia") and unknown scripts are left out.
std::optional<ApertiumMode> fromName(const QString &name, const QString &dataDirectory);

// Every usable mode under the directories' "modes" folders, sorted by name;
// a name found twice is taken from the first directory.
QList<ApertiumMode> installed(const QStringList &dataDirectories = defaultDataDirectories());

} // namespace ApertiumModes

} // namespace qb
