// The workspaces in the application's frame: the tabs of the title strip
// with their buttons, the workspaces' focus and pictures, and the editor
// sheet of a workspace.
#include "app/AppInstall.h"

#include "app/AppPalettes.h"
#include "app/AppState.h"
#include "mail/store/ListState.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreHooks.h"
#include "ui/updates/UpdateButton.h"
#include "ui/window/MailWindow.h"
#include "ui/window/MainFrame.h"
#include "ui/workspaces/WorkspaceEditor.h"
#include "ui/workspaces/WorkspaceFocus.h"
#include "ui/workspaces/WorkspacePictures.h"
#include "ui/workspaces/WorkspaceTabs.h"

#include <QDialog>
#include <QPointer>

namespace qb {

void installWorkspaceTabs(const AppInstall &in, MainFrame &frame, UpdateManager &updates)
{
    AppState &state = in.state;
    MailStore &store = state.mailStore();
    const WorkspaceMail mail = in.mail.workspaces;
    frame.context().makeWorkspaceTabs = [&state, &store, &updates, mail](QWidget *parent) {
        AssistantBarButton::Hooks assistant;
        assistant.isLit = [&state, &store] {
            return state.navigation().screen() == Screen::mail && !state.composing() && store.listState().selection().isEmpty();
        };
        assistant.showAssistant = [&state] { state.showQuillAI(); };
        auto *tabs = new WorkspaceTabs(mail, std::move(assistant), parent);
        tabs->addBarWidget(new UpdateButtonHost(&updates));
        tabs->addBarWidget(state.makeActivityButton());
        tabs->model().onEdit = [&state](const std::optional<Workspace> &w) { state.editWorkspace(WorkspaceEditing{w}); };
        AppPalettes::addToTabStrip(state, tabs);
        return tabs;
    };
    WorkspaceFocus::shared().attach(mail);
    store.hooks().removeWorkspacePicture = [](const QString &id) { WorkspacePictures::remove(id); };
    // The workspace editor's sheet host: one sheet per request, cleared when it closes.
    QObject::connect(&state.navigation(), &WindowNavigation::workspaceEditingChanged, &state,
                     [&state, mail, &frame, shown = std::make_shared<QPointer<QDialog>>()] {
                         const std::optional<WorkspaceEditing> editing = state.navigation().workspaceEditing();
                         if (!editing || *shown)
                             return;
                         *shown = WorkspaceEditor::present(mail, editing->workspace, frame.mainWindow(),
                                                           [&state] { state.navigation().setWorkspaceEditing(std::nullopt); });
                     });
}

} // namespace qb
