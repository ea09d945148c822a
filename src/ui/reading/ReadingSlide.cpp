/*
 * Remembers the message last shown and its place in the list, and derives from each change the
 * direction, offsets and duration of the motion; arrive() has to run first, as it sets what the
 * others read.
 */
#include "ui/reading/ReadingSlide.h"

namespace qb {

void ReadingMotion::arrive(const std::optional<QString> &id,
                           const std::function<std::optional<int>(const QString &)> &position)
{
    std::optional<int> next;
    if (id) {
        if (message == id && generation != 0)
            return;
        // Place 5 then 3 gives -1; 3 then 5, or a place unknown on either side, gives 1.
        next = position ? position(*id) : std::nullopt;
        animates = message.has_value();
        direction = (!next || !index) ? 1.0 : (*next < *index ? -1.0 : 1.0);
    } else {
        if (!message && generation != 0)
            return;
        animates = false;
        direction = 1.0;
    }
    message = id;
    index = next;
    ++generation;
}

double ReadingMotion::slideOffset(double phase) const
{
    // Direction 1 and height 600: phase -1 starts at +600, phase 1 ends at -600.
    return animates ? -phase * direction * height : 0;
}

double ReadingMotion::pushOutOffset(double phase) const
{
    return (phase == 0 || !animates) ? 0 : -8 * direction;
}

double ReadingMotion::pushOutOpacity(double phase) const
{
    return phase == 0 ? 1 : 0;
}

int ReadingMotion::durationMs(MessageTransition style) const
{
    if (!animates)
        return 0;
    switch (style) {
    case MessageTransition::slide:
        return 260;
    case MessageTransition::push:
        return 230;
    case MessageTransition::none:
        return 0;
    }
    return 0;
}

} // namespace qb
