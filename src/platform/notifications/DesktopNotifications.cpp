#include "platform/notifications/DesktopNotifications.h"

#include "platform/notifications/NotificationCenter.h"

namespace qb {

namespace {

const QString kNoticeKind = QStringLiteral("noticeKind");
const QString kNoticeTag = QStringLiteral("noticeTag");

} // namespace

CenterNotifications::CenterNotifications(NotificationCenter *center, QString kind, QObject *parent)
    : DesktopNotifications(parent), m_center(center), m_kind(std::move(kind))
{
    if (!m_center)
        return;
    connect(m_center, &NotificationCenter::responded, this, [this](const NotificationResponse &response) {
        const QVariantMap &info = response.notification.request.content.userInfo;
        if (info.value(kNoticeKind).toString() != m_kind || response.actionIdentifier != QLatin1String("default"))
            return;
        emit activated(info.value(kNoticeTag).toString());
    });
}

void CenterNotifications::show(const Notice &notice)
{
    if (!m_center)
        return;
    NotificationRequest r;
    r.identifier = m_kind + u'.' + notice.tag;
    r.content.title = notice.title;
    r.content.body = notice.body;
    r.content.userInfo = {{kNoticeKind, m_kind}, {kNoticeTag, notice.tag}};
    m_center->add(std::move(r));
}

} // namespace qb
