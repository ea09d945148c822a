#pragma once

#include "platform/base/Error.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qb {

class MailDatabase;

// Stable local numbers (1 to 4294967295) for the text ids that Gmail and
// Graph give messages, per account and label, kept in remote-ids.sqlite.
// Numbers are never reused. Every call is serialized under one lock; the
// application and the MCP process may number in the same file at once.
class RemoteIDStore {
public:
    // The numbering could not be done; nothing was handed out.
    class Failure : public Error {
    public:
        explicit Failure(const QString &detail);
    };

    static constexpr const char *fileName = "remote-ids.sqlite";
    static constexpr quint32 highestNumber = 4294967295u;

    explicit RemoteIDStore(const QString &path);
    // Opens an existing file read-only: known numbers are found, new ids are
    // never numbered (numbering fails). For processes that must not write.
    struct ReadOnly {};
    RemoteIDStore(const QString &path, ReadOnly);
    ~RemoteIDStore();
    RemoteIDStore(const RemoteIDStore &) = delete;
    RemoteIDStore &operator=(const RemoteIDStore &) = delete;

    bool isOpen() const { return bool(m_database); }

    // The number of every given id, numbering the new ones. Ids past the
    // highest number are left out. Throws Failure when the file is not open
    // or the numbering could not be read or written.
    QHash<QString, quint32> localIDs(const QString &account, const QString &label, const QStringList &remoteIDs);
    // The ids of the given numbers; unknown numbers are left out. Throws
    // Failure when the file is not open.
    QHash<quint32, QString> remoteIDs(const QString &account, const QString &label, const QList<quint32> &numbers);

    // 0 when no number came back (0 is never a number).
    quint32 localID(const QString &account, const QString &label, const QString &remoteID);
    std::optional<QString> remoteID(const QString &account, const QString &label, quint32 number);

    // Runs, under the store's lock, once the lookup without the write lock
    // found ids to number and before the write lock is asked for: where a
    // test lets another process number them meanwhile.
    void setBeforeNumbering(std::function<void()> hook) { m_beforeNumbering = std::move(hook); }

private:
    void lookUp(const QString &account, const QString &label, const QStringList &ids, QHash<QString, quint32> &into);

    std::unique_ptr<MailDatabase> m_database;
    std::mutex m_lock;
    std::function<void()> m_beforeNumbering;
};

} // namespace qb
