#pragma once

#include "mail/text/FormattedParagraph.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QTextEdit>
#include <QUrl>

class QMenu;
#include <functional>
#include <optional>
#include <variant>

namespace qb {

class GrowingTextFormatting;
class OutsideClickWatcher;

// What a paste holds that a text field should not insert itself: files, or
// a picture (as PNG) that came without a rich-text form beside it.
struct PastedContent {
    QList<QUrl> files;
    QByteArray png;
    bool isFiles() const { return !files.isEmpty(); }
    static std::optional<PastedContent> read(const QMimeData *mime);
};

// The text view of the growing field: hands dropped and pasted files and
// pictures to its owner, makes pasted rich text match the field's look,
// offers "Paste and Match Style", formats with Ctrl+B, I and U in a
// formatting field, reports focus, can end editing on a click outside it,
// and continues lists.
class FormattingTextView : public QTextEdit {
    Q_OBJECT
public:
    enum class Trait { bold, italic };
    enum class Attribute { underline, strikethrough };

    explicit FormattingTextView(QWidget *parent = nullptr);

    bool formats = false;
    std::function<void(bool)> focusChanged;
    std::function<void(const PastedContent &)> onPaste;
    std::function<void(bool)> onDragFiles;
    QFont baseFont;
    QColor baseColor;   // none: the palette's text colour, which follows the appearance

    void setResignsOnOutsideClick(bool resigns);
    void setOnDropFiles(std::function<void(const QList<QUrl> &)> onDropFiles);
    bool takesFileDrops() const { return bool(m_onDropFiles); }
    // Set by the field so the shortcuts can refresh the model.
    void setFormatting(GrowingTextFormatting *formatting);

    // Formatting of the selection (or, with none, of what is typed next).
    // Each change is one step of the view's own undo history.
    void toggleTrait(Trait trait);
    void toggleAttribute(Attribute attribute);
    void toggleList(FormattedParagraph::List kind);
    void clearFormatting();
    void setParagraphAlignment(FormattedParagraph::Alignment alignment);
    void restoreParagraphs(const QList<FormattedParagraph> &paragraphs);

    // Return with Shift in a field that submits on Return: a new item of
    // the list the caret is in, or the end of an empty item's list. False
    // outside a list.
    bool continueList();
    // Inserts the clipboard's plain text with the typing look.
    void pasteAsPlainText();
    // The pasted range made to look typed: the field's font (keeping bold
    // and italic) and colour, without links, backgrounds and the like.
    void matchPastedStyle(int from, int to);
    // The text view's context menu with "Paste and Match Style" right
    // below Paste.
    QMenu *buildContextMenu(const QPoint &position);
    // The character format of typing in the field's own look.
    QTextCharFormat baseFormat() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

public:
    // The text's pictures: its own, and our compiled-in ones; never a file
    // of this computer that pasted mail names (`file:///dev/zero` would
    // never end), nor one a relative name resolves to.
    QVariant loadResource(int type, const QUrl &name) override;
    // The shortcut handling of a key press; true when it was handled.
    bool handleShortcut(QKeyEvent *event);
    // The owner's Return handling; true when handled.
    std::function<bool(QKeyEvent *)> returnPressed;

private:
    QList<QUrl> droppedFiles(const QMimeData *mime) const;
    void toggleFormat(const std::function<bool(const QTextCharFormat &)> &has,
                      const std::function<void(QTextCharFormat &, bool)> &with);
    void reread();

    std::function<void(const QList<QUrl> &)> m_onDropFiles;
    QPointer<GrowingTextFormatting> m_formatting;
    OutsideClickWatcher *m_outsideClicks = nullptr;
};

} // namespace qb
