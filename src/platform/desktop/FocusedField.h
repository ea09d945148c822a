#pragma once

#include <QString>

namespace qb {

// How typing a code into the focused field of another program went.
enum class FillOutcome {
    filled,
    // This desktop lets no program type into another: nothing was typed.
    notAllowed,
    // No other program's window has the keyboard (or it is ours).
    noField,
    // This desktop can't take typed keys from us (Wayland), so the code went
    // to the clipboard instead, to paste.
    copied,
};

// Types text into the field that has the keyboard in the program the user
// works in. X11: synthetic keys through XTest; Wayland: the clipboard.
// GUI thread; returns when every key is sent.
class FocusedFieldFiller {
public:
    virtual ~FocusedFieldFiller() = default;
    virtual FillOutcome fill(const QString &text) = 0;
};

} // namespace qb
