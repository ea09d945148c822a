#pragma once

#include "platform/base/Error.h"
#include "platform/base/Json.h"

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

namespace qb {

class ClockTimer;

// The untyped half of LocalCollection: the file, the delayed save and the
// selection. The file is one JSON array of items, written pretty-printed with
// sorted keys and replaced atomically.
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
    // Writes the file now; a waiting save is dropped.
    void save();

signals:
    void itemsChanged();
    void selectedIDChanged();
    void saved();

protected:
    explicit LocalCollectionBase(std::optional<QString> file, QObject *parent);
    // The file's bytes, or nothing when there is no file or it cannot be read.
    std::optional<QByteArray> readFile();
    void reportUnreadable(const QString &why);
    virtual QJsonArray encodeItems() const = 0;

private:
    std::optional<QString> m_file;
    std::optional<QString> m_selectedID;
    std::chrono::milliseconds m_saveDelay{400};
    ClockTimer *m_pending = nullptr;
    bool m_unreadableOnDisk = false;
};

// An ordered, observable list of user items (notes, templates, to-dos) kept
// in one JSON file of its own; changes are saved a short moment later. `T`
// has a text `id`, equality and toJson/fromJson.
template<typename T>
class LocalCollection : public LocalCollectionBase {
public:
    explicit LocalCollection(std::optional<QString> file, QObject *parent = nullptr)
        : LocalCollectionBase(std::move(file), parent)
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

    // Inserts or replaces by id (keeping the position) and schedules a save.
    void put(const T &item)
    {
        for (auto &existing : m_items) {
            if (existing.id == item.id) {
                if (existing == item)
                    return;
                existing = item;
                scheduleSave();
                emit itemsChanged();
                return;
            }
        }
        m_items.append(item);
        scheduleSave();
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
        emit itemsChanged();
    }

protected:
    QJsonArray encodeItems() const override { return json::encode(m_items).toArray(); }

private:
    void load()
    {
        const auto bytes = readFile();
        if (!bytes)
            return;
        try {
            m_items = json::decodeBytes<QList<T>>(*bytes);
        } catch (const DecodingError &e) {
            reportUnreadable(e.detail());
        }
    }

    QList<T> m_items;
};

} // namespace qb
