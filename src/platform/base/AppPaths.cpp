#include "platform/base/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <sys/stat.h>

namespace qb {

namespace {

QMutex &mutex()
{
    static QMutex m;
    return m;
}

QString &rootOverride()
{
    static QString r = qEnvironmentVariable("QUILLBOX_ROOT");
    return r;
}

QString xdg(const char *fallbackEnv, const char *fallback)
{
    // Not QStandardPaths' per-application folders: the MCP process and the
    // share program run without our application name set, and must agree.
    // A relative XDG path is invalid and must be ignored.
    QString base = qEnvironmentVariable(fallbackEnv);
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback);
    return base;
}

} // namespace

void AppPaths::setRoot(const QString &root)
{
    QMutexLocker lock(&mutex());
    rootOverride() = root;
}

QString AppPaths::root()
{
    QMutexLocker lock(&mutex());
    return rootOverride();
}

QString AppPaths::privateFolder(const QString &path)
{
    const QByteArray local = QFile::encodeName(path);
    struct stat st {};
    if (::stat(local.constData(), &st) != 0) {
        QDir().mkpath(path);
        if (::stat(local.constData(), &st) != 0)
            return path;
    }
    if (S_ISDIR(st.st_mode) && (st.st_mode & 0777) != 0700)
        ::chmod(local.constData(), 0700);
    return path;
}

bool AppPaths::privateFile(const QString &path)
{
    const QByteArray local = QFile::encodeName(path);
    struct stat st {};
    // Not through a link: its target may be anyone's.
    if (::lstat(local.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    return (st.st_mode & 0777) == 0600 || ::chmod(local.constData(), 0600) == 0;
}

QString AppPaths::ensure(const QString &path)
{
    return privateFolder(path);
}

QString AppPaths::applicationSupport()
{
    const auto r = root();
    if (!r.isEmpty())
        return ensure(r + QStringLiteral("/data/Quillbox"));
    return ensure(xdg("XDG_DATA_HOME", ".local/share") + QStringLiteral("/Quillbox"));
}

QString AppPaths::groupContainer()
{
    const auto r = root();
    if (!r.isEmpty())
        return ensure(r + QStringLiteral("/data/Quillbox Group"));
    return ensure(xdg("XDG_DATA_HOME", ".local/share") + QStringLiteral("/Quillbox Group"));
}

QString AppPaths::userDefaultsFile()
{
    const auto r = root();
    const QString dir = !r.isEmpty() ? r + QStringLiteral("/config/Quillbox")
                                     : xdg("XDG_CONFIG_HOME", ".config") + QStringLiteral("/Quillbox");
    return ensure(dir) + QStringLiteral("/defaults.json");
}

QString AppPaths::cache()
{
    const auto r = root();
    if (!r.isEmpty())
        return ensure(r + QStringLiteral("/cache/Quillbox"));
    return ensure(xdg("XDG_CACHE_HOME", ".cache") + QStringLiteral("/Quillbox"));
}

QString AppPaths::privateTemp()
{
    const auto r = root();
    if (!r.isEmpty())
        return ensure(r + QStringLiteral("/tmp"));
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || QDir::isRelativePath(runtime) || !QFileInfo(runtime).isWritable())
        return ensure(cache() + QStringLiteral("/tmp"));
    return ensure(runtime + QStringLiteral("/quillbox"));
}

} // namespace qb
