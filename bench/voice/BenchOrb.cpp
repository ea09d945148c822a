// The cost of one orb frame on the GUI thread: the engine's step (follower,
// frame builder, lean) and the painters into the orb's picture, for the
// dictation display's ring orb (46 points) and larger ones. Offscreen.
#include "ui/voice/VoiceRing.h"

#include <QApplication>
#include <QElapsedTimer>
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

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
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
    return 0;
}
