/*
 * Gives the frame's colours, light or dark, and keeps widgets in them. The choice is read from
 * PaletteChoices at each call, so a colour fetched earlier goes stale when it changes;
 * applyFrameScheme() sets a widget's palette now and again on each lightFrameChanged.
 */
#include "ui/window/FrameLook.h"

#include "core/PaletteChoices.h"

#include <QWidget>

namespace qb::FrameLook {

bool lightFrame()
{
    return PaletteChoices::current().lightFrame();
}

ColorScheme frameScheme()
{
    return lightFrame() ? ColorScheme::light : ColorScheme::dark;
}

QColor frameText()
{
    return lightFrame() ? QColor(29, 29, 31) : QColor(237, 237, 237);
}

QColor frameDim()
{
    return lightFrame() ? QColor(118, 118, 123) : QColor(140, 140, 140);
}

namespace {

void setFramePalette(QWidget *widget)
{
    QPalette p = widget->palette();
    const QColor text = frameText();
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ButtonText, text);
    // The window ground decides which appearance kit controls draw in.
    p.setColor(QPalette::Window, lightFrame() ? QColor(0xF2, 0xF2, 0xF4) : QColor(0x1E, 0x1E, 0x1E));
    widget->setPalette(p);
}

} // namespace

void applyFrameScheme(QWidget *widget)
{
    setFramePalette(widget);
    const QString name = QStringLiteral("qbFrameSchemeFollower");
    // The named child marks a widget already connected: another call refreshes the palette but
    // adds no second connection.
    if (widget->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *follower = new QObject(widget);
    follower->setObjectName(name);
    // The follower is the context, so the connection ends with the widget that owns it and the
    // captured pointer is not used afterwards.
    QObject::connect(&PaletteChoices::current(), &PaletteChoices::lightFrameChanged, follower, [widget] {
        setFramePalette(widget);
        widget->update();
    });
}

} // namespace qb::FrameLook
