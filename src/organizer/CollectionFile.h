#pragma once

#include "platform/base/Error.h"
#include "platform/base/Json.h"

#include <QByteArray>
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

// Decodes record by record, keeping every record that reads. A second
// record of an id already read is damage as well: which of the two is
// current can't be told, so the first stays and the file is kept aside.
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
    QSet<QString> ids;
    ids.reserve(values->size());
    for (qsizetype i = 0; i < values->size(); ++i) {
        try {
            T item = json::decode<T>(values->at(i));
            if (ids.contains(item.id)) {
                if (out.lost++ == 0)
                    out.firstProblem = QStringLiteral("record %1: the id of an earlier record").arg(i);
                continue;
            }
            ids.insert(item.id);
            out.items.append(std::move(item));
        } catch (const DecodingError &e) {
            if (out.lost++ == 0)
                out.firstProblem = QStringLiteral("record %1: %2").arg(i).arg(e.detail());
        }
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
