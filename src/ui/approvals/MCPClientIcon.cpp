/*
 * Finds an agent's icon through the desktop entries installed on the system. icon() walks the
 * candidate ids from applications() over the folders from dataDirs(), and the first entry that
 * exists hands its Icon key from iconKey() to imageFor(), which loads a file or a theme icon.
 * Nothing found is cached, and a failure at any step ends as an empty optional. Theme icons pass
 * through QPixmap, so this needs a running QGuiApplication and belongs on the GUI thread.
 */
#include "ui/approvals/MCPClientIcon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QProcessEnvironment>

namespace qb::MCPClientIcon {

namespace {

const QStringList &terminals()
{
    // The order is a ranking: icon() stops at the first of these that is installed.
    static const QStringList ids{QStringLiteral("org.gnome.Terminal"), QStringLiteral("org.gnome.Console"),
                                 QStringLiteral("org.kde.konsole"), QStringLiteral("xfce4-terminal"),
                                 QStringLiteral("debian-xterm")};
    return ids;
}

QStringList dataDirs()
{
    // The user's folder comes first, so an entry there wins over a system one of the same name. An
    // unset and an empty variable both get the default; with XDG_DATA_DIRS "/a::/b" the result is
    // the home folder, /a and /b.
    const auto env = QProcessEnvironment::systemEnvironment();
    QString home = env.value(QStringLiteral("XDG_DATA_HOME"));
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QString others = env.value(QStringLiteral("XDG_DATA_DIRS"));
    if (others.isEmpty())
        others = QStringLiteral("/usr/local/share:/usr/share");
    return QStringList{home} + others.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// The Icon key of a desktop entry's main group.
QString iconKey(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened or exceeds 1 MiB counts as having no icon.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return {};
    bool inEntry = false;
    for (const auto &raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        // Each group header switches the flag, so an Icon line in an action's group is passed
        // over. "Icon=cursor" gives "cursor"; a localised "Icon[de]=" does not match.
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(QLatin1String("Icon=")))
            return line.mid(5).trimmed();
    }
    return {};
}

std::optional<QImage> imageFor(const QString &icon, const QStringList &dirs, int side)
{
    if (icon.isEmpty())
        return std::nullopt;
    // A path is final: if the file does not load, no theme is tried. The image keeps its own size,
    // since side matters only for theme icons.
    if (QFileInfo(icon).isAbsolute()) {
        QImage image(icon);
        return image.isNull() ? std::nullopt : std::optional<QImage>(image);
    }
    const QIcon themed = QIcon::fromTheme(icon);
    if (!themed.isNull()) {
        const QImage image = themed.pixmap(side, side).toImage();
        if (!image.isNull())
            return image;
    }
    // Outside a theme: the hicolor sizes and the old pixmaps folder.
    for (const auto &dir : dirs) {
        for (const auto &candidate : {QStringLiteral("/icons/hicolor/256x256/apps/"), QStringLiteral("/icons/hicolor/128x128/apps/"),
                                      QStringLiteral("/icons/hicolor/64x64/apps/"), QStringLiteral("/icons/hicolor/48x48/apps/"),
                                      QStringLiteral("/icons/hicolor/scalable/apps/"), QStringLiteral("/pixmaps/")}) {
            for (const auto &ext : {QStringLiteral(".png"), QStringLiteral(".svg"), QStringLiteral(".xpm")}) {
                const QString path = dir + candidate + icon + ext;
                if (!QFileInfo::exists(path))
                    continue;
                QImage image(path);
                if (!image.isNull())
                    return image;
            }
        }
    }
    return std::nullopt;
}

} // namespace

QStringList applications(MCPClient::Kind kind)
{
    switch (kind) {
    case MCPClient::Kind::claudeDesktop:
        return {QStringLiteral("claude-desktop"), QStringLiteral("com.anthropic.claude"), QStringLiteral("claude")};
    case MCPClient::Kind::claudeCode:
        return terminals();
    case MCPClient::Kind::codex:
        // Its own entries go before the terminals, so a terminal's icon appears only when neither
        // is installed.
        return QStringList{QStringLiteral("codex"), QStringLiteral("chatgpt")} + terminals();
    case MCPClient::Kind::cursor:
        return {QStringLiteral("cursor"), QStringLiteral("co.anysphere.cursor")};
    }
    return {};
}

std::optional<QImage> icon(MCPClient::Kind kind, int side)
{
    const QStringList dirs = dataDirs();
    // Ids are the outer loop: an earlier id in the last folder beats a later id in the first.
    for (const auto &id : applications(kind)) {
        for (const auto &dir : dirs) {
            const QString entry = dir + QStringLiteral("/applications/") + id + QStringLiteral(".desktop");
            if (!QFileInfo::exists(entry))
                continue;
            // The first installed application decides, found icon or not.
            return imageFor(iconKey(entry), dirs, side);
        }
    }
    return std::nullopt;
}

} // namespace qb::MCPClientIcon
