#pragma once

#include "organizer/CollectionFile.h"

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace qb {

class ClockTimer;

// The untyped half of LocalCollection: the file, the delayed save and the
// selection. The file is one JSON array of items, written pretty-printed
// with sorted keys and replaced atomically. The delayed save encodes and
// writes on the organiser's writer thread, so a burst of typing in a long
// note never rewrites a file on the GUI thread.
class LocalCollectionBase : public QObject {
    Q_OBJECT
public:
    ~LocalCollectionBase() override;

    // The file of a collection in the application's support folder.
    static QString fileNamed(const QString &name);

    std::optional<QString> file() const { return m_file; }
    std::optional<QString> selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QString> &id);

    std::chrono::milliseconds saveDelay() const { return m_saveDelay; }
    void setSaveDelay(std::chrono::milliseconds d) { m_saveDelay = d; }
    bool hasPendingSave() const;

    // (Re)starts the delayed save.
    void scheduleSave();
    // Writes the file now, after any write under way; a waiting save is dropped.
    void saveNow();
    // Waits until the writes already started have finished (tests, quitting).
    static void waitForWrites();

    // Why the file did not load whole, for the user, once: some records, or
    // all of it, couldn't be read and the file was kept aside. None when it
    // loaded (or was not there). Taking it clears it.
    std::optional<QString> takeLoadProblem();
    // How many records of the file could not be read (-1: none could).
    int lostRecords() const { return m_lost; }
    // Whether records may be missing through damage: the file did not read
    // whole at this start or at an earlier one (a mark beside it says so
    // from before it is first written over), and no copy kept elsewhere has
    // been taken back since. What the list lacks then is lost, not deleted.
    bool mayMissRecords() const { return m_missesRecords; }
    // The copies kept elsewhere have been taken back: the mark goes once a
    // write holding them reached the file.
    void missingRecordsCameBack();

signals:
    // Any change of the list.
    void itemsChanged();
    // One item was put or removed (told before itemsChanged).
    void itemChanged(const QString &id);
    // The list was replaced as a whole.
    void itemsReset();
    void selectedIDChanged();
    // A write reached the file.
    void saved();

protected:
    LocalCollectionBase(std::optional<QString> file, QString what, QObject *parent);
    // The file's bytes, or none when there is no file or it can't be read.
    std::optional<QByteArray> readFile();
    // The file held `lost` records that didn't read (-1: nothing did).
    void fileDidNotReadWhole(int lost, const QString &why);
    // The bytes to write, made on the writer thread from a snapshot.
    virtual std::function<QByteArray()> snapshot() const = 0;

private:
    enum class Guard { none, copyAside, moveAside };
    // Keeps the damaged file before it is written over; false: don't write.
    bool guardBeforeWrite();
    // Notes that records are missing, now and at every start until they came back.
    void markMissing();
    bool writeMissingMark() const;
    QString missingMark() const;
    void write(bool now);
    void reportWrite(quint64 write, const std::optional<QString> &failure);

    std::optional<QString> m_file;
    QString m_what;
    std::optional<QString> m_selectedID;
    std::chrono::milliseconds m_saveDelay{400};
    ClockTimer *m_pending = nullptr;
    Guard m_guard = Guard::none;
    int m_lost = 0;
    std::optional<QString> m_loadProblem;
    bool m_missesRecords = false;
    bool m_markOwed = false;
    quint64 m_writes = 0;
    // The first write whose success lets the mark go.
    std::optional<quint64> m_unmarkFrom;
};

// An ordered, observable list of user items (notes, templates, to-dos) kept
// in one JSON file of its own; changes are saved a short moment later. `T`
// has a text `id`, equality and toJson/fromJson. GUI thread only.
template<typename T>
class LocalCollection : public LocalCollectionBase {
public:
    // `what` names the items for the user ("notes").
    explicit LocalCollection(std::optional<QString> file, QString what = {}, QObject *parent = nullptr)
        : LocalCollectionBase(std::move(file), std::move(what), parent)
    {
        load();
    }

    const QList<T> &items() const { return m_items; }
    // A direct assignment; it schedules no save.
    void setItems(QList<T> items)
    {
        if (items == m_items)
            return;
        m_items = std::move(items);
        emit itemsReset();
        emit itemsChanged();
    }

    std::optional<T> item(const std::optional<QString> &id) const
    {
        if (!id)
            return std::nullopt;
        for (const auto &i : m_items)
            if (i.id == *id)
                return i;
        return std::nullopt;
    }

    // Inserts or replaces by id (keeping the position) and schedules a save;
    // an item equal to the stored one changes nothing.
    void put(const T &item)
    {
        for (auto &existing : m_items) {
            if (existing.id == item.id) {
                if (existing == item)
                    return;
                existing = item;
                scheduleSave();
                emit itemChanged(item.id);
                emit itemsChanged();
                return;
            }
        }
        m_items.append(item);
        scheduleSave();
        emit itemChanged(item.id);
        emit itemsChanged();
    }

    void remove(const QString &id)
    {
        const auto removed = m_items.removeIf([&](const T &i) { return i.id == id; });
        if (removed == 0)
            return;
        if (selectedID() == id)
            setSelectedID(std::nullopt);
        scheduleSave();
        emit itemChanged(id);
        emit itemsChanged();
    }

protected:
    std::function<QByteArray()> snapshot() const override
    {
        // The list is shared, not copied; the writer encodes it.
        return [items = m_items] { return CollectionFile::encode(json::encode(items).toArray()); };
    }

private:
    void load()
    {
        const auto bytes = readFile();
        if (!bytes)
            return;
        auto decoded = CollectionFile::decode<T>(*bytes);
        m_items = std::move(decoded.items);
        if (decoded.lost != 0)
            fileDidNotReadWhole(decoded.lost, decoded.firstProblem);
    }

    QList<T> m_items;
};

} // namespace qb
