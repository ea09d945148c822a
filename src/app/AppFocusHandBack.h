#pragma once

#include <functional>

class QObject;

namespace qb {

// Hands the focus back to the program the user came from when our last
// window closes while `isInFront` (X11; on Wayland the compositor decides).
void installFocusHandBack(QObject *owner, std::function<bool()> isInFront);

} // namespace qb
