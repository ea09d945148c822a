/*
 * A text edit whose pasting, dropping and keys can be steered by its owner through settable
 * callbacks. The formatting commands find the paragraphs or runs under the cursor through RichText
 * and change them inside one edit block, so that a single undo takes the change back; after a
 * shortcut the attached formatting object reads the state again. Files and pictures being pasted
 * go to `onPaste` when it's set; other data goes in through Qt and, with `formats` on, is brought
 * to the field's own font and colour.
 */
#include "ui/kit/FormattingTextView.h"

#include "ui/kit/GrowingTextFormatting.h"
#include "ui/kit/RichText.h"
#include "ui/kit/Watchers.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextList>

namespace qb {

// Files win over all else, and links that aren't local are passed over. An empty result means the
// data is to be pasted as text, or holds nothing of use here.
std::optional<PastedContent> PastedContent::read(const QMimeData *mime)
{
    if (!mime)
        return std::nullopt;
    PastedContent content;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            content.files.append(url);
    }
    if (!content.files.isEmpty())
        return content;
    // Rich text is asked for before pictures: data with both HTML and an image gives nothing here,
    // so its text is what gets pasted.
    const bool rich = mime->hasHtml() || mime->hasFormat(QStringLiteral("text/rtf"))
        || mime->hasFormat(QStringLiteral("text/richtext"));
    if (rich)
        return std::nullopt;
    // PNG data is taken byte for byte; another image format is decoded and encoded as PNG.
    if (mime->hasFormat(QStringLiteral("image/png"))) {
        content.png = mime->data(QStringLiteral("image/png"));
        return content;
    }
    if (mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        QBuffer buffer(&content.png);
        buffer.open(QIODevice::WriteOnly);
        if (image.isNull() || !image.save(&buffer, "PNG"))
            return std::nullopt;
        return content;
    }
    return std::nullopt;
}

FormattingTextView::FormattingTextView(QWidget *parent)
    : QTextEdit(parent), baseFont(QApplication::font())
{
}

QTextCharFormat FormattingTextView::baseFormat() const
{
    QTextCharFormat f;
    f.setFont(baseFont);
    // Without a valid colour the foreground stays unset, and the text follows the widget's
    // palette.
    if (baseColor.isValid())
        f.setForeground(baseColor);
    return f;
}

void FormattingTextView::setResignsOnOutsideClick(bool resigns)
{
    if (resigns && !m_outsideClicks) {
        // The watcher's own callback does nothing. It is on only while the field has the focus, so
        // one made when the field already has it must start at once.
        m_outsideClicks = new OutsideClickWatcher(this, [] {});
        m_outsideClicks->setOn(hasFocus());
    } else if (!resigns && m_outsideClicks) {
        delete m_outsideClicks;
        m_outsideClicks = nullptr;
    }
}

void FormattingTextView::setOnDropFiles(std::function<void(const QList<QUrl> &)> onDropFiles)
{
    m_onDropFiles = std::move(onDropFiles);
    setAcceptDrops(true);
}

void FormattingTextView::setFormatting(GrowingTextFormatting *formatting)
{
    m_formatting = formatting;
}

void FormattingTextView::reread()
{
    if (m_formatting) {
        m_formatting->read();
        m_formatting->rememberParagraphs();
    }
}

void FormattingTextView::toggleFormat(const std::function<bool(const QTextCharFormat &)> &has,
                                      const std::function<void(QTextCharFormat &, bool)> &with)
{
    QTextCursor cursor = textCursor();
    QTextCharFormat change;
    if (!cursor.hasSelection()) {
        // Only what is typed next.
        with(change, !has(currentCharFormat()));
        mergeCurrentCharFormat(change);
        return;
    }
    // Off only when every run of the selection has it; on otherwise.
    const QList<QTextCharFormat> formats = RichText::selectionFormats(cursor);
    // `change` carries the one property being switched, so merging leaves the rest of each run
    // alone. With a bold and a plain word selected, the first call makes both bold and the second
    // makes both plain.
    with(change, !std::all_of(formats.begin(), formats.end(), has));
    cursor.beginEditBlock();
    cursor.mergeCharFormat(change);
    cursor.endEditBlock();
}

void FormattingTextView::toggleTrait(Trait trait)
{
    if (trait == Trait::bold)
        toggleFormat([](const QTextCharFormat &f) { return RichText::isBold(f); },
                     [](QTextCharFormat &f, bool on) { f.setFontWeight(on ? QFont::Bold : QFont::Normal); });
    else
        toggleFormat([](const QTextCharFormat &f) { return f.fontItalic(); },
                     [](QTextCharFormat &f, bool on) { f.setFontItalic(on); });
}

void FormattingTextView::toggleAttribute(Attribute attribute)
{
    if (attribute == Attribute::underline)
        toggleFormat([](const QTextCharFormat &f) { return f.fontUnderline(); },
                     [](QTextCharFormat &f, bool on) { f.setFontUnderline(on); });
    else
        toggleFormat([](const QTextCharFormat &f) { return f.fontStrikeOut(); },
                     [](QTextCharFormat &f, bool on) { f.setFontStrikeOut(on); });
}

void FormattingTextView::toggleList(FormattedParagraph::List kind)
{
    QTextCursor cursor = textCursor();
    const QList<QTextBlock> blocks = RichText::coveredBlocks(cursor);
    if (blocks.isEmpty())
        return;
    // Bulleted and plain paragraphs together aren't all of the kind, so the first call makes them
    // all bulleted and the next takes them all out.
    const bool takeOut = std::all_of(blocks.begin(), blocks.end(),
                                     [kind](const QTextBlock &b) { return RichText::listKind(b) == kind; });
    QTextCursor edit(document());
    edit.beginEditBlock();
    if (takeOut) {
        for (const QTextBlock &b : blocks) {
            if (QTextList *list = b.textList())
                list->remove(b);
            // Leaving a list hands its indent on to the paragraph, so the indent is cleared to
            // bring the text back to the margin.
            QTextCursor c(b);
            QTextBlockFormat f = c.blockFormat();
            f.setIndent(0);
            f.setObjectIndex(-1);
            c.setBlockFormat(f);
        }
    } else {
        // A list of the same kind just above is carried on: below items 1 and 2, the new item is
        // number 3 rather than the start of another list.
        QTextList *target = nullptr;
        const QTextBlock before = blocks.first().previous();
        if (before.isValid() && RichText::listKind(before) == kind)
            target = before.textList();
        for (const QTextBlock &b : blocks) {
            if (QTextList *list = b.textList(); list && list != target)
                list->remove(b);
            if (!target) {
                QTextCursor c(b);
                QTextListFormat lf;
                lf.setStyle(kind == FormattedParagraph::List::bulleted ? QTextListFormat::ListDisc
                                                                       : QTextListFormat::ListDecimal);
                target = c.createList(lf);
            } else if (b.textList() != target) {
                target->add(b);
            }
        }
    }
    edit.endEditBlock();
    // The caret stands at the end of the changed paragraphs.
    QTextCursor caret(blocks.last());
    caret.movePosition(QTextCursor::EndOfBlock);
    setTextCursor(caret);
}

void FormattingTextView::clearFormatting()
{
    QTextCursor cursor = textCursor();
    const QList<QTextBlock> blocks = RichText::coveredBlocks(cursor);
    QTextCursor edit(document());
    edit.beginEditBlock();
    for (const QTextBlock &b : blocks) {
        if (QTextList *list = b.textList())
            list->remove(b);
        QTextCursor c(b);
        c.setBlockFormat(QTextBlockFormat());
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        c.setCharFormat(baseFormat());
        // The block's character format counts too: it's what an empty paragraph uses for the text
        // typed into it.
        c.setBlockCharFormat(baseFormat());
    }
    edit.endEditBlock();
    QTextCursor caret(blocks.last());
    caret.movePosition(QTextCursor::EndOfBlock);
    setTextCursor(caret);
    // Moving the caret takes the format from the text beside it; this makes sure that typing goes
    // on in the base format.
    setCurrentCharFormat(baseFormat());
}

void FormattingTextView::setParagraphAlignment(FormattedParagraph::Alignment alignment)
{
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    for (const QTextBlock &b : RichText::coveredBlocks(cursor)) {
        QTextCursor c(b);
        QTextBlockFormat f = c.blockFormat();
        // Left is stored as no alignment at all, so a paragraph set back to left has the same
        // format as one never aligned.
        if (alignment == FormattedParagraph::Alignment::left)
            f.clearProperty(QTextFormat::BlockAlignment);
        else
            f.setAlignment(RichText::qtAlignment(alignment));
        c.setBlockFormat(f);
    }
    cursor.endEditBlock();
}

void FormattingTextView::restoreParagraphs(const QList<FormattedParagraph> &paragraphs)
{
    RichText::restore(*document(), paragraphs, baseFont, baseColor);
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
}

// Returns false with nothing changed when the cursor isn't in a list, so the caller can break the
// line as usual.
bool FormattingTextView::continueList()
{
    QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    QTextList *list = block.textList();
    if (!list)
        return false;
    // An empty item ends the list: toggling the kind it already has takes the paragraph out.
    if (block.text().trimmed().isEmpty()) {
        toggleList(*RichText::listKind(block));
        return true;
    }
    // A new block inside a list item joins the same list.
    cursor.insertBlock();
    setTextCursor(cursor);
    return true;
}

void FormattingTextView::pasteAsPlainText()
{
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    if (!mime || !mime->hasText())
        return;
    QTextCursor cursor = textCursor();
    cursor.insertText(mime->text(), currentCharFormat());
    setTextCursor(cursor);
}

// Keeps the emphasis of the text from `from` up to `to` but builds each format anew from the base,
// so the source's font, size and colours go. Fragments are clipped to the range: for 5 to 12, one
// at 0 with length 8 is changed from 5 to 8.
void FormattingTextView::matchPastedStyle(int from, int to)
{
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (QTextBlock b = document()->findBlock(from); b.isValid() && b.position() < to; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const int start = std::max(from, frag.position());
            const int end = std::min(to, frag.position() + frag.length());
            if (start >= end)
                continue;
            const QTextCharFormat old = frag.charFormat();
            QTextCharFormat f = baseFormat();
            f.setFontWeight(RichText::isBold(old) ? QFont::Bold : QFont::Normal);
            f.setFontItalic(old.fontItalic());
            // Underline and strike-out stay; links, grounds and offsets go.
            f.setFontUnderline(old.fontUnderline() && !old.isAnchor());
            f.setFontStrikeOut(old.fontStrikeOut());
            QTextCursor c(document());
            c.setPosition(start);
            c.setPosition(end, QTextCursor::KeepAnchor);
            c.setCharFormat(f);
        }
    }
    cursor.endEditBlock();
}

// Answers for what the document's HTML refers to. Built-in resources and data URLs go to Qt; a
// picture at a web address or in a file comes out empty, so showing HTML here fetches nothing from
// elsewhere.
QVariant FormattingTextView::loadResource(int type, const QUrl &name)
{
    const QString scheme = name.scheme().toLower();
    const bool ours = scheme == QLatin1String("qrc") || (scheme.isEmpty() && name.path().startsWith(QLatin1Char(':')));
    // An empty answer would send the document to the file itself: it gets
    // an empty picture (or sheet) instead.
    if (!ours && scheme != QLatin1String("data"))
        return type == QTextDocument::ImageResource ? QVariant(QImage()) : QVariant(QString());
    return QTextEdit::loadResource(type, name);
}

// Qt enables pasting and accepts drags by this answer. The base class looks for text, so a picture
// alone counts only through the first check, and only when `onPaste` is there to handle it.
bool FormattingTextView::canInsertFromMimeData(const QMimeData *source) const
{
    if (onPaste && PastedContent::read(source))
        return true;
    return QTextEdit::canInsertFromMimeData(source);
}

void FormattingTextView::insertFromMimeData(const QMimeData *source)
{
    if (onPaste) {
        if (const auto pasted = PastedContent::read(source)) {
            onPaste(*pasted);
            return;
        }
    }
    // Taken before the paste, which moves the cursor: with the caret at 10, five pasted characters
    // leave it at 15, and 10 to 15 is the range to restyle. A replaced selection starts the range
    // at its front.
    const int start = textCursor().selectionStart();
    QTextEdit::insertFromMimeData(source);
    const int after = textCursor().position();
    if (formats && after > start && after <= document()->characterCount())
        matchPastedStyle(start, after);
}

// The caller owns the menu. The added action is told by its object name, so a menu that has it
// already is returned as it is.
QMenu *FormattingTextView::buildContextMenu(const QPoint &position)
{
    QMenu *menu = createStandardContextMenu(position);
    const auto actions = menu->actions();
    QAction *paste = nullptr;
    for (QAction *a : actions) {
        if (a->objectName() == QLatin1String("paste-match-style"))
            return menu;
        if (!paste && a->objectName() == QLatin1String("edit-paste"))
            paste = a;
    }
    if (paste) {
        const qsizetype at = actions.indexOf(paste);
        QAction *plain = new QAction(tr("Paste and Match Style"), menu);
        plain->setObjectName(QStringLiteral("paste-match-style"));
        plain->setEnabled(paste->isEnabled());
        connect(plain, &QAction::triggered, this, &FormattingTextView::pasteAsPlainText);
        // Goes right after Paste; a null action to insert before puts it at the end.
        menu->insertAction(at + 1 < actions.size() ? actions[at + 1] : nullptr, plain);
    }
    return menu;
}

void FormattingTextView::contextMenuEvent(QContextMenuEvent *event)
{
    std::unique_ptr<QMenu> menu(buildContextMenu(event->pos()));
    menu->exec(event->globalPos());
}

bool FormattingTextView::handleShortcut(QKeyEvent *event)
{
    // Other flags, such as the keypad's, are masked off so the comparisons below can be exact.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods == (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier) && event->key() == Qt::Key_V) {
        pasteAsPlainText();
        return true;
    }
    // Plain pasting above works whether or not `formats` is on; the style keys need it.
    if (mods != Qt::ControlModifier || !formats)
        return false;
    switch (event->key()) {
    case Qt::Key_B: toggleTrait(Trait::bold); break;
    case Qt::Key_I: toggleTrait(Trait::italic); break;
    case Qt::Key_U: toggleAttribute(Attribute::underline); break;
    default: return false;
    }
    reread();
    return true;
}

void FormattingTextView::keyPressEvent(QKeyEvent *event)
{
    if (handleShortcut(event))
        return;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && returnPressed && returnPressed(event))
        return;
    QTextEdit::keyPressEvent(event);
}

void FormattingTextView::focusInEvent(QFocusEvent *event)
{
    QTextEdit::focusInEvent(event);
    if (m_outsideClicks)
        m_outsideClicks->setOn(true);
    if (focusChanged)
        focusChanged(true);
}

void FormattingTextView::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    if (m_outsideClicks)
        m_outsideClicks->setOn(false);
    if (focusChanged)
        focusChanged(false);
}

QList<QUrl> FormattingTextView::droppedFiles(const QMimeData *mime) const
{
    QList<QUrl> files;
    // With no handler set the list is empty, and the drag methods fall back to Qt's text dropping.
    if (!m_onDropFiles || !mime)
        return files;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            files.append(url);
    }
    return files;
}

void FormattingTextView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!droppedFiles(event->mimeData()).isEmpty()) {
        if (onDragFiles)
            onDragFiles(true);
        // Copy is set whatever the source proposes; a move could have it delete its files after
        // the drop.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QTextEdit::dragEnterEvent(event);
}

void FormattingTextView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!droppedFiles(event->mimeData()).isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QTextEdit::dragMoveEvent(event);
}

void FormattingTextView::dragLeaveEvent(QDragLeaveEvent *event)
{
    // Called for drags of plain text as well, so the receiver must take false without a true
    // before it.
    if (onDragFiles)
        onDragFiles(false);
    QTextEdit::dragLeaveEvent(event);
}

void FormattingTextView::dropEvent(QDropEvent *event)
{
    const QList<QUrl> files = droppedFiles(event->mimeData());
    if (!files.isEmpty()) {
        if (onDragFiles)
            onDragFiles(false);
        m_onDropFiles(files);
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    if (onDragFiles)
        onDragFiles(false);
    QTextEdit::dropEvent(event);
}

} // namespace qb
