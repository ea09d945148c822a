/*
 * Draws a found login code and its link as clickable pills, and fills a placeholder with them once
 * the code turns up. LoginCodePillSlot asks NewMail for the message's code when it is built and
 * again on each loginCodes change until it has one; it then shows itself, makes one LoginCodePills
 * and emits pillsShown. LoginCodePills makes a CodePill for each part the code carries and
 * connects its click. CodePill measures and paints with the same badge look, icon side and gap, so
 * sizeHint and paintEvent have to change together.
 */
#include "ui/reading/LoginCodePills.h"

#include "mail/store/NewMail.h"
#include "mail/store/Notices.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/BadgeLook.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainText.h"
#include "ui/web/MessageWebView.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPainter>
#include <algorithm>

namespace qb {

namespace {

// One pill: an icon and a text on the accent-tinted badge.
class CodePill : public QAbstractButton {
public:
    CodePill(const QString &icon, const QString &text, qreal size, QWidget *parent)
        : QAbstractButton(parent), m_icon(icon), m_size(size)
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The icon side follows the app's text scale, while the gap is 0.3 of the unscaled size: at
    // size 10 and scale 1.5 the icon is 15 wide and the gap 3.
    QSize sizeHint() const override
    {
        ensurePolished();
        const BadgeLook l = look();
        const QFontMetricsF metrics(l.font(AppTextSize::current().scale()));
        const qreal side = m_size * AppTextSize::current().scale();
        const QSizeF content(side + 0.3 * m_size + metrics.horizontalAdvance(text()), std::max(side, metrics.height()));
        // The extra pixel makes up for the half pixel that paintEvent takes off each edge.
        return l.badgeSize(content).toSize() + QSize(1, 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const BadgeLook l = look();
        const QRectF badge = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        l.paintBackground(p, badge);
        const QRectF content = l.contentRect(badge);
        const qreal side = m_size * AppTextSize::current().scale();
        IconSet::paint(p, QRectF(content.left(), content.center().y() - side / 2, side, side), m_icon, l.foreground());
        p.setFont(l.font(AppTextSize::current().scale()));
        p.setPen(l.foreground());
        p.drawText(content.adjusted(side + 0.3 * m_size, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
        l.paintBorder(p, badge);
    }

private:
    // Built anew on each call, so the next paint picks up a changed accent colour or scheme.
    BadgeLook look() const { return BadgeLook{ChoiceColors::accentColor(), m_size, schemeOf(this)}; }
    QString m_icon;
    qreal m_size;
};

} // namespace

LoginCodePills::LoginCodePills(StoreSignals *storeSignals, Notices *notices, const store::LoginCode &code, qreal size,
                               bool inRow, QWidget *parent)
    : QWidget(parent), m_storeSignals(storeSignals), m_notices(notices)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(inRow ? 4 : 6);
    if (code.code) {
        // A copy for the click handler, which outlives the `code` reference.
        const QString text = *code.code;
        auto *pill = new CodePill(rawValue(HugeIcon::copy), text, size, this);
        pill->setToolTip(plainToolTip(tr("Copy %1").arg(text)));
        pill->setAccessibleName(tr("Copy %1").arg(text));
        connect(pill, &QAbstractButton::clicked, this, [this, text] {
            QApplication::clipboard()->clear();
            QApplication::clipboard()->setText(text);
            // The text is copied either way; once the store's signals are gone only the notice is
            // left out.
            if (m_storeSignals && m_notices)
                m_notices->noticeCopied(text);
        });
        row->addWidget(pill);
        m_pills.append(pill);
    }
    if (code.link) {
        const QUrl link = *code.link;
        auto *pill = new CodePill(rawValue(HugeIcon::openLink), code.confirms ? tr("Confirm email") : tr("Sign-in link"),
                                  size, this);
        // Some links have no host, as with mailto, and then the tooltip names none.
        const QString opens = link.host().isEmpty() ? tr("Open the link in your browser")
                                                    : tr("Open %1 in your browser").arg(link.host());
        pill->setToolTip(plainToolTip(opens));
        pill->setAccessibleName(opens);
        // The link came in a mail: it goes where a clicked link would.
        connect(pill, &QAbstractButton::clicked, this, [this, link] { openClickedLink(link, window()); });
        row->addWidget(pill);
        m_pills.append(pill);
    }
}

LoginCodePillSlot::LoginCodePillSlot(StoreSignals *storeSignals, NewMail *newMail, Notices *notices,
                                     const MailMessage &message, qreal size, bool inRow, QWidget *parent)
    : QWidget(parent), m_storeSignals(storeSignals), m_newMail(newMail), m_notices(notices), m_message(message),
      m_size(size), m_inRow(inRow)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Without signals nothing is connected and refresh() finds no code, so the slot stays hidden
    // for good.
    if (m_storeSignals)
        connect(m_storeSignals, &StoreSignals::changed, this, [this](StoreSignals::Property p) {
            // Once the pills exist, later changes are ignored; a second refresh() would add
            // another set beside the first.
            if (p == StoreSignals::Property::loginCodes && !m_pills)
                refresh();
        });
    // A code already known is shown at once. pillsShown then goes out before the creator can
    // connect to it, so pills() is the way to notice that case.
    refresh();
}

void LoginCodePillSlot::refresh()
{
    // The QPointer turns null when the signals object is destroyed, and m_newMail is asked only
    // while it is set.
    const auto code = m_storeSignals && m_newMail ? m_newMail->loginCode(m_message) : std::nullopt;
    setVisible(code.has_value());
    if (!code)
        return;
    m_pills = new LoginCodePills(m_storeSignals, m_notices, *code, m_size, m_inRow, this);
    layout()->addWidget(m_pills);
    emit pillsShown();
}

} // namespace qb
