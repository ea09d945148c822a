/*
 * Puts text into the focused window as made-up key presses, or hands it to a copy function where
 * that can't be done. X11FieldFiller collects the unused keycodes when it is made; fill() then
 * checks who has the focus and sends each code point through typeCodePoint(), which borrows a
 * keycode from spareKeycode() when the keymap can't give the character plainly or with Shift.
 * makeFocusedFieldFiller() picks the filler once, by the kind of session.
 */
#include "platform/x11/X11FieldFiller.h"

#include "platform/base/Logging.h"
#include "platform/x11/X11Display.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace qb {

namespace {

// For example, U+00E9 stays 0xE9, while U+20AC becomes 0x010020AC.
unsigned long keysymFor(char32_t c)
{
    // Latin-1 keysyms are the code points; the rest use the Unicode range.
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff))
        return c;
    return 0x01000000UL | c;
}

// Reads one 32-bit number from a window's property. The result is 0 when the property is missing
// or has another shape, so a stored 0 looks the same as none.
unsigned long windowCardinal(Display *d, Window w, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    unsigned long value = 0;
    if (XGetWindowProperty(d, w, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data)
            == Success
        && data) {
        // Format 32 items come as unsigned longs, 8 bytes each on 64-bit systems, hence the cast.
        if (count == 1 && format == 32)
            value = *reinterpret_cast<unsigned long *>(data);
        XFree(data);
    }
    return value;
}

} // namespace

X11FieldFiller::X11FieldFiller(const QByteArray &display) : m_display(std::make_unique<X11Display>(display))
{
    // m_hasXTest stays false and there are no spares; fill() then reports notAllowed.
    if (!m_display->isOpen())
        return;
    int event = 0, error = 0, major = 0, minor = 0;
    m_hasXTest = XTestQueryExtension(m_display->get(), &event, &error, &major, &minor);
    // Keycodes that no key of the keymap uses.
    Display *d = m_display->get();
    int low = 0, high = 0, perCode = 0;
    XDisplayKeycodes(d, &low, &high);
    KeySym *map = XGetKeyboardMapping(d, KeyCode(low), high - low + 1, &perCode);
    if (map) {
        // The map has perCode keysyms for each keycode in a row. With low 8 and perCode 7, keycode
        // 10 has entries 14 to 20. Going downwards puts the highest free keycode first in the
        // list.
        for (int code = high; code >= low; --code) {
            bool empty = true;
            for (int i = 0; i < perCode; ++i)
                empty = empty && map[(code - low) * perCode + i] == NoSymbol;
            if (empty)
                m_freeSpares.append((unsigned char)code);
        }
        XFree(map);
    }
}

// Defined here because the unique_ptr needs the whole X11Display type to delete it, and the header
// only declares the name.
X11FieldFiller::~X11FieldFiller() = default;

qint64 X11FieldFiller::focusedProcess() const
{
    if (!m_display->isOpen())
        return 0;
    Display *d = m_display->get();
    // A window may close while we climb its parents.
    X11ErrorTrap trap(d);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    const Atom active = m_display->atom("_NET_ACTIVE_WINDOW");
    // No particular window has the focus, so the window manager's active window is taken; it is 0
    // if the root window doesn't name one.
    if (focus == None || focus == PointerRoot)
        focus = windowCardinal(d, m_display->root(), active);
    const Atom pidAtom = m_display->atom("_NET_WM_PID");
    // The program's pid sits on its top-level window, the focus may be a child.
    for (Window w = focus; w && w != m_display->root();) {
        if (const unsigned long pid = windowCardinal(d, w, pidAtom))
            return qint64(pid);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &n))
            break;
        if (children)
            XFree(children);
        w = parent;
    }
    // A window was found but nothing up to the root gave a pid: -1, not 0, so fill() still types
    // into it.
    return focus == None || focus == PointerRoot ? 0 : -1;
}

FillOutcome X11FieldFiller::fill(const QString &text)
{
    if (!m_display->isOpen() || !m_hasXTest) {
        qCInfo(lcSurface) << "notch: this X server takes no typed keys from programs (no XTest)";
        return FillOutcome::notAllowed;
    }
    const qint64 owner = focusedProcess();
    // Our own windows don't count as a target. An unknown owner (-1) passes.
    if (owner == 0 || owner == QCoreApplication::applicationPid())
        return FillOutcome::noField;
    Display *d = m_display->get();
    X11ErrorTrap trap(d);
    // Each user-perceived character in turn, its code points one key each.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (graphemes.toNextBoundary() != -1) {
        const qsizetype end = graphemes.position();
        // toUcs4() joins surrogate pairs, so an emoji outside the 16-bit range is one key. An "e"
        // with a combining accent is one grapheme but two keys.
        for (char32_t c : text.mid(start, end - start).toUcs4())
            typeCodePoint(c);
        start = end;
    }
    // Returns only when the server has handled all the key events sent.
    XSync(d, False);
    return FillOutcome::filled;
}

// Finds a key for the character and presses it. For "A" the keymap gives the key of "a", whose
// second level is the capital, so Shift is held around it. False, with nothing typed, when there
// is neither a key nor a spare keycode.
bool X11FieldFiller::typeCodePoint(char32_t c)
{
    Display *d = m_display->get();
    const KeySym sym = keysymFor(c);
    // This finds a keysym on any level of a key, so the levels are checked next; one that needs
    // AltGr, for example, goes to a spare keycode.
    KeyCode code = XKeysymToKeycode(d, sym);
    bool shifted = false;
    if (code) {
        if (XkbKeycodeToKeysym(d, code, 0, 0) == sym)
            shifted = false;
        else if (XkbKeycodeToKeysym(d, code, 0, 1) == sym)
            shifted = true;
        else
            code = 0;   // on a level we can't reach with Shift alone
    }
    if (!code)
        code = spareKeycode(sym);
    if (!code)
        return false;
    const KeyCode shift = shifted ? XKeysymToKeycode(d, XK_Shift_L) : 0;
    if (shift)
        XTestFakeKeyEvent(d, shift, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(d, shift, False, CurrentTime);
    return true;
}

unsigned char X11FieldFiller::spareKeycode(unsigned long keysym)
{
    // A keysym mapped earlier keeps its keycode, so repeated characters don't change the keymap
    // again.
    if (const auto it = m_spares.constFind(keysym); it != m_spares.cend())
        return *it;
    unsigned char code = 0;
    if (!m_freeSpares.isEmpty()) {
        code = m_freeSpares.takeFirst();
    } else if (!m_spares.isEmpty()) {
        // All spares in use: the oldest is mapped anew.
        const QList<unsigned long> used = m_spares.keys();
        const unsigned long old = used.at(m_nextReuse++ % used.size());
        code = m_spares.take(old);
    }
    if (!code)
        return 0;
    // The same keysym with and without Shift, so a Shift key the user holds doesn't change the
    // character.
    KeySym both[2] = {KeySym(keysym), KeySym(keysym)};
    XChangeKeyboardMapping(m_display->get(), code, 2, both, 1);
    // The server has taken the new mapping before the caller presses the key.
    XSync(m_display->get(), False);
    m_spares.insert(keysym, code);
    return code;
}

FillOutcome ClipboardFieldFiller::fill(const QString &text)
{
    // Calling an empty std::function would throw.
    if (m_copy)
        m_copy(text);
    return FillOutcome::copied;
}

std::unique_ptr<FocusedFieldFiller> makeFocusedFieldFiller(std::function<void(const QString &)> copy)
{
    // The session is checked too because DISPLAY is usually also set under Wayland, for XWayland.
    // The choice doesn't test for XTest: an X server without it still gets the X11 filler, whose
    // fill() then reports notAllowed.
    if (!X11Display::sessionIsWayland() && !qgetenv("DISPLAY").isEmpty())
        return std::make_unique<X11FieldFiller>();
    qCInfo(lcSurface) << "notch: no typing into other programs on this desktop; a code's Fill copies it instead";
    return std::make_unique<ClipboardFieldFiller>(std::move(copy));
}

} // namespace qb
