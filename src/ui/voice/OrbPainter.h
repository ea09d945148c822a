#pragma once

#include "voice/OrbEngine.h"

class QPainter;

namespace qb {

// Paints an orb's frame with QPainter: the light painter for a frame with a
// light, the tube painter for one with tube settings, else the plain
// strokes and dots batched by ink. The painter must draw onto a transparent
// layer of its own (the tubes erase beneath them; the dark look adds light).
// The refracting lens at a side wall is left out: the frame is painted
// straight.
namespace OrbPainter {

void paint(QPainter &painter, const OrbDrawing &drawing);
void paintStrokes(QPainter &painter, const std::vector<Stroke> &strokes, bool dark, const std::optional<ColorRamp> &ramp);
void paintDots(QPainter &painter, const std::vector<Dot> &dots, bool dark, const std::optional<ColorRamp> &ramp, bool square);
void paintTube(QPainter &painter, const std::vector<Stroke> &strokes, const FrameTube &tube, bool dark,
               const std::optional<PaintStyle::Glow> &glow);
void paintLight(QPainter &painter, const OrbFrame &frame, const FrameLight &light, bool dark,
                const std::optional<PaintStyle::Glow> &glow);

} // namespace OrbPainter

} // namespace qb
