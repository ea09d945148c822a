#include "platform/mime/DateHeader.h"

#include "platform/mime/GMimeSupport.h"

#include <QLocale>

namespace qb::mime {

std::optional<QDateTime> parseDateHeader(QByteArrayView value)
{
    QByteArray z = value.toByteArray().trimmed();
    if (z.isEmpty())
        return std::nullopt;
    z.replace('\0', ' ');
    detail::ensureGMime();
    GDateTime *dt = g_mime_utils_header_decode_date(z.constData());
    if (!dt)
        return std::nullopt;
    const qint64 secs = g_date_time_to_unix(dt);
    const int offset = static_cast<int>(g_date_time_get_utc_offset(dt) / G_TIME_SPAN_SECOND);
    g_date_time_unref(dt);
    return QDateTime::fromSecsSinceEpoch(secs, Qt::OffsetFromUTC, offset);
}

QByteArray formatDateHeader(const QDateTime &whenIn)
{
    const QDateTime when = whenIn.isValid() ? whenIn : QDateTime::currentDateTime();
    const int offset = when.offsetFromUtc() / 60;
    const QDateTime local = when.toOffsetFromUtc(when.offsetFromUtc());
    QByteArray text = QLocale::c().toString(local, QStringLiteral("ddd, d MMM yyyy HH:mm:ss ")).toLatin1();
    text += offset < 0 ? '-' : '+';
    text += QByteArray::number(qAbs(offset) / 60).rightJustified(2, '0');
    text += QByteArray::number(qAbs(offset) % 60).rightJustified(2, '0');
    return text;
}

} // namespace qb::mime
