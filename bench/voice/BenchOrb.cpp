// The cost of one orb frame on the GUI thread: the engine's step (follower,
// frame builder, lean) and the painters into the orb's picture, for the
// dictation display's ring orb (46 points) and larger ones. Offscreen.
#include "ui/voice/OrbPainter.h"
#include "ui/voice/VoiceRing.h"
#include "ui/kit/KitLook.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace qb;

namespace {

void measure(VoiceRingType type, VoiceState state, double size, int frames, double ratio)
{
    VoiceStyle style;
    style.theme = VoiceTheme::dark;
    double t = 1000;
    double phase = 0;
    VoiceRing ring(type, state, VoiceSource::fromLevel([&phase] { return 0.5 + 0.45 * std::sin(phase); }), style, size);
    ring.now = [&t] { return t; };
    Q_UNUSED(ratio)
    for (int i = 0; i < 30; ++i) {   // warm up
        t += 1.0 / 60;
        ring.drawFrame();
    }
    std::vector<double> ms;
    ms.reserve(std::size_t(frames));
    QElapsedTimer clock;
    for (int i = 0; i < frames; ++i) {
        t += 1.0 / 60;
        phase += 0.2;
        clock.start();
        ring.drawFrame();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    std::printf("%-5s %-10s %4.0f pt  x%.0f: mean %.2f ms, median %.2f ms, p95 %.2f ms, worst %.2f ms  (goal: under 4 ms)\n",
                type == VoiceRingType::ring ? "ring" : "mono", qPrintable(rawValue(state)), size, ratio,
                sum / double(ms.size()), ms[ms.size() / 2], ms[std::size_t(double(ms.size()) * 0.95)], ms.back());
}

// What the lens at a side wall adds to a frame: the bend of the orb's
// layer, over a picture of the orb's size at the display's ratio.
void measureLens(double size, int frames, double ratio)
{
    const QSize pixels(int(std::ceil(size * 1.6 * ratio)), int(std::ceil(size * 1.6 * ratio)));
    QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.fill(QColor(120, 160, 255, 200));
    const OrbLens lens{size / 2, 4, 0.3, 1.5, 1, size * 0.8};
    const auto filter = OrbPainter::refractFilter(lens, 1, size * 1.2);
    std::vector<double> ms;
    QElapsedTimer clock;
    for (int i = 0; i < frames; ++i) {
        clock.start();
        const QImage bent = OrbPainter::refract(layer, filter, QTransform::fromScale(ratio, ratio));
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        Q_UNUSED(bent)
    }
    std::sort(ms.begin(), ms.end());
    std::printf("lens  at a wall   %4.0f pt  x%.0f: median %.2f ms, p95 %.2f ms, worst %.2f ms  (added to the frame; goal: the frame under 4 ms)\n",
                size, ratio, ms[ms.size() / 2], ms[std::size_t(double(ms.size()) * 0.95)], ms.back());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The kit's look, as the program's root installs it.
    qb::KitLook look;
    int frames = 600;
    std::vector<double> sizes{46, 140};
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--frames") && i + 1 < argc)
            frames = std::max(1, QString::fromLocal8Bit(argv[++i]).toInt());
        else if (a == QLatin1String("--size") && i + 1 < argc)
            sizes = {QString::fromLocal8Bit(argv[++i]).toDouble()};
    }
    const double ratio = app.devicePixelRatio();
    std::printf("orb frames: %d per case, device pixel ratio %.0f\n", frames, ratio);
    for (double size : sizes)
        for (VoiceState state : {VoiceState::listening, VoiceState::processing})
            measure(VoiceRingType::ring, state, size, frames, ratio);
    for (double size : sizes)
        measure(VoiceRingType::mono, VoiceState::listening, size, frames, ratio);
    for (double size : sizes)
        for (double r : {ratio, 2.0})
            measureLens(size, frames, r);
    return 0;
}
