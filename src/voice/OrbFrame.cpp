/*
 * Prepares the frame handed to the painters: dots are filtered and put in depth order, strokes
 * pass through as they come.
 */
#include "voice/OrbFrame.h"

#include <algorithm>

namespace qb {

const std::vector<FrameLight::Stop> &FrameLight::wheel()
{
    static const std::vector<Stop> stops{
        {0.0, 255, 150, 90},  {0.12, 255, 110, 120}, {0.24, 255, 80, 170}, {0.4, 190, 80, 255}, {0.58, 90, 92, 255},
        {0.74, 60, 132, 255}, {0.84, 170, 90, 255},  {0.93, 240, 104, 165}, {1.0, 255, 150, 90},
    };
    return stops;
}

OrbFrame OrbFrame::make(std::vector<Dot> dots, std::vector<Stroke> strokes, double minRadius)
{
    OrbFrame frame;
    frame.dots.reserve(dots.size());
    for (Dot &d : dots) {
        // The negated test also drops dots whose opacity is NaN.
        if (!(d.a >= 0.02))
            continue;
        d.r = std::max(d.r, minRadius);
        frame.dots.push_back(d);
    }
    // Dots of equal depth keep the builder's order.
    std::stable_sort(frame.dots.begin(), frame.dots.end(), [](const Dot &a, const Dot &b) { return a.z < b.z; });
    frame.strokes = std::move(strokes);
    return frame;
}

} // namespace qb
