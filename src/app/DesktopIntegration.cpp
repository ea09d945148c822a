/*
 * Registers the program with an XDG desktop through small text files in the user's config folder.
 * LoginItem treats one autostart entry as its whole state: writing it turns starting on, removing
 * it turns it off. DefaultMailApp looks up and edits the mailto: handler in the mimeapps.list
 * files. Nothing is cached, so each query reads the files again and sees what other programs have
 * changed.
 */
#include "app/DesktopIntegration.h"

#include "platform/base/AppPaths.h"
#include "platform/base/KeptFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qb {

namespace {

// The XDG config folder, as the program's own paths resolve it (tests move it).
QString configFolder()
{
    // Two steps up from the settings file: for "<config>/a/b" the folder is "<config>/a" and its
    // parent "<config>".
    QDir quillbox = QFileInfo(AppPaths::userDefaultsFile()).dir();
    quillbox.cdUp();
    return quillbox.path();
}

QString desktopFile(const QString &bundleID)
{
    return bundleID + QStringLiteral(".desktop");
}

// The first handler of `type` a mimeapps.list names, or empty text.
QString defaultIn(const QString &list, const QString &type)
{
    QFile file(list);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inDefaults = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Other groups, such as [Added Associations], can hold the same key without naming the
            // default, so each heading switches the search on or off.
            inDefaults = line == QLatin1String("[Default Applications]");
            continue;
        }
        if (!inDefaults || !line.startsWith(type + QLatin1Char('=')))
            continue;
        // "x-scheme-handler/mailto=a.desktop;b.desktop;" gives "a.desktop". The first matching
        // line ends the search, even when its value is empty.
        return line.mid(type.size() + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts).value(0).trimmed();
    }
    return {};
}

QString quoted(const QString &program)
{
    QString q = program;
    // Backslashes go first; the other way round, those added before the quotes would be doubled as
    // well. The text a"b\c becomes "a\"b\\c" with its outer quotes.
    q.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

} // namespace

namespace LoginItem {

QString entryPath(const QString &bundleID)
{
    return QDir(QDir(configFolder()).filePath(QStringLiteral("autostart"))).filePath(desktopFile(bundleID));
}

bool isEnabled(const QString &bundleID)
{
    QFile file(entryPath(bundleID));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    // An entry can be present and still switched off by either key, so the file's existence isn't
    // enough.
    return !text.contains(QStringLiteral("Hidden=true")) && !text.contains(QStringLiteral("X-GNOME-Autostart-enabled=false"));
}

void setEnabled(const QString &bundleID, bool on, const QString &program)
{
    const QString path = entryPath(bundleID);
    if (!on) {
        QFile::remove(path);
        return;
    }
    // The autostart folder may not exist yet. The file is written anew as a whole, so an earlier
    // "Hidden=true" doesn't survive.
    QDir().mkpath(QFileInfo(path).path());
    writeKeptFile(path, QStringLiteral("[Desktop Entry]\nType=Application\nName=Quillbox\nExec=%1\nIcon=quillbox\n"
                                       "X-GNOME-Autostart-enabled=true\nNoDisplay=true\n")
                            .arg(quoted(program))
                            .toUtf8());
}

} // namespace LoginItem

namespace DefaultMailApp {

bool isDefault(const QString &bundleID)
{
    const QString type = QStringLiteral("x-scheme-handler/mailto");
    // The user's list decides; a desktop's own list before the common one.
    QStringList lists;
    const QString desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    // "ubuntu:GNOME" gives ubuntu-mimeapps.list, then gnome-mimeapps.list, before the common list.
    for (const QString &d : desktops.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        lists << QDir(configFolder()).filePath(d.toLower() + QStringLiteral("-mimeapps.list"));
    lists << QDir(configFolder()).filePath(QStringLiteral("mimeapps.list"));
    for (const QString &list : std::as_const(lists)) {
        const QString handler = defaultIn(list, type);
        // The first list that names any handler decides, even against this program; later lists
        // aren't asked.
        if (!handler.isEmpty())
            return handler == desktopFile(bundleID);
    }
    return false;
}

void makeDefault(const QString &bundleID)
{
    // What xdg-mime would write, into the folders this program uses (which
    // tests move): the user's mimeapps.list names the handler of mailto:.
    const QString path = QDir(configFolder()).filePath(QStringLiteral("mimeapps.list"));
    const QString entry = QStringLiteral("x-scheme-handler/mailto=") + desktopFile(bundleID) + QLatin1Char(';');
    QStringList lines;
    if (QFile file(path); file.open(QIODevice::ReadOnly | QIODevice::Text))
        lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The file's final line end leaves an empty last element after the split. Without this, the
    // line end added at writing would lengthen the file by one blank line each time.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // Stays -1 when there is no such group; then one is added at the end, after a blank line if
    // the file has other content.
    qsizetype section = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].trimmed() == QLatin1String("[Default Applications]"))
            section = i;
    if (section < 0) {
        if (!lines.isEmpty())
            lines << QString();
        lines << QStringLiteral("[Default Applications]") << entry;
    } else {
        qsizetype at = section + 1;
        bool replaced = false;
        // Looks only as far as the next heading, so the same key in another group is left alone.
        // Each mailto: line in the group is replaced whole, which drops other handlers listed on
        // it.
        for (; at < lines.size() && !lines[at].trimmed().startsWith(QLatin1Char('[')); ++at)
            if (lines[at].trimmed().startsWith(QLatin1String("x-scheme-handler/mailto="))) {
                lines[at] = entry;
                replaced = true;
            }
        if (!replaced)
            lines.insert(section + 1, entry);
    }
    QDir().mkpath(QFileInfo(path).path());
    writeKeptFile(path, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

} // namespace DefaultMailApp

} // namespace qb
