#pragma once

#include "voice/OrbLean.h"
#include "voice/OrbPaintPlan.h"
#include "voice/VoiceFollower.h"
#include "voice/VoiceMood.h"
#include "voice/VoiceStyle.h"

#include <functional>
#include <optional>
#include <vector>

namespace qb {

// One frame's drawing: the bent frame and how to paint it.
struct OrbDrawing {
    OrbFrame frame;
    PaintStyle style;
};

// What an orb remembers from one frame to the next: the voice follower,
// the mood glow, the edge bounce, the last press and time, and the preset
// of the last size. GUI thread.
class OrbEngine {
public:
    struct Bounds {
        double left = 0, right = 0;
    };
    struct Input {
        std::function<ResolvedPreset(double size)> resolve;
        VoiceState state = VoiceState::idle;
        VoiceSource source;
        VoiceStyle style;
        std::optional<VoiceMood> mood;
        std::optional<double> direction;
        Bounds bounds;
        double size = 46;
        bool colourful = false;
        bool dark = true;
        bool still = false;
    };

    VoiceFollower follower;
    GlowFollower glow;
    EdgeBounce bounce;
    double press = 0;
    double last = 0;

    // Advances one frame at `time` (seconds since 2001-01-01) and gives what
    // to paint.
    OrbDrawing step(const Input &input, double time);

    // How many times a preset was resolved (tests).
    int resolutions() const { return m_resolutions; }

private:
    struct Cache {
        std::vector<double> key;
        ResolvedPreset preset;
    };
    std::optional<Cache> m_cache;
    int m_resolutions = 0;
};

} // namespace qb
