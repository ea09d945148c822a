#pragma once

#include <memory>

namespace qb {

// A space of its own above full-screen windows for the top panel. The
// desktops here offer programs no such thing: X11 window managers and
// Wayland compositors keep their workspaces to themselves, so making one
// always gives none (said once in the log) and the panel stays a window on
// every desktop, kept above the others.
class NotchPinnedSpace {
public:
    virtual ~NotchPinnedSpace() = default;
    // None where the desktop has no such spaces, which is everywhere here.
    static std::unique_ptr<NotchPinnedSpace> make();
    // Moves the window (its native id; 0 when never shown) into the space.
    virtual void add(unsigned long window) = 0;
    virtual void destroy() = 0;
};

} // namespace qb
