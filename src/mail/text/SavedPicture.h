#pragma once

#include "platform/base/Error.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

namespace qb {

class HTTPClient;

// A picture of a message opened or saved from the message view: its bytes,
// a sensible file name and a folder for pictures opened in another program.
namespace SavedPicture {

// The user's refusal: the address does not carry a picture.
class NotAPictureError : public Error {
public:
    NotAPictureError();
};

struct Loaded {
    QByteArray data;
    QString name;
};

// "Quillbox Images" in our private temporary folder, created with mode 0700
// when missing. Throws Error when it cannot be made, or when what stands
// there is a link, not a folder, or not ours.
QString folder();

// The media type of a data: address ("image/png"), lower case; empty when it names none.
QString mediaType(const QUrl &dataURL);
// The file-name extension for a data: address: derived from its media type,
// and only for raster picture types (a data: address of any other type must
// never become a file that the desktop opens as a program or web page).
std::optional<QString> fileExtension(const QUrl &dataURL);
// The bytes a data: address carries; nothing when it is malformed.
std::optional<QByteArray> dataOf(const QUrl &dataURL);

// The name a data: picture opened in another program is written under:
// "Image " and eight characters of a new UUID, with the picture's
// extension; nothing when the address carries no picture.
std::optional<QString> fileNameForOpening(const QUrl &dataURL);

// Reads a data: picture in place or downloads any other address through
// `http`, only when the message's remote content is allowed (a blocked
// picture must never be fetched, whoever asks); throws what reading or
// downloading threw, or NotAPictureError.
QCoro::Task<Loaded> load(QUrl url, HTTPClient &http, bool allowsRemoteContent);

// A suggested file name made safe to offer: no folder separators or control characters.
QString safeFileName(const QString &name);

// The file name a server suggests in a Content-Disposition header
// (filename*=UTF-8''… before filename="…"), or nothing.
std::optional<QString> suggestedFileName(const QByteArray &disposition);

} // namespace SavedPicture

} // namespace qb
