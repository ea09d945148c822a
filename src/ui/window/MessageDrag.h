#pragma once

#include <QString>
#include <QStringList>

class QMimeData;

namespace qb {

// The payload of a drag of messages inside the program: the list drags
// them, the sidebar takes them into a folder or label.
namespace MessageDrag {

inline const QString mime = QStringLiteral("application/x-quillbox-messages");
inline const QString prefix = QStringLiteral("quillbox-messages\n");

QMimeData *make(const QStringList &ids);
// The messages a drag carries; none for any other payload.
QStringList ids(const QMimeData *data);

} // namespace MessageDrag

} // namespace qb
