/*
 * Keeps the application's settings as typed key-value pairs in memory, backed by one JSON file
 * that other processes may write too. A read of the file goes through readContentsAt, parse,
 * overlayUnwritten and adopt, which yields the keys that changed so that signals can follow. A
 * change goes through set: either it is merged and written at once under a lock file, or, after
 * writeInBackground, it waits in Behind until its thread or a flush merges it into the file. The
 * values in memory belong to the thread that calls set; the writer works on copies handed over
 * under a mutex. Entries that cannot be decoded are carried along unchanged, and an unreadable
 * file is set aside before it is replaced.
 */
#include "platform/userdefaults/UserDefaults.h"

#include "platform/base/AppPaths.h"
#include "platform/base/KeptFile.h"
#include "platform/base/Logging.h"
#include "platform/base/UnreadableFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace qb {

namespace {

// Tags of the stored kinds; each value is a one-key object {tag: payload}.
const QString kString = QStringLiteral("string");
// These words are part of the file format. If one is renamed, entries already stored under the old
// word no longer decode and are merely carried along as opaque.
const QString kInteger = QStringLiteral("integer");
const QString kReal = QStringLiteral("real");
const QString kBool = QStringLiteral("bool");
const QString kDate = QStringLiteral("date");
const QString kData = QStringLiteral("data");
const QString kArray = QStringLiteral("array");
const QString kDict = QStringLiteral("dict");

// JSON has no number for NaN or the infinities, so they are stored as words inside the same tag;
// decodeReal turns them back.
QJsonValue encodeReal(double d)
{
    if (std::isnan(d))
        return QStringLiteral("nan");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return d;
}

std::optional<double> decodeReal(const QJsonValue &v)
{
    if (v.isDouble())
        return v.toDouble();
    if (v.isString()) {
        const auto s = v.toString();
        if (s == QLatin1String("nan"))
            return std::numeric_limits<double>::quiet_NaN();
        if (s == QLatin1String("inf"))
            return std::numeric_limits<double>::infinity();
        if (s == QLatin1String("-inf"))
            return -std::numeric_limits<double>::infinity();
    }
    // Any other word or type is refused, which makes the whole entry opaque rather than a wrong
    // number.
    return std::nullopt;
}

QJsonValue encodeValue(const QVariant &v)
{
    QJsonObject o;
    switch (v.typeId()) {
    case QMetaType::Bool: o.insert(kBool, v.toBool()); break;
    case QMetaType::LongLong: o.insert(kInteger, v.toLongLong()); break;
    case QMetaType::Double: o.insert(kReal, encodeReal(v.toDouble())); break;
    case QMetaType::QString: o.insert(kString, v.toString()); break;
    case QMetaType::QByteArray: o.insert(kData, QString::fromLatin1(v.toByteArray().toBase64())); break;
    case QMetaType::QVariantList: {
        QJsonArray a;
        for (const auto &e : v.toList())
            a.append(encodeValue(e));
        o.insert(kArray, a);
        break;
    }
    case QMetaType::QVariantMap: {
        QJsonObject d;
        const auto m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            d.insert(it.key(), encodeValue(it.value()));
        o.insert(kDict, d);
        break;
    }
    // A type without a tag leaves the object empty, and decodeValue refuses an empty object.
    // Values pass through normalised first, which lets only the types handled here through.
    default:
        if (v.metaType() == QMetaType::fromType<Date>())
            o.insert(kDate, encodeReal(v.value<Date>().secondsSinceReferenceDate()));
        break;
    }
    return o;
}

// Reads back what encodeValue wrote. Nothing is returned for an unknown tag or a payload that does
// not fit its tag; parse then keeps the raw JSON so that the next write does not lose it.
std::optional<QVariant> decodeValue(const QJsonValue &j)
{
    if (!j.isObject())
        return std::nullopt;
    const auto o = j.toObject();
    if (o.size() != 1)
        return std::nullopt;
    const auto tag = o.begin().key();
    const auto p = o.begin().value();
    if (tag == kBool && p.isBool())
        return QVariant(p.toBool());
    if (tag == kInteger && p.isDouble()) {
        const auto var = p.toVariant();
        if (var.typeId() == QMetaType::LongLong)
            return QVariant(var.toLongLong());
        // A whole number may also arrive as a double. The limit of 9.2e18 lies just inside the
        // 64-bit range (about 9.223e18), so the cast below stays defined; 2.5 is refused.
        const double d = p.toDouble();
        if (d == std::trunc(d) && std::abs(d) < 9.2e18)
            return QVariant(qint64(d));
        return std::nullopt;
    }
    if (tag == kReal) {
        if (auto d = decodeReal(p))
            return QVariant(*d);
        return std::nullopt;
    }
    if (tag == kString && p.isString())
        return QVariant(p.toString());
    if (tag == kData && p.isString()) {
        auto r = QByteArray::fromBase64Encoding(p.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!r)
            return std::nullopt;
        return QVariant(*r);
    }
    if (tag == kDate) {
        if (auto d = decodeReal(p))
            return QVariant::fromValue(Date(*d));
        return std::nullopt;
    }
    if (tag == kArray && p.isArray()) {
        QVariantList list;
        for (const auto &e : p.toArray()) {
            // One element that cannot be read refuses the whole list, and likewise a map below.
            // Dropping just that element would write a shortened list back over the user's data.
            auto d = decodeValue(e);
            if (!d)
                return std::nullopt;
            list.append(*d);
        }
        return QVariant(list);
    }
    if (tag == kDict && p.isObject()) {
        QVariantMap map;
        const auto d = p.toObject();
        for (auto it = d.begin(); it != d.end(); ++it) {
            auto e = decodeValue(it.value());
            if (!e)
                return std::nullopt;
            map.insert(it.key(), *e);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

// The leading-number readings of the platform's text values.
bool textBool(const QString &s)
{
    // Skips spaces, one sign and leading zeros, then lets a single character decide. " +007" comes
    // to '7' and is true, "0" runs out of text and is false, and "0.5" stops at the point and is
    // false.
    qsizetype i = 0;
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-'))
        ++i;
    while (i < s.size() && s.at(i) == u'0')
        ++i;
    if (i >= s.size())
        return false;
    const QChar c = s.at(i);
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

double textReal(const QString &s)
{
    const QString t = s.trimmed();
    // Longest leading prefix that reads as a number.
    qsizetype end = 0;
    // The scan takes a sign, digits and a fraction, then an exponent if it is complete. "12.5e3kg"
    // reads as 12500.
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    bool digits = false;
    while (i < t.size() && t[i].isDigit()) { ++i; digits = true; }
    if (i < t.size() && t[i] == u'.') {
        ++i;
        while (i < t.size() && t[i].isDigit()) { ++i; digits = true; }
    }
    if (!digits)
        return 0;
    end = i;
    // The exponent counts only when digits follow it: "3em" keeps `end` after the 3 and reads as
    // 3, where passing "3e" on would fail to convert.
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < t.size() && (t[j] == u'+' || t[j] == u'-'))
            ++j;
        bool expDigits = false;
        while (j < t.size() && t[j].isDigit()) { ++j; expDigits = true; }
        if (expDigits)
            end = j;
    }
    bool ok = false;
    const double d = t.left(end).toDouble(&ok);
    return ok ? d : 0;
}

// Reads a sign and the digits after it and ignores the rest: "42px" gives 42, "abc" gives 0. With
// twenty nines the conversion fails and the result is the largest qint64, or the smallest after a
// minus; a lone "-" has no digits and gives 0.
qint64 textInteger(const QString &s)
{
    const QString t = s.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    while (i < t.size() && t[i].isDigit())
        ++i;
    bool ok = false;
    const qint64 n = t.left(i).toLongLong(&ok);
    if (ok)
        return n;
    // Too long for 64 bits: saturate as the platform does.
    if (i > 1 || (i == 1 && t[0].isDigit()))
        return t.startsWith(u'-') ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return 0;
}

// An exclusive lock between processes, held for the object's lifetime. It is taken on a separate
// ".lock" file because a write replaces the settings file by rename: a lock on that file would
// stay with the old one while another process locked the new.
class FileLock {
public:
    explicit FileLock(const QString &path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            // A signal can interrupt the wait, so it is taken up again. The call blocks until the
            // other holder lets go.
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Hands out the pointer itself by reference, so that standard can fill it and resetStandard can
// empty it.
UserDefaults *&standardInstance()
{
    static UserDefaults *instance = nullptr;
    return instance;
}

} // namespace

// The writer behind a store that writes in the background. What the GUI
// thread changed waits in `unwritten` until a write that held it is in the
// file; until then a read of the file keeps it over what the file says.
struct UserDefaults::Behind {
    // The stamp tells two changes of the same key apart. If a write takes a key at stamp 5 and the
    // GUI thread sets it again at stamp 6 meanwhile, the finished write must leave the key in
    // `unwritten`.
    struct Change {
        std::optional<QVariant> value; // nothing: removed
        quint64 stamp = 0;
    };

    Behind(QString file, const FileWrites *diskWrites) : path(std::move(file)), writes(diskWrites) {}

    // One write of what is unwritten; whether nothing was left unwritten.
    bool writeOnce()
    {
        // `writing` is held through the disk work, `mutex` just for the copying before and after
        // it, so set does not wait for the disk. Where both are needed, `writing` is taken first;
        // the other way round could deadlock.
        const std::lock_guard one(writing);
        QHash<QString, Change> taken;
        QHash<QString, QVariant> held;
        QJsonObject heldOpaque;
        {
            const std::lock_guard guard(mutex);
            // Cleared under the same lock as the copy is taken: a change that comes later raises
            // it again and gets a write of its own.
            due = false;
            if (unwritten.isEmpty())
                return true;
            taken = unwritten;
            held = whole;
            heldOpaque = wholeOpaque;
        }
        bool ok = false;
        {
            // Held from the read to the replacement, so that another process using the same lock
            // cannot write in between and have its change overwritten.
            FileLock lock(path + QStringLiteral(".lock"));
            if (!lock.held()) {
                qCWarning(lcApp) << "defaults: could not lock the settings file; not writing";
            } else {
                // Merged into the file as it is now, as a write at once does.
                const Contents contents = readContentsAt(path);
                Snapshot file = parse(contents);
                bool changes = false;
                if (!file.readable) {
                    // Set aside once: a write that fails meanwhile leaves the same file.
                    if (contents.bytes == keptAside || keepUnreadableAside(path, contents)) {
                        keptAside = contents.bytes;
                        // There is nothing to merge into, so everything this process holds becomes
                        // the new file, the unwritten changes included.
                        file.values = held;
                        file.opaque = heldOpaque;
                        file.readable = changes = true;
                    }
                }
                if (file.readable) {
                    for (auto it = taken.cbegin(); it != taken.cend(); ++it) {
                        const auto old = file.values.constFind(it.key());
                        if (it->value) {
                            // Compared before the insert, while `old` still points at the file's
                            // value. If every key taken already stands in the file as wanted,
                            // `changes` stays false and the write is skipped as a success.
                            changes = changes || old == file.values.cend() || !sameValue(*old, *it->value);
                            file.values.insert(it.key(), *it->value);
                        } else {
                            changes = changes || old != file.values.cend();
                            file.values.remove(it.key());
                        }
                        // A key can be in the file in a form that did not decode. It has to go
                        // from there too, or a removed key would come back with the opaque
                        // entries.
                        changes = changes || file.opaque.contains(it.key());
                        file.opaque.remove(it.key());
                    }
                    bool full = false;
                    ok = !changes || writeValues(path, file.values, file.opaque, writes, full).has_value();
                    // Only a success or a full disk says something about room. Another failure,
                    // such as a lock that was not had, leaves the last report standing.
                    if ((ok || full) && room)
                        room(!ok);
                    noRoom = !ok && full;
                }
            }
        }
        const std::lock_guard guard(mutex);
        // After a failure everything stays in `unwritten` for the next attempt. After a success a
        // key is dropped only if its stamp is still the one that was written.
        if (ok)
            for (auto it = taken.cbegin(); it != taken.cend(); ++it)
                if (const auto now = unwritten.constFind(it.key()); now != unwritten.cend() && now->stamp == it->stamp)
                    unwritten.erase(now);
        return ok;
    }

    // The writer thread's loop. Changes made in quick succession raise the same `due` flag, so one
    // write can carry several of them.
    void run()
    {
        for (;;) {
            {
                std::unique_lock guard(mutex);
                const auto woken = [this] { return due || stop; };
                // A disk with no room is tried again now and then, so that its
                // end is noticed; another failure waits for the next change or flush.
                if (noRoom)
                    wake.wait_for(guard, std::chrono::seconds(30), woken);
                else
                    wake.wait(guard, woken);
                // Leaves without writing; the destructor does the last write once this thread has
                // ended.
                if (stop)
                    return;
            }
            writeOnce();
        }
    }

    const QString path;
    const FileWrites *const writes;
    std::function<void(bool full)> room; // set before the thread starts
    // Atomic because a flush sets it on its own thread, under `writing`, while the loop reads it
    // under `mutex`.
    std::atomic<bool> noRoom = false;
    std::optional<QByteArray> keptAside; // the unreadable file last set aside; touched under `writing`
    std::mutex mutex; // guards what follows, up to `writing`
    std::condition_variable wake;
    QHash<QString, Change> unwritten;
    // Everything this process holds, for a file that cannot be read.
    QHash<QString, QVariant> whole;
    QJsonObject wholeOpaque;
    quint64 stamps = 0;
    bool due = false;
    bool stop = false;
    std::mutex writing; // one write at a time: the thread's or a flush's
    std::thread thread;
};

namespace {

// Stores writing in the background, written out once more at exit: a store
// kept to the end (the standard one) may be changed while the app tears down.
struct BackgroundStores {
    std::mutex mutex;
    QList<UserDefaults *> stores;
};

BackgroundStores &backgroundStores()
{
    static auto *held = new BackgroundStores; // outlives every store
    return *held;
}

} // namespace

UserDefaults::UserDefaults(QString path, QObject *parent, const FileWrites *writes)
    : QObject(parent), m_path(std::move(path)), m_writes(writes)
{
    // The accounts' data and the AI's address live here: the user's alone.
    AppPaths::privateFolder(QFileInfo(m_path).absolutePath());
    AppPaths::privateFile(m_path);
    // The changed keys are dropped here, as nobody can be connected to the signal yet.
    refresh();
    m_watcher = new QFileSystemWatcher(this);
    // The folder, not the file: a write replaces the file by rename.
    m_watcher->addPath(QFileInfo(m_path).absolutePath());
    // This store's own writes can trigger it as well. refresh then finds the bytes it remembers,
    // or values equal to those in memory, and no signal follows.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { reload(); });
}

// The order matters: leave the list first, so that the exit handler cannot flush a store that is
// going away, then stop and join the thread, then write what is left. The thread uses `m_behind`
// by plain pointer and must be over before that is freed.
UserDefaults::~UserDefaults()
{
    if (!m_behind)
        return;
    {
        auto &all = backgroundStores();
        const std::lock_guard guard(all.mutex);
        all.stores.removeOne(this);
    }
    {
        // Set under the mutex, so that the thread cannot check its condition, miss the change and
        // then sleep through the notification.
        const std::lock_guard guard(m_behind->mutex);
        m_behind->stop = true;
    }
    m_behind->wake.notify_one();
    m_behind->thread.join();
    m_behind->writeOnce();
}

UserDefaults &UserDefaults::standard()
{
    // Created at the first call and kept until resetStandard, which ends any reference handed out
    // before.
    auto &instance = standardInstance();
    if (!instance)
        instance = new UserDefaults(AppPaths::userDefaultsFile());
    return *instance;
}

void UserDefaults::resetStandard()
{
    // The slot is emptied before the deletion runs, so a call of standard during the teardown does
    // not get the dying store.
    delete std::exchange(standardInstance(), nullptr);
}

// Tells three cases apart: no file, a file that would not open, and its bytes. parse takes the
// first for an empty store and the second for an unreadable one, which must not be mistaken for
// empty and overwritten.
UserDefaults::Contents UserDefaults::readContentsAt(const QString &path)
{
    Contents c;
    QFile f(path);
    if (!f.exists())
        return c;
    c.exists = true;
    if (!f.open(QIODevice::ReadOnly)) {
        c.opened = false;
        return c;
    }
    c.bytes = f.readAll();
    return c;
}

UserDefaults::Snapshot UserDefaults::parse(const Contents &contents)
{
    Snapshot s;
    if (!contents.exists)
        return s;
    if (!contents.opened) {
        s.readable = false;
        return s;
    }
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(contents.bytes, &err);
    // A file of no bytes ends here too, since empty text is not valid JSON, and so does valid JSON
    // whose top level is an array.
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        s.readable = false;
        return s;
    }
    const auto o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (auto v = decodeValue(it.value()))
            s.values.insert(it.key(), *v);
        else
            s.opaque.insert(it.key(), it.value());
    }
    return s;
}

// Takes in the file if it differs from what was last seen and returns the keys whose values
// changed. It emits nothing itself: set calls it while holding the file lock, and the signals have
// to wait until that is released.
QStringList UserDefaults::refresh()
{
    const Contents c = readContents();
    if (m_seen && *m_seen == c)
        return {};
    // A file that could not be opened is tried again at the next look.
    m_seen = c.opened ? std::optional(c) : std::nullopt;
    Snapshot snapshot = parse(c);
    // Must come before adopt, or a change that is still waiting for the disk would be undone in
    // memory by the older file.
    overlayUnwritten(snapshot);
    return adopt(std::move(snapshot));
}

QStringList UserDefaults::adopt(Snapshot snapshot)
{
    m_fileUnreadable = !snapshot.readable;
    if (!snapshot.readable) {
        // Keep what we know rather than forget it; the damaged file is set
        // aside before our next write.
        qCWarning(lcApp) << "defaults: the settings file cannot be read; it will be kept aside";
        // The unreadable flag stays up, so a later set knows to put the file aside before it
        // writes.
        if (!m_values.isEmpty())
            return {};
        // Nothing known yet (a start): a copy set aside earlier stands in.
        auto aside = readableCopyAside(m_path);
        if (!aside)
            return {};
        qCWarning(lcApp) << "defaults: took the settings from the copy set aside earlier";
        snapshot = std::move(*aside);
        overlayUnwritten(snapshot);
        // Written back with the next change; until then the file lacks them.
        QStringList changed = snapshot.values.keys();
        m_values = std::move(snapshot.values);
        m_opaque = std::move(snapshot.opaque);
        // Makes set write even when the value it is given is already in memory, since the file
        // itself does not have it.
        m_fileLacksValues = true;
        return changed;
    }
    QStringList changed;
    // Compared both ways, to catch additions and changes first and removals after. From {a:1, b:2}
    // to {a:1, c:3} the changed keys are c, then b.
    for (auto it = snapshot.values.begin(); it != snapshot.values.end(); ++it) {
        const auto old = m_values.constFind(it.key());
        if (old == m_values.constEnd() || !sameValue(*old, it.value()))
            changed.append(it.key());
    }
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        if (!snapshot.values.contains(it.key()))
            changed.append(it.key());
    m_values = std::move(snapshot.values);
    m_opaque = std::move(snapshot.opaque);
    m_fileLacksValues = false;
    return changed;
}

void UserDefaults::reload()
{
    // The new values are all in place before the first signal, so a listener that reads another
    // key sees the current state.
    const auto changed = refresh();
    for (const auto &k : changed)
        emit valueChanged(k);
}

// Prepares an unreadable file for being overwritten; true also when there was nothing to do. On
// false the caller must not write, as that would destroy the only copy.
bool UserDefaults::moveUnreadableAside()
{
    if (!m_fileUnreadable)
        return true;
    const Contents contents = readContents();
    if (!keepUnreadableAside(m_path, contents))
        return false;
    // Still in place until a write replaces it: a failed write sets it aside no second time.
    m_seen = contents;
    m_fileUnreadable = false;
    return true;
}

bool UserDefaults::keepUnreadableAside(const QString &path, const Contents &contents)
{
    if (!contents.exists)
        return true;
    // Two ways are tried, and either one is enough. Only when both give no name is the write
    // refused.
    auto aside = setUnreadableFileAside(path, QDateTime::currentDateTimeUtc(), Aside::link);
    if (!aside)
        aside = setUnreadableFileAside(path);
    if (!aside) {
        // Writing now would replace the user's file; the value stays in memory.
        qCWarning(lcApp) << "defaults: the unreadable settings file could not be set aside; not writing";
        return false;
    }
    qCWarning(lcApp) << "defaults: kept the unreadable settings file as" << QFileInfo(*aside).fileName();
    return true;
}

std::optional<UserDefaults::Snapshot> UserDefaults::readableCopyAside(const QString &path)
{
    const QFileInfo file(path);
    QFileInfoList copies = file.dir().entryInfoList({file.fileName() + QStringLiteral(".unreadable-*")},
                                                    QDir::Files | QDir::Hidden);
    // Newest first, and by name where the times are equal, so the choice does not depend on the
    // order in which the folder lists them.
    std::sort(copies.begin(), copies.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const auto at = a.lastModified(), bt = b.lastModified();
        return at != bt ? at > bt : a.fileName() > b.fileName();
    });
    for (const QFileInfo &copy : std::as_const(copies)) {
        Snapshot s = parse(readContentsAt(copy.filePath()));
        // A copy may itself be damaged, which is why it was set aside, so the search goes on to an
        // older one. One without a usable value would restore nothing and is passed over as well.
        if (s.readable && !s.values.isEmpty())
            return s;
    }
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::writeValues(const QString &path, const QHash<QString, QVariant> &values,
                                                    const QJsonObject &opaque, const FileWrites *writes, bool &noRoom)
{
    // The opaque entries go in first, so that a value under the same key wins. The exact bytes are
    // returned for writeFile to remember as the file's contents.
    QJsonObject o = opaque;
    for (auto it = values.begin(); it != values.end(); ++it)
        o.insert(it.key(), encodeValue(it.value()));
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Indented);
    // The accounts' data and the AI's address live here: the user's alone.
    const KeptFileOutcome written = writeKeptFile(path, bytes, {true, writes});
    noRoom = written.diskFull();
    if (!written) {
        qCWarning(lcApp).noquote() << "defaults: could not write the settings file; it keeps what it held:"
                                   << written.reason;
        return std::nullopt;
    }
    return bytes;
}

bool UserDefaults::writeFile()
{
    bool full = false;
    const auto bytes = writeValues(m_path, m_values, m_opaque, m_writes, full);
    if (bytes || full)
        noteRoom(full);
    if (!bytes)
        return false;
    // Remembering the written bytes lets the next refresh recognise this write and skip parsing
    // it.
    m_seen = Contents{true, true, *bytes};
    return true;
}



void UserDefaults::noteRoom(bool full)
{
    // The exchange gives back the earlier state in one step, so the signal comes once per change
    // even when the writer thread and a flush both report. In background mode it can be emitted
    // from the writer thread.
    if (m_noRoom.exchange(full) != full)
        emit diskFullChanged(full);
}

// Switches the store to background writing for the rest of its life; a second call does nothing.
void UserDefaults::writeInBackground()
{
    if (m_behind)
        return;
    m_behind = std::make_unique<Behind>(m_path, m_writes);
    // Set before the thread exists, so the thread can read it without a lock.
    m_behind->room = [this](bool full) { noteRoom(full); };
    m_behind->thread = std::thread([behind = m_behind.get()] { behind->run(); });
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { flush(); });
    // The static makes the registration happen once per process, however many stores there are.
    // The handler flushes those still in the list when the process exits.
    static const bool registered = (std::atexit([] {
        auto &all = backgroundStores();
        const std::lock_guard guard(all.mutex);
        for (UserDefaults *store : std::as_const(all.stores))
            store->flush();
    }), true);
    Q_UNUSED(registered);
    auto &all = backgroundStores();
    const std::lock_guard guard(all.mutex);
    all.stores.append(this);
}

// Writes on the calling thread and first waits for a write already running. Without a background
// writer each set has already tried to write, so the answer is whether the file is known to lack
// something.
bool UserDefaults::flush()
{
    if (!m_behind)
        return !m_fileLacksValues;
    return m_behind->writeOnce();
}

void UserDefaults::overlayUnwritten(Snapshot &snapshot) const
{
    // An unreadable snapshot is left as it is: adopt then keeps the values in memory, which
    // already include the unwritten changes.
    if (!m_behind || !snapshot.readable)
        return;
    const std::lock_guard guard(m_behind->mutex);
    for (auto it = m_behind->unwritten.cbegin(); it != m_behind->unwritten.cend(); ++it) {
        if (it->value)
            snapshot.values.insert(it.key(), *it->value);
        else
            snapshot.values.remove(it.key());
        snapshot.opaque.remove(it.key());
    }
}

// Stores a value, or removes the key when `value` is invalid. A type that cannot be stored changes
// nothing and returns false. In background mode true means accepted, not yet on disk; flush tells
// about that.
bool UserDefaults::set(const QString &key, const QVariant &value)
{
    QVariant v;
    if (value.isValid()) {
        v = normalised(value);
        if (!v.isValid()) {
            qCWarning(lcApp) << "defaults: value of unsupported type for" << key << value.metaType().name();
            return false;
        }
    }
    if (m_behind) {
        const auto old = m_values.constFind(key);
        const bool differs = v.isValid() ? (old == m_values.constEnd() || !sameValue(*old, v))
                                         : (old != m_values.constEnd());
        if (v.isValid())
            m_values.insert(key, v);
        else
            m_values.remove(key);
        m_opaque.remove(key);
        {
            // The change and the copies of the whole state go in under one lock, so a write that
            // takes this change also finds it in `whole`.
            const std::lock_guard guard(m_behind->mutex);
            m_behind->unwritten.insert(key, {v.isValid() ? std::optional(v) : std::nullopt, ++m_behind->stamps});
            m_behind->whole = m_values;
            m_behind->wholeOpaque = m_opaque;
            m_behind->due = true;
        }
        m_behind->wake.notify_one();
        // Emitted after the mutex is released: a listener may call set again, which locks the same
        // mutex.
        if (differs)
            emit valueChanged(key);
        return true;
    }
    QStringList changed;
    bool ok = false;
    {
        FileLock lock(m_path + QStringLiteral(".lock"));
        // Take in whatever the other process wrote since we last looked.
        changed = refresh();
        // Read before moveUnreadableAside clears the flag; an unreadable file has to be rewritten
        // even if the value is unchanged.
        const bool wasUnreadable = m_fileUnreadable;
        const bool asideOk = moveUnreadableAside();
        const auto old = m_values.constFind(key);
        const bool differs = v.isValid() ? (old == m_values.constEnd() || !sameValue(*old, v))
                                         : (old != m_values.constEnd());
        // The file, just read, holds the value already: writing it again
        // would only wait on the disk (a flush behind whatever else is being
        // written) for nothing.
        const bool fileHoldsIt = !differs && !wasUnreadable && !m_fileLacksValues && m_seen && !m_opaque.contains(key);
        // Memory takes the value even if the write below fails, so this process goes on with what
        // was set while the caller learns of the failure.
        if (v.isValid())
            m_values.insert(key, v);
        else
            m_values.remove(key);
        m_opaque.remove(key);
        if (differs && !changed.contains(key))
            changed.append(key);
        ok = lock.held() && asideOk && (fileHoldsIt || writeFile());
        // After a failure the flag makes the next set write again, even with the same value. When
        // the file holds the value already, nothing was written and the flag stays down.
        if (!fileHoldsIt)
            m_fileLacksValues = !ok;
    }
    // The lock's scope ends before this. A listener that calls set opens the lock file anew, and
    // flock would make it wait for the lock this very call still held.
    for (const auto &k : changed)
        emit valueChanged(k);
    return ok;
}

// Narrows the many numeric, list and time types to the few that the file format has, so that 5 as
// Int and 5 as LongLong are stored and compared alike. An invalid result means the type is not
// supported.
QVariant UserDefaults::normalised(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::LongLong: return QVariant(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const auto u = value.toULongLong();
        // Above the largest qint64 the number becomes a double, which keeps its size but not every
        // digit.
        if (u > quint64(std::numeric_limits<qint64>::max()))
            return QVariant(double(u));
        return QVariant(qint64(u));
    }
    case QMetaType::Float:
    case QMetaType::Double: return QVariant(value.toDouble());
    case QMetaType::QString: return value;
    case QMetaType::QByteArray: return value;
    case QMetaType::QDateTime: return QVariant::fromValue(Date::fromDateTime(value.toDateTime()));
    case QMetaType::QStringList: {
        QVariantList l;
        for (const auto &s : value.toStringList())
            l.append(s);
        return l;
    }
    case QMetaType::QVariantList: {
        QVariantList l;
        for (const auto &e : value.toList()) {
            auto n = normalised(e);
            // One unsupported element, a null among them, refuses the whole list rather than
            // storing it with a gap.
            if (!n.isValid())
                return {};
            l.append(n);
        }
        return l;
    }
    case QMetaType::QVariantMap: {
        QVariantMap m;
        const auto in = value.toMap();
        for (auto it = in.begin(); it != in.end(); ++it) {
            auto n = normalised(it.value());
            if (!n.isValid())
                return {};
            m.insert(it.key(), n);
        }
        return m;
    }
    default:
        if (value.metaType() == QMetaType::fromType<Date>())
            return value;
        return {};
    }
}

// Equality as the file sees it: integer 1, real 1.0 and true are three different values, since
// each has its own tag.
bool UserDefaults::sameValue(const QVariant &a, const QVariant &b)
{
    if (a.metaType() != b.metaType())
        return false;
    if (a.metaType() == QMetaType::fromType<Date>()) {
        const double x = a.value<Date>().secondsSinceReferenceDate(), y = b.value<Date>().secondsSinceReferenceDate();
        // NaN counts as equal to NaN here, unlike in C++. Otherwise a stored NaN would look
        // changed at each comparison, bringing needless signals and writes.
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    switch (a.typeId()) {
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    case QMetaType::QVariantList: {
        const auto x = a.toList(), y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameValue(x[i], y[i]))
                return false;
        return true;
    }
    case QMetaType::QVariantMap: {
        const auto x = a.toMap(), y = b.toMap();
        // With equal sizes, finding each key of `x` in `y` is enough; no second walk is needed.
        if (x.size() != y.size())
            return false;
        for (auto it = x.begin(); it != x.end(); ++it) {
            const auto other = y.constFind(it.key());
            if (other == y.constEnd() || !sameValue(it.value(), *other))
                return false;
        }
        return true;
    }
    default: return a == b;
    }
}

// An absent key gives an invalid QVariant.
QVariant UserDefaults::object(const QString &key) const { return m_values.value(key); }

QStringList UserDefaults::keys() const
{
    QStringList k = m_values.keys();
    // The hash has no fixed order, so the keys are sorted to give the same list each time.
    k.sort();
    return k;
}

// This and the typed readers after it do not convert: an absent key and a value of another type
// both give nothing.
std::optional<QString> UserDefaults::string(const QString &key) const
{
    const auto v = m_values.value(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

std::optional<QStringList> UserDefaults::stringArray(const QString &key) const
{
    const auto v = m_values.value(key);
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList out;
    for (const auto &e : v.toList()) {
        // A single element that is not text refuses the list; an empty list is still a list and
        // gives an empty result.
        if (e.typeId() != QMetaType::QString)
            return std::nullopt;
        out.append(e.toString());
    }
    return out;
}

std::optional<QVariantMap> UserDefaults::dictionary(const QString &key) const
{
    const auto v = m_values.value(key);
    if (v.typeId() == QMetaType::QVariantMap)
        return v.toMap();
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const auto v = m_values.value(key);
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return std::nullopt;
}

std::optional<Date> UserDefaults::date(const QString &key) const
{
    const auto v = m_values.value(key);
    if (v.metaType() == QMetaType::fromType<Date>())
        return v.value<Date>();
    return std::nullopt;
}

// The lenient readers convert what they can and fall back to false or 0 for an absent key, a date,
// data, a list or a map.
bool UserDefaults::boolLenient(const QString &key) const
{
    const auto v = m_values.value(key);
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::LongLong: return v.toLongLong() != 0;
    case QMetaType::Double: return v.toDouble() != 0;
    case QMetaType::QString: return textBool(v.toString());
    default: return false;
    }
}

qint64 UserDefaults::integerLenient(const QString &key) const
{
    const auto v = m_values.value(key);
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::LongLong: return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (std::isnan(d))
            return 0;
        // The constant is 2^63, one more than the largest qint64. Casting a double outside the
        // range is undefined, so such values are clamped first; those inside lose their fraction,
        // and -2.7 gives -2.
        if (d >= 9.2233720368547758e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2233720368547758e18)
            return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    case QMetaType::QString: return textInteger(v.toString());
    default: return 0;
    }
}

double UserDefaults::realLenient(const QString &key) const
{
    const auto v = m_values.value(key);
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::LongLong: return double(v.toLongLong());
    case QMetaType::Double: return v.toDouble();
    case QMetaType::QString: return textReal(v.toString());
    default: return 0;
    }
}

// The strict readers tell "not set or not fitting" from a real value and do not read text. Here
// the numbers 0 and 1 pass for a bool, while 2 or 0.5 gives nothing.
std::optional<bool> UserDefaults::boolStrict(const QString &key) const
{
    const auto v = m_values.value(key);
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::LongLong: {
        const auto n = v.toLongLong();
        if (n == 0 || n == 1)
            return n == 1;
        return std::nullopt;
    }
    case QMetaType::Double: {
        const auto d = v.toDouble();
        if (d == 0 || d == 1)
            return d == 1;
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

std::optional<qint64> UserDefaults::integerStrict(const QString &key) const
{
    const auto v = m_values.value(key);
    switch (v.typeId()) {
    case QMetaType::LongLong: return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        // The lower bound is included and the upper is not, because -2^63 fits a qint64 and 2^63
        // does not. 3.0 gives 3; 3.5, NaN and the infinities give nothing.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return qint64(d);
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

std::optional<double> UserDefaults::realStrict(const QString &key) const
{
    const auto v = m_values.value(key);
    switch (v.typeId()) {
    // Integers beyond 2^53 may be rounded here, as a double cannot hold each of them exactly.
    case QMetaType::LongLong: return double(v.toLongLong());
    case QMetaType::Double: return v.toDouble();
    default: return std::nullopt;
    }
}

} // namespace qb
