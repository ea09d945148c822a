#pragma once

#include "mail/model/OutgoingAttachment.h"

#include <QColor>
#include <QPixmap>

namespace qb {

// The picture on an outgoing attachment's chip (the composer's and the
// quick reply's): a thumbnail of a picture or a PDF's first page, made once
// per attachment; else the desktop's icon for its type, or the kit's
// document mark where the desktop has no icon theme.
QPixmap attachmentChipIcon(const OutgoingAttachment &attachment, double side, const QColor &ink, qreal devicePixelRatio);

} // namespace qb
