#pragma once

#include "voice/OrbEngine.h"

#include <QSizeF>

class QImage;
class QPainter;
class QTransform;

namespace qb {

// Paints an orb's frame with QPainter: the light painter for a frame with a
// light, the tube painter for one with tube settings, else the plain
// strokes and dots batched by ink. The painter must draw onto a transparent
// layer of its own (the tubes erase beneath them; the dark look adds light).
// A frame whose contact with a side wall carries a lens is drawn into a
// layer of its own and bent there through `refractFilter`.
namespace OrbPainter {

void paint(QPainter &painter, const OrbDrawing &drawing);

// What bends the picture where a leaning orb presses on a side wall: the
// plane at `x` (canvas points) on `side` (-1 left, +1 right), the band of
// half-height `zone` around `cy`, and how far any pixel may be taken from.
struct RefractFilter {
    float x = 0, side = 1, zone = 1, gap = 0, flare = 0, split = 0, blur = 0, cy = 0;
    QSizeF maxOffset;
};
RefractFilter refractFilter(const OrbLens &lens, double side, double x);
// `layer` bent by `filter`; `toDevice` maps canvas points to the layer's
// pixels (a scale and a move). Pixels outside the band are left as they are.
QImage refract(const QImage &layer, const RefractFilter &filter, const QTransform &toDevice);

void paintStrokes(QPainter &painter, const std::vector<Stroke> &strokes, bool dark, const std::optional<ColorRamp> &ramp);
void paintDots(QPainter &painter, const std::vector<Dot> &dots, bool dark, const std::optional<ColorRamp> &ramp, bool square);
void paintTube(QPainter &painter, const std::vector<Stroke> &strokes, const FrameTube &tube, bool dark,
               const std::optional<PaintStyle::Glow> &glow);
void paintLight(QPainter &painter, const OrbFrame &frame, const FrameLight &light, bool dark,
                const std::optional<PaintStyle::Glow> &glow);

} // namespace OrbPainter

} // namespace qb
