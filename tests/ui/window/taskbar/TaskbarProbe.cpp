// A mail window on the X server of $DISPLAY, for the taskbar test: its
// settings are the user defaults file given, and it obeys one command a line
// on standard input ("show", "hide", "on", "off"), answering each with
// "done <window id>" once the X server has had every request.
#include "platform/userdefaults/UserDefaults.h"
#include "mail/settings/MailPreferences.h"
#include "ui/window/DockIcon.h"
#include "ui/window/MailWindow.h"
#include "ui/kit/KitLook.h"

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>
#include <xcb/xcb.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    qb::UserDefaults defaults(QString::fromLocal8Bit(argv[1]));
    // The kit's look, as the program's root installs it.
    qb::KitLook look(&defaults);
    qb::MailPreferences preferences(defaults);
    qb::MailWindow window(nullptr);
    window.resize(420, 300);
    qb::DockIcon dock;
    dock.start(&preferences);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[64];
        if (!std::fgets(line, sizeof line, stdin)) {
            app.quit();
            return;
        }
        const QByteArray command = QByteArray(line).trimmed();
        if (command == "show")
            window.show();
        else if (command == "hide")
            window.hide();
        else if (command == "on" || command == "off")
            preferences.setHidesDockIcon(command == "on");
        QCoreApplication::processEvents();
        // A round trip: the server has handled every request sent before it.
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (xcb_connection_t *c = x11 ? x11->connection() : nullptr)
            free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        std::printf("done %llu\n", static_cast<unsigned long long>(window.winId()));
        std::fflush(stdout);
    });
    return app.exec();
}
