#include "ui/window/DockIcon.h"

#include "settings/PreferencesStore.h"
#include "ui/window/MailWindow.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>

namespace qb {

namespace {

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}

// Whether a window manager manages the window: ICCCM's WM_STATE is on it
// and not Withdrawn. Then only the manager changes its _NET_WM_STATE.
bool isManaged(xcb_connection_t *c, xcb_window_t window)
{
    const xcb_atom_t wmState = internAtom(c, "WM_STATE");
    if (wmState == XCB_ATOM_NONE)
        return false;
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmState, wmState, 0, 1), nullptr);
    bool managed = false;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        managed = *static_cast<const uint32_t *>(xcb_get_property_value(reply)) != 0;
    free(reply);
    return managed;
}

bool isMailWindow(QObject *object)
{
    auto *w = qobject_cast<MailWindow *>(object);
    return w && w->isWindow();
}

} // namespace

DockIcon::DockIcon(QObject *parent) : QObject(parent) {}

DockIcon::~DockIcon()
{
    if (m_started && qApp)
        qApp->removeEventFilter(this);
}

std::function<bool()> &DockIcon::canHideHere()
{
    static std::function<bool()> check = [] { return QGuiApplication::platformName() == QLatin1String("xcb"); };
    return check;
}

bool DockIcon::desktopCanHide()
{
    return canHideHere() && canHideHere()();
}

void DockIcon::start(PreferencesStore *preferences)
{
    if (!m_started && qApp) {
        // A mail window shown later gets the state before it maps.
        qApp->installEventFilter(this);
        m_started = true;
    }
    if (preferences && preferences != m_preferences)
        connect(preferences, &PreferencesStore::settingChanged, this, [this](const QString &name) {
            if (name == QLatin1String("hidesDockIcon"))
                refresh();
        });
    m_preferences = preferences;
    refresh();
}

void DockIcon::refresh()
{
    if (m_preferences)
        apply(m_preferences->hidesDockIcon() && desktopCanHide());
}

void DockIcon::apply(bool hides)
{
    if (hides == m_hides)
        return;
    m_hides = hides;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (isMailWindow(w) && w->testAttribute(Qt::WA_WState_Created))
            setSkipsTaskbar(w, hides);
}

bool DockIcon::eventFilter(QObject *watched, QEvent *event)
{
    // Sent before the window maps: the state goes on the window itself.
    if (event->type() == QEvent::Show && !event->spontaneous() && m_hides && isMailWindow(watched))
        setSkipsTaskbar(static_cast<QWidget *>(watched), true);
    return QObject::eventFilter(watched, event);
}

void DockIcon::setSkipsTaskbar(QWidget *window, bool skips)
{
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t skipAtoms[] = {internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR"), internAtom(c, "_NET_WM_STATE_SKIP_PAGER")};
    if (state == XCB_ATOM_NONE || skipAtoms[0] == XCB_ATOM_NONE || skipAtoms[1] == XCB_ATOM_NONE)
        return;
    if (isManaged(c, id)) {
        // EWMH: a managed window's state is changed by asking the manager.
        xcb_client_message_event_t message;
        std::memset(&message, 0, sizeof message);
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = state;
        message.data.data32[0] = skips ? 1 : 0;   // add or remove
        message.data.data32[1] = skipAtoms[0];
        message.data.data32[2] = skipAtoms[1];
        message.data.data32[3] = 1;               // from an application
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
    } else {
        // Not managed (not mapped yet, or no manager runs): the state is the
        // window's own. Qt keeps the atoms it does not manage when it maps.
        std::vector<xcb_atom_t> atoms;
        xcb_get_property_reply_t *reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            atoms.assign(values, values + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
        std::erase_if(atoms, [&](xcb_atom_t a) { return a == skipAtoms[0] || a == skipAtoms[1]; });
        if (skips)
            atoms.insert(atoms.end(), std::begin(skipAtoms), std::end(skipAtoms));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()), atoms.data());
    }
    xcb_flush(c);
}

} // namespace qb
