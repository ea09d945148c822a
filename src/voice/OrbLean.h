#pragma once

#include "voice/OrbFrame.h"

namespace qb {

// How a frame bends toward a side wall when the orb has a direction.
struct LeanAmounts {
    double move = 0, pull = 0, deform = 0, squash = 0, lens = 0, stretch = 0, split = 0, blur = 0, bounce = 0;

    // The room on each side the canvas keeps free for the lean.
    double reach(double size) const;
    friend bool operator==(const LeanAmounts &, const LeanAmounts &) = default;
};

// The spring of the press against the side wall (15 rad/s, damping 0.3).
class EdgeBounce {
public:
    double x = 0;
    double v = 0;
    bool landed = false;

    // Advances the spring toward `target` and returns the bounce value: 0
    // while rising toward a new press, the overshoot once it got there.
    double step(double target, double dt);
};

// Bends `frame` toward the wall on the side of `pan`; may add a contact.
// The rooms are the free widths beside the canvas (infinity: no wall).
void applyLean(OrbFrame &frame, const LeanAmounts &lean, double pan, double size, double leftRoom, double rightRoom,
               double bounce);

} // namespace qb
