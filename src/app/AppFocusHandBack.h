#pragma once

class QObject;

namespace qb {

// Hands the focus back to the program the user came from when our last
// window closes (X11; on Wayland the compositor decides).
void installFocusHandBack(QObject *owner);

} // namespace qb
