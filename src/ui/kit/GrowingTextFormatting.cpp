/*
 * Keeps a copy of the formatting at the text view's selection for the controls to show, and passes
 * their operations on to the view. After an operation or a restore the view is changed first, then
 * read again, and its paragraphs are remembered last. Those remembered paragraphs answer for the
 * text once the view is destroyed, and a restore asked for before there is a view waits until
 * applyPendingRestore finds one.
 */
#include "ui/kit/GrowingTextFormatting.h"

#include "ui/kit/FormattingTextView.h"
#include "ui/kit/RichText.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

namespace qb {

GrowingTextFormatting::GrowingTextFormatting(QObject *parent) : QObject(parent) {}

void GrowingTextFormatting::setTextView(FormattingTextView *view)
{
    m_textView = view;
    if (view)
        view->setFormatting(this);
}

template<typename T>
void GrowingTextFormatting::assign(T &field, const T &value)
{
    // Equal values stay silent, so frequent reads cost no signals. One read can emit several
    // times, and a listener may then see later fields still holding old values.
    if (field == value)
        return;
    field = value;
    emit changed();
}

void GrowingTextFormatting::read()
{
    if (!m_textView)
        return;
    const QTextCursor cursor = m_textView->textCursor();
    // Without a selection the typing format is the only entry, so the controls show what the next
    // character will look like.
    const QList<QTextCharFormat> formats =
        cursor.hasSelection() ? RichText::selectionFormats(cursor) : QList{m_textView->currentCharFormat()};
    const auto all = [&formats](auto test) {
        // all_of is true for an empty list, which would light every control; no formats must mean
        // off.
        return !formats.isEmpty() && std::all_of(formats.begin(), formats.end(), test);
    };
    assign(m_bold, all([](const QTextCharFormat &f) { return RichText::isBold(f); }));
    assign(m_italic, all([](const QTextCharFormat &f) { return f.fontItalic(); }));
    assign(m_underlined, all([](const QTextCharFormat &f) { return f.fontUnderline(); }));
    assign(m_struck, all([](const QTextCharFormat &f) { return f.fontStrikeOut(); }));
    const QTextBlock block = m_textView->document()->findBlock(cursor.selectionStart());
    assign(m_list, block.isValid() ? RichText::listKind(block) : std::nullopt);
    assign(m_alignment, block.isValid() ? RichText::alignment(block) : FormattedParagraph::Alignment::left);
}

void GrowingTextFormatting::rememberParagraphs()
{
    // Call this while the view exists: without one it replaces the remembered paragraphs with
    // nothing.
    m_lastParagraphs = m_textView ? RichText::paragraphsIfStyled(*m_textView->document()) : std::nullopt;
}

std::optional<QList<FormattedParagraph>> GrowingTextFormatting::paragraphs() const
{
    if (m_textView)
        return RichText::paragraphsIfStyled(*m_textView->document());
    return m_lastParagraphs;
}

void GrowingTextFormatting::restore(const QList<FormattedParagraph> &paragraphs)
{
    m_pendingRestore = paragraphs;
    if (m_textView)
        applyPendingRestore();
}

void GrowingTextFormatting::applyPendingRestore()
{
    if (!m_pendingRestore || !m_textView)
        return;
    // Taken out and cleared before the view is edited, so a nested call during the restore finds
    // nothing left to apply.
    const auto paragraphs = std::move(*m_pendingRestore);
    m_pendingRestore.reset();
    m_textView->restoreParagraphs(paragraphs);
    read();
    rememberParagraphs();
}

void GrowingTextFormatting::apply(Operation operation)
{
    if (!m_textView)
        return;
    if (m_textView->window())
        m_textView->setFocus();
    using A = FormattedParagraph::Alignment;
    switch (operation) {
    case Operation::bold: m_textView->toggleTrait(FormattingTextView::Trait::bold); break;
    case Operation::italic: m_textView->toggleTrait(FormattingTextView::Trait::italic); break;
    case Operation::underline: m_textView->toggleAttribute(FormattingTextView::Attribute::underline); break;
    case Operation::strikethrough: m_textView->toggleAttribute(FormattingTextView::Attribute::strikethrough); break;
    case Operation::bulletList: m_textView->toggleList(FormattedParagraph::List::bulleted); break;
    case Operation::numberList: m_textView->toggleList(FormattedParagraph::List::numbered); break;
    case Operation::clear: m_textView->clearFormatting(); break;
    case Operation::alignLeft: m_textView->setParagraphAlignment(A::left); break;
    case Operation::alignCenter: m_textView->setParagraphAlignment(A::center); break;
    case Operation::alignRight: m_textView->setParagraphAlignment(A::right); break;
    }
    // A format change need not move the caret or the selection, so the values are read here rather
    // than left to those signals.
    read();
    rememberParagraphs();
}

void GrowingTextFormatting::openCharacterPalette(const std::function<void()> &action)
{
    QPointer<GrowingTextFormatting> self(this);
    // The action runs after 300 ms even if the view has gone by then, but not once this object is
    // destroyed.
    QTimer::singleShot(300, this, [self, action] {
        if (self && self->m_textView && self->m_textView->window()) {
            self->m_textView->window()->activateWindow();
            self->m_textView->window()->raise();
            self->m_textView->setFocus();
        }
        if (action)
            action();
    });
}

} // namespace qb
