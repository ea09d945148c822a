#include "app/AppPalettes.h"

#include "app/AppState.h"
#include "mail/store/MailStore.h"
#include "ui/palette/PalettesHost.h"
#include "ui/reading/MessageWindows.h"
#include "ui/window/FrameViews.h"

#include <QPointer>

namespace qb::AppPalettes {

QWidget *make(AppState &state, FrameContext &context, QWidget *parent)
{
    QPointer<AppState> app(&state);
    PaletteContext palette;
    palette.store = &state.mailStore();
    palette.mail = context.mail;
    palette.shell = context.shell;
    palette.preferences = context.preferences;
    palette.newWorkspace = [app] {
        if (app)
            app->editWorkspace(WorkspaceEditing{});
    };
    PalettesHost::Hooks hooks;
    hooks.cache = state.mailStore().cache();
    hooks.takeOpensCommands = [app] {
        if (!app || !app->paletteOpensCommands())
            return false;
        app->setPaletteOpensCommands(false);
        return true;
    };
    hooks.closeLabelPalette = [app] {
        if (app && app->labelPaletteMessages())
            app->setLabelPaletteMessages(std::nullopt);
    };
    hooks.openInWindow = [app](const QStringList &ids) {
        if (app && !ids.isEmpty())
            app->messageWindows().open(ids);
    };
    return new PalettesHost(palette, hooks, parent);
}

} // namespace qb::AppPalettes
