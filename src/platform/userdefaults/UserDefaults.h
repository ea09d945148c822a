#pragma once

#include "platform/base/Date.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <memory>
#include <optional>

class QFileSystemWatcher;

namespace qb {

struct FileWrites;

// The typed key-value store behind the settings: one JSON file in the config
// folder whose values keep their kinds (text, integer, real, Boolean, date,
// bytes, arrays and dictionaries of these). Values are QVariants of exactly
// these types: bool, qint64, double, QString, qb::Date, QByteArray,
// QVariantList, QVariantMap; other inputs are normalised on the way in (int to
// qint64, QStringList to QVariantList, QDateTime to Date) or refused.
//
// Two processes (the application and the MCP server) share the file. A write
// takes an exclusive flock on "<file>.lock", re-reads the file, changes the one
// key and replaces the file by rename, so neither loses the other's keys. A
// watcher on the folder notices the other process's writes; every key whose
// value changed, by either process, is announced through valueChanged.
//
// The application's own store writes behind (writeInBackground): a thread of
// its own takes the lock and writes, so the GUI thread never waits on the
// disk, and changes made while a write is under way go out together.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    // `writes` stand in for the disk's (tests); they outlive the store.
    explicit UserDefaults(QString path, QObject *parent = nullptr, const FileWrites *writes = nullptr);
    ~UserDefaults() override;

    // The program's own store at AppPaths::userDefaultsFile(), created on first use.
    static UserDefaults &standard();
    // Forgets the standard store (tests that move the program's paths).
    static void resetStandard();

    QString path() const { return m_path; }

    // The stored object, or an invalid QVariant when the key is absent.
    QVariant object(const QString &key) const;
    bool contains(const QString &key) const { return m_values.contains(key); }
    QStringList keys() const;

    // Typed reads: nothing when absent or of another kind.
    std::optional<QString> string(const QString &key) const;
    std::optional<QStringList> stringArray(const QString &key) const;
    std::optional<QVariantMap> dictionary(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    std::optional<Date> date(const QString &key) const;

    // Lenient reads in the manner of the platform's user defaults: a number
    // by its value, a text by its numeric or Boolean reading; anything else,
    // or a missing key, gives false or zero.
    bool boolLenient(const QString &key) const;
    qint64 integerLenient(const QString &key) const;
    double realLenient(const QString &key) const;

    // Strict reads: only a stored value that converts exactly.
    // A Boolean, or a number that is exactly 0 or 1.
    std::optional<bool> boolStrict(const QString &key) const;
    // A whole number (an integer, or a real without fraction in range).
    std::optional<qint64> integerStrict(const QString &key) const;
    // Any number.
    std::optional<double> realStrict(const QString &key) const;

    // Writes through at once; an invalid QVariant removes the key. Returns
    // false when the value has an unsupported type or the file could not be
    // written (the value is still kept in memory for this process). A value
    // the file already holds is not written again.
    bool set(const QString &key, const QVariant &value);
    bool remove(const QString &key) { return set(key, QVariant()); }

    // From now on `set` keeps the value in memory at once and returns; the
    // file is written on the store's own thread, under the same lock and
    // merged the same way. `set` then fails only for an unsupported type; a
    // failed write is logged, and what it held is tried again with the next
    // change or flush. Everything is written at the latest when the store
    // goes or the application quits.
    void writeInBackground();
    bool writesInBackground() const { return m_behind != nullptr; }
    // Writes now what has not been written yet (waits for a write under
    // way); whether the file holds every change made so far.
    bool flush();

    // Reads the file again now and announces what changed.
    void reload();

    // Whether the last write found no room on the disk; told by
    // diskFullChanged, from whichever thread wrote (a write in the
    // background that found none is tried again now and then).
    bool diskIsFull() const { return m_noRoom.load(); }

    // Converts a value to the stored kinds; an invalid QVariant when impossible.
    static QVariant normalised(const QVariant &value);
    static bool sameValue(const QVariant &a, const QVariant &b);

signals:
    void valueChanged(const QString &key);
    void diskFullChanged(bool full);

private:
    struct Snapshot {
        QHash<QString, QVariant> values;
        QJsonObject opaque; // entries this version cannot read, kept as they are
        bool readable = true;
    };
    // The file's bytes as last read or written. A file's identity (inode,
    // size, time) can repeat across versions (inodes are reused, clocks are
    // coarse, a value can change without changing the size), so changes are
    // told by the bytes themselves.
    struct Contents {
        bool exists = false;
        bool opened = true;
        QByteArray bytes;
        bool operator==(const Contents &) const = default;
    };
    Contents readContents() const { return readContentsAt(m_path); }
    static Contents readContentsAt(const QString &path);
    static Snapshot parse(const Contents &contents);
    // Replaces the file with these; the bytes written, or nothing on failure.
    // `noRoom` tells whether a failure was for want of room on the disk.
    static std::optional<QByteArray> writeValues(const QString &path, const QHash<QString, QVariant> &values,
                                                 const QJsonObject &opaque, const FileWrites *writes, bool &noRoom);
    void noteRoom(bool full);
    // Sets an unreadable file aside, keeping it in place until a whole new
    // one replaces it. Whether it is kept (or there is none).
    static bool keepUnreadableAside(const QString &path, const Contents &contents);
    // The newest copy set aside earlier that reads and holds values: what a
    // damaged or emptied file is never taken over.
    static std::optional<Snapshot> readableCopyAside(const QString &path);
    // Reads the file and takes in what changed; the keys that changed.
    QStringList refresh();
    QStringList adopt(Snapshot snapshot);
    bool writeFile();
    bool moveUnreadableAside();
    // Puts the changes not yet written over values just read from the file.
    void overlayUnwritten(Snapshot &snapshot) const;
    struct Behind;

    QString m_path;
    const FileWrites *m_writes = nullptr;
    QHash<QString, QVariant> m_values;
    QJsonObject m_opaque;
    bool m_fileUnreadable = false;
    // A write failed: this process holds values the file lacks.
    bool m_fileLacksValues = false;
    std::optional<Contents> m_seen;
    std::atomic<bool> m_noRoom{false};
    QFileSystemWatcher *m_watcher = nullptr;
    std::unique_ptr<Behind> m_behind;
};

} // namespace qb
