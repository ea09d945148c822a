#pragma once

#include "core/SettingOptions.h"

#include <QString>
#include <functional>
#include <optional>

namespace qb {

// Decides how the reading pane moves from one message to the next: going
// further down the list moves the content up, going further up moves it
// down; the first message after nothing, and a change to nothing, do not
// move. Not observed: the pane reads it while it builds. GUI thread.
class ReadingMotion {
public:
    double direction = 1.0;
    bool animates = false;
    int generation = 0;
    double height = 0;
    std::optional<QString> message;
    std::optional<int> index;

    // The pane now shows `id` (nothing, a scheduled send or several
    // messages: none); `position` gives a message's place in the list.
    void arrive(const std::optional<QString> &id, const std::function<std::optional<int>(const QString &)> &position);

    // The offsets and opacities of the motions, for a phase of -1 before
    // insertion, 0 while shown, +1 after removal.
    double slideOffset(double phase) const;
    double pushOutOffset(double phase) const;
    double pushOutOpacity(double phase) const;
    // Where an arriving pushed view starts: 16 points along the direction.
    double pushArrivalOffset(bool hidden) const { return hidden ? 16 * direction : 0; }

    // How long the pane animates a change, in milliseconds: 260 for a
    // slide, 230 for a push, 0 for none or when nothing animates.
    int durationMs(MessageTransition style) const;
};

} // namespace qb
