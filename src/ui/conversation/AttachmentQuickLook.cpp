/*
 * Shows an attachment in a window of its own: a picture, a PDF or text, each drawn by a different
 * Qt widget. show() is the way in: it brings forward a window already open for the same path, else
 * has kindOf() sort the file by its bytes, type and name, then constructs a window and lets
 * build() fill it. When the kind is other or build() fails, the user is asked, and on yes
 * AttachmentOpening::openFile() takes over. Open windows are shared through one hash keyed by
 * path; a window enters it only once built and leaves it when destroyed.
 */
#include "ui/conversation/AttachmentQuickLook.h"

#include "platform/base/Logging.h"
#include "ui/conversation/AttachmentStrip.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainText.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHash>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPdfDocument>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace qb {

namespace {

QHash<QString, QPointer<AttachmentQuickLook>> &openWindows()
{
    static QHash<QString, QPointer<AttachmentQuickLook>> windows;
    return windows;
}

bool looksLikeText(const QByteArray &head)
{
    // A NUL byte in the first block: binary, whatever the name says.
    return !head.contains('\0');
}

bool askToOpen(QWidget *parent, const QString &name, const AttachmentOpening::Asker &asker)
{
    if (asker)
        return asker(parent, name);
    QMessageBox box(QMessageBox::Question,
                    QCoreApplication::translate("Localizable", "No preview for “%1”").arg(name),
                    QCoreApplication::translate("Localizable",
                                                "Quillbox can't show this kind of file. Open it in another app?"),
                    QMessageBox::Cancel, parent);
    auto *open = box.addButton(QCoreApplication::translate("Localizable", "Open"), QMessageBox::AcceptRole);
    box.setDefaultButton(QMessageBox::Cancel);
    plainMessageBox(&box);
    box.exec();
    return box.clickedButton() == static_cast<QAbstractButton *>(open);
}

} // namespace

AttachmentQuickLook::Kind AttachmentQuickLook::kindOf(const QString &path, const MailAttachment &attachment)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Kind::other;
    // peek() leaves the file at its start, where QImageReader::imageFormat() below must find it;
    // read() would move past the very header that tells the format.
    const QByteArray head = file.peek(8192);
    QMimeDatabase db;
    // The bytes first: a picture named .txt is still a picture, and a
    // program named .jpg is no picture.
    const QMimeType byContent = db.mimeTypeForData(head);
    if (byContent.name().startsWith(QLatin1String("image/")) && QImageReader::imageFormat(&file).size() > 0)
        return Kind::picture;
    if (byContent.inherits(QStringLiteral("application/pdf")))
        return Kind::pdf;
    const QMimeType declared = db.mimeTypeForName(attachment.mimeType.section(u';', 0, 0).trimmed().toLower());
    const QMimeType byName = db.mimeTypeForFile(attachment.filename.isEmpty() ? path : attachment.filename,
                                                QMimeDatabase::MatchExtension);
    const auto isText = [](const QMimeType &t) { return t.isValid() && t.inherits(QStringLiteral("text/plain")); };
    // Declared type, name or bytes may each call it text, but a NUL in the first 8192 bytes
    // overrules them all. An empty notes.txt counts as text through its name, since an empty head
    // holds no NUL.
    if ((isText(declared) || isText(byName) || isText(byContent)) && looksLikeText(head))
        return Kind::text;
    return Kind::other;
}

AttachmentQuickLook *AttachmentQuickLook::show(const QString &path, const MailAttachment &attachment, QWidget *parent,
                                               const ConversationMail &mail, const AttachmentOpening::Hooks &opening)
{
    if (QPointer<AttachmentQuickLook> open = openWindows().value(path)) {
        open->raise();
        open->activateWindow();
        return open;
    }
    const QString name = attachment.filename.isEmpty() ? QFileInfo(path).fileName() : attachment.filename;
    const Kind kind = kindOf(path, attachment);
    if (kind != Kind::other) {
        // The window gets no parent, so it can outlive the strip it came from; the parent argument
        // serves only the question and openFile() below.
        auto *window = new AttachmentQuickLook(path, attachment, kind, mail, opening);
        if (window->build()) {
            openWindows().insert(path, window);
            // The lambda captures the path by value, as the window's own members are gone by the
            // time destroyed is emitted.
            QWidget::connect(window, &QObject::destroyed, [path] { openWindows().remove(path); });
            // Qualified, because the static show() of this class hides QWidget's.
            window->QWidget::show();
            window->raise();
            return window;
        }
        // It was never shown, so delete-on-close doesn't come into it and the window is deleted by
        // hand. A damaged picture or PDF thus goes on to the question below.
        delete window;
    }
    qCInfo(lcMail) << "quick look: no preview for this kind of file; asking before opening it elsewhere";
    if (askToOpen(parent, name, opening.askWithoutPreview))
        AttachmentOpening::openFile(path, attachment, parent, mail, {}, {}, opening);
    return nullptr;
}

AttachmentQuickLook::AttachmentQuickLook(QString path, MailAttachment attachment, Kind kind, const ConversationMail &mail,
                                         AttachmentOpening::Hooks opening)
    : QWidget(nullptr, Qt::Window)
    , m_path(std::move(path))
    , m_attachment(std::move(attachment))
    , m_kind(kind)
    , m_mail(mail)
    , m_opening(std::move(opening))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(m_attachment.filename.isEmpty() ? QFileInfo(m_path).fileName() : m_attachment.filename);
}

int AttachmentQuickLook::pageCount() const
{
    return m_pdf ? m_pdf->pageCount() : 0;
}

bool AttachmentQuickLook::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QSize screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->availableSize() : QSize(1280, 800);
    QSize wanted(760, 720);
    switch (m_kind) {
    case Kind::picture: {
        QImageReader reader(m_path);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // Set before read(), so the decoder itself can work at the smaller size where its format
        // allows: 6000 × 4000 is asked for as 4096 × 2730. When the size can't be told beforehand
        // it is invalid, and the picture is read at full size.
        if (size.isValid() && std::max(size.width(), size.height()) > kLargestPictureSide)
            reader.setScaledSize(size.scaled(kLargestPictureSide, kLargestPictureSide, Qt::KeepAspectRatio));
        const QImage image = reader.read();
        if (image.isNull()) {
            qCInfo(lcMail) << "quick look: a picture could not be read:" << reader.errorString();
            return false;
        }
        // Taken after read(), since the auto transform may have turned the picture and swapped its
        // sides.
        m_pictureSize = image.size();
        // Shown whole when it fits the screen, else scaled down to it.
        const QSize room = screen * 0.8;
        // With 1920 × 1080 available the room is 1536 × 864, so a 4096 × 2730 picture is shown at
        // 1296 × 864. The window then asks for 1320 × 940, which the limit of 1728 × 972 at the
        // end leaves as it is.
        QSize shown = image.size();
        if (shown.width() > room.width() || shown.height() > room.height())
            shown = shown.scaled(room, Qt::KeepAspectRatio);
        auto *picture = new QLabel;
        picture->setAlignment(Qt::AlignCenter);
        picture->setPixmap(QPixmap::fromImage(
            shown == image.size() ? image : image.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        auto *area = new QScrollArea;
        area->setWidget(picture);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setAlignment(Qt::AlignCenter);
        column->addWidget(area, 1);
        // Room for the picture, its margin and the button row below it.
        wanted = (shown + QSize(24, 24 + 52)).expandedTo(QSize(320, 240));
        break;
    }
    case Kind::pdf: {
        m_pdf = new QPdfDocument(this);
        // load() of a path finishes before it returns, so status() can be judged at once. A PDF
        // that needs a password isn't Ready and is turned away here too.
        m_pdf->load(m_path);
        if (m_pdf->status() != QPdfDocument::Status::Ready || m_pdf->pageCount() <= 0) {
            qCInfo(lcMail) << "quick look: a PDF could not be read";
            return false;
        }
        auto *view = new QPdfView;
        view->setDocument(m_pdf);
        view->setPageMode(QPdfView::PageMode::MultiPage);
        view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
        column->addWidget(view, 1);
        break;
    }
    case Kind::text: {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.read(kLargestText);
        // Reading stops at 2097152 bytes: a file of just that size is at its end and not marked
        // cut, one byte more and it is.
        m_cut = !file.atEnd();
        QStringDecoder utf8(QStringDecoder::Utf8);
        // A character split by the limit is held back by the decoder rather than counted as an
        // error, so a long UTF-8 file doesn't drop to Latin-1 for its last bytes.
        m_text = utf8(bytes);
        if (utf8.hasError())
            m_text = QString::fromLatin1(bytes);   // not UTF-8: every byte is still shown
        auto *edit = new QPlainTextEdit;
        edit->setReadOnly(true);
        edit->setFrameShape(QFrame::NoFrame);
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit->document()->setDocumentMargin(14);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        edit->setFont(mono);
        edit->setPlainText(m_text);
        column->addWidget(edit, 1);
        if (m_cut) {
            auto *note = new QLabel(tr("Only the beginning of this file is shown."));
            note->setTextFormat(Qt::PlainText);
            note->setContentsMargins(12, 6, 12, 6);
            note->setStyleSheet(QStringLiteral("color:%1").arg(Palette::secondaryText.resolve(this).name()));
            column->addWidget(note);
        }
        break;
    }
    case Kind::other:
        return false;
    }
    // The way on to the system's app for the file, with its usual warnings.
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 10);
    bar->addStretch(1);
    auto *open = new PillButton(tr("Open in Another App"), this, false, ControlSize::small);
    connect(open, &QPushButton::clicked, this, [this] {
        AttachmentOpening::openFile(m_path, m_attachment, this, m_mail, {}, {}, m_opening);
    });
    bar->addWidget(open);
    column->addLayout(bar);
    resize(wanted.boundedTo(screen * 0.9));
    return true;
}

void AttachmentQuickLook::keyPressEvent(QKeyEvent *event)
{
    // Space closes it again, as it opened it.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Space) {
        // Closing also deletes the window, as the constructor set, and with that its entry in
        // openWindows() goes.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace qb
