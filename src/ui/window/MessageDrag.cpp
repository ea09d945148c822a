/*
 * Packs message ids into one UTF-8 payload, a fixed first line followed by one id per line, and
 * unpacks only data that has both the format and that first line.
 */
#include "ui/window/MessageDrag.h"

#include <QMimeData>

namespace qb::MessageDrag {

QMimeData *make(const QStringList &ids)
{
    auto *data = new QMimeData;
    data->setData(mime, (prefix + ids.join(QLatin1Char('\n'))).toUtf8());
    return data;
}

QStringList ids(const QMimeData *data)
{
    if (!data || !data->hasFormat(mime))
        return {};
    const QString text = QString::fromUtf8(data->data(mime));
    if (!text.startsWith(prefix))
        return {};
    return text.mid(prefix.size()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace qb::MessageDrag
