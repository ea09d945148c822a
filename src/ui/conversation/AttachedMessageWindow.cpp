#include "ui/conversation/AttachedMessageWindow.h"

#include "mail/text/InlinePictures.h"
#include "mail/text/MailHTML.h"
#include "platform/mime/MimeMessage.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmallLooks.h"
#include "ui/reading/MeasuredMessagePage.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qb {

namespace {

QHash<QString, QPointer<AttachedMessageWindow>> &windows()
{
    static QHash<QString, QPointer<AttachedMessageWindow>> map;
    return map;
}

QString joined(const QList<mime::Mailbox> &boxes)
{
    QStringList parts;
    for (const mime::Mailbox &box : boxes)
        parts.append(box.toString());
    return parts.join(QStringLiteral(", "));
}

QLabel *label(const QString &text, qreal size, QFont::Weight weight, DynamicColor colour, QWidget *near)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPointSizeF(size);
    f.setWeight(weight);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color:%1").arg(colour.resolve(near).name()));
    return l;
}

} // namespace

std::optional<AttachedMessage> AttachedMessage::parse(const QByteArray &bytes, const QString &id)
{
    const auto parsed = mime::MimeMessage::parse(bytes);
    // Text with no header block is read as all body: that is no message.
    if (!parsed || (!parsed->header("From") && !parsed->header("Subject") && !parsed->header("Date")))
        return std::nullopt;
    AttachedMessage out;
    out.id = id;
    out.subject = parsed->subject();
    out.from = joined(parsed->from());
    out.to = joined(parsed->to());
    out.cc = joined(parsed->cc());
    out.date = parsed->date();
    QString html = parsed->htmlBody.value_or(QString());
    if (html.trimmed().isEmpty()) {
        html = QStringLiteral("<html><body><div style=\"white-space:pre-wrap;word-break:break-word\">%1</div></body></html>")
                   .arg(parsed->textBody.value_or(QString()).toHtmlEscaped());
    } else {
        // Inline pictures travel with the page: the page loads nothing else.
        for (const mime::MimePart &part : parsed->parts) {
            if (!part.contentId || !part.data)
                continue;
            QString id = part.contentId->trimmed();
            if (id.startsWith(u'<') && id.endsWith(u'>'))
                id = id.mid(1, id.size() - 2);
            if (id.isEmpty() || !html.contains(QStringLiteral("cid:") + id, Qt::CaseInsensitive))
                continue;
            // Only a picture that is one, under the kind its bytes are; a
            // part that isn't keeps its cid: reference, which loads nothing.
            const std::optional<QString> address = InlinePictures::dataAddress(part.decodedData());
            if (address)
                html = InlinePictures::replacingReferences(html, id, *address);
        }
    }
    out.html = html;
    return out;
}

AttachedMessageWindow::AttachedMessageWindow(AttachedMessage message, const QString &fileName, QWidget *parent)
    : QWidget(parent, Qt::Window), m_message(std::move(message))
{
    setWindowTitle(m_message.subject.isEmpty() ? QFileInfo(fileName).completeBaseName() : m_message.subject);
    resize(760, 640);
    setMinimumSize(520, 360);
    setAutoFillBackground(true);
    setGround(this, ChoiceColors::cardColor());
    const double s = AppTextSize::shared().scale();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto *column = new QWidget;
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    if (!m_message.subject.isEmpty()) {
        auto *subject = label(m_message.subject, 17 * s, QFont::DemiBold, Palette::text, this);
        subject->setWordWrap(true);
        subject->setTextInteractionFlags(Qt::TextSelectableByMouse);
        header->addWidget(subject);
    }
    const std::pair<QString, QString> rows[] = {{tr("From"), m_message.from}, {tr("To"), m_message.to}, {tr("Cc"), m_message.cc}};
    for (const auto &[title, value] : rows) {
        if (value.isEmpty())
            continue;
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(label(title, 13 * s, QFont::Normal, Palette::tertiaryText, this), 0, Qt::AlignTop);
        auto *v = label(value, 13 * s, QFont::Normal, Palette::secondaryText, this);
        v->setWordWrap(true);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(v, 1);
        header->addLayout(row);
    }
    if (m_message.date)
        header->addWidget(label(QLocale().toString(m_message.date->toLocalTime(), QLocale::ShortFormat), 13 * s,
                                QFont::Normal, Palette::tertiaryText, this));
    stack->addLayout(header);
    if (MailHTML::loadsRemoteContent(m_message.html)) {
        auto *button = new PillButton(tr("Load Images"), column, false, ControlSize::small);
        m_loadImages = button;
        connect(button, &QPushButton::clicked, this, [this] {
            m_loadsPictures = true;
            m_loadImages->hide();
            showPage();
        });
        stack->addWidget(button, 0, Qt::AlignLeft);
    }
    stack->addWidget(new Hairline(column));
    m_pageBox = new QWidget(column);
    auto *pageLayout = new QVBoxLayout(m_pageBox);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_pageBox);
    stack->addStretch(1);
    area->setWidget(column);
    outer->addWidget(area);
    showPage();
}

void AttachedMessageWindow::showPage()
{
    MeasuredMessagePage::Options o;
    o.html = m_message.html;
    o.blocksTrackers = true;
    o.allowsRemoteContent = m_loadsPictures;
    o.darkens = schemeOf(this) == ColorScheme::dark;
    o.messageID = m_message.id;
    if (m_page) {
        m_page->update(o);
        return;
    }
    m_page = new MeasuredMessagePage(o, m_pageBox);
    m_pageBox->layout()->addWidget(m_page);
}

bool AttachedMessageWindow::open(const QString &path)
{
    if (auto existing = windows().value(path)) {
        existing->show();
        existing->raise();
        existing->activateWindow();
        return true;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const auto message = AttachedMessage::parse(file.readAll(), QStringLiteral("attached:") + path);
    if (!message)
        return false;
    auto *window = new AttachedMessageWindow(*message, path);
    window->setAttribute(Qt::WA_DeleteOnClose);
    windows().insert(path, window);
    connect(window, &QObject::destroyed, qApp, [path] { windows().remove(path); });
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

AttachedMessageWindow *AttachedMessageWindow::window(const QString &path)
{
    return windows().value(path);
}

int AttachedMessageWindow::count()
{
    int n = 0;
    for (const auto &w : std::as_const(windows()))
        n += w ? 1 : 0;
    return n;
}

} // namespace qb

namespace qb {
MeasuredMessagePage *AttachedMessageWindow::page() const { return m_page; }
} // namespace qb
