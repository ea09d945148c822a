/*
 * Bends a finished frame sideways, in place. applyLean works in two passes: the first finds the
 * share k of the wanted shift that still fits before the wall, the second moves the marks by that
 * share and squashes those that press beyond a plane near the wall. The shortfall becomes the
 * press in the contact, which EdgeBounce turns into an overshoot that comes back as the bounce
 * argument.
 */
#include "voice/OrbLean.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qb {

double LeanAmounts::reach(double size) const
{
    // Deform counts double. Size 46 with only move at 0.5 gives ceil(8.28) + 2 = 11.
    const double s = std::abs(move) + std::abs(pull) + 2 * std::abs(deform);
    if (s == 0)
        return 0;
    return std::ceil(0.36 * size * s) + 2;
}

double EdgeBounce::step(double target, double dt)
{
    // Substeps last at most 1/240 s to keep the stiff spring stable: dt 0.03 makes 8. A dt of 0
    // still runs once and moves nothing.
    const int n = std::max(1, int(std::ceil(240 * dt)));
    const double h = dt / n;
    for (int i = 0; i < n; ++i) {
        const double acceleration = 225 * (target - x) - 9 * v;
        v += acceleration * h;
        x += v * h;
    }
    const double diff = x - target;
    if (target <= 0)
        landed = false;
    else if (diff >= 0)
        landed = true;
    // Negative values pass only after the spring has once reached the target; they then show as
    // recoil until the target drops to zero.
    if (diff < 0 && !landed)
        return 0;
    return diff;
}

void applyLean(OrbFrame &frame, const LeanAmounts &L, double pan, double S, double leftRoom, double rightRoom,
               double bounce)
{
    if (std::abs(pan) < 0.002 || (L.move == 0 && L.pull == 0 && L.deform == 0))
        return;
    const double c0 = S / 2;
    const double w = 0.36 * S;
    const double Z = 0.9 * w;
    const double side = pan < 0 ? -1.0 : 1.0;
    const double lensAmt = std::clamp(L.lens, 0.0, 2.0);
    const double room = side > 0 ? rightRoom : leftRoom;

    // u is 0 at the centre and grows toward the wall, reaching 1 at a distance w; the side factor
    // makes one formula serve both walls.
    auto uOf = [&](double x) { return (x - c0) / w * side; };
    auto qOf = [&](double x) { return std::clamp((uOf(x) + 1) / 2, 0.0, 1.0); };
    auto D = [&](double x, double y) {
        const double C = std::max(uOf(x), 0.0);
        const double q = qOf(x);
        const double yy = (y - c0) / w;
        return (L.deform * C * C * std::exp(-1.5 * yy * yy) + L.pull * q * q + L.move) * pan * w;
    };

    const double inf = std::numeric_limits<double>::infinity();
    double wall = inf, gapWidth = 0, k = 1, maxR = 1;
    double press = 0, squashAmt = 0, recoil = 0;
    bool contact = false;
    if (std::isfinite(room)) {
        wall = side > 0 ? S + rightRoom : -leftRoom;
        gapWidth = std::min(std::max(L.stretch, 0.0) * 0.3 * w * lensAmt, 0.45 * Z);
        auto fit = [&](double x, double y, double r) {
            const double along = D(x, y) * side;
            if (along > 1e-9) {
                // Largest share that keeps the mark's edge clear of the wall and the gap: 8 units
                // free for a shift of 16 gives 0.5. A mark already past that limit forces k to 0.
                const double a = ((wall - x) * side - r - gapWidth) / along;
                k = a >= 0 ? std::min(k, a) : std::min(k, 0.0);
            }
        };
        for (const Dot &d : frame.dots) {
            maxR = std::max(maxR, d.r);
            fit(d.x, d.y, d.r);
        }
        for (const Stroke &s : frame.strokes)
            for (int i = 0; i + 1 < int(s.pts.size()); i += 2)
                fit(s.pts[std::size_t(i)], s.pts[std::size_t(i + 1)], 1);
        if (k < 1) {
            contact = true;
            // Press is full once 35 percent of the shift is blocked; k = 0.93 gives 0.2.
            press = std::min((1 - k) / 0.35, 1.0);
            const double B = bounce * L.bounce;
            squashAmt = std::min(press + std::max(B, 0.0), 1.4);
            recoil = std::max(-B, 0.0);
        }
    }

    // With no wall these become infinite, yet depth is 0 and contact false, so no mark is squashed
    // and no contact is made.
    const double contactX = wall - side * maxR;
    const double inner = contactX - side * gapWidth;
    const double depth = 0.55 * w * squashAmt * L.squash;
    const double plane = inner - side * depth;
    const double xOffset = (0.5 * depth - 0.12 * w * recoil) * side;
    const double yPull = 0.15 * L.deform * std::abs(pan) * k;
    const double yStretch = 0.18 * squashAmt * L.squash;
    const double band = std::max(depth, 0.3 * Z);
    double y0 = inf, y1 = -inf;

    auto move = [&](double &x, double &y, bool track) {
        const double q = qOf(x);
        double ny = c0 + (1 - yPull * q) * (y - c0);
        double nx = x + D(x, y) * k + xOffset;
        if (depth > 0) {
            const double e = (nx - plane) * side;
            if (e > 0) {
                const double ratio = e / depth;
                // Approaches depth but never exceeds it, so marks stay short of inner: an excess
                // equal to depth is cut to 0.71 of it.
                const double limited = e / std::sqrt(1 + ratio * ratio);
                ny = c0 + (1 + yStretch * limited / depth) * (ny - c0);
                nx = plane + side * limited;
            }
        }
        if (track && band > (inner - nx) * side) {
            y0 = std::min(y0, ny);
            y1 = std::max(y1, ny);
        }
        x = nx;
        y = ny;
    };
    for (Dot &d : frame.dots)
        move(d.x, d.y, true);
    for (Stroke &s : frame.strokes)
        for (int i = 0; i + 1 < int(s.pts.size()); i += 2)
            move(s.pts[std::size_t(i)], s.pts[std::size_t(i + 1)], true);
    if (frame.light) {
        // The light follows the marks but must not widen the contact's y range.
        move(frame.light->cx, frame.light->cy, false);
        for (FrameLight::Spot &spot : frame.light->spots)
            move(spot.x, spot.y, false);
    }

    if (contact && y0 < y1) {
        OrbContact c;
        c.side = side;
        c.x = contactX;
        c.y0 = y0;
        c.y1 = y1;
        c.depth = depth;
        c.press = press;
        const double E = lensAmt * squashAmt;
        if (E > 0.02) {
            OrbLens lens;
            lens.zone = Z;
            lens.gap = gapWidth * std::min(squashAmt, 1.0);
            lens.flare = 0.22 * E * std::max(L.stretch, 0.0);
            lens.split = 0.1 * Z * E * std::max(L.split, 0.0);
            lens.blur = 0.075 * Z * E * std::max(L.blur, 0.0);
            lens.cy = c0;
            c.lens = lens;
        }
        frame.contact = c;
    }
}

} // namespace qb
