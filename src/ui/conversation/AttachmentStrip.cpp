/*
 * Shows a message's attachments as photo tiles and name chips, and opens, saves or drags them out.
 * The constructor sorts them with isTile(), builds their widgets and starts loadThumbnails(). To
 * open one, a coroutine fetches the file through withFile() and hands its path to the quick look
 * or to openFile(), which asks before opening what it judges able to run. Progress marks are
 * shared state, keyed by the attachment's section. Coroutines may outlive the strip, so they work
 * from copies or check a QPointer before touching it again. AttachmentDragData fetches its file
 * only when a drop target wants it.
 */
#include "ui/conversation/AttachmentStrip.h"

#include "mail/compose/DraftChecks.h"

#include "platform/base/StartTask.h"
#include "mail/store/AttachmentLoads.h"
#include "mail/store/Notices.h"
#include "platform/base/KeptFile.h"
#include "platform/base/Logging.h"
#include "ui/conversation/AttachedMessageWindow.h"
#include "ui/conversation/AttachmentQuickLook.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmallIndicators.h"
#include "ui/reading/PhotoThumbnails.h"
#include "ui/web/AttachmentDownloads.h"
#include "ui/window/ViewMakers.h"
#include "ui/kit/PlainText.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDrag>
#include <QEventLoop>
#include <QMimeData>
#include <QMimeDatabase>
#include <QTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QFile>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace qb {

namespace AttachmentOpening {

namespace {

// Extensions the Linux desktop (or a program it starts for them) runs.
const QSet<QString> &runnableExtensions()
{
    // Lower case and without the dot, as isExecutable() looks them up after lowering and splitting
    // the name; an entry such as ".SH" would never match.
    static const QSet<QString> set{
        QStringLiteral("desktop"), QStringLiteral("sh"),      QStringLiteral("bash"),    QStringLiteral("zsh"),
        QStringLiteral("csh"),     QStringLiteral("ksh"),     QStringLiteral("fish"),    QStringLiteral("command"),
        QStringLiteral("run"),     QStringLiteral("bin"),     QStringLiteral("jar"),     QStringLiteral("exe"),
        QStringLiteral("msi"),     QStringLiteral("com"),     QStringLiteral("bat"),     QStringLiteral("cmd"),
        QStringLiteral("scr"),     QStringLiteral("ps1"),     QStringLiteral("vbs"),     QStringLiteral("js"),
        QStringLiteral("jse"),     QStringLiteral("wsf"),     QStringLiteral("appimage"), QStringLiteral("flatpakref"),
        QStringLiteral("flatpak"), QStringLiteral("snap"),    QStringLiteral("deb"),     QStringLiteral("rpm"),
        QStringLiteral("py"),      QStringLiteral("pyc"),     QStringLiteral("pyw"),     QStringLiteral("pl"),
        QStringLiteral("rb"),      QStringLiteral("php"),     QStringLiteral("lua"),     QStringLiteral("tcl"),
        QStringLiteral("elf"),     QStringLiteral("so"),      QStringLiteral("ko"),      QStringLiteral("x86_64"),
        QStringLiteral("apk"),     QStringLiteral("app"),     QStringLiteral("pkg"),     QStringLiteral("dmg"),
        QStringLiteral("lnk"),     QStringLiteral("url"),     QStringLiteral("hta"),     QStringLiteral("reg"),
        QStringLiteral("action"),  QStringLiteral("workflow"), QStringLiteral("kdesktop"), QStringLiteral("service"),
    };
    return set;
}

// Used in two ways: isExecutable() compares the declared type by exact text, while runsByContent()
// asks whether the type found in the bytes inherits one of these, which catches subtypes too.
const QStringList &runnableTypes()
{
    static const QStringList list{
        QStringLiteral("application/x-desktop"),     QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-sharedlib"),   QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-shellscript"), QStringLiteral("application/x-sh"),
        QStringLiteral("text/x-shellscript"),        QStringLiteral("application/java-archive"),
        QStringLiteral("application/x-java-archive"), QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-msdos-program"), QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/vnd.microsoft.portable-executable"), QStringLiteral("application/x-appimage"),
        QStringLiteral("application/vnd.appimage"),  QStringLiteral("text/x-python"),
        QStringLiteral("application/x-python-code"), QStringLiteral("text/x-perl"),
        QStringLiteral("application/x-perl"),        QStringLiteral("application/x-ruby"),
        QStringLiteral("application/javascript"),    QStringLiteral("text/javascript"),
        QStringLiteral("application/x-deb"),         QStringLiteral("application/vnd.debian.binary-package"),
        QStringLiteral("application/x-rpm"),         QStringLiteral("application/x-bat"),
    };
    return list;
}

// Whether the bytes are of a kind the desktop or the system runs, whatever
// the file is called: a program (ELF, PE), a script, a launcher, a Java
// archive, or anything the type database reads as one of the kinds above.
bool runsByContent(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(64 * 1024);
    // The literal is split after \x7f because E is a hex digit: in one piece the escape would
    // swallow it and the four-byte mark would be lost.
    if (head.startsWith("\x7f" "ELF") || head.startsWith("#!") || head.startsWith("MZ"))
        return true;
    // A Java archive is a zip whose entries begin with its manifest folder.
    if (head.startsWith("PK\x03\x04") && head.contains("META-INF/"))
        return true;
    // A launcher may open with comments and blank lines.
    static const QRegularExpression launcher(QStringLiteral("(^|\\n)[ \\t]*\\[(KDE )?Desktop (Entry|Action[^\\]]*)\\]"));
    // Latin-1 turns every byte into one character, so bytes that are no valid UTF-8 can't upset
    // the search for the header line.
    if (launcher.match(QString::fromLatin1(head)).hasMatch())
        return true;
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(QString(), head);
    for (const QString &runnable : runnableTypes())
        if (type.inherits(runnable))
            return true;
    return false;
}

} // namespace

// Three grounds, each enough by itself: the declared type, a part of the name, and the file on
// disk with its permissions and bytes. A no from one never outweighs a yes from another. With no
// path, or none that exists, only type and name are judged.
bool isExecutable(const QString &fileName, const QString &mimeType, const QString &path)
{
    // Case and parameters must go before the lookup: "Application/X-Sh; charset=utf-8" becomes
    // "application/x-sh", which the list holds.
    const QString type = mimeType.section(u';', 0, 0).trimmed().toLower();
    if (runnableTypes().contains(type))
        return true;
    // Every extension counts: "invoice.pdf.desktop" and "setup.sh.txt" alike
    // are judged by the worst of them, as some openers look past the last.
    const QStringList parts = fileName.trimmed().toLower().split(u'.');
    // Starts at 1, as the first part is the stem: a file called just "sh" isn't caught by its
    // name, while ".sh" splits into an empty part and "sh" and is. Blanks around a part are
    // dropped, so "setup.sh .txt" matches as well.
    for (qsizetype i = 1; i < parts.size(); ++i)
        if (runnableExtensions().contains(parts[i].trimmed()))
            return true;
    if (!path.isEmpty()) {
        const QFileInfo info(path);
        if (info.exists() && info.isFile()
            && (info.permissions() & (QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther)))
            return true;
        if (info.isFile() && runsByContent(path))
            return true;
    }
    return false;
}

// Either sign is enough. The type is compared by its beginning, so parameters after it don't
// matter; of the name only the last extension counts, so "note.eml" is a message and
// "note.eml.zip" isn't, unless its type says so.
bool isAttachedMessage(const MailAttachment &attachment)
{
    return attachment.mimeType.toLower().startsWith(QLatin1String("message/rfc822"))
        || QFileInfo(attachment.filename).suffix().toLower() == QLatin1String("eml");
}

Hooks hooksOf(const ViewMakers *makers)
{
    return makers ? Hooks{makers->askToOpen, makers->openOnDesktop, {}} : Hooks{};
}

// True once the message window is open or the desktop has taken the file; false when a message
// can't be read, the user says no, or nothing opens the file. The order matters: attached messages
// are settled first and never reach the desktop, and the question about runnable files comes
// before the URL is handed on.
bool openFile(const QString &path, const MailAttachment &attachment, QWidget *parent, const ConversationMail &mail,
              const KeepFromMessage &keep, const QString &shownName, const Hooks &hooks)
{
    const QString name = attachment.filename.isEmpty() ? QFileInfo(path).fileName() : attachment.filename;
    if (isAttachedMessage(attachment)) {
        if (AttachedMessageWindow::open(path, keep))
            return true;
        // Never handed to another program: what can't be read as mail is
        // no mail, and the desktop might run it.
        const QString text = QCoreApplication::translate("Localizable", "“%1” can't be read as a message.").arg(name);
        qCInfo(lcMail) << "attachments: an attached message could not be read";
        if (mail)
            mail.notices->setError(text, qb::store::ErrorKind::notice);
        return false;
    }
    if (isExecutable(name, attachment.mimeType, path)) {
        // shownName changes only the wording of the question; what counts as runnable was judged
        // on the name above.
        const QString asked = shownName.trimmed().isEmpty() ? name : shownName;
        const bool yes = hooks.ask ? hooks.ask(parent, asked) : [&] {
            QMessageBox box(QMessageBox::Warning, QCoreApplication::translate("Localizable", "Open “%1”?").arg(asked),
                            QCoreApplication::translate("Localizable",
                                                        "“%1” can run programs on this computer. Open it only if you "
                                                        "trust the sender and expected this file.")
                                .arg(asked),
                            QMessageBox::Cancel, parent);
            box.setTextFormat(Qt::PlainText); // the name is the sender's
            auto *open = box.addButton(QCoreApplication::translate("Localizable", "Open Anyway"), QMessageBox::AcceptRole);
            box.setDefaultButton(QMessageBox::Cancel);
            plainMessageBox(&box);
            box.exec();
            return box.clickedButton() == static_cast<QAbstractButton *>(open);
        }();
        if (!yes)
            return false;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    const bool opened = hooks.open ? hooks.open(url) : QDesktopServices::openUrl(url);
    if (!opened && mail)
        mail.notices->setError(QCoreApplication::translate("Localizable", "No app on this computer opens %1.").arg(QFileInfo(path).fileName()),
                        qb::store::ErrorKind::notice);
    return opened;
}

} // namespace AttachmentOpening

namespace {

// A photo as its tile shows it: in a rounded shape with a thin line along
// its inside, as the empty tile is drawn.
QPixmap tilePicture(const QImage &image, int width, const QWidget *near)
{
    // Scaled to fill the tile and cropped about its centre.
    const qreal dpr = near->devicePixelRatioF();
    // Size in points; the pixmap holds tile * dpr pixels, so a tile 112 wide at a ratio of 2 is
    // painted on 224 × 224 pixels and stays sharp.
    const QSize tile(width, 112);
    QPixmap out(tile * dpr);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Half a point in on each side, so the one-point line, which is drawn centred on the path,
    // falls within the pixmap instead of losing its outer half.
    const QRectF r = QRectF(QPointF(0, 0), QSizeF(tile)).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, 8, 8);
    p.setClipPath(shape);
    const QSizeF source = image.size();
    // The larger ratio fills both directions. For a 400 × 200 photo on a tile 112 wide the ratios
    // are 0.28 and 0.56: at 0.56 it is drawn 224 × 112 from x = -56, so 56 points fall away on
    // each side.
    const qreal scale = std::max(tile.width() / source.width(), tile.height() / source.height());
    const QSizeF drawn = source * scale;
    p.drawImage(QRectF(QPointF((tile.width() - drawn.width()) / 2, (tile.height() - drawn.height()) / 2), drawn), image);
    p.setClipping(false);
    p.setPen(QPen(Palette::border.resolve(near), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    return out;
}

// A click, a menu and a drag on any widget.
class Clickable : public QWidget {
public:
    std::function<void()> clicked;
    std::function<void(QPoint)> menu;
    // The data a drag carries away; none: no drag.
    std::function<QMimeData *()> dragged;
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_pressedAt = event->position().toPoint();
        QWidget::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // A drag starts once the pointer has left the press point by the desktop's drag distance,
        // with the left button still down; smaller shakes of the hand remain a click.
        if (m_pressedAt && dragged && (event->buttons() & Qt::LeftButton)
            && (event->position().toPoint() - *m_pressedAt).manhattanLength() >= QApplication::startDragDistance()) {
            // Forgotten before the drag runs, so the release that ends it isn't taken for a click
            // and further moves don't start a second drag.
            m_pressedAt.reset();
            auto *drag = new QDrag(this);
            drag->setMimeData(dragged());
            drag->setPixmap(grab());
            drag->exec(Qt::CopyAction);
            return;
        }
        QWidget::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Kept before the reset: only a press that began here and didn't turn into a drag can
        // become a click, and letting go outside the widget calls it off.
        const bool click = m_pressedAt.has_value();
        m_pressedAt.reset();
        if (click && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked)
            clicked();
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (menu)
            menu(event->globalPos());
    }

private:
    // Where the left button went down; empty when no press is pending or a drag took it over.
    std::optional<QPoint> m_pressedAt;
};

QWidget *sideScroller(QWidget *row)
{
    auto *area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(row);
    // The row keeps its own size and scrolls when wider than the area. The area doesn't resize it,
    // so whoever changes the row later must call adjustSize() on it, as loadThumbnails() does.
    area->setWidgetResizable(false);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->viewport()->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
    // The card's own ground shows through around the chips and tiles.
    area->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:none}"));
    area->viewport()->setStyleSheet(QStringLiteral("background:transparent"));
    row->adjustSize();
    // Fixed from the row as it stands now, so the row must have its tiles or chips in it before it
    // comes here.
    area->setFixedHeight(row->sizeHint().height() + 12);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return area;
}

} // namespace

AttachmentStrip::AttachmentStrip(const ConversationMail &mail, MailMessage message, bool chipsOnly,
                                 Qt::Alignment alignment, KeepFromMessage keep, AttachmentOpening::Hooks opening, QWidget *parent)
    : QWidget(parent), m_mail(mail), m_message(std::move(message)), m_chipsOnly(chipsOnly), m_keep(std::move(keep)),
      m_opening(std::move(opening))
{
    const double s = AppTextSize::current().scale();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const Qt::Alignment side = chipsOnly ? (alignment & Qt::AlignHorizontal_Mask) : Qt::AlignLeft;
    if (!chipsOnly) {
        auto *header = new QHBoxLayout;
        auto *count = new QLabel(countText());
        count->setTextFormat(Qt::PlainText);
        QFont f = count->font();
        setKitPointSize(f, 11 * s);
        f.setWeight(QFont::Medium);
        count->setFont(f);
        count->setStyleSheet(QStringLiteral("color:%1").arg(Palette::secondaryText.resolve(this).name()));
        header->addWidget(count);
        if (m_message->attachments.size() >= 2) {
            m_saveAll = new QPushButton(tr("Save All"), this);
            m_saveAll->setFlat(true);
            QFont bf = m_saveAll->font();
            setKitPointSize(bf, 11 * s);
            m_saveAll->setFont(bf);
            m_saveAll->setCursor(Qt::PointingHandCursor);
            m_saveAll->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;padding:0;color:%1}")
                                         .arg(Palette::secondaryText.resolve(this).name()));
            connect(m_saveAll, &QPushButton::clicked, this, [this] {
                // The strip goes in as an argument, not a capture: arguments are copied into the
                // coroutine's frame, while captures live in the lambda object, which is gone once
                // this statement ends, before a waiting coroutine resumes. The other startTask()
                // calls follow the same form.
                startTask([](QPointer<AttachmentStrip> self) -> QCoro::Task<void> {
                    if (self)
                        co_await self->saveAll();
                }(this));
            });
            header->addWidget(m_saveAll);
        }
        header->addStretch(1);
        column->addLayout(header);
    }
    QList<MailAttachment> tiles, chips;
    for (const MailAttachment &a : m_message->attachments)
        (isTile(a) ? tiles : chips).append(a);
    const auto addRow = [&](const QList<MailAttachment> &items, bool asTiles) {
        if (items.isEmpty())
            return;
        auto *row = new QWidget;
        row->setAutoFillBackground(false);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        for (const MailAttachment &a : items)
            layout->addWidget(asTiles ? makeTile(a) : makeChip(a), 0, asTiles ? Qt::AlignTop : Qt::AlignVCenter);
        QWidget *scroller = sideScroller(row);
        if (chipsOnly) {
            scroller->setMaximumWidth(row->sizeHint().width() + 4);
            column->addWidget(scroller, 0, side);
        } else {
            column->addWidget(scroller);
        }
    };
    addRow(tiles, true);
    addRow(chips, false);
    // Started last, as it looks up the labels that makeTile() has put in m_tiles. Without tiles
    // there is nothing to load.
    if (!tiles.isEmpty())
        startTask([](QPointer<AttachmentStrip> self) -> QCoro::Task<void> {
            if (self)
                co_await self->loadThumbnails();
        }(this));
}

// An unknown size doesn't stand in the way of a tile; only a known size above kLargestPhoto turns
// a fitting type into a chip. The constructor, the name lists and loadThumbnails() all ask here,
// so they agree on which is which.
bool AttachmentStrip::isTile(const MailAttachment &attachment)
{
    return attachmentMIMEType(attachment.mimeType, attachment.filename)
        && (!attachment.size || *attachment.size <= kLargestPhoto);
}

QStringList AttachmentStrip::tileNames() const
{
    QStringList out;
    for (const MailAttachment &a : m_message->attachments)
        if (isTile(a))
            out.append(a.filename);
    return out;
}

QStringList AttachmentStrip::chipNames() const
{
    QStringList out;
    for (const MailAttachment &a : m_message->attachments)
        if (!isTile(a))
            out.append(a.filename);
    return out;
}

QString AttachmentStrip::countText() const
{
    const qsizetype n = m_message->attachments.size();
    return n == 1 ? tr("1 attachment") : tr("%1 attachments").arg(n);
}

QWidget *AttachmentStrip::makeChip(const MailAttachment &attachment)
{
    const double s = AppTextSize::current().scale();
    auto *chip = new Clickable;
    chip->setObjectName(QStringLiteral("attachmentChip"));
    chip->setAttribute(Qt::WA_StyledBackground);
    chip->setStyleSheet(QStringLiteral("#attachmentChip{border:1px solid %1;border-radius:16px;}")
                            .arg(Palette::border.resolve(this).name()));
    chip->setFixedHeight(32);
    chip->setMaximumWidth(280);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setToolTip(tr("Quick Look"));
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(8);
    auto *icon = new QLabel;
    const int side = int(14 * s);
    icon->setPixmap(IconSet::pixmap(QStringLiteral("attachment-02"), QSizeF(side, side), Palette::text.resolve(this),
                                    devicePixelRatioF()));
    row->addWidget(icon);
    auto *progress = new AttachmentProgress(nullptr, 12, chip);
    progress->hide();
    row->addWidget(progress);
    // Keyed by section, by which withFile() later has the mark found. The icon is recorded so that
    // setDownloading() can swap it with the progress mark.
    m_marks.insert(attachment.section, Mark{progress, icon, nullptr});
    auto *name = new QLabel;
    QFont f = name->font();
    setKitPointSize(f, 13 * s);
    name->setFont(f);
    name->setStyleSheet(QStringLiteral("color:%1").arg(Palette::text.resolve(this).name()));
    // The name has what the chip's 280 points leave beside the border, the
    // margins, the icon and the size as it reads, and no less.
    const QFontMetrics metrics(f);
    // The file's own size in the composer's words, not the encoded one.
    const std::optional<qint64> bytes = attachment.decodedSize();
    const QString sized = bytes ? Compose::sizeText(*bytes) : QString();
    // 2 for the border, 28 for the margins, 8 for the gap after the icon; a size label adds its
    // gap, its width and 1 spare. At scale 1 the icon is 14 wide, leaving 228 points, or 179
    // beside a size text 40 wide. The progress mark needs no room of its own, as it replaces the
    // icon.
    const int room = 280 - 2 - 28 - side - 8 - (bytes ? 8 + metrics.horizontalAdvance(sized) + 1 : 0);
    name->setText(metrics.elidedText(attachment.filename, Qt::ElideMiddle, room));
    name->setTextFormat(Qt::PlainText);
    row->addWidget(name);
    if (bytes) {
        auto *size = new QLabel(sized);
        size->setTextFormat(Qt::PlainText);
        size->setFont(f);
        size->setStyleSheet(QStringLiteral("color:%1").arg(Palette::tertiaryText.resolve(this).name()));
        row->addWidget(size);
    }
    QPointer<AttachmentStrip> self(this);
    // The handler holds a QPointer and its own copy of the attachment, since both must last
    // through a coroutine that waits while the strip or its message may go.
    chip->clicked = [self, attachment] {
        if (self)
            startTask([](QPointer<AttachmentStrip> self, MailAttachment a) -> QCoro::Task<void> {
                if (self)
                    co_await self->activate(a);
            }(self, attachment));
    };
    chip->menu = [self, attachment](QPoint at) {
        if (self)
            self->showMenu(attachment, at);
    };
    chip->dragged = [self, attachment]() -> QMimeData * {
        return new AttachmentDragData(self ? self->m_mail : ConversationMail(), attachment,
                                      self ? self->m_message.id() : QString());
    };
    return chip;
}

// Differs from a chip in that a click goes straight to quickLook(), without the check for an
// attached message in activate(), and in that its mark has no icon to hide.
QWidget *AttachmentStrip::makeTile(const MailAttachment &attachment)
{
    const double s = AppTextSize::current().scale();
    auto *tile = new Clickable;
    tile->setCursor(Qt::PointingHandCursor);
    tile->setToolTip(tr("Quick Look"));
    auto *column = new QVBoxLayout(tile);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *picture = new QLabel;
    picture->setObjectName(QStringLiteral("attachmentTile"));
    picture->setFixedSize(112, 112);
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet(QStringLiteral("#attachmentTile{background:%1;border:1px solid %2;border-radius:8px;}")
                               .arg(Palette::pillFill.resolve(this).name(), Palette::border.resolve(this).name()));
    // A cached photo is drawn at once and loadThumbnails() passes over it; otherwise the empty
    // square of 112 points waits for the photo.
    if (const auto cached = PhotoThumbnails::shared().cached(attachment, m_message.id())) {
        const int width = PhotoThumbnails::tileWidth(cached->width(), cached->height(), 112);
        picture->setFixedWidth(width);
        picture->setPixmap(tilePicture(*cached, width, picture));
    }
    column->addWidget(picture);
    // The mark lies centred over the picture while the file is fetched.
    auto *over = new QGridLayout(picture);
    over->setContentsMargins(0, 0, 0, 0);
    auto *progress = new AttachmentProgress(nullptr, 16, picture);
    progress->hide();
    over->addWidget(progress, 0, 0, Qt::AlignCenter);
    m_marks.insert(attachment.section, Mark{progress, nullptr, nullptr});
    auto *name = new QLabel;
    QFont f = name->font();
    setKitPointSize(f, 11 * s);
    name->setFont(f);
    name->setStyleSheet(QStringLiteral("color:%1").arg(Palette::secondaryText.resolve(this).name()));
    name->setObjectName(QStringLiteral("attachmentTileName"));
    name->setText(QFontMetrics(f).elidedText(attachment.filename, Qt::ElideMiddle, picture->width()));
    name->setTextFormat(Qt::PlainText);
    column->addWidget(name);
    m_tiles.insert(attachment.section, picture);
    QPointer<AttachmentStrip> self(this);
    tile->clicked = [self, attachment] {
        if (self)
            startTask([](QPointer<AttachmentStrip> self, MailAttachment a) -> QCoro::Task<void> {
                if (self)
                    co_await self->quickLook(a);
            }(self, attachment));
    };
    tile->menu = [self, attachment](QPoint at) {
        if (self)
            self->showMenu(attachment, at);
    };
    tile->dragged = [self, attachment]() -> QMimeData * {
        return new AttachmentDragData(self ? self->m_mail : ConversationMail(), attachment,
                                      self ? self->m_message.id() : QString());
    };
    return tile;
}

// Fetches photos one after another, in message order. The strip may be deleted during a co_await,
// so the loop runs over a local copy of the message, and self is checked before members are
// touched again.
QCoro::Task<void> AttachmentStrip::loadThumbnails()
{
    QPointer<AttachmentStrip> self(this);
    const MailMessage message = m_message;
    const qreal scale = devicePixelRatioF();
    for (const MailAttachment &a : message->attachments) {
        if (!self || !self->m_mail)
            co_return;
        if (!isTile(a) || PhotoThumbnails::shared().cached(a, message.id()))
            continue;
        const std::optional<QImage> image =
            co_await PhotoThumbnails::shared().thumbnail(a, message.id(), *self->m_mail.attachments,
                                                         *self->m_mail.storeSignals, 112, scale);
        if (!self)
            co_return;
        QLabel *picture = self->m_tiles.value(a.section);
        if (!picture)
            continue;
        if (image) {
            const int width = PhotoThumbnails::tileWidth(image->width(), image->height(), 112);
            picture->setFixedWidth(width);
            picture->setPixmap(tilePicture(*image, width, picture));
            // The name under it is cut to the tile's new width.
            if (QWidget *tile = picture->parentWidget())
                if (auto *name = tile->findChild<QLabel *>(QStringLiteral("attachmentTileName")))
                    name->setText(name->fontMetrics().elidedText(a.filename, Qt::ElideMiddle, width));
            // The row sits in a side scroller that does not follow its
            // content: it takes the wider tile itself.
            if (QWidget *tile = picture->parentWidget()) {
                // The tile first, then the row: the row's size is taken from its tiles, so the
                // other way round it would be measured with the old width.
                tile->adjustSize();
                if (QWidget *row = tile->parentWidget())
                    row->adjustSize();
            }
        } else {
            picture->setPixmap(IconSet::pixmap(QStringLiteral("attachment-02"), QSizeF(18, 18),
                                               Palette::tertiaryText.resolve(picture), picture->devicePixelRatioF()));
        }
    }
}

// exec() blocks until the menu closes; the chosen action only starts its coroutine, which can run
// on after the menu is gone. Each entry fetches the file by itself, so none needs an earlier
// download.
void AttachmentStrip::showMenu(const MailAttachment &attachment, const QPoint &at)
{
    QMenu menu(this);
    QPointer<AttachmentStrip> self(this);
    menu.addAction(tr("Quick Look"), this, [self, attachment] {
        if (self)
            startTask([](QPointer<AttachmentStrip> self, MailAttachment a) -> QCoro::Task<void> {
                if (self)
                    co_await self->quickLook(a);
            }(self, attachment));
    });
    menu.addAction(tr("Open"), this, [self, attachment] {
        if (self)
            startTask([](QPointer<AttachmentStrip> self, MailAttachment a) -> QCoro::Task<void> {
                if (self)
                    co_await self->open(a);
            }(self, attachment));
    });
    menu.addAction(tr("Save…"), this, [self, attachment] {
        if (self)
            startTask([](QPointer<AttachmentStrip> self, MailAttachment a) -> QCoro::Task<void> {
                if (self)
                    co_await self->save(a);
            }(self, attachment));
    });
    menu.exec(at);
}

// Gives the path of the file, or an empty string when there is no mail, the same section is
// already being fetched, the download fails or the strip goes away meanwhile. Callers must test
// for empty and do nothing then. Mail and message id are copied up front because members can't be
// read once the strip is gone.
QCoro::Task<QString> AttachmentStrip::withFile(MailAttachment attachment)
{
    QPointer<AttachmentStrip> self(this);
    const ConversationMail mail = m_mail;
    const QString id = m_message.id();
    if (!mail || m_downloading.contains(attachment.section))
        co_return QString();
    // Bars a second click from starting a second fetch. From here to the remove() below, every way
    // out that leaves the strip alive must take the section out again, or later clicks on this
    // attachment would do nothing.
    m_downloading.insert(attachment.section);
    QString path;
    try {
        // Started first, so that the mark can follow the download it began.
        QCoro::Task<QString> fetching = mail.attachments->asFile(attachment, id);
        setDownloading(attachment.section, true);
        path = co_await fetching;
    } catch (const std::exception &e) {
        if (mail)
            mail.notices->logQuietFailure(tr("Couldn't download %1").arg(attachment.filename), e, std::nullopt,
                                   QStringLiteral("withFile(_:_:)"));
    }
    if (!self)
        co_return QString();
    m_downloading.remove(attachment.section);
    setDownloading(attachment.section, false);
    co_return path;
}

void AttachmentStrip::setDownloading(const QString &section, bool downloading)
{
    const auto found = m_marks.find(section);
    if (found == m_marks.end() || !found->progress)
        return;
    Mark &mark = *found;
    // Turning on looks up the running download under message id, bar and section, so section "2"
    // of message "m1" is "m1|2". The fetch must have begun by then for its download to be found.
    if (downloading) {
        // A file already at hand has no download, and the mark spins.
        mark.download = m_mail ? m_mail.attachments->downloads().value(m_message.id() + u'|' + section) : nullptr;
        mark.progress->setDownload(mark.download.get());
    } else {
        // The widget lets go of the download before the pointer that holds it is dropped; the
        // other order could leave it with a deleted object.
        mark.progress->setDownload(nullptr);
        mark.download.reset();
    }
    mark.progress->setVisible(downloading);
    if (mark.icon)
        mark.icon->setVisible(!downloading);
}

bool AttachmentStrip::showsProgress(const QString &section) const
{
    const auto found = m_marks.constFind(section);
    // isHidden() rather than !isVisible(): it tells what setVisible() last asked for, even while
    // the strip's own window isn't on screen.
    return found != m_marks.constEnd() && found->progress && !found->progress->isHidden();
}

QCoro::Task<void> AttachmentStrip::activate(MailAttachment attachment)
{
    if (AttachmentOpening::isAttachedMessage(attachment))
        co_await open(attachment);
    else
        co_await quickLook(attachment);
}

QCoro::Task<void> AttachmentStrip::quickLook(MailAttachment attachment)
{
    QPointer<AttachmentStrip> self(this);
    const QString path = co_await withFile(attachment);
    // An empty path means withFile() turned the request away or has already reported the failure,
    // so nothing more is said.
    if (self && !path.isEmpty())
        AttachmentQuickLook::show(path, attachment, window(), m_mail, m_opening);
}

QCoro::Task<void> AttachmentStrip::open(MailAttachment attachment)
{
    QPointer<AttachmentStrip> self(this);
    const QString path = co_await withFile(attachment);
    // Unlike quickLook(), this passes m_keep on, so that the window of an attached message
    // receives it.
    if (self && !path.isEmpty())
        AttachmentOpening::openFile(path, attachment, window(), m_mail, self->m_keep, {}, m_opening);
}

QCoro::Task<void> AttachmentStrip::save(MailAttachment attachment)
{
    QPointer<AttachmentStrip> self(this);
    const ConversationMail mail = m_mail;
    const QString id = m_message.id();
    if (!mail)
        co_return;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The place is asked for before anything is fetched, so a cancelled dialog costs no download.
    // What follows uses only the copied mail and id, and the save goes on even when the strip is
    // closed meanwhile.
    const QString where = QFileDialog::getSaveFileName(
        window(), tr("Save"), QDir(folder).filePath(AttachmentDownloads::fileNameWithExtension(attachment)));
    if (where.isEmpty())
        co_return;
    try {
        const QByteArray bytes = co_await mail.attachments->download(attachment, id);
        // A failed write is thrown so that it shares the one report below with a failed download.
        if (const KeptFileOutcome written = writeKeptFile(where, bytes); !written)
            throw Error(tr("Couldn't save %1").arg(attachment.filename), QStringLiteral("write failed: %1").arg(written.reason));
    } catch (const std::exception &e) {
        if (mail)
            mail.notices->logQuietFailure(tr("Couldn't save %1").arg(attachment.filename), e, std::nullopt,
                                   QStringLiteral("save(_:)"));
    }
}

QCoro::Task<void> AttachmentStrip::saveAll()
{
    QPointer<AttachmentStrip> self(this);
    QFileDialog dialog(window(), tr("Save All"),
                       QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, tr("Save Here"));
    // exec() runs the event loop, so the strip may be gone when it returns; without the check for
    // self the call below would run on a deleted object.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty() || !self)
        co_return;
    const QString folder = dialog.selectedFiles().constFirst();
    co_await saveAllTo(folder);
}

// Fetches and writes the attachments one by one and stops at the first failure: when the second of
// three fails, the first stays in the folder, the third is never fetched, the result is false and
// no notice of success appears.
QCoro::Task<bool> AttachmentStrip::saveAllTo(QString folder)
{
    QPointer<AttachmentStrip> self(this);
    const ConversationMail mail = m_mail;
    const MailMessage message = m_message;
    if (!mail || folder.isEmpty())
        co_return false;
    // All are marked before the first fetch, so withFile() turns clicks away on those still
    // waiting their turn too.
    for (const MailAttachment &a : message->attachments) {
        m_downloading.insert(a.section);
        setDownloading(a.section, true);
    }
    const QString messageID = message.id();
    bool saved = true;
    try {
        for (const MailAttachment &a : message->attachments) {
            const MailAttachment part = a;
            const QByteArray bytes = co_await mail.attachments->download(part, messageID);
            // A name that is taken gets " 2", " 3"...: nothing is overwritten.
            const QString path = AttachmentDownloads::uniqueFilePath(AttachmentDownloads::fileNameWithExtension(a), folder);
            if (const KeptFileOutcome written = writeKeptFile(path, bytes); !written)
                throw Error(tr("Couldn't save the attachments"), written.reason);
        }
    } catch (const std::exception &e) {
        saved = false;
        if (mail)
            mail.notices->logQuietFailure(tr("Couldn't save the attachments"), e, std::nullopt, QStringLiteral("saveAll()"));
    }
    // Runs after success and failure alike, or the marks would stay on and withFile() would go on
    // refusing these sections.
    if (self)
        for (const MailAttachment &a : message->attachments) {
            m_downloading.remove(a.section);
            setDownloading(a.section, false);
        }
    if (saved && mail)
        mail.notices->savedAttachmentsNotice(QUrl::fromLocalFile(folder), int(message->attachments.size()));
    co_return saved;
}

// ---------------------------------------------------------------------------

AttachmentDragData::AttachmentDragData(const ConversationMail &mail, MailAttachment attachment, QString messageID)
    : m_mail(mail), m_attachment(std::move(attachment)), m_messageID(std::move(messageID))
{
}

// Only the promise of a file is made here; nothing is fetched until retrieveData() is called.
QStringList AttachmentDragData::formats() const
{
    return {QStringLiteral("text/uri-list")};
}

bool AttachmentDragData::hasFormat(const QString &mimeType) const
{
    return mimeType == QLatin1String("text/uri-list");
}

// Drops the extension only when the file's type is known to carry it. "photo.JPG" declared
// image/jpeg has "jpg" among its suffixes and gives "photo"; "notes.xyz" declared text/plain
// doesn't and keeps its whole name.
QString AttachmentDragData::suggestedName() const
{
    const QString name = AttachmentDownloads::fileNameWithExtension(m_attachment);
    const auto [stem, extension] = AttachmentDownloads::splitExtension(name);
    if (extension.isEmpty())
        return name;
    const QMimeType type = QMimeDatabase().mimeTypeForName(m_attachment.mimeType.toLower());
    // The unspecific default type says nothing about suffixes, so like an unknown one it gives way
    // to the type found by the name.
    const QMimeType byName = type.isValid() && !type.isDefault() ? type
                                                                 : QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    for (const QString &suffix : byName.suffixes())
        if (suffix.compare(extension, Qt::CaseInsensitive) == 0)
            return stem;
    return name;
}

// Blocks the caller while the file is fetched, but keeps the event loop turning. A path once found
// is kept in m_file, so repeated requests fetch once; a failure isn't kept, and the next request
// tries again.
std::optional<QString> AttachmentDragData::file() const
{
    if (m_file)
        return m_file;
    if (!m_mail)
        return std::nullopt;
    // Fetched only now, when the drop target asks for it: the drag waits.
    QEventLoop loop;
    // Set by the task, which may end before startTask() returns when the file is at hand. quit()
    // on a loop not yet running has no effect, so exec() must be skipped then, or it would wait
    // although the work is done.
    bool done = false;
    QString path;
    startTask([](ConversationMail mail, MailAttachment a, QString id, QString *out, bool *finished,
       QEventLoop *wait) -> QCoro::Task<void> {
        try {
            if (mail)
                *out = co_await mail.attachments->asFile(a, id);
        } catch (const std::exception &e) {
            qCInfo(lcMail) << "attachments: a dragged attachment could not be fetched:" << e.what();
        }
        *finished = true;
        wait->quit();
    }(m_mail, m_attachment, m_messageID, &path, &done, &loop));
    if (!done) {
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        // User input is held back until the loop ends, so no click or key is handled in the middle
        // of a drop.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!done || path.isEmpty())
        return std::nullopt;
    m_file = path;
    return m_file;
}

QVariant AttachmentDragData::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (mimeType != QLatin1String("text/uri-list"))
        return QMimeData::retrieveData(mimeType, type);
    const auto path = file();
    // An empty variant tells the drop target there is no data, so a failed fetch drops nothing.
    if (!path)
        return {};
    // A list of addresses, which the data turns into the bytes a drop target reads.
    return QVariantList{QVariant(QUrl::fromLocalFile(*path))};
}

} // namespace qb
