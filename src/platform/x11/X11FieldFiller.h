#pragma once

#include "platform/desktop/FocusedField.h"

#include <QByteArray>
#include <QHash>
#include <functional>
#include <memory>

namespace qb {

class X11Display;

// Types into the focused window of another program with XTest, as if from
// the keyboard. A character the keymap lacks goes through a spare keycode
// mapped to it; spare keycodes keep their last mapping, since no key sends
// them and a target may still be reading the earlier presses.
// X11 can't tell what kind of control has the focus inside another
// program, so any focused window of another program counts as a field.
class X11FieldFiller : public FocusedFieldFiller {
public:
    // `display` empty: $DISPLAY.
    explicit X11FieldFiller(const QByteArray &display = {});
    ~X11FieldFiller() override;

    FillOutcome fill(const QString &text) override;

    // The process that owns the window with the keyboard, or 0 when no
    // window has it or its owner doesn't say (tests).
    qint64 focusedProcess() const;

private:
    bool typeCodePoint(char32_t c);
    unsigned char spareKeycode(unsigned long keysym);

    std::unique_ptr<X11Display> m_display;
    bool m_hasXTest = false;
    QHash<unsigned long, unsigned char> m_spares;   // keysym -> keycode
    QList<unsigned char> m_freeSpares;
    int m_nextReuse = 0;
};

// The filler of a Wayland session: the code goes to the clipboard.
class ClipboardFieldFiller : public FocusedFieldFiller {
public:
    explicit ClipboardFieldFiller(std::function<void(const QString &)> copy) : m_copy(std::move(copy)) {}
    FillOutcome fill(const QString &text) override;

private:
    std::function<void(const QString &)> m_copy;
};

// The filler for this session: XTest under X11, the clipboard on Wayland
// or without an X server.
std::unique_ptr<FocusedFieldFiller> makeFocusedFieldFiller(std::function<void(const QString &)> copy);

} // namespace qb
