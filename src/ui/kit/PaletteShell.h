#pragma once

#include "ui/kit/HugeIcon.h"

#include <QWidget>

class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListView;
class QVBoxLayout;

namespace qb {

// The frame every palette over the main window shares: a dimmed backdrop
// over its whole parent, which a click closes, and a card near its top
// whose header holds the palette's icon, its field and the "esc" key. The
// palette adds its rows and footer to `column()`. Keys typed in the field
// go to `handleKey`; the palette follows its parent's size and takes its
// colours again when the appearance changes.
class PaletteShell : public QWidget {
    Q_OBJECT
public:
    // The keys every palette reads alike: Up and Ctrl+P, Down and Ctrl+N,
    // Return, Escape, and Ctrl+Backspace (which clears before the caret).
    enum class Key { other, previous, next, choose, close, clearBefore };
    static Key keyOf(const QKeyEvent *event);

    QLineEdit *field() const { return m_field; }
    QWidget *card() const { return m_card; }
    // Handles a key the palette takes; false lets it through to the field.
    virtual bool handleKey(QKeyEvent *event) = 0;

protected:
    PaletteShell(HugeIcon icon, int cardWidth, QWidget *parent);

    QVBoxLayout *column() const { return m_column; }
    // Puts a control into the header between the field and the "esc" key.
    void addToHeader(QWidget *control);
    // A footer of key hints (PaletteLook::keyHint) at the card's foot.
    QHBoxLayout *addFooter();
    // Gives the rows the look the palettes share and takes their colours along.
    void setRows(QListView *list);
    // Ctrl+Backspace: everything before the insertion point goes; gives what is left.
    QString clearBeforeCursor();
    // Puts the palette over its parent and the card in its place.
    void place();

    // A click beside the card, the "esc" key: the palette ends.
    virtual void closePalette() = 0;
    // The colours of the appearance now; a palette's own come after the shell's.
    virtual void restyle();
    // Once the field has the focus after the palette shows.
    virtual void focused() {}

    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    HugeIcon m_iconName;
    int m_cardWidth;
    QWidget *m_card;
    QVBoxLayout *m_column;
    QHBoxLayout *m_headerRow;
    QLabel *m_icon;
    QLineEdit *m_field;
    QListView *m_rows = nullptr;
};

} // namespace qb
