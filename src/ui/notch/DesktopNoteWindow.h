#pragma once

#include "notch/DesktopNote.h"

#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>

namespace qb {

// One desktop note: a card of the message or note as pinned, frameless,
// kept below other windows; dragged by its content, opened by a double
// click, its look and removal in its menu.
class DesktopNoteWindow : public QWidget {
    Q_OBJECT
public:
    explicit DesktopNoteWindow(const DesktopNote &note, QWidget *parent = nullptr);

    std::function<void()> onOpen;
    std::function<void()> onRemove;
    std::function<void(DesktopNote::Appearance)> onAppearance;
    std::function<void()> onMoved;

    const DesktopNote &note() const { return m_note; }
    void setNote(const DesktopNote &note);
    // The card's height for its content, at most the slot's.
    int cardHeight() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void applyAppearance();

    DesktopNote m_note;
    std::optional<QPoint> m_dragOffset;
    bool m_dragged = false;
};

} // namespace qb
