/*
 * Decides whether a message card shows an invitation and builds the widget for it, either the
 * makers' own card or a plain row with a button. The button starts a coroutine that downloads the
 * part's bytes, derives a file key from the message and section, and passes both to
 * CalendarOpening. The row can be deleted while the download runs, so the coroutine watches itself
 * through a QPointer. The m_fetching flag and the disabled button keep a second download from
 * starting meanwhile.
 */
#include "ui/conversation/CardInvitation.h"

#include "platform/base/StartTask.h"
#include "mail/model/InvitationPart.h"
#include "mail/store/AttachmentLoads.h"
#include "mail/store/Notices.h"
#include "ui/conversation/CalendarOpening.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/Palette.h"
#include "ui/kit/KitFont.h"

#include <QCryptographicHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

namespace qb {

namespace CardInvitation {

bool applies(const MailMessage &message)
{
    // The loaded flag is tested first, so the part is not looked for while the body is still
    // missing.
    return message->isBodyLoaded && invitationPart(message).has_value();
}

QWidget *make(const ConversationMail &mail, const MailMessage &message, const ViewMakers *makers)
{
    // A makers' card that comes back null is no error: the plain row is built instead.
    if (makers && makers->invitation)
        if (QWidget *made = makers->invitation(message))
            return made;
    const auto part = invitationPart(message);
    // Only the question and the desktop opener are taken from the makers. The other hooks stay
    // empty, which leaves the calendar itself to the desktop.
    CalendarOpening::Hooks opening;
    if (makers) {
        opening.ask = makers->askToOpen;
        opening.open = makers->openOnDesktop;
    }
    // Null when the message has no invitation part, so a caller that skipped applies() must check
    // the result.
    return part ? new InvitationFileRow(mail, message, *part, std::move(opening)) : nullptr;
}

} // namespace CardInvitation

InvitationFileRow::InvitationFileRow(const ConversationMail &mail, MailMessage message, MailAttachment part,
                                     CalendarOpening::Hooks opening, QWidget *parent)
    : QWidget(parent), m_mail(mail), m_message(std::move(message)), m_part(std::move(part)), m_opening(std::move(opening))
{
    setObjectName(QStringLiteral("invitation"));
    const double s = AppTextSize::current().scale();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto *mark = new QLabel;
    const int side = int(18 * s);
    mark->setPixmap(IconSet::pixmap(HugeIcon::calendar, QSizeF(side, side), Palette::secondaryText.resolve(this),
                                    devicePixelRatioF()));
    row->addWidget(mark, 0, Qt::AlignVCenter);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(1);
    auto *title = new QLabel(tr("Invitation"));
    title->setTextFormat(Qt::PlainText);
    QFont f = title->font();
    setKitPointSize(f, 13 * s);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    QPalette ink = title->palette();
    ink.setColor(QPalette::WindowText, Palette::text.resolve(this));
    title->setPalette(ink);
    lines->addWidget(title);
    auto *name = new QLabel;
    // The file name comes from the message. Plain text keeps QLabel from detecting markup in it
    // and rendering it as rich text.
    name->setTextFormat(Qt::PlainText);
    QFont nf = name->font();
    setKitPointSize(nf, 12 * s);
    name->setFont(nf);
    name->setText(m_part.filename.isEmpty() ? tr("Calendar file") : m_part.filename);
    QPalette faint = name->palette();
    faint.setColor(QPalette::WindowText, Palette::secondaryText.resolve(this));
    name->setPalette(faint);
    lines->addWidget(name);
    row->addLayout(lines, 1);
    m_open = new PillButton(tr("Open in Calendar…"), this, false, ControlSize::small);
    m_open->setObjectName(QStringLiteral("openInvitation"));
    connect(m_open, &QPushButton::clicked, this, [this] {
        // The pointer is a parameter, not a capture: parameters are copied into the coroutine's
        // frame, while captures would die with the temporary lambda at the first suspension.
        startTask([](QPointer<InvitationFileRow> self) -> QCoro::Task<void> {
            if (self)
                co_await self->openInCalendar();
        }(this));
    });
    row->addWidget(m_open, 0, Qt::AlignVCenter);
}

QCoro::Task<void> InvitationFileRow::openInCalendar()
{
    // Becomes null if the row is deleted during the download. The check after the try block then
    // returns before the flag and the button are touched.
    QPointer<InvitationFileRow> self(this);
    const ConversationMail mail = m_mail;
    if (!mail || m_fetching)
        co_return;
    m_fetching = true;
    m_open->setEnabled(false);
    // The bytes only: the attachment's own file would carry the name the
    // sender gave it.
    const QString messageID = m_message.id();
    const QString section = m_part.section;
    QByteArray bytes;
    // Tells a failed download from one that succeeded with no bytes; only the failure stops here,
    // and empty bytes go on to openInvitation.
    bool fetched = false;
    try {
        QCoro::Task<QByteArray> fetching = mail.attachments->download(m_part, messageID);
        bytes = co_await fetching;
        fetched = true;
    } catch (const std::exception &e) {
        if (mail)
            mail.notices->logQuietFailure(tr("Couldn't download %1").arg(m_part.filename), e, std::nullopt,
                                   QStringLiteral("openInvitationFile()"));
    }
    if (!self)
        co_return;
    m_fetching = false;
    m_open->setEnabled(true);
    if (!fetched)
        co_return;
    // The hash yields a name of letters and digits only, the same each time for the same part. The
    // bar keeps the two values apart: "a" with "12" hashes "a|12", while "a1" with "2" hashes
    // "a1|2". 24 hex digits keep 96 bits of the hash.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash((messageID + u'|' + section).toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
    CalendarOpening::openInvitation(bytes, key, window(), mail, m_part.filename, m_opening);
}

void InvitationFileRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor ground = Palette::text.resolve(this);
    ground.setAlphaF(0.04);
    QColor edge = Palette::text.resolve(this);
    edge.setAlphaF(0.08);
    QPainterPath shape;
    // The half-pixel inset puts the 1-wide outline on whole pixels: at width 300 the line is
    // centred on 0.5 and 299.5 and stays inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(shape, ground);
    p.strokePath(shape, QPen(edge, 1));
}

} // namespace qb
