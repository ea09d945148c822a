#pragma once

#include <cmath>

namespace qb::MessagePageSizing {

// A page never zooms in; one wider than the view is zoomed out to fit it
// (not below the engine's least zoom).
constexpr double kLeastZoom = 0.25;
inline double fitZoom(double contentWidth, double viewWidth)
{
    if (contentWidth > viewWidth && viewWidth > 0)
        return std::max(kLeastZoom, viewWidth / contentWidth);
    return 1.0;
}

// Whether a width measured with the viewport `measuredAt` still holds at
// `viewWidth`: content wider than its viewport keeps its width, and a view
// no narrower than at the measurement cannot make the page reflow narrower.
inline bool measurementHolds(double contentWidth, double measuredAt, double viewWidth)
{
    return measuredAt > 0 && (contentWidth > measuredAt + 1 || viewWidth >= measuredAt - 1);
}

// The most height a page takes in a column, in points.
constexpr int kTallestEmbedded = 30000;

// Heights in whole points, rounded up.
inline int pointHeight(double pagePixels, double zoom)
{
    return int(std::ceil(pagePixels * zoom - 1e-9));
}

inline bool differs(double a, double b)
{
    return std::abs(a - b) > 0.001;
}

} // namespace qb::MessagePageSizing
