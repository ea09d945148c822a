/*
 * Wraps a text view in a field that grows with its text between a minimum and a maximum number of
 * lines, then scrolls. An edit first gets its line spacing, then the formatting is remembered, the
 * layout is asked for a new height, the scroll bar is updated and textEdited is emitted. Text set
 * by code goes through the same steps without that signal, because m_settingText mutes the
 * handler. Size queries all end in contentHeight, which measures the text at a width, and
 * fittingHeight, which clamps the result.
 */
#include "ui/kit/GrowingTextView.h"

#include "ui/kit/GrowingTextFormatting.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <cmath>

namespace qb {

GrowingTextView::GrowingTextView(Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_view(new FormattingTextView(this))
{
    // No layout of our own: a parent layout would ask it, not this field, for
    // the height at a width.
    m_view->setGeometry(rect());
    // The height is not stretchable but depends on the width, so a parent layout asks
    // heightForWidth and gets the height of the wrapped text.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setAutoFillBackground(false);
    QPalette pal = m_view->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    if (m_options.color.isValid())
        pal.setColor(QPalette::Text, m_options.color);
    m_view->setPalette(pal);
    // The document's default margin would add to the measured height, and one line would no longer
    // fit in lineHeight.
    m_view->document()->setDocumentMargin(0);
    m_view->setAcceptRichText(m_options.formatting != nullptr);
    m_view->formats = m_options.formatting != nullptr;
    m_view->baseFont = m_options.font;
    m_view->baseColor = m_options.color;
    m_view->setFont(m_options.font);
    m_view->document()->setDefaultFont(m_options.font);
    m_view->setCurrentCharFormat(m_view->baseFormat());
    m_view->setUndoRedoEnabled(true);
    m_view->setResignsOnOutsideClick(m_options.resignsOnOutsideClick);
    m_view->focusChanged = [this](bool focused) {
        if (onFocusChange)
            onFocusChange(focused);
    };
    m_view->returnPressed = [this](QKeyEvent *event) { return onReturn(event); };

    connect(m_view, &QTextEdit::textChanged, this, [this] {
        // setText and applyLineSpacing change the document too; without this check the spacing
        // change would call this handler again without end.
        if (m_settingText)
            return;
        applyLineSpacing();
        if (m_options.formatting)
            m_options.formatting->rememberParagraphs();
        updateGeometry();
        updateScroller();
        emit textEdited(text());
        QPointer<FormattingTextView> view(m_view);
        // Deferred until the layout has had a chance to give the field its new height; scrolling
        // now would use the old one.
        QTimer::singleShot(0, this, [view] {
            if (view && view->hasFocus())
                view->ensureCursorVisible();
        });
    });
    if (m_options.formatting) {
        m_options.formatting->setTextView(m_view);
        connect(m_view, &QTextEdit::cursorPositionChanged, m_options.formatting, &GrowingTextFormatting::read);
        connect(m_view, &QTextEdit::selectionChanged, m_options.formatting, &GrowingTextFormatting::read);
        QPointer<GrowingTextFormatting> formatting(m_options.formatting);
        // Waits for the event loop, so a text set right after construction is in place before the
        // remembered paragraphs replace it.
        QTimer::singleShot(0, this, [formatting] {
            if (formatting)
                formatting->applyPendingRestore();
        });
    }
    applyLineSpacing();
}

QString GrowingTextView::text() const
{
    return m_view->toPlainText();
}

void GrowingTextView::setText(const QString &text)
{
    // Setting the same text again would reset the caret and the undo history, for instance when an
    // owner hands back what textEdited just reported.
    if (text == m_view->toPlainText())
        return;
    m_settingText = true;
    m_view->setPlainText(text);
    m_view->setCurrentCharFormat(m_view->baseFormat());
    applyLineSpacing();
    m_settingText = false;
    if (m_options.formatting)
        m_options.formatting->rememberParagraphs();
    updateGeometry();
    updateScroller();
}

void GrowingTextView::setOnPaste(std::function<void(const PastedContent &)> onPaste)
{
    m_view->onPaste = std::move(onPaste);
}

void GrowingTextView::setOnDropFiles(std::function<void(const QList<QUrl> &)> onDropFiles)
{
    m_view->setOnDropFiles(std::move(onDropFiles));
}

void GrowingTextView::setOnDragFiles(std::function<void(bool)> onDragFiles)
{
    m_view->onDragFiles = std::move(onDragFiles);
}

void GrowingTextView::setHidesText(bool hides)
{
    m_hidesText = hides;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(m_view);
        m_view->setGraphicsEffect(effect);
    }
    effect->setOpacity(hides ? 0.0 : 1.0);
    // Hidden text keeps its place and height, since just the opacity changes, but it must not be
    // edited unseen.
    m_view->setReadOnly(hides);
}

void GrowingTextView::setFocusRequest(int request)
{
    // The number itself has no meaning beyond being different: an owner asks for focus again by
    // passing a new one.
    if (request == m_focusRequest)
        return;
    m_focusRequest = request;
    focusLater();
}

void GrowingTextView::focusLater()
{
    QPointer<FormattingTextView> view(m_view);
    QTimer::singleShot(0, this, [view] {
        if (view && view->window() && view->isVisible())
            view->setFocus(Qt::OtherFocusReason);
    });
}

void GrowingTextView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_appeared) {
        m_appeared = true;
        // focusLater skips a view that is not visible, so a request made before the first show is
        // taken up here. Later shows do not take focus again.
        if (m_options.focusOnAppear || m_focusRequest > 0)
            focusLater();
    }
}

bool GrowingTextView::onReturn(QKeyEvent *event)
{
    if (!m_options.submitsOnReturn)
        return false;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Tested before Shift, so Alt+Shift+Return also inserts a plain break and does not go through
    // continueList.
    if (mods & Qt::AltModifier) {
        // Alt-Return is the plain line break of a field that submits.
        QTextCursor cursor = m_view->textCursor();
        cursor.insertBlock();
        m_view->setTextCursor(cursor);
        return true;
    }
    if (mods & Qt::ShiftModifier) {
        if (!m_view->continueList()) {
            QTextCursor cursor = m_view->textCursor();
            cursor.insertBlock();
            m_view->setTextCursor(cursor);
        }
        return true;
    }
    if (onSubmit)
        onSubmit();
    // Counts as handled even with no onSubmit set, so a submitting field gets no line break from a
    // bare Return.
    return true;
}

void GrowingTextView::applyLineSpacing()
{
    if (m_options.lineSpacing <= 0)
        return;
    QTextCursor cursor(m_view->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat f;
    f.setLineHeight(m_options.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    // The earlier value is put back rather than false, since setText calls this with the flag
    // already set.
    const bool wasSetting = m_settingText;
    m_settingText = true;
    cursor.mergeBlockFormat(f);
    m_settingText = wasSetting;
}

qreal GrowingTextView::lineHeight() const
{
    return std::ceil(QFontMetricsF(m_options.font).height());
}

int GrowingTextView::singleLineHeight()
{
    static const int height = [] {
        QFont font;
        font.setPixelSize(14);
        return int(std::ceil(QFontMetricsF(font).height()));
    }();
    return height;
}

qreal GrowingTextView::fittingHeight(qreal content, qreal line, int minLines, int maxLines, qreal spacing)
{
    // With lines of 17, a spacing of 2 and 1 to 5 lines, hMin is 17 and hMax is 4 * 2 + 5 * 17 =
    // 93: content of 0 gives 17, 55 stays 55 and 200 gives 93. Spacing counts between lines only,
    // and hMax wins if the limits cross.
    const qreal hMax = (maxLines - 1) * spacing + maxLines * line;
    const qreal hMin = std::max(minLines - 1, 0) * spacing + minLines * line;
    return std::ceil(std::min(hMax, std::max(content, hMin)));
}

qreal GrowingTextView::contentHeight(qreal width) const
{
    QTextDocument *doc = m_view->document();
    // An empty document reports 0, which fittingHeight raises to the minimum lines.
    if (doc->isEmpty())
        return 0;
    const qreal current = m_view->viewport()->width();
    // At the width already shown the live layout has the answer. Any other width is measured on a
    // copy, because setting it on the live document would wrap the visible text anew.
    if (current > 0 && std::abs(current - width) < 0.5)
        return doc->documentLayout()->documentSize().height();
    // A copy measures like the live text only with the live text's settings.
    std::unique_ptr<QTextDocument> copy(doc->clone());
    copy->setDefaultFont(doc->defaultFont());
    copy->setDefaultTextOption(doc->defaultTextOption());
    copy->setIndentWidth(doc->indentWidth());
    copy->setDocumentMargin(doc->documentMargin());
    copy->setTextWidth(width);
    return copy->documentLayout()->documentSize().height();
}

QSizeF GrowingTextView::sizeThatFits(std::optional<qreal> proposed) const
{
    qreal w;
    if (proposed && std::isinf(*proposed) && *proposed > 0)
        w = 10'000;
    else if (proposed && std::isfinite(*proposed) && *proposed > 0)
        w = *proposed;
    else
        w = std::max<qreal>(testAttribute(Qt::WA_Resized) || isVisible() ? m_view->width() : 0, 40);
    const qreal h = fittingHeight(contentHeight(std::min<qreal>(w, 10'000)), lineHeight(), m_options.minLines,
                                  m_options.maxLines, m_options.lineSpacing);
    return {w, h};
}

bool GrowingTextView::showsScroller() const
{
    const qreal hMax = (m_options.maxLines - 1) * m_options.lineSpacing + m_options.maxLines * lineHeight();
    // The extra 1 absorbs rounding: with an upper limit of 93 the scroll bar appears only above
    // 94.
    return contentHeight(m_view->viewport()->width()) > hMax + 1;
}

int GrowingTextView::heightForWidth(int width) const
{
    return int(sizeThatFits(qreal(width)).height());
}

QSize GrowingTextView::sizeHint() const
{
    const QSizeF s = sizeThatFits(width() > 0 ? std::optional<qreal>(width()) : std::nullopt);
    return QSize(std::max(200, int(s.width())), int(s.height()));
}

QSize GrowingTextView::minimumSizeHint() const
{
    return QSize(40, int(fittingHeight(0, lineHeight(), m_options.minLines, m_options.maxLines, m_options.lineSpacing)));
}

void GrowingTextView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_view->setGeometry(rect());
    // A new width wraps the text differently, so the need for a scroll bar can change without an
    // edit.
    updateScroller();
}

void GrowingTextView::updateScroller()
{
    const auto policy = showsScroller() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (m_view->verticalScrollBarPolicy() != policy)
        m_view->setVerticalScrollBarPolicy(policy);
}

} // namespace qb
