/*
 * Turns a hand-over record into changes to a draft, and clears old entries out of the shared
 * folder. decode builds the record from JSON, and apply puts it into a draft, with messageText
 * joining the text and links into one block. sweep is separate from the records: it goes by the
 * age of an entry alone, whether or not its content was used.
 */
#include "organizer/SharedItems.h"

#include "mail/text/ComposeHTML.h"
#include "platform/base/AppPaths.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qb {

std::optional<SharedItems> SharedItems::decode(const QByteArray &json)
{
    try {
        const auto o = json::decodeBytes<QJsonObject>(json);
        SharedItems items;
        items.subject = json::optional<QString>(o, QStringLiteral("subject"));
        if (items.subject && items.subject->isEmpty())
            items.subject.reset();
        items.text = json::optional<QString>(o, QStringLiteral("text")).value_or(QString());
        items.links = json::optional<QStringList>(o, QStringLiteral("links")).value_or(QStringList());
        // Each name has to be a single entry of the item folder: "a.pdf" stays, "../a.pdf" goes
        // for its slash. The record's own file is no attachment. A refused name is dropped without
        // failing the rest.
        for (const QString &name : json::optional<QStringList>(o, QStringLiteral("files")).value_or(QStringList()))
            if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
                && name != QLatin1String("..") && name != QLatin1String("shared.json"))
                items.files.append(name);
        return items;
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

QJsonObject SharedItems::toJson() const
{
    QJsonObject o;
    if (subject)
        json::put(o, QStringLiteral("subject"), *subject);
    json::put(o, QStringLiteral("text"), text);
    json::put(o, QStringLiteral("links"), links);
    json::put(o, QStringLiteral("files"), files);
    return o;
}

QString SharedItems::messageText(const QString &text, const QStringList &links)
{
    const QString trimmed = text::trimmedWhitespaceAndNewlines(text);
    QStringList parts;
    if (!trimmed.isEmpty())
        parts.append(trimmed);
    // A link found anywhere in the text is left out, even as part of a longer one. With blank text
    // the result is the links alone, and with no links either it is empty, which apply takes as
    // nothing to insert.
    for (const QString &link : links)
        if (!link.isEmpty() && !trimmed.contains(link))
            parts.append(link);
    return parts.join(QStringLiteral("\n\n"));
}

void SharedItems::apply(Draft &draft, const QList<OutgoingAttachment> &attachments) const
{
    if (subject)
        draft.subject = *subject;
    if (const QString message = messageText(text, links); !message.isEmpty()) {
        // Nothing is put between the message and the draft's own text. A draft without HTML stays
        // plain; one with HTML gets the same message in both forms, so the two keep matching.
        draft.body = message + draft.body;
        if (draft.html)
            draft.html = ComposeHTML::htmlFromPlainText(message) + *draft.html;
    }
    draft.attachments += attachments;
}

namespace SharedItemFolder {

QString root()
{
    return QDir(AppPaths::groupContainer()).filePath(QStringLiteral("Shared"));
}

void sweep(const QString &root, const QDateTime &now)
{
    const QDir dir(root);
    for (const auto &info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        // Not every file system keeps a creation time; the last change of the
        // entry stands in for it there.
        QDateTime made = info.birthTime();
        if (!made.isValid())
            made = info.metadataChangeTime();
        // An entry made exactly 86400 seconds ago stays, one of 86401 goes. A time in the future
        // gives a negative age and stays too. Without any valid time the entry falls through to
        // removal.
        if (made.isValid() && made.secsTo(now) <= keepSeconds)
            continue;
        // isDir also holds for a link to a folder, so links are sorted out first: the link itself
        // is removed and its target is left alone.
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
}

} // namespace SharedItemFolder

} // namespace qb
