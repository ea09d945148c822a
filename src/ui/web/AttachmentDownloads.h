#pragma once

#include "mail/model/MailAttachment.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace qb {

// Naming and writing the files that attachments and pictures of messages
// become. Names come from mail and are never trusted: they are made safe,
// given a usable extension and never overwrite a file. Files written for
// opening go to a folder of the private temporary folder (mode 0700), as new
// files of mode 0600, never through a link.
class AttachmentDownloads {
public:
    // The folders inside the private temporary folder.
    static QString attachmentsFolderName() { return QStringLiteral("Quillbox Attachments"); }
    static QString imagesFolderName() { return QStringLiteral("Quillbox Images"); }

    // "/" and ":" become "-", white space and dots at the ends go, a name
    // longer than 200 UTF-8 bytes loses letters of its stem (never of its
    // extension) down to 180 bytes; "Attachment" when nothing is left.
    static QString safeFileName(const QString &name);
    // The safe name, with the extension of the MIME type appended when the
    // name has no extension the system knows.
    static QString fileNameWithExtension(const MailAttachment &attachment);
    // A path in `folder` that is not taken: the safe name, else "stem 2.ext",
    // "stem 3.ext", ...
    static QString uniqueFilePath(const QString &name, const QString &folder);
    // The name's stem and extension (empty when it has none the system would
    // take for one).
    static std::pair<QString, QString> splitExtension(const QString &name);

    // The folder `name` inside the private temporary folder, made with mode
    // 0700 when missing; throws Error when it cannot be made or is a link.
    static QString privateFolder(const QString &name);
    // Writes `bytes` as a new file of mode 0600 under a unique name made from
    // `name` in the private folder `folderName`, refusing links; returns its
    // path. Throws Error.
    static QString writePrivateFile(const QString &folderName, const QString &name, const QByteArray &bytes);
    // Writes an attachment's bytes for opening; throws Error.
    static QString writeAttachment(const MailAttachment &attachment, const QByteArray &bytes);
    // Writes the picture a data: address carries into the images folder as
    // "Image xxxxxxxx.ext", the extension from its media type. Nothing for
    // any address that does not carry a picture. Throws Error when writing fails.
    static std::optional<QString> writeDataPicture(const QUrl &dataURL);
};

} // namespace qb
