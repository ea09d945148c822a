#include "app/AppPalettes.h"

#include "app/AppInstall.h"
#include "app/AppState.h"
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

QWidget *make(AppState &state, FrameContext &context, QWidget *parent)
{
    QPointer<AppState> app(&state);
    PaletteContext palette;
    palette.mail = state.libraryMail().palette;
    palette.shell = context.shell;
    palette.preferences = context.preferences;
    palette.newWorkspace = [app] {
        if (app)
            app->editWorkspace(WorkspaceEditing{});
    };
    palette.contactPicture = state.viewMakers().contactPicture;
    PalettesHost::Hooks hooks;
    hooks.cache = state.mailStore().cache();
    hooks.takeOpensCommands = [app] {
        if (!app || !app->navigation().paletteOpensCommands())
            return false;
        app->navigation().setPaletteOpensCommands(false);
        return true;
    };
    hooks.closeLabelPalette = [app] {
        if (app && app->navigation().labelPaletteMessages())
            app->navigation().setLabelPaletteMessages(std::nullopt);
    };
    hooks.openInWindow = [app](const QStringList &ids) {
        if (app && !ids.isEmpty())
            app->messageWindows().open(ids);
    };
    return new PalettesHost(palette, hooks, parent);
}

void addToTabStrip(AppState &state, QWidget *strip)
{
    auto *tabs = qobject_cast<WorkspaceTabs *>(strip);
    auto *row = tabs ? qobject_cast<QHBoxLayout *>(tabs->layout()) : nullptr;
    if (!row)
        return;
    QPointer<AppState> app(&state);
    auto *search = new SearchBarButton(&state.preferences(), true, [app] {
        if (app && !app->navigation().showsSearchPalette())
            app->toggleSearchPalette();
    }, tabs);
    auto *keys = new ShortcutsButton(&state.preferences(), [app] {
        if (!app)
            return;
        app->openSettings(QStringLiteral("shortcuts"));
    }, tabs);
    const int at = tabs->assistantButton() ? row->indexOf(tabs->assistantButton()) : row->count();
    row->insertWidget(at, keys);
    row->insertWidget(at, search);
}

} // namespace qb::AppPalettes

namespace qb {

void installPalettes(const AppInstall &in)
{
    AppState &state = in.state;
    if (in.views) {
        in.views->addView(FrameViews::Slot::palettes, qb::Screen::mail, [&state](FrameContext &context, QWidget *parent) {
            return AppPalettes::make(state, context, parent);
        });
        in.views->addPalettes({FrameViews::Palette::search, FrameViews::Palette::move, FrameViews::Palette::label});
    }

    // The one sound player: the store's events and every undo sound through
    // it, warmed up three seconds after start.
    auto *player = new SoundPlayer(&state.preferences(), &state);
    QPointer<SoundPlayer> weak(player);
    state.mailStore().hooks().onSound = [weak](SoundEvent event) {
        if (weak)
            weak->play(event);
    };
    QObject::connect(&state.mailStore().writes().undoManager(), &UndoStack::undone, player,
                     [player] { player->play(SoundEvent::undo); });
    // New mail's sound: the alerts decide whether it rides with the notification or plays here.
    if (NewMailAlerts *alerts = state.newMailAlerts()) {
        alerts->newMailSound = [weak] { return weak ? weak->choice(SoundEvent::newMail) : SoundChoice::none(); };
        alerts->play = [weak](const SoundChoice &choice) {
            if (weak)
                weak->play(choice);
        };
        alerts->soundResource = [](const QString &id) { return AppSounds::resource(id); };
    }
    QTimer::singleShot(3000, player, [player] { player->prepareOwnSound(); });
}

} // namespace qb
