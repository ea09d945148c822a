#pragma once

#include "mail/text/PlainTextBody.h"
#include "ui/web/MessageContextActions.h"

#include <QFont>
#include <QList>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>

class QTextLayout;

namespace qb {

// A message that has only plain text: its quoted runs (">" marks) drawn
// behind one thin bar per level in the quieter text colour, its web and
// mail addresses as links that open as links in a message page do, and
// its text selectable. One painted view however long the text: a line is
// laid out only when it comes into sight (a few hundred are kept laid out),
// and until then it takes the height its length suggests.
class PlainTextBodyView : public QWidget {
    Q_OBJECT
public:
    // `size` is the base text size in points, before the text scale.
    PlainTextBodyView(const QString &text, double size, QWidget *parent = nullptr);
    ~PlainTextBodyView() override;

    // What the view shows, in order.
    const QList<PlainTextBody::Block> &blocks() const { return m_blocks; }
    // The blocks' texts joined by line feeds.
    QString text() const;
    QColor textColour(int depth) const;

    // A place in the text: a line of a block (its paragraph) and a
    // character of that line.
    struct Position {
        qsizetype paragraph = 0;
        qsizetype offset = 0;
        friend bool operator==(const Position &, const Position &) = default;
    };
    qsizetype paragraphCount() const { return m_paragraphs.size(); }
    QString paragraphText(qsizetype paragraph) const;
    // The paragraph and character of a block's text: `offset` counts the
    // block's line feeds as characters.
    Position positionInBlock(qsizetype block, qsizetype offset) const;
    // Where a character is drawn, in the view's coordinates (its line laid out).
    QRectF characterRect(Position at);
    // The link drawn at a point, if any.
    std::optional<QUrl> linkAt(const QPointF &point);

    QString selectedText() const;
    void selectAll();
    void select(Position from, Position to);

    // How many lines are laid out now (tests).
    int laidOutParagraphs() const;

    // Where a clicked link goes; none: the desktop's opener.
    std::function<void(const QUrl &)> openLink;
    // Where a selection kept from the menu goes (Add to Notes, Add to
    // Reminders, Save as Template); none: the menu doesn't offer them.
    KeepAction keeps;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Paragraph {
        int block = 0;
        qsizetype start = 0;  // in the block's text
        qsizetype length = 0;
        bool opensBlock = false;
        bool continues = false; // a piece of the line before, no line feed between
    };
    struct Laid;

    // Heights by paragraph for one width, their sums kept in a Fenwick tree.
    void relayout(int width);
    double estimate(const Paragraph &p, double textWidth) const;
    double spacingAbove(qsizetype i) const;
    double textWidthOf(const Paragraph &p, int width) const;
    void setHeight(qsizetype i, double height);
    double top(qsizetype i) const;
    qsizetype paragraphAt(double y) const;
    double totalHeight() const;
    int estimatedHeight(int width) const;
    // Lays the paragraph out at the current width; the height found replaces the estimate.
    Laid &laid(qsizetype i);
    std::optional<Position> positionAt(const QPointF &point, bool nearest);
    QString slice(Position from, Position to) const;
    double indentOf(const Paragraph &p) const;
    void copySelection() const;

    QList<PlainTextBody::Block> m_blocks;
    QList<Paragraph> m_paragraphs;
    QFont m_font;
    qsizetype m_chars = 0;
    double m_lineHeight = 0;
    double m_averageCharWidth = 1;

    int m_width = -1;
    QList<double> m_heights;
    QList<bool> m_measured;
    QList<double> m_tree; // Fenwick sums of m_heights, 1-based
    struct Cached;
    std::unique_ptr<Cached> m_cache;
    mutable std::optional<std::pair<int, int>> m_probed; // width and exact height of a short text

    std::optional<Position> m_anchor;
    std::optional<Position> m_cursor;
    std::optional<QUrl> m_pressedLink;
    bool m_dragged = false;
};

} // namespace qb
