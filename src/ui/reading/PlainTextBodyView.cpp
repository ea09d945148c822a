/*
 * Shows a plain text with quote bars, clickable links and a selection, laying out paragraphs as
 * they are needed. The constructor cuts the blocks into paragraphs once; relayout gives each an
 * estimated height for a width, and laid puts the true height in its place when the paragraph is
 * first laid out. The heights are summed in a Fenwick tree, so finding a paragraph by its y, or
 * its top by its index, takes logarithmic time. Painting and mouse handling rest on these lookups,
 * which hold for m_width alone, so relayout has to run first when the width has changed.
 */
#include "ui/reading/PlainTextBodyView.h"

#include "mail/text/LinkedText.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/web/MessageWebView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace qb {

namespace {

// Lines kept laid out at once; the rest keep only their heights.
constexpr qsizetype kKeptLayouts = 400;
// A text at most this long is laid out whole whenever its height is asked,
// so that a short message never takes an estimated height.
constexpr qsizetype kLaidOutWhole = 32 * 1024;
// A longer line is laid out in pieces (cut at a blank where there is one),
// so that no single layout holds up the window.
constexpr qsizetype kLongestPiece = 2000;

bool before(const PlainTextBodyView::Position &a, const PlainTextBodyView::Position &b)
{
    return a.paragraph < b.paragraph || (a.paragraph == b.paragraph && a.offset < b.offset);
}

} // namespace

// One paragraph's finished layout. Link positions count from the start of the paragraph, as the
// offsets of a Position do.
struct PlainTextBodyView::Laid {
    std::unique_ptr<QTextLayout> layout;
    struct Link {
        qsizetype start = 0;
        qsizetype length = 0;
        QUrl url;
    };
    QList<Link> links;
    double height = 0; // the text's, without the spacing above
    // The clock's value at the last use; laid drops the entries with the lowest values first.
    quint64 used = 0;
};

struct PlainTextBodyView::Cached {
    // Keyed by paragraph index. The pointers keep each Laid at its address while the map grows,
    // but a reference to one ends when its entry is dropped.
    std::unordered_map<qsizetype, std::unique_ptr<Laid>> laid;
    quint64 clock = 0;
};

PlainTextBodyView::PlainTextBodyView(const QString &text, double size, QWidget *parent)
    : QWidget(parent)
    , m_blocks(PlainTextBody::blocks(text))
    , m_font(kitFont(size)) // with the application's text scale
    , m_cache(std::make_unique<Cached>())
{
    for (int b = 0; b < m_blocks.size(); ++b) {
        const QString &t = m_blocks[b].text;
        qsizetype start = 0;
        bool opens = true;
        // An empty block, or a line feed at the very end, still gives an empty paragraph, so blank
        // lines keep their height.
        while (true) {
            qsizetype end = t.indexOf(u'\n', start);
            if (end < 0)
                end = t.size();
            // In "ab\r\ncd" the first line starts at 0 with length 2 and the second starts at 4.
            qsizetype length = end - start;
            // A carriage return of a CRLF line is no character of the line.
            if (length > 0 && t[start + length - 1] == u'\r')
                --length;
            // Pieces of a long line, cut after a blank near the limit.
            bool continues = false;
            while (length > kLongestPiece) {
                qsizetype cut = kLongestPiece;
                // Looks back from character 2000 to 1001 for a blank and cuts at 2000 if there is
                // none: 4500 characters without a blank give pieces of 2000, 2000 and 500.
                for (qsizetype k = kLongestPiece; k > kLongestPiece / 2; --k)
                    if (t[start + k - 1].isSpace()) {
                        cut = k;
                        break;
                    }
                // opens is true for the first paragraph of a block alone, which carries the
                // spacing between blocks. continues marks a piece that no line feed parts from the
                // one before, so that slice adds none when copying.
                m_paragraphs.append(Paragraph{b, start, cut, opens, continues});
                opens = false;
                continues = true;
                start += cut;
                length -= cut;
            }
            m_paragraphs.append(Paragraph{b, start, length, opens, continues});
            opens = false;
            if (end >= t.size())
                break;
            start = end + 1;
        }
        m_chars += t.size();
    }
    const QFontMetricsF metrics(m_font);
    m_lineHeight = metrics.lineSpacing() + PlainTextBody::kLineSpacing;
    // estimate divides by this width, so a font that reports no average falls back to the width of
    // an x.
    m_averageCharWidth = metrics.averageCharWidth() > 0 ? metrics.averageCharWidth() : metrics.horizontalAdvance(u'x');
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true); // a wrapped text's height follows its width
    setSizePolicy(policy);
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
}

// Defaulted here, where Cached is a complete type, as the unique_ptr needs in order to delete it.
PlainTextBodyView::~PlainTextBodyView() = default;

QString PlainTextBodyView::text() const
{
    QStringList texts;
    texts.reserve(m_blocks.size());
    for (const auto &b : m_blocks)
        texts.append(b.text);
    // Joined from the blocks and not from the paragraphs, so line ends inside a block stay as they
    // are.
    return texts.join(u'\n');
}

QColor PlainTextBodyView::textColour(int depth) const
{
    return (depth == 0 ? Palette::text : Palette::secondaryText).resolve(this);
}

QString PlainTextBodyView::paragraphText(qsizetype paragraph) const
{
    const Paragraph &p = m_paragraphs.at(paragraph);
    return m_blocks[p.block].text.mid(p.start, p.length);
}

PlainTextBodyView::Position PlainTextBodyView::positionInBlock(qsizetype block, qsizetype offset) const
{
    for (qsizetype i = 0; i < m_paragraphs.size(); ++i) {
        const Paragraph &p = m_paragraphs[i];
        // Both ends count as inside, and the first match wins: an offset on the border of two
        // pieces becomes the end of the earlier one.
        if (p.block == block && offset >= p.start && offset <= p.start + p.length)
            return {i, offset - p.start};
    }
    return {0, 0};
}

double PlainTextBodyView::indentOf(const Paragraph &p) const
{
    return m_blocks[p.block].depth * (PlainTextBody::kQuoteBarWidth + PlainTextBody::kQuoteBarGap);
}

double PlainTextBodyView::textWidthOf(const Paragraph &p, int width) const
{
    // At least 1, so deep quotes in a narrow view don't give a layout a zero or negative width.
    return std::max(1.0, width - indentOf(p));
}

double PlainTextBodyView::spacingAbove(qsizetype i) const
{
    // This spacing is part of the paragraph's height in the tree, so its text begins this far
    // below top(i).
    return i > 0 && m_paragraphs[i].opensBlock ? PlainTextBody::kBlockSpacing : 0;
}

double PlainTextBodyView::estimate(const Paragraph &p, double textWidth) const
{
    // At a text width of 400 and an average character of 8, a line holds 50 characters, so 120
    // characters count as 3 lines. An empty paragraph counts as one.
    const double perLine = std::max(1.0, std::floor(textWidth / m_averageCharWidth));
    const double lines = std::max(1.0, std::ceil(double(p.length) / perLine));
    return lines * m_lineHeight;
}

int PlainTextBodyView::estimatedHeight(int width) const
{
    // Leaves the tree and the layouts alone, so it can answer for a width other than m_width.
    double total = 0;
    for (qsizetype i = 0; i < m_paragraphs.size(); ++i)
        total += spacingAbove(i) + estimate(m_paragraphs[i], textWidthOf(m_paragraphs[i], width));
    return int(std::ceil(total));
}

void PlainTextBodyView::relayout(int width)
{
    m_width = width;
    m_cache->laid.clear();
    const qsizetype n = m_paragraphs.size();
    m_heights.resize(n);
    // Measured heights belong to the old width, so each paragraph has to be measured afresh. The
    // selection stays valid, as paragraphs are cut without regard to the width.
    m_measured.fill(false, n);
    for (qsizetype i = 0; i < n; ++i)
        m_heights[i] = spacingAbove(i) + estimate(m_paragraphs[i], textWidthOf(m_paragraphs[i], width));
    m_tree.fill(0, n + 1);
    // Entry i, counted from 1, holds the sum of the i & -i heights that end with paragraph i - 1:
    // m_tree[4] covers paragraphs 0 to 3, m_tree[6] covers 4 and 5. Passing each finished sum up
    // to its parent builds the tree in one pass.
    for (qsizetype i = 1; i <= n; ++i) {
        m_tree[i] += m_heights[i - 1];
        const qsizetype up = i + (i & -i);
        if (up <= n)
            m_tree[up] += m_tree[i];
    }
    // The beginning, where reading starts, at its true height; a short text whole.
    qsizetype chars = 0;
    // laid corrects the tree through setHeight, so the tree has to be complete before this loop.
    // With more than kKeptLayouts paragraphs the earlier layouts are dropped again, but their
    // measured heights stay.
    for (qsizetype i = 0; i < n && chars <= kLaidOutWhole; ++i) {
        laid(i);
        chars += m_paragraphs[i].length + 1;
    }
}

void PlainTextBodyView::setHeight(qsizetype i, double height)
{
    const double delta = height - m_heights[i];
    if (delta == 0)
        return;
    m_heights[i] = height;
    // Adds the difference to each entry that covers paragraph i; for i = 2 of 8 paragraphs these
    // are 3, 4 and 8.
    for (qsizetype k = i + 1; k < m_tree.size(); k += k & -k)
        m_tree[k] += delta;
}

double PlainTextBodyView::top(qsizetype i) const
{
    double sum = 0;
    // Sums the heights before paragraph i: top(6) is m_tree[6] + m_tree[4]. An index past the end
    // gives the total height.
    for (qsizetype k = std::min(i, m_paragraphs.size()); k > 0; k -= k & -k)
        sum += m_tree[k];
    return sum;
}

double PlainTextBodyView::totalHeight() const { return top(m_paragraphs.size()); }

qsizetype PlainTextBodyView::paragraphAt(double y) const
{
    // The first paragraph whose bottom lies below y: a descent through the tree.
    const qsizetype n = m_paragraphs.size();
    qsizetype at = 0;
    double left = y;
    qsizetype step = 1;
    while (step * 2 <= n)
        step *= 2;
    // With four heights of 20 and y = 50, step 4 fails (80), step 2 is taken (40, leaving 10) and
    // step 1 fails (20), which gives paragraph 2. A y equal to a border belongs to the paragraph
    // below it.
    for (; step > 0; step /= 2)
        if (at + step <= n && m_tree[at + step] <= left) {
            at += step;
            left -= m_tree[at];
        }
    // A y above the text gives the first paragraph, one below it the last, and an empty list 0, so
    // callers have to check for an empty list themselves.
    return std::clamp<qsizetype>(at, 0, std::max<qsizetype>(0, n - 1));
}

PlainTextBodyView::Laid &PlainTextBodyView::laid(qsizetype i)
{
    Cached &cache = *m_cache;
    if (const auto found = cache.laid.find(i); found != cache.laid.end()) {
        found->second->used = ++cache.clock;
        return *found->second;
    }
    // This may drop entries handed out earlier, so a caller must not hold on to a Laid across
    // another call of laid. The paragraph asked for isn't in the map yet and can't be among those
    // dropped.
    if (cache.laid.size() >= kKeptLayouts) {
        // The half used longest ago goes.
        QList<quint64> stamps;
        stamps.reserve(cache.laid.size());
        for (const auto &entry : cache.laid)
            stamps.append(entry.second->used);
        std::nth_element(stamps.begin(), stamps.begin() + stamps.size() / 2, stamps.end());
        // Stamps don't repeat, so with 400 entries the 200 below the median go and 200 stay.
        // Dropping half at a time keeps this sweep from running for each new paragraph.
        const quint64 keepFrom = stamps[stamps.size() / 2];
        for (auto it = cache.laid.begin(); it != cache.laid.end();)
            it = it->second->used < keepFrom ? cache.laid.erase(it) : std::next(it);
    }
    const Paragraph &p = m_paragraphs[i];
    const QString text = m_blocks[p.block].text.mid(p.start, p.length);
    auto made = std::make_unique<Laid>();
    QList<QTextLayout::FormatRange> formats;
    qsizetype at = 0;
    const LinkedText linked = linkifiedText(text);
    // A link's start is the total length of the runs before it, which relies on the runs together
    // making up the paragraph's text: after a run of 4 characters a link starts at 4.
    for (const LinkedText::Run &run : linked.runs()) {
        if (!run.link.isEmpty()) {
            made->links.append({at, run.text.size(), run.link});
            QTextLayout::FormatRange link;
            link.start = int(at);
            link.length = int(run.text.size());
            link.format.setForeground(ChoiceColors::accentColor());
            link.format.setFontUnderline(true);
            formats.append(link);
        }
        at += run.text.size();
    }
    made->layout = std::make_unique<QTextLayout>(text, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    made->layout->setTextOption(option);
    made->layout->setFormats(formats);
    made->layout->setCacheEnabled(true);
    const double textWidth = textWidthOf(p, m_width);
    double y = 0;
    made->layout->beginLayout();
    while (true) {
        QTextLine line = made->layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(textWidth);
        // Four points between lines, half above and half below.
        line.setPosition(QPointF(0, y + PlainTextBody::kLineSpacing / 2.0));
        y += line.height() + PlainTextBody::kLineSpacing;
    }
    made->layout->endLayout();
    // Never less than one line, so an empty paragraph still takes up room.
    made->height = std::max(y, m_lineHeight);
    made->used = ++cache.clock;
    // Done once for each width: a layout made again after being dropped leaves the tree as it is.
    // A changed height moves the tops of the paragraphs after i, but not that of i itself.
    if (!m_measured[i]) {
        m_measured[i] = true;
        setHeight(i, spacingAbove(i) + made->height);
    }
    return *cache.laid.insert_or_assign(i, std::move(made)).first->second;
}

int PlainTextBodyView::laidOutParagraphs() const { return int(m_cache->laid.size()); }

int PlainTextBodyView::heightForWidth(int width) const
{
    // For the width in use the tree has the best answer, with true heights wherever paragraphs
    // have been laid out.
    if (width == m_width)
        return int(std::ceil(totalHeight()));
    if (m_chars > kLaidOutWhole)
        return estimatedHeight(width);
    // Keeps the answer for the last width asked, so asking again for the same width costs no
    // layout.
    if (m_probed && m_probed->first == width)
        return m_probed->second;
    // A short text is laid out whole for a width it is asked about.
    double total = 0;
    for (qsizetype i = 0; i < m_paragraphs.size(); ++i) {
        const Paragraph &p = m_paragraphs[i];
        // Wraps and spaces as laid does, so the height agrees with the one shown later. Link
        // formats are left out, as colour and underline don't change the wrapping.
        QTextLayout layout(m_blocks[p.block].text.mid(p.start, p.length), m_font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        double y = 0;
        layout.beginLayout();
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLeadingIncluded(true);
            line.setLineWidth(textWidthOf(p, width));
            y += line.height() + PlainTextBody::kLineSpacing;
        }
        layout.endLayout();
        total += spacingAbove(i) + std::max(y, m_lineHeight);
    }
    m_probed = std::pair{width, int(std::ceil(total))};
    return m_probed->second;
}

QSize PlainTextBodyView::sizeHint() const
{
    // Before the first layout there is no width to go by, so 480 stands in.
    const int w = m_width > 0 ? m_width : 480;
    return {w, heightForWidth(w)};
}

QSize PlainTextBodyView::minimumSizeHint() const { return {40, 0}; }

void PlainTextBodyView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (width() != m_width) {
        // The -1 can't equal a real height, so the first layout always announces its size.
        const int before = m_width > 0 ? int(std::ceil(totalHeight())) : -1;
        relayout(width());
        // The parent lays out again just when the height has changed, as a new width that wraps
        // the same way needs nothing from it.
        if (int(std::ceil(totalHeight())) != before)
            updateGeometry();
    }
}

void PlainTextBodyView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Links carry the accent colour of the moment.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // Heights and the tree stay, since a colour changes no wrapping; the layouts are made
        // again as they are painted.
        m_cache->laid.clear();
        update();
    }
}

void PlainTextBodyView::paintEvent(QPaintEvent *event)
{
    if (m_paragraphs.isEmpty())
        return;
    if (m_width != width())
        relayout(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = event->rect();
    std::optional<Position> from, to;
    if (m_anchor && m_cursor && !(*m_anchor == *m_cursor)) {
        // The cursor may lie before the anchor after a drag upwards; from and to are put in text
        // order.
        from = before(*m_anchor, *m_cursor) ? *m_anchor : *m_cursor;
        to = before(*m_anchor, *m_cursor) ? *m_cursor : *m_anchor;
    }
    const QColor bar = Palette::border.resolve(this);
    const QPalette &colours = palette();
    bool moved = false;
    // Starts at the paragraph under the top of the area and stops below its bottom, so a long text
    // costs no more than what is shown.
    qsizetype i = paragraphAt(area.top());
    double y = top(i);
    for (; i < m_paragraphs.size() && y <= area.bottom(); ++i) {
        // Read before laid, which may replace the estimate; comparing the two tells whether the
        // paragraphs below have moved.
        const double estimated = m_heights[i];
        Laid &l = laid(i);
        moved = moved || m_heights[i] != estimated;
        const Paragraph &p = m_paragraphs[i];
        const double textTop = y + spacingAbove(i);
        const int depth = m_blocks[p.block].depth;
        painter.setPen(Qt::NoPen);
        painter.setBrush(bar);
        for (int d = 0; d < depth; ++d) {
            // One bar for each quote level. It begins at the text and not at the spacing above, so
            // the gap between two blocks stays clear.
            const QRectF r(d * (PlainTextBody::kQuoteBarWidth + PlainTextBody::kQuoteBarGap), textTop,
                           PlainTextBody::kQuoteBarWidth, l.height);
            painter.drawRoundedRect(r, PlainTextBody::kQuoteBarRadius, PlainTextBody::kQuoteBarRadius);
        }
        QList<QTextLayout::FormatRange> selection;
        if (from && i >= from->paragraph && i <= to->paragraph) {
            // From paragraph 2, offset 5, to paragraph 4, offset 3, this marks paragraph 2 from 5
            // on, the whole of 3 and the first three characters of 4.
            const qsizetype s = i == from->paragraph ? from->offset : 0;
            const qsizetype e = i == to->paragraph ? to->offset : p.length;
            if (e > s) {
                QTextLayout::FormatRange r;
                r.start = int(s);
                r.length = int(e - s);
                r.format.setBackground(colours.brush(QPalette::Highlight));
                r.format.setForeground(colours.brush(QPalette::HighlightedText));
                selection.append(r);
            }
        }
        painter.setPen(textColour(depth));
        l.layout->draw(&painter, QPointF(indentOf(p), textTop), selection);
        // Uses the height as laid has just left it, so the next paragraph is drawn at its true
        // place in this same pass.
        y += m_heights[i];
    }
    // Lines whose true height differs from the estimate move what follows.
    if (moved) {
        // The repaints come to an end, because a paragraph is measured once for a width and its
        // height then stays.
        updateGeometry();
        update();
    }
}

std::optional<PlainTextBodyView::Position> PlainTextBodyView::positionAt(const QPointF &point, bool nearest)
{
    if (m_paragraphs.isEmpty())
        return std::nullopt;
    if (m_width != width())
        relayout(width());
    qsizetype i = paragraphAt(point.y());
    laid(i);
    // The estimate just replaced may have moved the paragraph: look again.
    i = paragraphAt(point.y());
    const Laid &at = laid(i);
    const Paragraph &p = m_paragraphs[i];
    const QPointF local(point.x() - indentOf(p), point.y() - top(i) - spacingAbove(i));
    const QTextLayout &layout = *at.layout;
    if (layout.lineCount() == 0)
        return Position{i, 0};
    int lineIndex = layout.lineCount() - 1;
    for (int k = 0; k < layout.lineCount(); ++k)
        if (local.y() < layout.lineAt(k).y() + layout.lineAt(k).height() + PlainTextBody::kLineSpacing / 2.0) {
            lineIndex = k;
            break;
        }
    const QTextLine line = layout.lineAt(lineIndex);
    if (!nearest) {
        // An exact lookup gives nothing in the empty space right of a line's text, so a click
        // there doesn't hit a link that ends the line.
        if (local.y() < 0 || local.y() > at.height || local.x() < 0 || local.x() > line.naturalTextWidth())
            return std::nullopt;
        return Position{i, qsizetype(line.xToCursor(local.x(), QTextLine::CursorOnCharacter))};
    }
    // Takes the gap between characters nearest to the point, as a selection needs, where the exact
    // lookup takes the character under it.
    const int offset = line.xToCursor(local.x(), QTextLine::CursorBetweenCharacters);
    return Position{i, std::clamp<qsizetype>(offset, 0, p.length)};
}

QRectF PlainTextBodyView::characterRect(Position at)
{
    if (m_width != width())
        relayout(width());
    if (at.paragraph < 0 || at.paragraph >= m_paragraphs.size())
        return {};
    const Laid &l = laid(at.paragraph);
    const QTextLine line = l.layout->lineForTextPosition(int(at.offset));
    if (!line.isValid())
        return {};
    const double x = line.cursorToX(int(at.offset));
    const double next = line.cursorToX(int(at.offset + 1));
    const Paragraph &p = m_paragraphs[at.paragraph];
    // At least one wide, even where both edges fall together.
    return QRectF(indentOf(p) + x, top(at.paragraph) + spacingAbove(at.paragraph) + line.y(), std::max(1.0, next - x),
                  line.height());
}

std::optional<QUrl> PlainTextBodyView::linkAt(const QPointF &point)
{
    const auto at = positionAt(point, false);
    if (!at)
        return std::nullopt;
    // positionAt has just laid this paragraph out, so its links are read from the cache.
    const auto found = m_cache->laid.find(at->paragraph);
    if (found == m_cache->laid.end())
        return std::nullopt;
    // The end is exclusive: a link of length 10 at 4 covers the offsets 4 to 13.
    for (const Laid::Link &link : found->second->links)
        if (at->offset >= link.start && at->offset < link.start + link.length)
            return link.url;
    return std::nullopt;
}

QString PlainTextBodyView::slice(Position from, Position to) const
{
    QString out;
    // from must not lie after to; selectedText puts them in order.
    for (qsizetype i = from.paragraph; i <= to.paragraph && i < m_paragraphs.size(); ++i) {
        const Paragraph &p = m_paragraphs[i];
        const qsizetype s = i == from.paragraph ? from.offset : 0;
        const qsizetype e = i == to.paragraph ? to.offset : p.length;
        // Pieces of one long line are joined without a line feed, so the copy reads as the text
        // did. Paragraphs that begin a line or a block get one, and a carriage return left out of
        // a paragraph isn't copied.
        if (i > from.paragraph && !p.continues)
            out += u'\n';
        out += QStringView(m_blocks[p.block].text).sliced(p.start + s, std::max<qsizetype>(0, e - s));
    }
    return out;
}

QString PlainTextBodyView::selectedText() const
{
    if (!m_anchor || !m_cursor || *m_anchor == *m_cursor)
        return {};
    return before(*m_anchor, *m_cursor) ? slice(*m_anchor, *m_cursor) : slice(*m_cursor, *m_anchor);
}

void PlainTextBodyView::select(Position from, Position to)
{
    m_anchor = from;
    m_cursor = to;
    update();
}

void PlainTextBodyView::selectAll()
{
    if (m_paragraphs.isEmpty())
        return;
    select({0, 0}, {m_paragraphs.size() - 1, m_paragraphs.last().length});
}

void PlainTextBodyView::copySelection() const
{
    const QString selected = selectedText();
    // An empty selection leaves the clipboard as it was.
    if (!selected.isEmpty())
        QGuiApplication::clipboard()->setText(selected);
}

void PlainTextBodyView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const auto at = positionAt(event->position(), true);
    // Remembered at the press and opened at the release, so that a drag starting on a link can
    // select its text.
    m_pressedLink = linkAt(event->position());
    m_dragged = false;
    // With Shift the anchor stays and the cursor alone moves, which extends or shrinks the
    // selection.
    if (event->modifiers() & Qt::ShiftModifier && m_anchor)
        m_cursor = at;
    else
        m_anchor = m_cursor = at;
    update();
}

void PlainTextBodyView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        // Moves without a button arrive because mouse tracking is on.
        setCursor(linkAt(event->position()) ? Qt::PointingHandCursor : Qt::IBeamCursor);
        return;
    }
    const auto at = positionAt(event->position(), true);
    // It counts as a drag once the text position changes, so a slight tremble within one position
    // still opens a link.
    if (at && m_cursor && !(*at == *m_cursor)) {
        m_cursor = at;
        m_dragged = true;
        update();
    }
}

void PlainTextBodyView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // A link leaves the way a link in a message page does.
    if (m_pressedLink && !m_dragged) {
        // The link is copied and cleared before it is opened, so one press opens it once at most.
        const QUrl url = *m_pressedLink;
        m_pressedLink.reset();
        openClickedLink(url, window(), {}, openLink);
        return;
    }
    m_pressedLink.reset();
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Where the platform has a selection clipboard, as X11 does, the selected text goes there
    // without an explicit copy.
    if (clipboard->supportsSelection() && !selectedText().isEmpty())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void PlainTextBodyView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const auto at = positionAt(event->position(), true);
    if (!at)
        return;
    // The word around the place clicked.
    const QString line = paragraphText(at->paragraph);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, line);
    words.setPosition(std::min(at->offset, line.size()));
    // On a boundary the word after it is meant: in "hello world", offset 0 gives end 5. Inside a
    // word end stays at the offset for now, and the step below finds the real one.
    qsizetype end = words.isAtBoundary() && at->offset < line.size() ? words.toNextBoundary() : at->offset;
    if (end < 0)
        end = line.size();
    words.setPosition(end);
    qsizetype start = words.toPreviousBoundary();
    if (start < 0)
        start = 0;
    // At offset 2 of "hello world" start is 0 and end still 2; the next boundary makes it 5. At
    // the end of the line there is no next boundary, so end becomes the line's length.
    if (end == at->offset) {
        words.setPosition(at->offset);
        end = words.toNextBoundary();
        if (end < 0)
            end = line.size();
    }
    // m_pressedLink isn't set here, so the release after a double click opens nothing and goes on
    // to the selection clipboard.
    select({at->paragraph, start}, {at->paragraph, end});
}

void PlainTextBodyView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PlainTextBodyView::contextMenuEvent(QContextMenuEvent *event)
{
    auto *menu = new QMenu(this);
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copy = menu->addAction(tr("Copy"), this, [this] { copySelection(); });
    copy->setEnabled(!selectedText().isEmpty());
    if (keeps && !selectedText().isEmpty())
        MessageContextActions::addKeepItems(menu, this, [this](Keepsake what) {
            // Text and callback are looked at again when the item is chosen, as both may have
            // changed while the menu was open.
            const QString text = selectedText();
            if (text.trimmed().isEmpty() || !keeps)
                QApplication::beep();
            else
                keeps(text, what);
        });
    if (const auto link = linkAt(event->pos())) {
        // Copied by value into the action, as the layout that holds the link may be dropped before
        // the item is chosen.
        const QUrl url = *link;
        menu->addAction(tr("Copy Link"), this, [url] {
            // For a mailto link the path alone is copied, which is the address without the scheme
            // or a query such as a subject.
            QGuiApplication::clipboard()->setText(url.scheme() == QLatin1String("mailto") ? url.path() : url.toString());
        });
    }
    menu->addSeparator();
    menu->addAction(tr("Select All"), this, [this] { selectAll(); });
    menu->popup(event->globalPos());
}

} // namespace qb
