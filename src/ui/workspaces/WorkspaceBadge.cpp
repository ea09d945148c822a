/*
 * Decides what stands for a workspace, a picture, an icon or a letter, and draws it into a square.
 * The decision rests on two helpers, pictureFor() and isIconName(), which glyphFor() and paint()
 * ask in the same order, so what is reported matches what is drawn. The widget keeps a copy of the
 * workspace and picture last set and hands them to paint() on each repaint.
 */
#include "ui/workspaces/WorkspaceBadge.h"

#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/HugeIcon.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/KitFont.h"
#include "ui/workspaces/WorkspaceLook.h"
#include "ui/workspaces/WorkspacePictures.h"

#include <QPainter>

namespace qb {

namespace {

// A picture counts only when the workspace's icon is "image"; a given one is ignored otherwise. A
// null image counts as not given, and the stored picture is looked up by the workspace's id.
std::optional<QImage> pictureFor(const Workspace &workspace, const std::optional<QImage> &given)
{
    if (workspace.icon != QStringLiteral("image"))
        return std::nullopt;
    if (given && !given->isNull())
        return given;
    return WorkspacePictures::image(workspace.id);
}

// The name has to be known to the icon list and also be present in the icon set; failing either,
// the badge falls back to the letter.
bool isIconName(const std::optional<QString> &icon)
{
    return icon && hugeIconFromRawValue(*icon).has_value() && IconSet::hasIcon(*icon);
}

} // namespace

WorkspaceBadge::Glyph WorkspaceBadge::glyphFor(const Workspace &workspace, const std::optional<QImage> &picture)
{
    if (pictureFor(workspace, picture))
        return Glyph::picture;
    return isIconName(workspace.icon) ? Glyph::icon : Glyph::letter;
}

QString WorkspaceBadge::letterOf(const Workspace &workspace)
{
    const QString name = workspaces::shownName(workspace);
    // The first character as a reader sees it, a surrogate pair kept whole.
    const qsizetype length = name.size() > 1 && name[0].isHighSurrogate() ? 2 : 1;
    // An empty name gives an empty string, as left() takes no more than there is.
    return name.left(length).toUpper();
}

void WorkspaceBadge::paint(QPainter &p, const QRectF &rect, const Workspace &workspace, bool flat, bool dark,
                           const std::optional<QImage> &given)
{
    const qreal s = rect.width();
    const QPainterPath shape = roundedPath(rect, 0.28 * s);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (const auto picture = pictureFor(workspace, given)) {
        p.setClipPath(shape);
        // Fills the square and lets the clip cut the rest: a 200 by 100 picture in a square of 34
        // becomes 68 by 34, and 17 is lost on either side.
        const QSizeF size = QSizeF(picture->size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(),
                            size.height());
        p.drawImage(target, *picture);
        // This early return needs its own restore(), or the clip would stay on the caller's
        // painter.
        p.restore();
        return;
    }
    const WorkspaceTint tint = workspaces::shownTint(workspace);
    if (!flat)
        p.fillPath(shape, workspaces::ground(dark, tint));
    // For a side of 34 the glyph is 18.7 on a ground and 27.2 when flat, where it has no margin to
    // keep.
    const qreal g = s * (flat ? 0.8 : 0.55);
    const QColor colour = workspaces::accent(dark, tint);
    if (isIconName(workspace.icon)) {
        const qreal side = g * AppTextSize::current().scale();
        const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
        IconSet::paint(p, square, *workspace.icon, colour);
    } else {
        p.setFont(kitFont(g * 0.9, QFont::DemiBold));
        p.setPen(colour);
        // Wide enough for a scaled letter: the text is centred on the square.
        p.drawText(rect.adjusted(-s, -s, s, s), Qt::AlignCenter, letterOf(workspace));
    }
    p.restore();
}

WorkspaceBadgeView::WorkspaceBadgeView(int side, bool flat, QWidget *parent)
    : QWidget(parent), m_side(side), m_flat(flat)
{
    setFixedSize(side, side);
    // update() is overloaded, so the version without arguments has to be picked by name.
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, qOverload<>(&QWidget::update));
}

void WorkspaceBadgeView::setWorkspace(const Workspace &workspace, const std::optional<QImage> &picture)
{
    m_workspace = workspace;
    m_picture = picture;
    update();
}

void WorkspaceBadgeView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    WorkspaceBadge::paint(p, QRectF(0, 0, m_side, m_side), m_workspace, m_flat, schemeOf(this) == ColorScheme::dark,
                          m_picture);
}

} // namespace qb
