#include "platform/desktop/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace qb {

namespace {

// The value of `key` in the [Desktop Entry] group, or none.
std::optional<QString> entryValue(const QByteArray &text, const QString &key)
{
    bool inGroup = false;
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed();
    }
    return std::nullopt;
}

} // namespace

AutostartEntry::AutostartEntry(QString folder, QString desktopID, QString name, QString exec)
    : m_folder(std::move(folder)), m_desktopID(std::move(desktopID)), m_name(std::move(name)), m_exec(std::move(exec))
{
}

QString AutostartEntry::standardFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString AutostartEntry::filePath() const
{
    return QDir(m_folder).filePath(m_desktopID + QStringLiteral(".desktop"));
}

bool AutostartEntry::isEnabled() const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.read(1 << 16);
    if (entryValue(text, QStringLiteral("Hidden")).value_or(QString()).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return false;
    if (entryValue(text, QStringLiteral("X-GNOME-Autostart-enabled"))
            .value_or(QString())
            .compare(QLatin1String("false"), Qt::CaseInsensitive)
        == 0)
        return false;
    return true;
}

bool AutostartEntry::setEnabled(bool on)
{
    if (!on)
        return !QFile::exists(filePath()) || QFile::remove(filePath());
    if (!QDir().mkpath(m_folder))
        return false;
    // Exec takes its arguments quoted; the path is quoted whole.
    QString exec = m_exec;
    exec.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\"")).replace(u'$', QLatin1String("\\$"));
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=\"%2\"\nTerminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(m_name, exec);
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

} // namespace qb
