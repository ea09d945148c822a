#include "ui/conversation/AttachedMessageWindow.h"

#include "mail/text/InlinePictures.h"
#include "mail/text/MailHTML.h"
#include "platform/mime/MimeMessage.h"
#include "platform/mime/PartTree.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmallLooks.h"
#include "ui/kit/KitFont.h"
#include "ui/reading/MeasuredMessagePage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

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

// ---- what the page reads ----

// One piece of the page, in the message's order.
struct PagePiece {
    enum class Kind { text, html, enclosed, picture };
    Kind kind = Kind::text;
    QString content;   // the text, the HTML, the enclosed message's heading, or a picture's address
};

QString tr(const char *text)
{
    return QCoreApplication::translate("AttachedMessageWindow", text);
}

// An enclosed message's heading: who sent it, when, to whom and about what.
QString enclosedHeading(const mime::MimeMessage &inner)
{
    QString lines;
    const auto line = [&](const QString &title, const QString &value) {
        if (!value.isEmpty())
            lines += QStringLiteral("<div><span style=\"opacity:0.7\">%1</span> %2</div>")
                         .arg(title.toHtmlEscaped(), value.toHtmlEscaped());
    };
    line(tr("From"), joined(inner.from()));
    line(tr("Subject"), inner.subject());
    if (const auto date = inner.date())
        line(tr("Date"), QLocale().toString(date->toLocalTime(), QLocale::ShortFormat));
    line(tr("To"), joined(inner.to()));
    line(tr("Cc"), joined(inner.cc()));
    return QStringLiteral("<div style=\"margin:1.2em 0 0.8em;padding-top:0.8em;"
                          "border-top:1px solid rgba(127,127,127,0.4)\">")
           + lines + QStringLiteral("</div>");
}

// Whether the bytes begin with a header block: a message's own fields, or
// only the fields of its content (which the parser keeps with the part).
bool hasHeaderBlock(const QByteArray &bytes, const mime::MimeMessage &parsed)
{
    if (!parsed.headers.isEmpty())
        return true;
    static const QRegularExpression field(QStringLiteral("^[!-9;-~]+[ \t]*:"));
    return field.match(QString::fromLatin1(bytes.left(bytes.indexOf('\n')))).hasMatch();
}

void messagePieces(const mime::MimeMessage &message, int depth, QList<PagePiece> &out);

// The pieces a part gives, as the reading column chooses them: every
// inline part in order, one alternative of each choice (HTML first), a
// related group's root; and here also the text of enclosed messages and
// of the reports about a message.
void partPieces(const mime::MimeMessage &message, const mime::PartNode &node, int depth, QList<PagePiece> &out)
{
    const mime::MimePart &p = message.parts[node.index];
    const QString type = p.mimeType.toLower();
    if (p.isMessage()) {
        if (type == u"message/rfc822" || type == u"message/global") {
            // Deep nesting stops: the rest stays in the file.
            const QByteArray bytes = p.data ? p.decodedData() : QByteArray();
            if (depth < 8 && p.data)
                if (const auto inner = mime::MimeMessage::parse(bytes); inner && hasHeaderBlock(bytes, *inner)) {
                    out.append({PagePiece::Kind::enclosed, enclosedHeading(*inner)});
                    messagePieces(*inner, depth + 1, out);
                    return;
                }
            for (const mime::PartNode &child : node.children)
                partPieces(message, child, depth, out);
            return;
        }
        // A delivery report or read receipt: its text.
        if (p.data && !p.isAttachmentDisposition() && !p.decodedText().trimmed().isEmpty())
            out.append({PagePiece::Kind::text, p.decodedText()});
        return;
    }
    if (p.isMultipart()) {
        if (type == u"multipart/alternative") {
            QList<PagePiece> best;
            const auto hasHTML = [](const QList<PagePiece> &pieces) {
                return std::any_of(pieces.cbegin(), pieces.cend(),
                                   [](const PagePiece &piece) { return piece.kind != PagePiece::Kind::text; });
            };
            for (const mime::PartNode &child : node.children) {
                QList<PagePiece> each;
                partPieces(message, child, depth, each);
                if (hasHTML(each) || (!each.isEmpty() && !hasHTML(best)))
                    best = std::move(each);
            }
            out += best;
            return;
        }
        if (type == u"multipart/related" && !node.children.isEmpty()) {
            const QString start = p.parameters.value("start").trimmed();
            const mime::PartNode *root = &node.children.first();
            if (!start.isEmpty())
                for (const mime::PartNode &child : node.children)
                    if (message.parts[child.index].contentId.value_or(QString()).trimmed() == start)
                        root = &child;
            partPieces(message, *root, depth, out);
            return;
        }
        for (const mime::PartNode &child : node.children)
            partPieces(message, child, depth, out);
        return;
    }
    if (!p.data)
        return;
    // A text body keeps its place with a file name, as the reading column
    // reads it: only one given as an attachment is a file of its own.
    const bool bodyText = type == u"text/plain" || type == u"text/html";
    if (bodyText ? p.isAttachmentDisposition() : mime::isAttachment(p))
        return;
    if (type.startsWith(u"text/")) {
        // The library reads a body part's text (charset, flowed lines).
        std::optional<QString> text, html;
        mime::computeBodies({p}, text, html);
        if (html && !html->trimmed().isEmpty())
            out.append({PagePiece::Kind::html, *html});
        else if (text && !text->trimmed().isEmpty())
            out.append({PagePiece::Kind::text, *text});
        else if (type != u"text/plain" && type != u"text/html" && !p.decodedText().trimmed().isEmpty())
            out.append({PagePiece::Kind::text, p.decodedText()});
        return;
    }
    // A picture shown in the text's flow (one the HTML refers to is put in
    // its place instead).
    // Only a plain type token goes into the address: nothing can break out of it.
    static const QRegularExpression imageToken(QStringLiteral("^image/[a-z0-9][a-z0-9.+-]*$"));
    if (imageToken.match(type).hasMatch() && !(p.contentId && !p.contentId->trimmed().isEmpty()))
        out.append({PagePiece::Kind::picture,
                    QStringLiteral("data:%1;base64,%2").arg(type, QString::fromLatin1(p.decodedData().toBase64()))});
}

void messagePieces(const mime::MimeMessage &message, int depth, QList<PagePiece> &out)
{
    for (const mime::PartNode &root : mime::partTree(message.parts))
        partPieces(message, root, depth, out);
}

// What lies between an HTML document's <body> tags (all of it without them).
QString bodyOf(const QString &html)
{
    static const QRegularExpression open(QStringLiteral("<body[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    const auto found = open.match(html);
    if (!found.hasMatch())
        return html;
    const qsizetype from = found.capturedEnd();
    const qsizetype to = html.lastIndexOf(QLatin1String("</body"), -1, Qt::CaseInsensitive);
    return html.mid(from, to > from ? to - from : -1);
}

// The message's readable text: one HTML page, or (when it holds nothing but
// plain text) that text alone for the plain page.
struct Readable {
    QString html;
    QString text;
};

// The first text/plain part's text, even one given as an attachment: a
// message with nothing else to read shows it.
std::optional<PagePiece> firstPlainText(const mime::MimeMessage &message)
{
    for (const mime::MimePart &p : message.parts) {
        if (p.mimeType.toLower() != u"text/plain" || !p.data)
            continue;
        mime::MimePart body = p;
        body.disposition.reset();
        std::optional<QString> text, html;
        mime::computeBodies({body}, text, html);
        if (text && !text->trimmed().isEmpty())
            return PagePiece{PagePiece::Kind::text, *text};
        return std::nullopt;
    }
    return std::nullopt;
}

Readable readable(const mime::MimeMessage &message)
{
    QList<PagePiece> pieces;
    messagePieces(message, 0, pieces);
    const bool hasText = std::any_of(pieces.cbegin(), pieces.cend(), [](const PagePiece &p) {
        return p.kind == PagePiece::Kind::text || p.kind == PagePiece::Kind::html;
    });
    if (!hasText)
        if (auto text = firstPlainText(message))
            pieces.append(std::move(*text));
    const bool onlyText = std::all_of(pieces.cbegin(), pieces.cend(),
                                      [](const PagePiece &p) { return p.kind == PagePiece::Kind::text; });
    if (onlyText) {
        QStringList texts;
        for (const PagePiece &p : pieces)
            texts.append(p.content);
        return {QString(), texts.join(u'\n')};
    }
    if (pieces.size() == 1)
        return {pieces.first().content, QString()};
    QString body;
    for (const PagePiece &p : pieces) {
        switch (p.kind) {
        case PagePiece::Kind::html: body += QStringLiteral("<div>") + bodyOf(p.content) + QStringLiteral("</div>"); break;
        case PagePiece::Kind::text:
            body += QStringLiteral("<div style=\"white-space:pre-wrap;word-break:break-word\">") + p.content.toHtmlEscaped()
                    + QStringLiteral("</div>");
            break;
        case PagePiece::Kind::enclosed: body += p.content; break;
        case PagePiece::Kind::picture:
            body += QStringLiteral("<div><img style=\"max-width:100%\" src=\"%1\"></div>").arg(p.content);
            break;
        }
    }
    return {QStringLiteral("<html><body>") + body + QStringLiteral("</body></html>"), QString()};
}

} // namespace

std::optional<AttachedMessage> AttachedMessage::parse(const QByteArray &bytes, const QString &id)
{
    const auto parsed = mime::MimeMessage::parse(bytes);
    // Text with no header block is read as all body: that is no message.
    // Any header field makes one, a bare Content-Type too.
    if (!parsed || !hasHeaderBlock(bytes, *parsed))
        return std::nullopt;
    AttachedMessage out;
    out.id = id;
    out.subject = parsed->subject();
    out.from = joined(parsed->from());
    out.to = joined(parsed->to());
    out.cc = joined(parsed->cc());
    out.date = parsed->date();
    const Readable body = readable(*parsed);
    QString html = body.html;
    if (html.trimmed().isEmpty()) {
        html = QStringLiteral("<html><body><div style=\"white-space:pre-wrap;word-break:break-word\">%1</div></body></html>")
                   .arg(body.text.toHtmlEscaped());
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

AttachedMessageWindow::AttachedMessageWindow(AttachedMessage message, const QString &fileName, KeepFromMessage keep,
                                             QWidget *parent)
    : QWidget(parent, Qt::Window), m_message(std::move(message)), m_keep(std::move(keep))
{
    setWindowTitle(m_message.subject.isEmpty() ? QFileInfo(fileName).completeBaseName() : m_message.subject);
    resize(760, 640);
    setMinimumSize(520, 360);
    setAutoFillBackground(true);
    setGround(this, ChoiceColors::cardColor());
    const double s = AppTextSize::current().scale();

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
        auto *subject = plainKitLabel(m_message.subject, 17 * s, QFont::DemiBold, Palette::text, this);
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
        row->addWidget(plainKitLabel(title, 13 * s, QFont::Normal, Palette::tertiaryText, this), 0, Qt::AlignTop);
        auto *v = plainKitLabel(value, 13 * s, QFont::Normal, Palette::secondaryText, this);
        v->setWordWrap(true);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(v, 1);
        header->addLayout(row);
    }
    if (m_message.date)
        header->addWidget(plainKitLabel(QLocale().toString(m_message.date->toLocalTime(), QLocale::ShortFormat), 13 * s,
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
    o.keeps = keepingOf(m_keep, m_message.id);
    if (m_page) {
        m_page->update(o);
        return;
    }
    m_page = new MeasuredMessagePage(o, m_pageBox);
    m_pageBox->layout()->addWidget(m_page);
}

bool AttachedMessageWindow::open(const QString &path, const KeepFromMessage &keep)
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
    auto *window = new AttachedMessageWindow(*message, path, keep);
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
