#include "ui/organizer/NoteTextView.h"

#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "core/PaletteChoices.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTimer>

#include <vector>

namespace qb {

namespace {

const char *noteMime = "application/x-quillbox-note";

bool isOn(const QTextCharFormat &f, int attribute)
{
    const QVariant v = f.property(attribute);
    return v.typeId() == QMetaType::Bool && v.toBool();
}

std::optional<qint64> headingOf(const QTextCharFormat &f)
{
    const QVariant v = f.property(NoteAttribute::heading);
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
        return v.toLongLong();
    return std::nullopt;
}

// The kind of a line: that of its first character; an empty line's is
// kept in the block's own character format.
std::optional<qint64> lineHeading(const QTextBlock &block)
{
    const QTextBlock::iterator first = block.begin();
    if (!first.atEnd())
        return headingOf(first.fragment().charFormat());
    return headingOf(block.charFormat());
}

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Where the box of a checklist line stands: after its leading spaces and tabs.
qsizetype boxIndex(const QString &line)
{
    qsizetype i = 0;
    while (i < line.size() && isSpaceOrTab(line[i]))
        ++i;
    return i < line.size() && Note::isBox(line[i]) ? i : -1;
}

// The note attributes of each character format of a document, read once
// per format rather than once per fragment (a long note has tens of
// thousands of fragments and a few formats).
class FormatAttributes {
public:
    explicit FormatAttributes(const QTextDocument *doc) : m_formats(doc->allFormats()), m_read(m_formats.size()) {}

    struct Attributes {
        bool bold = false, italic = false, underline = false;
        std::optional<qint64> heading;
    };

    const Attributes &of(int index)
    {
        if (index < 0 || index >= m_formats.size()) {
            static const Attributes none;
            return none;
        }
        std::optional<Attributes> &read = m_read[std::size_t(index)];
        if (!read) {
            const QTextCharFormat f = m_formats[index].toCharFormat();
            read = Attributes{isOn(f, NoteAttribute::bold), isOn(f, NoteAttribute::italic),
                              isOn(f, NoteAttribute::underline), headingOf(f)};
        }
        return *read;
    }

    // A line's kind: that of its first character, else of its own format.
    std::optional<qint64> lineHeading(const QTextBlock &block)
    {
        const QTextBlock::iterator first = block.begin();
        return of(!first.atEnd() ? first.fragment().charFormatIndex() : block.charFormatIndex()).heading;
    }

private:
    QList<QTextFormat> m_formats;
    std::vector<std::optional<Attributes>> m_read;
};

// The runs of the lines from `from` to `to`, clipped to that range.
void collectRuns(const QTextDocument *doc, int from, int to, QList<NoteStyle> &out);

} // namespace

// Draws the display attributes of each line from its note attributes: the
// sizes and weights of the line kinds, bold, italic, underline, the boxes
// and the struck-through text of done items. Only changed lines are drawn
// again, and nothing of it enters the text or its undo history. A long
// note's lines are drawn as they come into sight (a line drawn is marked
// with the look it was drawn in): drawing every line of a megabyte laid
// each out, and held the window for a third of a second.
class NoteHighlighter : public QObject {
public:
    NoteHighlighter(QTextDocument *document, const QWidget *view) : QObject(document), m_doc(document), m_view(view)
    {
        connect(document, &QTextDocument::contentsChange, this, &NoteHighlighter::changed);
    }

    qreal base = 14;
    // Up to this many lines every line is drawn at once.
    static constexpr int drawnWhole = 2000;
    // In a long note a change of more lines than this (a paste, an Undo)
    // draws none of them now: they are drawn as they come into sight.
    static constexpr int drawnAtOnce = 64;

    QFont fontFor(std::optional<qint64> heading, bool bold, bool italic) const
    {
        qreal size = base;
        QFont::Weight weight = bold ? QFont::Bold : QFont::Normal;
        if (heading) {
            switch (*heading) {
            case 1: size = 1.7 * base; weight = QFont::Bold; break;
            case 2: size = 1.35 * base; weight = QFont::DemiBold; break;
            case 3: size = 1.15 * base; weight = QFont::DemiBold; break;
            default: weight = QFont::Normal; break;
            }
            if (bold)
                weight = QFont::ExtraBold;
        }
        QFont f = kitFont(size, weight, false);
        f.setItalic(italic);
        return f;
    }

    bool drawsAsSeen() const { return m_doc->blockCount() > drawnWhole; }
    bool isDrawn(const QTextBlock &block) const { return block.userState() == m_look; }

    // A new look: every line is drawn again (a long note's as it comes into sight).
    void rehighlight()
    {
        ++m_look;
        if (drawsAsSeen())
            return;
        for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next())
            draw(b);
    }

    // Draws the line unless it is drawn in the current look.
    void drawIfStale(const QTextBlock &block)
    {
        if (block.isValid() && !isDrawn(block))
            draw(block);
    }

    // Changes of the text are taken in or not (a load draws afterwards).
    void setFollowing(bool following) { m_following = following; }

private:
    void changed(int position, int removed, int added)
    {
        Q_UNUSED(removed)
        if (!m_following || m_drawing)
            return;
        // The lines the change touched; a long note's others wait until seen.
        QTextBlock b = m_doc->findBlock(std::max(0, position));
        const QTextBlock last = m_doc->findBlock(std::max(0, std::min(position + added, m_doc->characterCount() - 1)));
        if (drawsAsSeen() && last.blockNumber() - b.blockNumber() >= drawnAtOnce) {
            // Drawing a megabyte's lines held the window for a tenth of a
            // second; marked stale they cost nothing until seen.
            for (; b.isValid(); b = b.next()) {
                b.setUserState(m_look - 1);
                if (b == last)
                    break;
            }
            return;
        }
        for (; b.isValid(); b = b.next()) {
            draw(b);
            if (b == last)
                break;
        }
    }

    void draw(const QTextBlock &block)
    {
        const QString text = block.text();
        const auto heading = lineHeading(block);
        const ColorScheme scheme = schemeOf(m_view);
        const QColor ink = Palette::text.resolve(scheme);
        const QColor quiet = Palette::secondaryText.resolve(scheme);
        QList<QTextLayout::FormatRange> ranges;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const QTextCharFormat source = frag.charFormat();
            QTextCharFormat shown;
            shown.setFont(fontFor(heading, isOn(source, NoteAttribute::bold), isOn(source, NoteAttribute::italic)));
            shown.setForeground(ink);
            shown.setFontUnderline(isOn(source, NoteAttribute::underline));
            ranges.append({frag.position() - block.position(), frag.length(), shown});
        }
        if (!text.isEmpty() && Note::isBox(text[0])) {
            const bool done = text[0] == Note::doneBox;
            // The box, then (on a done line whose break makes it longer than
            // 2 units) the text struck from the third character on.
            QList<QTextLayout::FormatRange> split;
            for (const auto &r : std::as_const(ranges)) {
                for (int from = r.start; from < r.start + r.length;) {
                    const int cut = from < 1 ? 1 : from < 2 ? 2 : r.start + r.length;
                    const int to = std::min(cut, r.start + r.length);
                    QTextCharFormat f = r.format;
                    if (from == 0) {
                        f.setFont(kitFont(1.15 * base, QFont::Normal, false));
                        f.setForeground(done ? ChoiceColors::accentColor() : quiet);
                    } else if (from >= 2 && done && block.length() > 2) {
                        f.setFontStrikeOut(true);
                        f.setForeground(quiet);
                    }
                    split.append({from, to - from, f});
                    from = to;
                }
            }
            ranges = std::move(split);
        }
        const bool wasDrawing = std::exchange(m_drawing, true);
        QTextBlock(block).setUserState(m_look);
        if (block.layout()->formats() != ranges) {
            block.layout()->setFormats(ranges);
            m_doc->markContentsDirty(block.position(), block.length());
        }
        m_drawing = wasDrawing;
    }

    QTextDocument *m_doc;
    const QWidget *m_view;
    int m_look = 1;
    bool m_drawing = false;
    bool m_following = true;
};

NoteTextView::NoteTextView(const QString &text, const QList<NoteStyle> &styles, QWidget *parent)
    : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    document()->setDocumentMargin(12);
    setInk(this, Palette::text);
    m_highlighter = new NoteHighlighter(document(), this);
    load(text, styles);
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
        if (m_loading)
            return;
        Q_UNUSED(removed)
        // The Undo of a large deletion: reading the megabyte it brings back
        // held the window half as long again as the Undo itself.
        if (added < kKeptFrom || !takeBackKept())
            takeChange(position, added);
        report();
    });
    // A new text scale, accent or appearance draws every line again.
    auto redraw = [this] {
        const qreal b = baseSize();
        m_highlighter->base = b;
        QFont f = kitFont(b, QFont::Normal, false);
        document()->setDefaultFont(f);
        m_highlighter->rehighlight();
        viewport()->update();
    };
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, redraw);
    connect(&PaletteChoices::current(), &PaletteChoices::accentChanged, this, [this] {
        m_highlighter->rehighlight();
        viewport()->update();
    });
    followScheme(this, [this] {
        m_highlighter->rehighlight();
        viewport()->update();
    });
}

NoteTextView::~NoteTextView() = default;

qreal NoteTextView::baseSize() const
{
    return 14 * AppTextSize::current().scale();
}

void NoteTextView::load(const QString &text, const QList<NoteStyle> &styles)
{
    m_pending.reset();
    m_loading = true;
    QTextDocument *doc = document();
    doc->setUndoRedoEnabled(false);
    m_highlighter->base = baseSize();
    doc->setDefaultFont(kitFont(baseSize(), QFont::Normal, false));
    m_highlighter->setFollowing(false);
    doc->clear();
    m_styles.clear();
    m_pending = Pending{text, styles, 0};
    // The first piece now, the rest a piece a turn (or all at once as soon
    // as anything is asked of the text).
    fillPiece();
    // The note opens at its start.
    QTextCursor start(doc);
    setTextCursor(start);
    setCurrentCharFormat(QTextCharFormat());
    if (m_pending) {
        QTimer::singleShot(0, this, &NoteTextView::fillLater);
        return;
    }
    finishFilling();
}

void NoteTextView::fillPiece()
{
    QTextDocument *doc = document();
    Pending &p = *m_pending;
    // A piece ends after a line break, so that no line is split between two.
    qsizetype end = p.text.size();
    if (p.next + kPiece < end) {
        const qsizetype lineEnd = p.text.indexOf(QLatin1Char('\n'), p.next + kPiece);
        end = lineEnd < 0 ? end : lineEnd + 1;
    }
    const int from = doc->characterCount() - 1;
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    // Every line takes the body's spacing as it is made (set line by line,
    // each setting laid its line out); headings get theirs below. Nothing
    // of the line before carries over to the piece.
    cursor.setBlockFormat(spacingFor(cursor.blockFormat(), false));
    if (from == 0)
        p.format = cursor.charFormat();
    else
        cursor.setCharFormat(p.format);
    // Line breaks of every kind are kept as they are; only "\n" starts a block.
    cursor.insertText(p.text.mid(p.next, end - p.next));
    const int to = doc->characterCount() - 1;
    paintStyles(p.styles, from, to);
    cursor.endEditBlock();
    applyBlockSpacing(from, to);
    collectRuns(doc, from, to, m_styles);
    p.next = end;
    if (p.next >= p.text.size())
        m_pending.reset();
}

void NoteTextView::fillLater()
{
    if (!m_pending)
        return;
    fillPiece();
    if (m_pending)
        QTimer::singleShot(0, this, &NoteTextView::fillLater);
    else
        finishFilling();
}

void NoteTextView::finishFilling()
{
    QTextDocument *doc = document();
    m_highlighter->setFollowing(true);
    m_highlighter->rehighlight();
    doc->setUndoRedoEnabled(true);
    m_text = noteText();
    m_loading = false;
    viewport()->update();
}

void NoteTextView::fillNow() const
{
    auto *self = const_cast<NoteTextView *>(this);
    if (self->m_pending) {
        while (self->m_pending)
            self->fillPiece();
        self->finishFilling();
    }
    while (self->m_paste)
        self->pastePiece();
}

void NoteTextView::finishPending()
{
    fillNow();
}

void NoteTextView::keepBeforeDeletion()
{
    const QTextCursor c = textCursor();
    if (c.selectionEnd() - c.selectionStart() < kKeptFrom || m_loading)
        return;
    const QTextDocument *doc = document();
    Kept kept{doc->availableUndoSteps(), m_text, m_styles, {}};
    kept.lines.reserve(std::size_t(doc->blockCount()));
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        kept.lines.emplace_back(b.revision(), b.length());
    m_kept = std::move(kept);
}

bool NoteTextView::takeBackKept()
{
    if (!m_kept)
        return false;
    const QTextDocument *doc = document();
    if (doc->availableUndoSteps() != m_kept->undoSteps || doc->characterCount() - 1 != m_kept->text.size()
        || std::size_t(doc->blockCount()) != m_kept->lines.size())
        return false;
    std::size_t i = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next(), ++i)
        if (m_kept->lines[i] != std::pair{b.revision(), b.length()})
            return false;
    m_text = m_kept->text;
    m_styles = m_kept->styles;
    return true;
}

void NoteTextView::paintStyles(const QList<NoteStyle> &styles, qint64 from, std::optional<qint64> to)
{
    QTextDocument *doc = document();
    const qint64 length = std::min<qint64>(doc->characterCount() - 1, to.value_or(doc->characterCount() - 1));
    for (const NoteStyle &s : styles) {
        // The style's span over the whole text, cut to the range.
        const qint64 whole = std::max<qint64>(s.location, 0);
        const qint64 start = std::clamp<qint64>(std::max(whole, from), 0, length);
        const qint64 len = std::clamp<qint64>(whole + std::max<qint64>(s.length, 0) - start, 0, length - start);
        if (len == 0)
            continue;
        for (QTextBlock b = doc->findBlock(int(start)); b.isValid() && b.position() < start + len; b = b.next()) {
            const int from = std::max<int>(int(start), b.position());
            const int textEnd = b.position() + b.length() - 1;
            const int to = std::min<int>(int(start + len), textEnd);
            auto apply = [&](QTextCharFormat &f) {
                if (s.isBold())
                    f.setProperty(NoteAttribute::bold, true);
                if (s.isItalic())
                    f.setProperty(NoteAttribute::italic, true);
                if (s.isUnderlined())
                    f.setProperty(NoteAttribute::underline, true);
                if (s.heading)
                    f.setProperty(NoteAttribute::heading, int(*s.heading));
            };
            if (to > from) {
                QTextCursor c(doc);
                c.setPosition(from);
                c.setPosition(to, QTextCursor::KeepAnchor);
                QTextCharFormat f;
                apply(f);
                c.mergeCharFormat(f);
            } else if (b.length() == 1 && s.heading) {
                // An empty line's kind, on its break.
                QTextCursor c(b);
                QTextCharFormat f = b.charFormat();
                apply(f);
                c.setBlockCharFormat(f);
            }
        }
    }
}

void NoteTextView::clearStyles()
{
    QTextDocument *doc = document();
    const int attributes[] = {NoteAttribute::bold, NoteAttribute::italic, NoteAttribute::underline, NoteAttribute::heading};
    auto cleared = [&](QTextCharFormat f) {
        for (int a : attributes)
            f.clearProperty(a);
        return f;
    };
    auto hasAny = [&](const QTextCharFormat &f) {
        return std::any_of(std::begin(attributes), std::end(attributes), [&](int a) { return f.hasProperty(a); });
    };
    // The runs first: changing a format joins fragments under an iterator.
    QList<std::pair<int, int>> runs;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (hasAny(b.charFormat())) {
            QTextCursor c(b);
            c.setBlockCharFormat(cleared(b.charFormat()));
        }
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (hasAny(it.fragment().charFormat()))
                runs.append({it.fragment().position(), it.fragment().length()});
    }
    for (const auto &[position, length] : std::as_const(runs)) {
        QTextCursor c(doc);
        c.setPosition(position);
        c.setPosition(position + length, QTextCursor::KeepAnchor);
        c.setCharFormat(cleared(c.charFormat()));
    }
}

void NoteTextView::merge(const QString &text, const QList<NoteStyle> &styles)
{
    // This editor's own change coming back as stored, while a long paste is
    // still going in: nothing to take, and the paste goes on a piece a turn.
    if (!m_pending && text == m_text && styles == m_styles)
        return;
    fillNow();
    if (text == m_text && styles == m_styles)
        return;
    m_kept.reset();
    const bool wasLoading = std::exchange(m_loading, true);
    QTextDocument *doc = document();
    QTextCursor edit(doc);
    edit.beginEditBlock();
    if (text != m_text) {
        const qsizetype shorter = std::min(text.size(), m_text.size());
        qsizetype head = 0;
        while (head < shorter && text.at(head) == m_text.at(head))
            ++head;
        qsizetype tail = 0;
        while (tail < shorter - head && text.at(text.size() - 1 - tail) == m_text.at(m_text.size() - 1 - tail))
            ++tail;
        edit.setPosition(int(head));
        edit.setPosition(int(m_text.size() - tail), QTextCursor::KeepAnchor);
        edit.insertText(text.mid(head, text.size() - head - tail));
    }
    if (collectStyles() != styles) {
        clearStyles();
        paintStyles(styles);
    }
    edit.endEditBlock();
    applyBlockSpacing(0, doc->characterCount());
    m_text = noteText();
    m_styles = collectStyles();
    m_loading = wasLoading;
}

QTextBlockFormat NoteTextView::spacingFor(QTextBlockFormat format, bool heading) const
{
    const qreal top = heading ? 0.4 * baseSize() : 0;
    if (format.lineHeightType() == QTextBlockFormat::LineDistanceHeight && format.lineHeight() == 3
        && format.topMargin() == top)
        return format;
    format.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
    format.setTopMargin(top);
    return format;
}

void NoteTextView::inputMethodEvent(QInputMethodEvent *event)
{
    fillNow();
    QPlainTextEdit::inputMethodEvent(event);
}

void NoteTextView::paintEvent(QPaintEvent *event)
{
    drawLinesInSight();
    QPlainTextEdit::paintEvent(event);
}

void NoteTextView::drawLinesInSight()
{
    // While a long note fills in, nothing is drawn whole yet.
    if (!m_highlighter->drawsAsSeen() && !m_pending)
        return;
    // The lines in sight and a screen after them, so that a scroll finds
    // the next ones drawn.
    const QPointF offset = contentOffset();
    const qreal end = 2.0 * viewport()->height();
    for (QTextBlock b = firstVisibleBlock(); b.isValid(); b = b.next()) {
        if (blockBoundingGeometry(b).translated(offset).top() > end)
            break;
        m_highlighter->drawIfStale(b);
    }
}

int NoteTextView::drawnLines() const
{
    int drawn = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        drawn += m_highlighter->isDrawn(b) ? 1 : 0;
    return drawn;
}

void NoteTextView::applyBlockSpacing(int from, int to)
{
    QTextDocument *doc = document();
    const bool wasLoading = m_loading;
    m_loading = true;
    QTextCursor c(doc);
    c.joinPreviousEditBlock();
    // Lines share a few block formats: whether one has the spacing wanted is
    // asked once per format and kind.
    FormatAttributes attributes(doc);
    QSet<std::pair<int, bool>> spaced;
    for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
        const bool heading = attributes.lineHeading(b).has_value();
        const std::pair<int, bool> kind{b.blockFormatIndex(), heading};
        if (spaced.contains(kind))
            continue;
        const QTextBlockFormat f = b.blockFormat();
        const QTextBlockFormat wanted = spacingFor(f, heading);
        if (f == wanted) {
            spaced.insert(kind);
            continue;
        }
        QTextCursor bc(b);
        bc.setBlockFormat(wanted);
    }
    c.endEditBlock();
    m_loading = wasLoading;
}

QString NoteTextView::noteText() const
{
    fillNow();
    return documentText();
}

QString NoteTextView::documentText() const
{
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
}

namespace {

// Appends a run, joined to the last one when they touch and look alike.
void addRun(QList<NoteStyle> &out, qint64 location, qint64 length, bool bold, bool italic, bool underline,
            std::optional<qint64> heading)
{
    if (length <= 0 || (!bold && !italic && !underline && !heading))
        return;
    auto flag = [](bool on) { return on ? std::optional<bool>(true) : std::nullopt; };
    if (!out.isEmpty()) {
        NoteStyle &last = out.last();
        if (last.location + last.length == location && last.isBold() == bold && last.isItalic() == italic
            && last.isUnderlined() == underline && last.heading == heading) {
            last.length += length;
            return;
        }
    }
    out.append(NoteStyle{location, length, flag(bold), flag(italic), flag(underline), heading});
}

void addRun(QList<NoteStyle> &out, const NoteStyle &s)
{
    addRun(out, s.location, s.length, s.isBold(), s.isItalic(), s.isUnderlined(), s.heading);
}

void collectRuns(const QTextDocument *doc, int from, int to, QList<NoteStyle> &out)
{
    FormatAttributes attributes(doc);
    QTextBlock b = doc->findBlock(from);
    // Positions are counted along, not asked of each line and piece: each
    // answer walks the document's tree, and a pasted megabyte has tens of
    // thousands of lines.
    int position = b.isValid() ? b.position() : 0;
    while (b.isValid() && position < to) {
        const int length = b.length();
        QTextBlock::iterator it = b.begin();
        const auto heading = attributes.of(!it.atEnd() ? it.fragment().charFormatIndex() : b.charFormatIndex()).heading;
        int at = position;
        for (; !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const int size = frag.length();
            const int s = std::max(from, at);
            const int e = std::min(to, at + size);
            at += size;
            if (s >= e)
                continue;
            const auto &a = attributes.of(frag.charFormatIndex());
            addRun(out, s, e - s, a.bold, a.italic, a.underline, heading);
        }
        const QTextBlock next = b.next();
        // The line break belongs to its line's kind.
        const int separator = position + length - 1;
        if (next.isValid() && separator >= from && separator < to)
            addRun(out, separator, 1, false, false, false, heading);
        position += length;
        b = next;
    }
}

} // namespace

QList<NoteStyle> NoteTextView::collectStyles() const
{
    fillNow();
    QList<NoteStyle> out;
    collectRuns(document(), 0, document()->characterCount() - 1, out);
    return out;
}

void NoteTextView::takeChange(int position, int added)
{
    const QTextDocument *doc = document();
    const int length = doc->characterCount() - 1;
    // The text: only the changed part is read from the document.
    QTextCursor c(document());
    const int insertedEnd = std::min(position + added, length);
    c.setPosition(std::min(position, length));
    c.setPosition(insertedEnd, QTextCursor::KeepAnchor);
    QString inserted = c.selectedText();
    inserted.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    // What went is told by the lengths: Qt's count of removed characters
    // takes in the document's final line break at times.
    const int removedNow = int(m_text.size()) - (length - int(inserted.size()));
    if (position < 0 || position > m_text.size() || removedNow < 0 || position + removedNow > m_text.size()) {
        m_text = documentText();
        m_styles.clear();
        collectRuns(doc, 0, length, m_styles);
        return;
    }
    m_text.replace(position, removedNow, inserted);
    const int delta = int(inserted.size()) - removedNow;
    // The styles: the changed lines read again, those around them kept (and
    // those after them moved along).
    const QTextBlock first = doc->findBlock(std::min(position, std::max(0, length - 1)));
    const int regionStart = std::min(first.isValid() ? first.position() : 0, position);
    const QTextBlock last = doc->findBlock(std::min(insertedEnd, std::max(0, length - 1)));
    const int regionEnd = std::max(std::min(last.isValid() ? last.position() + last.length() : length, length), insertedEnd);
    const int oldEnd = regionEnd - delta;
    QList<NoteStyle> out;
    out.reserve(m_styles.size() + 4);
    for (const NoteStyle &s : std::as_const(m_styles)) {
        if (s.location >= regionStart)
            break;
        NoteStyle cut = s;
        cut.length = std::min<qint64>(s.location + s.length, regionStart) - s.location;
        addRun(out, cut);
    }
    collectRuns(doc, regionStart, regionEnd, out);
    for (const NoteStyle &s : std::as_const(m_styles)) {
        const qint64 end = s.location + s.length;
        if (end <= oldEnd)
            continue;
        NoteStyle moved = s;
        moved.location = std::max<qint64>(s.location, oldEnd) + delta;
        moved.length = end + delta - moved.location;
        addRun(out, moved);
    }
    m_styles = std::move(out);
}

void NoteTextView::report()
{
    if (onChange)
        onChange(m_text, m_styles);
}

// ---- commands ----

void NoteTextView::toggle(int attribute)
{
    fillNow();
    m_kept.reset();
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        QTextCharFormat f = currentCharFormat();
        if (isOn(f, attribute))
            f.clearProperty(attribute);
        else
            f.setProperty(attribute, true);
        setCurrentCharFormat(f);
        return;
    }
    const int from = cursor.selectionStart(), to = cursor.selectionEnd();
    QTextDocument *doc = document();
    bool allOn = true;
    for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() < to && allOn; b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (frag.position() + frag.length() <= from || frag.position() >= to)
                continue;
            if (!isOn(frag.charFormat(), attribute)) {
                allOn = false;
                break;
            }
        }
    QTextCursor edit(doc);
    edit.beginEditBlock();
    for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() < to; b = b.next()) {
        struct Piece {
            int start, end;
            QTextCharFormat format;
        };
        QList<Piece> pieces;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const int s = std::max(from, frag.position());
            const int e = std::min(to, frag.position() + frag.length());
            if (s < e)
                pieces.append({s, e, frag.charFormat()});
        }
        for (Piece &p : pieces) {
            QTextCursor c(doc);
            c.setPosition(p.start);
            c.setPosition(p.end, QTextCursor::KeepAnchor);
            if (allOn)
                p.format.clearProperty(attribute);
            else
                p.format.setProperty(attribute, true);
            c.setCharFormat(p.format);
        }
    }
    edit.endEditBlock();
}

void NoteTextView::setHeading(std::optional<int> kind)
{
    fillNow();
    m_kept.reset();
    QTextDocument *doc = document();
    const QTextCursor cursor = textCursor();
    const QTextBlock first = doc->findBlock(cursor.selectionStart());
    const QTextBlock last = doc->findBlock(cursor.selectionEnd());
    const int from = first.position();
    const int to = std::min(last.position() + last.length(), doc->characterCount() - 1);
    if (to <= from) {
        // The empty last line: only what is typed next.
        QTextCharFormat f = currentCharFormat();
        if (kind)
            f.setProperty(NoteAttribute::heading, *kind);
        else
            f.clearProperty(NoteAttribute::heading);
        setCurrentCharFormat(f);
        return;
    }
    QTextCursor edit(doc);
    edit.beginEditBlock();
    for (QTextBlock b = first; b.isValid() && b.position() <= last.position(); b = b.next()) {
        QList<std::pair<int, QTextCharFormat>> pieces;
        for (auto it = b.begin(); !it.atEnd(); ++it)
            pieces.append({it.fragment().position(), it.fragment().charFormat()});
        for (int i = 0; i < pieces.size(); ++i) {
            const int s = pieces[i].first;
            const int e = i + 1 < pieces.size() ? pieces[i + 1].first : b.position() + b.length() - 1;
            QTextCursor c(doc);
            c.setPosition(s);
            c.setPosition(e, QTextCursor::KeepAnchor);
            QTextCharFormat f = pieces[i].second;
            if (kind)
                f.setProperty(NoteAttribute::heading, *kind);
            else
                f.clearProperty(NoteAttribute::heading);
            c.setCharFormat(f);
        }
        QTextCursor bc(b);
        QTextCharFormat bf = b.charFormat();
        if (kind)
            bf.setProperty(NoteAttribute::heading, *kind);
        else
            bf.clearProperty(NoteAttribute::heading);
        bc.setBlockCharFormat(bf);
    }
    edit.endEditBlock();
    applyBlockSpacing(from, to);
    QTextCharFormat typing = currentCharFormat();
    if (kind)
        typing.setProperty(NoteAttribute::heading, *kind);
    else
        typing.clearProperty(NoteAttribute::heading);
    setCurrentCharFormat(typing);
}

void NoteTextView::toggleChecklist()
{
    fillNow();
    QTextDocument *doc = document();
    const QTextCursor cursor = textCursor();
    const int end = doc->characterCount() - 1; // the text's length
    QList<QTextBlock> lines;
    for (QTextBlock b = doc->findBlock(cursor.selectionStart());
         b.isValid() && b.position() <= std::max(cursor.selectionStart(), cursor.selectionEnd()); b = b.next()) {
        lines.append(b);
        if (b.position() + b.length() > cursor.selectionEnd())
            break;
    }
    bool allChecklist = !lines.isEmpty();
    for (const QTextBlock &b : lines)
        if (b.position() >= end || !Note::isChecklistLine(b.text()))
            allChecklist = false;
    const QTextCharFormat typing = currentCharFormat();
    QTextCursor edit(doc);
    edit.beginEditBlock();
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QTextBlock &b = lines[i];
        const QString line = b.text();
        if (allChecklist) {
            // The box goes from where it stands, also after an indent.
            const qsizetype at = boxIndex(line);
            const int width = at + 1 < line.size() && line[at + 1] == QLatin1Char(' ') ? 2 : 1;
            QTextCursor c(doc);
            c.setPosition(b.position() + int(at));
            c.setPosition(b.position() + int(at) + width, QTextCursor::KeepAnchor);
            c.removeSelectedText();
        } else if (b.position() >= end || !Note::isChecklistLine(line)) {
            QTextCursor c(doc);
            c.setPosition(b.position());
            c.insertText(QString(Note::openBox) + QLatin1Char(' '), typing);
        }
    }
    edit.endEditBlock();
}

// ---- typing ----

void NoteTextView::keyPressEvent(QKeyEvent *event)
{
    fillNow();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier && !(event->modifiers() & Qt::KeypadModifier) && hasFocus()) {
        switch (event->key()) {
        case Qt::Key_B: toggle(NoteAttribute::bold); return;
        case Qt::Key_I: toggle(NoteAttribute::italic); return;
        case Qt::Key_U: toggle(NoteAttribute::underline); return;
        default: break;
        }
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        keepBeforeDeletion();
        if (returnPressed())
            return;
    }
    const QString typed = event->text();
    const bool deletes = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete
        || event->matches(QKeySequence::Cut) || (!typed.isEmpty() && typed.front().isPrint());
    if (deletes)
        keepBeforeDeletion();
    QPlainTextEdit::keyPressEvent(event);
    if (typed == QLatin1String("/"))
        afterInsert(typed);
}

bool NoteTextView::returnPressed()
{
    QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    const QString line = block.text();
    if (Note::isChecklistLine(line)) {
        const qsizetype at = boxIndex(line);
        qsizetype s = at + 1, e = line.size();
        while (s < e && isHorizontalSpace(line[s]))
            ++s;
        while (e > s && isHorizontalSpace(line[e - 1]))
            --e;
        cursor.beginEditBlock();
        if (s < e) {
            cursor.insertBlock();
            // The next item keeps the indent of this one.
            cursor.insertText(line.left(at) + QString(Note::openBox) + QLatin1Char(' '), currentCharFormat());
        } else {
            // An empty item ends the list.
            cursor.movePosition(QTextCursor::StartOfBlock);
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        cursor.endEditBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
        return true;
    }
    cursor.beginEditBlock();
    cursor.insertBlock();
    cursor.endEditBlock();
    setTextCursor(cursor);
    resetTypingHeading();
    ensureCursorVisible();
    return true;
}

void NoteTextView::resetTypingHeading()
{
    QTextCharFormat f = currentCharFormat();
    if (!f.hasProperty(NoteAttribute::heading))
        return;
    f.clearProperty(NoteAttribute::heading);
    setCurrentCharFormat(f);
    // The new empty line is Body, not the kind it was split from.
    QTextCursor c = textCursor();
    QTextCharFormat bf = c.block().charFormat();
    bf.clearProperty(NoteAttribute::heading);
    c.joinPreviousEditBlock();
    c.setBlockCharFormat(bf);
    QTextBlockFormat spacing = c.blockFormat();
    spacing.setTopMargin(0);
    c.setBlockFormat(spacing);
    c.endEditBlock();
}

void NoteTextView::afterInsert(const QString &inserted)
{
    if (inserted != QLatin1String("/"))
        return;
    const int d = textCursor().position() - 1;
    if (d < 0)
        return;
    const QTextBlock block = document()->findBlock(d);
    const QString before = block.text().left(d - block.position());
    if (!std::all_of(before.begin(), before.end(), isSpaceOrTab))
        return;
    showSlashMenu(d);
}

QRect NoteTextView::characterRect(int position) const
{
    QTextCursor c(document());
    c.setPosition(position);
    const QRect start = cursorRect(c);
    c.setPosition(std::min(position + 1, document()->characterCount() - 1));
    const QRect next = cursorRect(c);
    const int width = next.top() == start.top() && next.left() > start.left() ? next.left() - start.left() : start.height() / 2;
    return QRect(start.left(), start.top(), width, start.height());
}

void NoteTextView::showSlashMenu(int at)
{
    m_slash = at;
    QMenu menu(this);
    const std::pair<const char *, int> items[] = {{"Checklist", 0}, {"Title", 1}, {"Heading", 2}, {"Subheading", 3}};
    for (const auto &[title, tag] : items) {
        QAction *a = menu.addAction(tr(title));
        a->setData(tag);
    }
    QRect r = characterRect(at);
    const QPoint point = r.isNull() ? QPoint(12, 12) : QPoint(r.left(), r.bottom() + 4);
    QAction *chosen = runMenu ? runMenu(&menu, viewport()->mapToGlobal(point)) : menu.exec(viewport()->mapToGlobal(point));
    if (chosen)
        chooseLineKind(chosen->data().toInt());
    m_slash.reset();
}

void NoteTextView::chooseLineKind(int tag)
{
    if (!m_slash)
        return;
    const int at = *m_slash;
    QTextDocument *doc = document();
    if (at < 0 || at >= doc->characterCount() - 1 || doc->characterAt(at) != QLatin1Char('/'))
        return;
    QTextCursor c(doc);
    c.setPosition(at);
    c.setPosition(at + 1, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    setTextCursor(c);
    if (tag == 0)
        toggleChecklist();
    else
        setHeading(tag);
}

// ---- boxes ----

std::optional<int> NoteTextView::boxHit(const QPoint &point) const
{
    QTextDocument *doc = document();
    const int length = doc->characterCount() - 1;
    if (length <= 0)
        return std::nullopt;
    const int index = cursorForPosition(point).position();
    const QTextBlock block = doc->findBlock(std::min(index, length - 1));
    if (block.length() <= 1 || !Note::isBox(block.text().front()))
        return std::nullopt;
    const QRect box = characterRect(block.position()).adjusted(-3, -3, 3, 3);
    if (!box.contains(point))
        return std::nullopt;
    return block.position();
}

void NoteTextView::contextMenuEvent(QContextMenuEvent *event)
{
    // Its commands act on the whole text.
    fillNow();
    QPlainTextEdit::contextMenuEvent(event);
}

void NoteTextView::mousePressEvent(QMouseEvent *event)
{
    fillNow();
    if (event->button() == Qt::LeftButton) {
        if (const auto at = boxHit(event->position().toPoint())) {
            QTextDocument *doc = document();
            const QChar box = doc->characterAt(*at);
            QTextCursor c(doc);
            c.setPosition(*at);
            c.setPosition(*at + 1, QTextCursor::KeepAnchor);
            const QTextCharFormat f = c.charFormat();
            c.insertText(QString(box == Note::openBox ? Note::doneBox : Note::openBox), f);
            event->accept();
            return;
        }
    }
    QPlainTextEdit::mousePressEvent(event);
}

// ---- pasting ----

namespace {

// A selection as the clipboard takes it: its text and, for a paste within
// the notes, its runs, made only once a paste or another program asks. On a
// display every change of the selection offers it as the primary selection,
// and a Select All in a megabyte copied it all there and then.
class NoteSelection : public QMimeData {
public:
    // The text and styles are the whole note's (shared, not copied).
    NoteSelection(QString text, QList<NoteStyle> styles, qsizetype from, qsizetype to)
        : m_text(std::move(text)), m_styles(std::move(styles)), m_from(from), m_to(to)
    {
    }

    QStringList formats() const override { return {QStringLiteral("text/plain"), QString::fromLatin1(noteMime)}; }
    bool hasFormat(const QString &mimeType) const override { return formats().contains(mimeType); }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType) const override
    {
        if (mimeType == QLatin1String("text/plain"))
            return text();
        if (mimeType == QLatin1String(noteMime))
            return noteData();
        return {};
    }

private:
    const QString &text() const
    {
        if (!m_cut)
            m_cut = m_text.mid(m_from, m_to - m_from);
        return *m_cut;
    }
    QByteArray noteData() const
    {
        // Copied within the notes, the runs go along.
        QJsonArray runs;
        for (const NoteStyle &s : m_styles) {
            const qint64 a = std::max<qint64>(s.location, m_from), b = std::min<qint64>(s.location + s.length, m_to);
            if (a >= b)
                continue;
            NoteStyle cut = s;
            cut.location = a - m_from;
            cut.length = b - a;
            runs.append(cut.toJson());
        }
        return QJsonDocument(QJsonObject{{"text", text()}, {"styles", runs}}).toJson(QJsonDocument::Compact);
    }

    QString m_text;
    QList<NoteStyle> m_styles;
    qsizetype m_from, m_to;
    mutable std::optional<QString> m_cut;
};

} // namespace

QMimeData *NoteTextView::createMimeDataFromSelection() const
{
    fillNow();
    const QTextCursor c = textCursor();
    // The kept text and styles follow every change; in the middle of taking
    // another writer's version they are read from the document.
    if (m_loading)
        return new NoteSelection(noteText(), collectStyles(), c.selectionStart(), c.selectionEnd());
    return new NoteSelection(m_text, m_styles, c.selectionStart(), c.selectionEnd());
}

bool NoteTextView::canInsertFromMimeData(const QMimeData *source) const
{
    return source && (source->hasText() || source->hasFormat(QString::fromLatin1(noteMime)));
}

void NoteTextView::insertFromMimeData(const QMimeData *source)
{
    fillNow();
    if (!source)
        return;
    QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    QString text;
    QList<NoteStyle> runs;
    if (source->hasFormat(QString::fromLatin1(noteMime))) {
        const QJsonObject o = QJsonDocument::fromJson(source->data(QString::fromLatin1(noteMime))).object();
        text = o.value("text").toString();
        for (const QJsonValue &v : o.value("styles").toArray()) {
            try {
                runs.append(NoteStyle::fromJson(v.toObject()));
            } catch (const DecodingError &) {
            }
        }
    } else {
        // The characters only: fonts, colours, links and pictures stay behind.
        text = source->text();
    }
    if (text.isEmpty())
        return;
    QTextCharFormat plain = currentCharFormat();
    if (source->hasHtml() || !runs.isEmpty()) {
        plain.clearProperty(NoteAttribute::bold);
        plain.clearProperty(NoteAttribute::italic);
        plain.clearProperty(NoteAttribute::underline);
    }
    // A long paste goes in a piece a turn, all of it one step of the undo
    // history: a megabyte at once held the window a tenth of a second.
    keepBeforeDeletion();
    m_paste = Paste{text, runs, 0, start, plain};
    pastePiece();
    if (m_paste) {
        QTimer::singleShot(0, this, &NoteTextView::pasteLater);
        return;
    }
    afterInsert(text);
}

void NoteTextView::pastePiece()
{
    Paste &p = *m_paste;
    if (p.next > 0 && document()->revision() != p.revision) {
        // Changed meanwhile past every way in that takes the rest first (the
        // Edit menu's Undo calls the document's own): the rest stays out.
        m_paste.reset();
        return;
    }
    qsizetype end = p.text.size();
    if (p.next + kPiece < end) {
        const qsizetype lineEnd = p.text.indexOf(QLatin1Char('\n'), p.next + kPiece);
        end = lineEnd < 0 ? end : lineEnd + 1;
    }
    // The first piece takes the selection's place; the others join its step.
    QTextCursor cursor = textCursor();
    if (p.next == 0) {
        cursor.beginEditBlock();
    } else {
        cursor.setPosition(p.at);
        cursor.joinPreviousEditBlock();
    }
    const int pieceAt = p.at;
    cursor.insertText(p.text.mid(p.next, end - p.next), p.format);
    for (const NoteStyle &s : std::as_const(p.runs)) {
        const qint64 a = std::clamp<qint64>(s.location, p.next, end);
        const qint64 b = std::clamp<qint64>(s.location + std::max<qint64>(s.length, 0), p.next, end);
        if (b <= a)
            continue;
        QTextCursor c(document());
        c.setPosition(pieceAt + int(a - p.next));
        c.setPosition(pieceAt + int(b - p.next), QTextCursor::KeepAnchor);
        QTextCharFormat f;
        if (s.isBold())
            f.setProperty(NoteAttribute::bold, true);
        if (s.isItalic())
            f.setProperty(NoteAttribute::italic, true);
        if (s.isUnderlined())
            f.setProperty(NoteAttribute::underline, true);
        c.mergeCharFormat(f);
    }
    cursor.endEditBlock();
    p.at = cursor.position();
    p.next = end;
    p.revision = document()->revision();
    if (p.next < p.text.size())
        return;
    // The caret after what was pasted, in sight.
    const int after = p.at;
    m_paste.reset();
    QTextCursor caret = textCursor();
    caret.setPosition(after);
    setTextCursor(caret);
}

void NoteTextView::pasteLater()
{
    if (!m_paste)
        return;
    pastePiece();
    if (m_paste)
        QTimer::singleShot(0, this, &NoteTextView::pasteLater);
}

} // namespace qb
