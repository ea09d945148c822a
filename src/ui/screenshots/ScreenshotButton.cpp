/*
 * A fixed-size icon button that hands its message ID and remote-content choice to the given
 * callback when clicked.
 */
#include "ui/screenshots/ScreenshotButton.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/QuickTip.h"

#include <QPainter>

namespace qb {

QString ScreenshotButton::title() { return tr("Screenshot (Beta)"); }

ScreenshotButton::ScreenshotButton(QString messageID, std::optional<bool> allowsRemoteContent, Opener open, QWidget *parent)
    : QAbstractButton(parent), m_messageID(std::move(messageID)), m_allowsRemote(allowsRemoteContent), m_open(std::move(open))
{
    setFixedSize(24, 24);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(title());
    quickTip(this, title());
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so without an opener a click does nothing.
        if (m_open)
            m_open(m_messageID, m_allowsRemote);
    });
}

void ScreenshotButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The icon follows the app's text size while the button stays 24 wide; at scale 1 that leaves
    // 4.5 on each side.
    const double side = 15 * AppTextSize::current().scale();
    const QColor muted = dynamicGrey(0xA3, 0x73).resolve(this);
    IconSet::paint(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side), HugeIcon::screenshot, muted);
}

} // namespace qb
