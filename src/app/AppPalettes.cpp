/*
 * Connects the palettes, their buttons in the tab strip and the application's sounds to the rest
 * of the program. installPalettes runs at setup: it registers a maker for the palettes slot and
 * hands one sound player to the store, the undo stack and the new mail alerts. The maker later
 * calls make, which builds the host for a frame from that frame's context and the shared
 * navigation. Palette state is kept in the navigation, so the host's hooks and the search button
 * read and change the same flags.
 */
#include "app/AppPalettes.h"

#include "app/AppInstall.h"
#include "app/AppServices.h"
#include "app/WindowCommands.h"
#include "app/mail/LibraryMail.h"
#include "ui/window/WindowNavigation.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreHooks.h"
#include "ui/palette/PalettesHost.h"
#include "ui/palette/SearchBarButton.h"
#include "ui/palette/ShortcutsPopover.h"
#include "system/NewMailAlerts.h"
#include "ui/palette/SoundPlayer.h"

#include <QTimer>
#include "ui/workspaces/WorkspaceTabs.h"

#include <QApplication>
#include <QHBoxLayout>
#include "ui/reading/MessageWindows.h"
#include "ui/window/FrameViews.h"
#include "ui/window/RegisteredViews.h"
#include "ui/window/ViewMakers.h"

#include <QPointer>

namespace qb::AppPalettes {

QWidget *make(const Parts &parts, FrameContext &context, QWidget *parent)
{
    // The hooks keep pointers to the navigation and the message windows, not to parts, so both
    // objects must outlive the host.
    WindowNavigation *navigation = &parts.navigation;
    MessageWindows *messages = &parts.messages;
    PaletteContext palette;
    palette.mail = parts.mail.palette;
    palette.shell = context.shell;
    palette.preferences = context.preferences;
    palette.newWorkspace = [windows = parts.windows.held()] {
        if (windows)
            windows->editWorkspace(WorkspaceEditing{});
    };
    palette.contactPicture = parts.makers.contactPicture;
    PalettesHost::Hooks hooks;
    // Reading the request also clears it: after one setPaletteOpensCommands(true), the first call
    // returns true and the next false.
    hooks.takeOpensCommands = [navigation] {
        if (!navigation->paletteOpensCommands())
            return false;
        navigation->setPaletteOpensCommands(false);
        return true;
    };
    // Writes to the navigation only when messages are set for the label palette, so a repeated
    // close changes nothing.
    hooks.closeLabelPalette = [navigation] {
        if (navigation->labelPaletteMessages())
            navigation->setLabelPaletteMessages(std::nullopt);
    };
    hooks.openInWindow = [messages](const QStringList &ids) {
        if (!ids.isEmpty())
            messages->open(ids);
    };
    return new PalettesHost(palette, hooks, parent);
}

void addToTabStrip(WindowCommands &windows, WindowNavigation &navigation, const AppServices &services, QWidget *strip)
{
    auto *tabs = qobject_cast<WorkspaceTabs *>(strip);
    // A strip that isn't a WorkspaceTabs, or whose layout isn't a horizontal box, gets no buttons.
    auto *row = tabs ? qobject_cast<QHBoxLayout *>(tabs->layout()) : nullptr;
    if (!row)
        return;
    // The navigation is the state's and outlives the frame's strip.
    auto *search = new SearchBarButton(services.preferences.get(), true, [held = windows.held(), nav = &navigation] {
        // The command is a toggle, so it is sent only while the palette is hidden; a click with
        // the palette already showing does nothing.
        if (held && !nav->showsSearchPalette())
            held->toggleSearchPalette();
    }, tabs);
    auto *keys = new ShortcutsButton(services.preferences.get(),
                                     windows.held().command(&WindowCommands::openSettings, QStringLiteral("shortcuts")), tabs);
    const int at = tabs->assistantButton() ? row->indexOf(tabs->assistantButton()) : row->count();
    // Both buttons go in at the same index, so the one inserted last stands first. With the
    // assistant button at 3, keys takes 3, then search takes 3 and moves keys to 4: search, keys,
    // assistant.
    row->insertWidget(at, keys);
    row->insertWidget(at, search);
}

} // namespace qb::AppPalettes

namespace qb {

void installPalettes(const AppInstall &in, MessageWindows &messages)
{
    AppServices &services = in.services;
    if (in.views) {
        // The maker runs after this function has returned, so it holds its own copy of the parts;
        // the navigation and message windows they refer to must still exist then.
        const AppPalettes::Parts parts{in.windows, in.navigation, in.mail, in.makers, messages};
        in.views->addView(FrameViews::Slot::palettes, qb::Screen::mail, [parts](FrameContext &context, QWidget *parent) {
            return AppPalettes::make(parts, context, parent);
        });
        in.views->addPalettes({FrameViews::Palette::search, FrameViews::Palette::move, FrameViews::Palette::label});
    }

    // The one sound player: the store's events and every undo sound through
    // it, warmed up three seconds after start.
    auto *player = new SoundPlayer(services.preferences.get(), &in.owner);
    // The store and the alerts keep their callbacks whether or not the player still exists, hence
    // the guarded pointer.
    QPointer<SoundPlayer> weak(player);
    services.store->hooks().onSound = [weak](SoundEvent event) {
        if (weak)
            weak->play(event);
    };
    // A plain pointer is enough here: the player is the connection's context, so the slot can't
    // run once it is destroyed.
    QObject::connect(&services.store->writes().undoManager(), &UndoStack::undone, player,
                     [player] { player->play(SoundEvent::undo); });
    // New mail's sound: the alerts decide whether it rides with the notification or plays here.
    if (NewMailAlerts *alerts = services.newMailAlerts.get()) {
        // Asked anew each time, so the alerts get the choice as it stands then, or no sound once
        // the player is gone.
        alerts->newMailSound = [weak] { return weak ? weak->choice(SoundEvent::newMail) : SoundChoice::none(); };
        alerts->play = [weak](const SoundChoice &choice) {
            if (weak)
                weak->play(choice);
        };
        alerts->soundResource = [](const QString &id) { return AppSounds::resource(id); };
    }
    // With the player as context, the timer's call is dropped if the player is destroyed within
    // the three seconds.
    QTimer::singleShot(3000, player, [player] { player->prepareOwnSound(); });
}

} // namespace qb
