#pragma once

#include "mail/model/Draft.h"
#include "mail/model/OutgoingAttachment.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// What the share hand-over left in an item folder ("shared.json").
struct SharedItems {
    std::optional<QString> subject;
    QString text;
    QStringList links;
    // Only names of files directly inside the item folder.
    QStringList files;

    // None when the JSON is no such record (a value of a wrong type).
    // Absent values read as empty, an empty subject as none, and file names
    // that could lead out of the folder are dropped.
    static std::optional<SharedItems> decode(const QByteArray &json);
    QJsonObject toJson() const;

    // The trimmed text, then the links it doesn't already hold, with an
    // empty line between them.
    static QString messageText(const QString &text, const QStringList &links);
    // The subject when given; the message text before the draft's own text
    // (and, as HTML, before its HTML); the attachments after the draft's own.
    void apply(Draft &draft, const QList<OutgoingAttachment> &attachments) const;

    bool operator==(const SharedItems &) const = default;
};

namespace SharedItemFolder {
// Items older than a day are swept.
inline constexpr qint64 keepSeconds = 86400;
// "<group container>/Shared".
QString root();
// Removes the entries of `root` made more than a day ago (or whose age
// can't be told), without following links. `now`: the present (tests).
void sweep(const QString &root, const QDateTime &now = QDateTime::currentDateTimeUtc());
} // namespace SharedItemFolder

} // namespace qb
