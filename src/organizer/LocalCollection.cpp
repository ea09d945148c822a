/*
 * Saves a collection to its file, after a delay or at once, and keeps a file that did not read
 * well from being overwritten. When the timer fires, write takes a snapshot and the shared serial
 * writer turns it into bytes and stores them; the outcome comes back to reportWrite through the
 * event loop. A failed read sets a guard, which write has to clear before it touches the file. A
 * mark file beside the collection's own remembers across starts that records are missing, until a
 * write made after their return succeeds.
 */
#include "organizer/LocalCollection.h"

#include "platform/base/AppPaths.h"
#include "platform/base/Clocks.h"
#include "platform/base/Logging.h"
#include "platform/base/UnreadableFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace qb {

LocalCollectionBase::LocalCollectionBase(std::optional<QString> file, QString what, QObject *parent)
    : QObject(parent), m_file(std::move(file)), m_what(std::move(what))
{
    if (m_what.isEmpty() && m_file)
        m_what = QFileInfo(*m_file).fileName();
    m_pending = new ClockTimer(ClockKind::Continuous, this);
    connect(m_pending, &ClockTimer::timeout, this, [this] { write(false); });
    // The mark outlives the process, so a loss found in an earlier run is still known here. A
    // dangling link counts as a mark too, which exists() alone would miss.
    if (m_file) {
        const QFileInfo mark(missingMark());
        m_missesRecords = mark.exists() || mark.isSymLink();
    }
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
    // Each call starts the delay anew, so a burst of changes ends in one write.
    m_pending->stop();
    m_pending->start(m_saveDelay);
}

void LocalCollectionBase::saveNow()
{
    write(true);
}

void LocalCollectionBase::waitForWrites()
{
    // An empty job at the end of the serial queue returns only once the writes posted before it
    // are done.
    CollectionFile::runAfterWrites([] {});
    // The writes' reports come back through the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

std::optional<QString> LocalCollectionBase::takeLoadProblem()
{
    return std::exchange(m_loadProblem, std::nullopt);
}

QString LocalCollectionBase::missingMark() const
{
    return *m_file + QStringLiteral(".missing");
}

bool LocalCollectionBase::writeMissingMark() const
{
    // Its being there is what counts: an empty file needs no room on a full disk.
    QFile mark(missingMark());
    // Append creates the file when it is absent and leaves the text of an existing mark alone.
    if (!mark.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    if (mark.size() == 0)
        mark.write("Records of this file were lost to damage; Quillbox takes them back from your other devices.\n");
    return true;
}

// A new loss cancels any unmarking under way, so a write already on its way can't clear it. If the
// mark can't be made now, it stays owed and guardBeforeWrite tries again.
void LocalCollectionBase::markMissing()
{
    m_missesRecords = true;
    m_unmarkFrom.reset();
    m_markOwed = !writeMissingMark();
}

void LocalCollectionBase::missingRecordsCameBack()
{
    if (!m_missesRecords)
        return;
    if (!m_file) {
        m_missesRecords = false;
        return;
    }
    // Writes numbered up to m_writes may have taken their snapshot before the records returned, so
    // they prove nothing. With 4 writes made, only number 5 or a later one lifts the mark.
    m_unmarkFrom = m_writes + 1;
    if (!hasPendingSave())
        scheduleSave();
}

std::optional<QByteArray> LocalCollectionBase::readFile()
{
    if (!m_file)
        return std::nullopt;
    const QFileInfo info(*m_file);
    // exists() follows links, so a link whose target is gone needs its own test: it goes on to the
    // unreadable case instead of passing for a file not yet made.
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    QFile f(*m_file);
    // A file that is there but cannot be read (another owner, a damaged
    // disk, a folder in its place) holds the user's items all the same: it
    // is moved aside before the first save, never written over.
    if (!info.isFile() || !f.open(QIODevice::ReadOnly)) {
        qCCritical(lcApp).noquote() << QStringLiteral("Couldn't read %1: %2").arg(info.fileName(), f.errorString());
        m_guard = Guard::moveAside;
        m_lost = -1;
        markMissing();
        m_loadProblem = QCoreApplication::translate("Organizer",
                                                    "Quillbox couldn't open the file of your %1, so it starts without "
                                                    "them and will keep that file aside rather than write over it.")
                            .arg(m_what);
        return std::nullopt;
    }
    return f.readAll();
}

void LocalCollectionBase::fileDidNotReadWhole(int lost, const QString &why)
{
    const QString name = QFileInfo(*m_file).fileName();
    qCCritical(lcApp).noquote() << QStringLiteral("Couldn't read %1: %2").arg(name, why);
    m_lost = lost;
    markMissing();
    // Kept as it is before anything is written over it; a collection that
    // can't keep the copy won't save.
    const auto aside = CollectionFile::keepCopyAside(*m_file);
    // With the copy made, a save may replace the original; otherwise guardBeforeWrite tries the
    // copy again before anything is written.
    m_guard = aside ? Guard::none : Guard::copyAside;
    const QString kept = aside ? QFileInfo(*aside).fileName() : name;
    if (lost < 0)
        m_loadProblem = QCoreApplication::translate("Organizer",
                                                    "Quillbox couldn't read the file of your %1, so it starts without "
                                                    "them. The file is kept as “%2”.")
                            .arg(m_what, kept);
    else
        m_loadProblem = QCoreApplication::translate("Organizer",
                                                    "Some of your %1 couldn't be read (%2 of them). Quillbox kept the "
                                                    "rest, and the whole file as “%3”.")
                            .arg(m_what)
                            .arg(lost)
                            .arg(kept);
}

// Settles the owed mark first, then the file to be kept; a failure in either stops the write. What
// succeeded is noted in the members, so later writes don't repeat it.
bool LocalCollectionBase::guardBeforeWrite()
{
    const QString name = QFileInfo(*m_file).fileName();
    const QFileInfo info(*m_file);
    if (m_markOwed) {
        // Without the mark a later start would take what the file lacks for deletions.
        if (!writeMissingMark()) {
            qCCritical(lcApp).noquote() << QStringLiteral("Couldn't write %1: the mark of its lost records could not be made").arg(name);
            return false;
        }
        m_markOwed = false;
    }
    if (m_guard != Guard::none && !info.exists() && !info.isSymLink())
        m_guard = Guard::none; // gone meanwhile: nothing left to keep
    switch (m_guard) {
    case Guard::none: return true;
    case Guard::copyAside:
        if (CollectionFile::keepCopyAside(*m_file)) {
            m_guard = Guard::none;
            return true;
        }
        break;
    case Guard::moveAside:
        if (const auto aside = setUnreadableFileAside(*m_file)) {
            qCWarning(lcApp).noquote() << QStringLiteral("Kept the unreadable %1 as %2").arg(name, QFileInfo(*aside).fileName());
            m_guard = Guard::none;
            return true;
        }
        break;
    }
    qCCritical(lcApp).noquote() << QStringLiteral("Couldn't write %1: the file that didn't read could not be kept aside").arg(name);
    return false;
}

void LocalCollectionBase::write(bool now)
{
    m_pending->stop();
    if (!m_file || !guardBeforeWrite())
        return;
    const QString path = *m_file;
    const quint64 serial = ++m_writes;
    // The snapshot is taken on the calling thread, but bytes() runs later on the writer, so it
    // must not depend on the collection still being alive or unchanged.
    auto bytes = snapshot();
    auto job = [path, bytes = std::move(bytes)]() -> std::optional<QString> {
        try {
            return CollectionFile::writeAtomically(path, bytes());
        } catch (const std::exception &e) {
            return userMessageOf(e);
        }
    };
    // runAfterWrites waits, so the references to locals stay valid and older posted writes are
    // stored first. Their queued reports may still arrive after this one.
    if (now) {
        std::optional<QString> failure;
        CollectionFile::runAfterWrites([&] { failure = job(); });
        reportWrite(serial, failure);
        return;
    }
    // The collection may be destroyed before the write ends. The pointer is tested only back on
    // the application's thread, and without a collection a failure is still logged.
    QPointer<LocalCollectionBase> self(this);
    CollectionFile::post([self, serial, job = std::move(job), name = QFileInfo(path).fileName()] {
        const auto failure = job();
        QMetaObject::invokeMethod(qApp, [self, serial, failure, name] {
            if (self)
                self->reportWrite(serial, failure);
            else if (failure)
                qCCritical(lcApp).noquote() << QStringLiteral("Couldn't write %1: %2").arg(name, *failure);
        }, Qt::QueuedConnection);
    });
}

void LocalCollectionBase::reportWrite(quint64 write, const std::optional<QString> &failure)
{
    if (failure) {
        qCCritical(lcApp).noquote() << QStringLiteral("Couldn't write %1: %2").arg(QFileInfo(*m_file).fileName(), *failure);
        return;
    }
    // Tested with >= because a failed write leaves the number in place: if write 5 fails, write 6
    // can still lift the mark.
    if (m_unmarkFrom && write >= *m_unmarkFrom) {
        // The file holds what came back; a mark left behind only costs a
        // later start one more look at the group's copies.
        m_unmarkFrom.reset();
        m_missesRecords = false;
        if (!QFile::remove(missingMark()) && QFileInfo::exists(missingMark()))
            qCWarning(lcApp).noquote() << QStringLiteral("Couldn't remove %1").arg(QFileInfo(missingMark()).fileName());
    }
    emit saved();
}

} // namespace qb
