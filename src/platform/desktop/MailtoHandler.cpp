/*
 * Finds and sets the program that opens mailto: links by reading and editing mimeapps.list files.
 * standard() lists the candidates, configuration directories before application directories;
 * current() asks defaultIn() about each in turn and the first hit wins; makeDefault() edits just
 * the first file. Nothing is cached, so a call sees what is on disk at that moment.
 */
#include "platform/desktop/MailtoHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace qb {

namespace {

const QString group = QStringLiteral("[Default Applications]");

// The first entry of the value: "a.desktop;b.desktop;" names a first.
std::optional<QString> defaultIn(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool inGroup = false;
    for (const QByteArray &raw : file.read(1 << 20).split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == group;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // The key counts only under the exact group header, so the same key in another group is
        // passed over. eq is 0 for a line with no key and -1 for one without an equals sign.
        if (!inGroup || eq <= 0 || line.left(eq).trimmed() != MailtoHandler::scheme)
            continue;
        for (const QString &id : line.mid(eq + 1).split(u';', Qt::SkipEmptyParts))
            if (!id.trimmed().isEmpty())
                return id.trimmed();
    }
    return std::nullopt;
}

} // namespace

MailtoHandler::MailtoHandler(QStringList lists) : m_lists(std::move(lists)) {}

MailtoHandler MailtoHandler::standard()
{
    QStringList lists;
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        lists << dir + QStringLiteral("/mimeapps.list");
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        lists << dir + QStringLiteral("/mimeapps.list");
    return MailtoHandler(lists);
}

std::optional<QString> MailtoHandler::current() const
{
    for (const QString &list : m_lists)
        if (auto id = defaultIn(list))
            return id;
    return std::nullopt;
}

bool MailtoHandler::makeDefault(const QString &desktopID) const
{
    if (m_lists.isEmpty())
        return false;
    const QString path = m_lists.first();
    QStringList lines;
    QFile old(path);
    if (old.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(old.read(1 << 20)).split(u'\n');
    old.close();
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    const QString entry = scheme + u'=' + desktopID + u';';
    qsizetype groupAt = -1;
    bool written = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.startsWith(u'[')) {
            // Reaching the next header without a match means the group lacks the key: the entry
            // goes in just before that header, as the group's last line.
            if (groupAt >= 0 && !written) {
                lines.insert(i, entry);
                written = true;
                break;
            }
            groupAt = line == group ? i : -1;
            continue;
        }
        if (groupAt >= 0 && line.section(u'=', 0, 0).trimmed() == scheme) {
            lines[i] = entry;
            written = true;
            break;
        }
    }
    // Either the group is the file's last one and takes the entry at the end, or there is none and
    // a blank line, the header and the entry are added. In an empty file that blank line would
    // come first, so it is removed below.
    if (!written) {
        if (groupAt < 0)
            lines << QString() << group;
        lines << entry;
    }
    if (!lines.isEmpty() && lines.first().isEmpty())
        lines.removeFirst();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile replaces the list only on commit(), so a failed write leaves the old one whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write((lines.join(u'\n') + u'\n').toUtf8());
    return file.commit();
}

} // namespace qb
