/*
 * Stores a collection's items in a file, with changes gathered by a timer and written in one go.
 * The typed subclass reads through readFile when it is built and supplies encodeItems for writing.
 * A file that is there but can't be read or decoded sets m_unreadableOnDisk, and save() then moves
 * it aside before it writes anything. With no file name the collection lives in memory only.
 */
#include "core/LocalCollection.h"

#include "platform/base/AppPaths.h"
#include "platform/base/Clocks.h"
#include "platform/base/Logging.h"
#include "platform/base/UnreadableFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace qb {

LocalCollectionBase::LocalCollectionBase(std::optional<QString> file, QObject *parent)
    : QObject(parent), m_file(std::move(file))
{
    m_pending = new ClockTimer(ClockKind::Continuous, this);
    connect(m_pending, &ClockTimer::timeout, this, [this] { save(); });
}

LocalCollectionBase::~LocalCollectionBase() = default;

QString LocalCollectionBase::fileNamed(const QString &name)
{
    return AppPaths::applicationSupport() + QLatin1Char('/') + name;
}

void LocalCollectionBase::setSelectedID(const std::optional<QString> &id)
{
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    emit selectedIDChanged();
}

bool LocalCollectionBase::hasPendingSave() const { return m_pending->isActive(); }

void LocalCollectionBase::scheduleSave()
{
    // Each change starts the wait anew: with the delay of 400 ms, changes at 0 and 300 ms give one
    // save at 700 ms.
    m_pending->stop();
    m_pending->start(m_saveDelay);
}

std::optional<QByteArray> LocalCollectionBase::readFile()
{
    if (!m_file)
        return std::nullopt;
    QFile f(*m_file);
    if (!f.exists())
        return std::nullopt;
    // A file that is there but cannot be read (another owner, a damaged
    // disk) holds the user's items all the same: it is set aside, not replaced.
    if (!f.open(QIODevice::ReadOnly)) {
        reportUnreadable(f.errorString());
        return std::nullopt;
    }
    return f.readAll();
}

void LocalCollectionBase::reportUnreadable(const QString &why)
{
    qCCritical(lcApp).noquote() << QStringLiteral("Couldn't read %1: %2").arg(QFileInfo(*m_file).fileName(), why);
    // Set aside before the first save, so the user's data is never overwritten.
    m_unreadableOnDisk = true;
}

void LocalCollectionBase::save()
{
    m_pending->stop();
    if (!m_file)
        return;
    const QString name = QFileInfo(*m_file).fileName();
    // The unreadable file has gone since loading, so there is nothing left to keep.
    if (m_unreadableOnDisk && !QFile::exists(*m_file))
        m_unreadableOnDisk = false;
    if (m_unreadableOnDisk) {
        if (const auto aside = setUnreadableFileAside(*m_file)) {
            qCWarning(lcApp).noquote() << QStringLiteral("Kept the unreadable %1 as %2").arg(name, QFileInfo(*aside).fileName());
            m_unreadableOnDisk = false;
        } else {
            qCCritical(lcApp).noquote() << QStringLiteral("Couldn't write %1: the unreadable file could not be set aside").arg(name);
            // The flag stays set, so the next save tries again and the file remains untouched.
            return;
        }
    }
    QSaveFile f(*m_file);
    // QSaveFile writes a temporary file and renames it over the target; without the fallback, open
    // fails where no temporary file can be made.
    f.setDirectWriteFallback(false);
    if (!f.open(QIODevice::WriteOnly)) {
        qCCritical(lcApp).noquote() << QStringLiteral("Couldn't write %1: %2").arg(name, f.errorString());
        return;
    }
    // QJsonObject keeps its keys sorted, so equal items give identical bytes.
    f.write(QJsonDocument(encodeItems()).toJson(QJsonDocument::Indented));
    // Also fails when an earlier write failed, so the write above needs no check of its own.
    if (!f.commit()) {
        qCCritical(lcApp).noquote() << QStringLiteral("Couldn't write %1: %2").arg(name, f.errorString());
        return;
    }
    emit saved();
}

} // namespace qb
