#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

class QMimeData;

namespace qb {

// What dropped items become: local files, in the order of the drop. Files
// are taken as they are (regular files only); anything else (a picture
// dragged from a page) is copied into a folder of its own under the private
// temporary folder, off the GUI thread and only up to the attachment limit.
namespace DroppedFiles {

inline constexpr qint64 sizeLimit = 25'000'000;

struct Item {
    std::optional<QUrl> file;
    QByteArray data;
    QString name;
};

// The kinds of item media targets take, and those any-data targets take.
const QStringList &mediaTypes();
const QStringList &dataTypes();

// The items of a drop (read on the GUI thread, where the drop lives).
QList<Item> items(const QMimeData *mime, bool anyData);
// Which of `formats` an item is loaded through, or none.
std::optional<QString> fileRepresentationType(const QStringList &formats, const QString &suggestedName, bool anyData);
// A private copy of the data named `name`; none when it is over the limit
// or could not be written.
std::optional<QUrl> copyDroppedData(const QByteArray &data, const QString &name);

// The items' files, in drop order; items that yield nothing are left out.
QCoro::Task<QList<QUrl>> load(QList<Item> items);
// The same for a drop, calling `completion` once on the GUI thread.
void loadDroppedFiles(const QMimeData *mime, bool anyData, std::function<void(const QList<QUrl> &)> completion);

} // namespace DroppedFiles

} // namespace qb
