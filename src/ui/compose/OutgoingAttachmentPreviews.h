#pragma once

#include "mail/model/OutgoingAttachment.h"

#include <QImage>
#include <QMimeType>
#include <QUrl>
#include <optional>

namespace qb {

// The pictures and preview files of attachments the user adds to outgoing
// mail (the composer's and the quick reply's lists). The data is in memory;
// nothing here touches the network or the mail store. GUI thread.
namespace OutgoingAttachmentPreviews {

// The attachment's type: from its MIME type when known, else from its
// name's extension, else plain data.
QMimeType contentType(const OutgoingAttachment &attachment);
// A thumbnail of an image (no larger than `pixelLimit` on its longer side),
// or a PDF's first page; none for anything else or unreadable data.
std::optional<QImage> previewImage(const OutgoingAttachment &attachment, int pixelLimit);
// The picture for the attachment at `pointSize`: its preview at three times
// the size, else the desktop's icon for its type. Made once per attachment
// id for the life of the process.
QImage icon(const OutgoingAttachment &attachment, double pointSize);
// The attachment written for previewing: "Compose Previews/<ID>/<safe
// name>" in the private temporary folder (0700 folders, a 0600 file, never
// through a link); a file already there is reused. None on any failure.
std::optional<QUrl> previewURL(const OutgoingAttachment &attachment);

} // namespace OutgoingAttachmentPreviews

} // namespace qb
