// A small X11 program for the typing tests: maps a window, takes the
// keyboard focus, and prints "ready <window>" and then, after every key,
// "text <what it read so far, UTF-8>".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cstdio>
#include <string>
#include <unistd.h>

static void appendUtf8(std::string &out, unsigned long c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

int main()
{
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return 1;
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 40, 0, 0, 0);
    const unsigned long pid = (unsigned long)getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&pid), 1);
    XSelectInput(d, w, KeyPressMask | StructureNotifyMask);
    XMapWindow(d, w);
    std::string text;
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify) {
            // Xlib reads the keymap, and asks the server to tell it of
            // changes, at the first key it looks up; its request to be told
            // could still wait unsent while the next keys arrive, under a
            // keymap already changed. Read it now: the XSync sends it.
            XKeysymToKeycode(d, XK_space);
            XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
            XSync(d, False);
            std::printf("ready %lu\n", (unsigned long)w);
            std::fflush(stdout);
        } else if (e.type == MappingNotify) {
            XRefreshKeyboardMapping(&e.xmapping);
        } else if (e.type == KeyPress) {
            char bytes[16];
            KeySym sym = NoSymbol;
            XLookupString(&e.xkey, bytes, sizeof bytes, &sym, nullptr);
            if ((sym & 0xff000000UL) == 0x01000000UL)
                appendUtf8(text, sym & 0xffffffUL);
            else if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff))
                appendUtf8(text, sym);
            else
                continue;   // Shift and the like
            std::printf("text %s\n", text.c_str());
            std::fflush(stdout);
        }
    }
}
