/*
 * Finds the installed sounds of the freedesktop theme and gives them readable titles. The data
 * folders and the theme's index decide which folders are scanned; the resulting sorted names are
 * cached under a mutex until a rescan is asked for. The list offered to the user and the
 * replacement of stored names both start from that cache, so neither reads the disk again while it
 * is filled.
 */
#include "platform/sounds/DesktopSounds.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QTextStream>
#include <algorithm>

namespace qb::DesktopSounds {

namespace {

const char *const context = "DesktopSounds";

// The freedesktop theme's sounds under the words a person reads. The
// strings are looked up in the translations when shown.
struct Known {
    const char *name;
    // In otherPlatform this field holds the name of a theme sound, not a text to show or
    // translate.
    const char *title;
};
const Known known[] = {
    {"alarm-clock-elapsed", QT_TRANSLATE_NOOP("DesktopSounds", "Alarm Clock")},
    {"audio-volume-change", QT_TRANSLATE_NOOP("DesktopSounds", "Volume Change")},
    {"bell", QT_TRANSLATE_NOOP("DesktopSounds", "Bell")},
    {"camera-shutter", QT_TRANSLATE_NOOP("DesktopSounds", "Camera Shutter")},
    {"complete", QT_TRANSLATE_NOOP("DesktopSounds", "Complete")},
    {"device-added", QT_TRANSLATE_NOOP("DesktopSounds", "Device Added")},
    {"device-removed", QT_TRANSLATE_NOOP("DesktopSounds", "Device Removed")},
    {"dialog-error", QT_TRANSLATE_NOOP("DesktopSounds", "Error")},
    {"dialog-information", QT_TRANSLATE_NOOP("DesktopSounds", "Information")},
    {"dialog-warning", QT_TRANSLATE_NOOP("DesktopSounds", "Warning")},
    {"message", QT_TRANSLATE_NOOP("DesktopSounds", "Message")},
    {"message-new-instant", QT_TRANSLATE_NOOP("DesktopSounds", "New Instant Message")},
    {"message-new-email", QT_TRANSLATE_NOOP("DesktopSounds", "New Email")},
    {"network-connectivity-established", QT_TRANSLATE_NOOP("DesktopSounds", "Network Connected")},
    {"network-connectivity-lost", QT_TRANSLATE_NOOP("DesktopSounds", "Network Lost")},
    {"phone-incoming-call", QT_TRANSLATE_NOOP("DesktopSounds", "Incoming Call")},
    {"phone-outgoing-busy", QT_TRANSLATE_NOOP("DesktopSounds", "Busy Tone")},
    {"phone-outgoing-calling", QT_TRANSLATE_NOOP("DesktopSounds", "Calling")},
    {"power-plug", QT_TRANSLATE_NOOP("DesktopSounds", "Power Plugged In")},
    {"power-unplug", QT_TRANSLATE_NOOP("DesktopSounds", "Power Unplugged")},
    {"screen-capture", QT_TRANSLATE_NOOP("DesktopSounds", "Screen Capture")},
    {"service-login", QT_TRANSLATE_NOOP("DesktopSounds", "Log In")},
    {"service-logout", QT_TRANSLATE_NOOP("DesktopSounds", "Log Out")},
    {"suspend-error", QT_TRANSLATE_NOOP("DesktopSounds", "Suspend Error")},
    {"trash-empty", QT_TRANSLATE_NOOP("DesktopSounds", "Empty Trash")},
    {"window-attention", QT_TRANSLATE_NOOP("DesktopSounds", "Attention")},
    {"window-question", QT_TRANSLATE_NOOP("DesktopSounds", "Question")},
};

// The other platform's sounds, which settings from there (or from a version
// that offered them) may hold, by the theme's sound nearest in character.
const Known otherPlatform[] = {
    {"Basso", "dialog-error"},   {"Blow", "message"},
    {"Bottle", "message"},       {"Frog", "dialog-warning"},
    {"Funk", "dialog-warning"},  {"Glass", "complete"},
    {"Hero", "complete"},        {"Morse", "message-new-instant"},
    {"Ping", "bell"},            {"Pop", "message"},
    {"Purr", "dialog-information"}, {"Sosumi", "dialog-warning"},
    {"Submarine", "message-new-instant"}, {"Tink", "bell"},
};

// Voices that name a speaker's place, and the test tone: no event's sound.
bool isCue(const QString &name)
{
    return !name.startsWith(QLatin1String("audio-channel-")) && name != QLatin1String("audio-test-signal");
}

// Where libcanberra looks: XDG_DATA_HOME, then XDG_DATA_DIRS, with their defaults.
QStringList dataFolders()
{
    // The order matters: themeFolders takes the first index it can open, so the user's own folder
    // goes before the system's.
    QStringList out;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    out << (home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : home);
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    // Empty parts are skipped because an empty root would turn into the absolute path
    // "/sounds/freedesktop".
    for (const QString &d : dirs.split(u':', Qt::SkipEmptyParts))
        out << d;
    return out;
}

// The theme's folders of the stereo profile, from the first index found.
QStringList themeFolders(const QStringList &data)
{
    // Only the first index that opens is used; later ones are not merged into it. Its folder list
    // is then applied to every data folder by scan.
    for (const QString &root : data) {
        QFile index(root + QStringLiteral("/sounds/freedesktop/index.theme"));
        if (!index.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        // Section name, then key, then value. The whole index is read before any lookup, so a
        // folder's section may stand anywhere in it.
        QHash<QString, QHash<QString, QString>> sections;
        QString section;
        QTextStream in(&index);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            if (line.startsWith(u'[') && line.endsWith(u']')) {
                section = line.mid(1, line.size() - 2);
                continue;
            }
            const qsizetype eq = line.indexOf(u'=');
            // Splits at the first "=", so a value may itself contain one. A line without "=" or
            // without a key is ignored.
            if (eq > 0)
                sections[section].insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
        }
        QStringList out;
        // An index without a Directories entry yields one empty string here, which the check below
        // drops. The result is then an empty list and scan finds nothing; the "stereo" default at
        // the end serves only when no index could be opened.
        for (QString dir : sections.value(QStringLiteral("Sound Theme")).value(QStringLiteral("Directories")).split(u',')) {
            dir = dir.trimmed();
            // A folder with no OutputProfile, or with no section at all, counts as stereo.
            const QString profile = sections.value(dir).value(QStringLiteral("OutputProfile"), QStringLiteral("stereo"));
            // No folder may lead out of the theme.
            if (!dir.isEmpty() && !dir.contains(u'/') && dir != QLatin1String("..") && profile == QLatin1String("stereo"))
                out << dir;
        }
        return out;
    }
    return {QStringLiteral("stereo")};
}

QStringList scan()
{
    const QStringList data = dataFolders();
    const QStringList folders = themeFolders(data);
    // Both sets are filled from all folders before they are compared, so a "bell.disabled" in one
    // folder hides a "bell.oga" in any other, whichever is read first. The set also merges a name
    // found in several places or formats.
    QSet<QString> names, disabled;
    for (const QString &root : data)
        for (const QString &folder : folders) {
            const QDir dir(root + QStringLiteral("/sounds/freedesktop/") + folder);
            for (const QString &file : dir.entryList(QDir::Files | QDir::Readable)) {
                const qsizetype dot = file.lastIndexOf(u'.');
                // Skips names without a dot and those whose only dot comes first, as in ".oga",
                // which would leave an empty sound name.
                if (dot <= 0)
                    continue;
                const QString name = file.left(dot), kind = file.mid(dot + 1);
                if (kind == QLatin1String("disabled"))
                    disabled.insert(name);
                else if (kind == QLatin1String("oga") || kind == QLatin1String("ogg") || kind == QLatin1String("wav"))
                    names.insert(name);
            }
        }
    QStringList out;
    for (const QString &n : std::as_const(names))
        if (!disabled.contains(n))
            out << n;
    // A QSet has no fixed order; sorting gives callers the same list each time.
    out.sort();
    return out;
}

// Guards cached, which is read and written only with this lock held.
QMutex mutex;
// No value means not yet read; an empty list is a valid result and is not scanned for again.
std::optional<QStringList> cached;

} // namespace

QStringList installed()
{
    const QMutexLocker lock(&mutex);
    // The scan runs under the lock, so a second thread waits for the result instead of reading the
    // folders too.
    if (!cached)
        cached = scan();
    return *cached;
}

void rescan()
{
    const QMutexLocker lock(&mutex);
    // Only drops the list; the folders are read at the next call of installed().
    cached.reset();
}

QString title(const QString &name)
{
    for (const Known &k : known)
        if (name == QLatin1String(k.name))
            return QCoreApplication::translate(context, k.title);
    // Only the first letter is raised: "foo-bar_baz" becomes "Foo bar baz". This text is not
    // translated.
    QString words = name;
    words.replace(u'-', u' ').replace(u'_', u' ');
    return words.left(1).toUpper() + words.mid(1);
}

QList<Sound> offered()
{
    QList<Sound> out;
    for (const QString &name : installed())
        if (isCue(name))
            out.append({name, title(name)});
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The names arrive sorted, and the stable sort keeps that order among titles that compare
    // equal.
    std::stable_sort(out.begin(), out.end(), [&](const Sound &a, const Sound &b) { return collator.compare(a.title, b.title) < 0; });
    return out;
}

std::optional<QString> standIn(const QString &name)
{
    const QStringList names = installed();
    // A name from this table is settled here: "Glass" gives "complete" if that is installed and
    // nothing otherwise, with no shortening tried.
    for (const Known &k : otherPlatform)
        if (name == QLatin1String(k.name))
            return names.contains(QLatin1String(k.title)) ? std::optional<QString>(QString::fromLatin1(k.title)) : std::nullopt;
    // libcanberra's own fallback: the name with its last part taken off, again.
    QString n = name;
    // "message-new-email" is tried first, then "message-new", then "message"; the first one
    // installed wins. A name with no dash left, or only a leading one, ends the search.
    while (!n.isEmpty()) {
        if (names.contains(n))
            return n;
        const qsizetype dash = n.lastIndexOf(u'-');
        if (dash <= 0)
            break;
        n.truncate(dash);
    }
    return std::nullopt;
}

} // namespace qb::DesktopSounds
