/*
 * Changes EWMH state and desktop properties of a window, and tells whether a compositor runs, over
 * the X connection Qt already holds. setWindowStates and putOnEveryDesktop take the same path:
 * resolve the atoms, let isManaged choose between a message to the manager and a direct property
 * write, then flush. Nothing is cached between calls, and each atom lookup or property read waits
 * for the server's reply.
 */
#include "platform/x11/WindowStates.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>

namespace qb {

namespace {

// The connection stays Qt's, so nothing here closes it. A null result makes the callers return
// early.
xcb_connection_t *qtConnection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    // The 0 for only_if_exists creates an atom the server doesn't know yet, so XCB_ATOM_NONE below
    // means the request failed, not that the name is unknown.
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}

// ICCCM's WM_STATE is on the window and not Withdrawn: then only the
// manager changes its EWMH properties.
bool isManaged(xcb_connection_t *c, xcb_window_t window)
{
    const xcb_atom_t wmState = internAtom(c, "WM_STATE");
    if (wmState == XCB_ATOM_NONE)
        return false;
    // Reads one 32-bit unit. An absent property replies with format 0 and so counts as unmanaged;
    // of ICCCM's values, Normal (1) and Iconic (3) count as managed, Withdrawn (0) doesn't.
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmState, wmState, 0, 1), nullptr);
    bool managed = false;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        managed = *static_cast<const uint32_t *>(xcb_get_property_value(reply)) != 0;
    free(reply);
    return managed;
}

void askManager(xcb_connection_t *c, xcb_window_t window, xcb_atom_t type, uint32_t a, uint32_t b, uint32_t d)
{
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    message.data.data32[0] = a;
    message.data.data32[1] = b;
    message.data.data32[2] = d;
    message.data.data32[3] = 1; // from an application
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The window manager holds SubstructureRedirect on the root, so this mask is what brings the
    // message to it.
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
}

} // namespace

void setWindowStates(WId window, std::initializer_list<const char *> states, bool on)
{
    xcb_connection_t *c = qtConnection();
    if (!c || !window)
        return;
    const auto id = xcb_window_t(window);
    const xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
    std::vector<xcb_atom_t> wanted;
    for (const char *name : states)
        wanted.push_back(internAtom(c, name));
    // One atom that couldn't be resolved drops the whole request before anything is sent.
    if (state == XCB_ATOM_NONE || std::find(wanted.begin(), wanted.end(), XCB_ATOM_NONE) != wanted.end())
        return;
    // Three states switched on go out as two messages, (1, first, second) and (1, third, 0), where
    // 0 means no second state.
    if (isManaged(c, id)) {
        // One request names at most two states.
        for (std::size_t i = 0; i < wanted.size(); i += 2)
            askManager(c, id, state, on ? 1 : 0, wanted[i], i + 1 < wanted.size() ? wanted[i + 1] : 0);
    } else {
        // Qt keeps the state atoms it doesn't manage when it maps the window.
        std::vector<xcb_atom_t> atoms;
        xcb_get_property_reply_t *reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            atoms.assign(values, values + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
        // Removing first avoids duplicates when adding, and is the whole work when taking off.
        // With A and B on the window and B and C wanted, on gives A, B, C and off gives A.
        std::erase_if(atoms, [&](xcb_atom_t a) { return std::find(wanted.begin(), wanted.end(), a) != wanted.end(); });
        if (on)
            atoms.insert(atoms.end(), wanted.begin(), wanted.end());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()), atoms.data());
    }
    // xcb buffers requests; without the flush this one could wait until something else flushes.
    xcb_flush(c);
}

void putOnEveryDesktop(WId window)
{
    xcb_connection_t *c = qtConnection();
    if (!c || !window)
        return;
    const auto id = xcb_window_t(window);
    const xcb_atom_t desktop = internAtom(c, "_NET_WM_DESKTOP");
    if (desktop == XCB_ATOM_NONE)
        return;
    const uint32_t all = 0xFFFFFFFF;
    // A desktop request carries its source indication in the second slot, hence the 1 after the
    // desktop number.
    if (isManaged(c, id))
        askManager(c, id, desktop, all, 1, 0);
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &all);
    xcb_flush(c);
}

bool desktopComposites()
{
    xcb_connection_t *c = qtConnection();
    if (!c)
        return true;
    const xcb_atom_t selection = internAtom(c, "_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    // A failed query counts as no compositor, like a selection without an owner.
    const bool owned = reply && reply->owner != XCB_NONE;
    free(reply);
    return owned;
}

} // namespace qb
