#pragma once

#include "core/Workspace.h"

#include <QImage>
#include <QWidget>
#include <optional>

class QPainter;

namespace qb {

// A workspace's mark in a rounded square: its own picture, its icon or the
// first letter of its shown name, in its tint. `flat` draws no ground and a
// larger glyph (the tabs); otherwise the ground lies behind (the editor).
namespace WorkspaceBadge {

// What the badge draws for a workspace, for callers and tests.
enum class Glyph { picture, icon, letter };
Glyph glyphFor(const Workspace &workspace, const std::optional<QImage> &picture);
// The letter drawn when there is neither picture nor icon.
QString letterOf(const Workspace &workspace);

// Draws the badge into the square `rect` (side = its width). `picture`
// takes the place of the stored picture when given.
void paint(QPainter &painter, const QRectF &rect, const Workspace &workspace, bool flat, bool dark,
           const std::optional<QImage> &picture = std::nullopt);

} // namespace WorkspaceBadge

// The badge as a widget of a fixed side.
class WorkspaceBadgeView : public QWidget {
    Q_OBJECT
public:
    WorkspaceBadgeView(int side, bool flat, QWidget *parent = nullptr);
    void setWorkspace(const Workspace &workspace, const std::optional<QImage> &picture = std::nullopt);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int m_side;
    bool m_flat;
    Workspace m_workspace;
    std::optional<QImage> m_picture;
};

} // namespace qb
