#pragma once

#include "platform/base/Error.h"
#include "platform/base/Json.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace qb {

// Reading and writing the JSON array files of the organiser's collections.
namespace CollectionFile {

// The elements of a file's top-level array, each on its own: a record that
// is damaged, or the torn end of a file cut short, costs only itself. None
// when the file is not an array at all.
std::optional<QList<QJsonValue>> elements(const QByteArray &bytes);

// What one file gave.
template<typename T>
struct Decoded {
    QList<T> items;
    // Records that couldn't be read; -1 when nothing in the file could be.
    int lost = 0;
    QString firstProblem;
};

// The id given to one of several differing records that share `id`: made
// from the id and the record, so every start gives it the same one.
QString idOfDuplicate(const QString &id, const QJsonValue &record);

// Decodes record by record, keeping every record that reads. Records that
// share an id and differ can't tell which is current: none keeps the id
// (it counts as lost, so the group's copy of it comes back), and each comes
// back as a record of its own under an id made from it. Equal copies are
// one record.
template<typename T>
Decoded<T> decode(const QByteArray &bytes)
{
    Decoded<T> out;
    const auto values = elements(bytes);
    if (!values) {
        out.lost = -1;
        out.firstProblem = QStringLiteral("the file is not a JSON array");
        return out;
    }
    struct Read {
        T item;
        qsizetype index;
    };
    QList<Read> read;
    read.reserve(values->size());
    QHash<QString, qsizetype> firstOf;
    QSet<QString> ambiguous;
    for (qsizetype i = 0; i < values->size(); ++i) {
        try {
            T item = json::decode<T>(values->at(i));
            const auto first = firstOf.constFind(item.id);
            if (first != firstOf.constEnd()) {
                // Equal copies (a file copied into itself) are one record.
                bool same = false;
                for (qsizetype r = *first; r < read.size() && !same; ++r)
                    same = read[r].item.id == item.id && read[r].item == item;
                if (same)
                    continue;
                if (!ambiguous.contains(item.id)) {
                    ambiguous.insert(item.id);
                    if (out.lost++ == 0)
                        out.firstProblem = QStringLiteral("record %1: the id of an earlier record").arg(i);
                }
            } else {
                firstOf.insert(item.id, read.size());
            }
            read.append(Read{std::move(item), i});
        } catch (const DecodingError &e) {
            if (out.lost++ == 0)
                out.firstProblem = QStringLiteral("record %1: %2").arg(i).arg(e.detail());
        }
    }
    out.items.reserve(read.size());
    for (auto &r : read) {
        if (ambiguous.contains(r.item.id))
            r.item.id = idOfDuplicate(r.item.id, values->at(r.index));
        out.items.append(std::move(r.item));
    }
    return out;
}

// The file's bytes: pretty-printed, keys sorted.
QByteArray encode(const QJsonArray &array);

// Writes the bytes to a new file beside `path` and renames it over the old
// one, so no reader ever sees half a file; only the user may read it
// (0600). The error text on failure.
std::optional<QString> writeAtomically(const QString &path, const QByteArray &bytes);

// Copies a file that did not read whole to
// "<name>.unreadable-<UTC yyyyMMdd-HHmmss>" (with "-2"... when taken); the
// copy's path, or none when it could not be made.
std::optional<QString> keepCopyAside(const QString &path);

// The ids of the records held by the copies of `path` set aside (by
// keepCopyAside, or moved aside when unreadable): what a damaged file lost
// may still be brought back from them. None when a copy, or one of its
// records, can't be read for its id: then any id may be held.
std::optional<QSet<QString>> idsInCopiesAside(const QString &path);

// The serial writer all collections save through, off the GUI thread.
void post(std::function<void()> job);
// Runs `job` after every write already posted, and waits for it.
void runAfterWrites(const std::function<void()> &job);

} // namespace CollectionFile

} // namespace qb
