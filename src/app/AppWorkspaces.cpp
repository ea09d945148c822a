// The workspaces in the application's frame: the tabs of the title strip
// with their buttons, the workspaces' focus and pictures, and the editor
// sheet of a workspace.
#include "app/AppInstall.h"

#include "app/AppPalettes.h"
#include "app/AppServices.h"
#include "app/WindowCommands.h"
#include "mail/store/ListState.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreHooks.h"
#include "ui/updates/UpdateButton.h"
#include "ui/window/MailWindow.h"
#include "ui/window/FrameShell.h"
#include "ui/window/MainFrame.h"
#include "ui/window/WindowNavigation.h"
#include "ui/workspaces/WorkspaceEditor.h"
#include "ui/workspaces/WorkspaceFocus.h"
#include "ui/workspaces/WorkspacePictures.h"
#include "ui/workspaces/WorkspaceTabs.h"

#include <QDialog>
#include <QPointer>

namespace qb {

// Mostly sets hooks that run later: the factory of the tab strip in the frame's context, the
// picture removal in the store and the editor sheet on a navigation signal. The strip itself is
// built only when makeWorkspaceTabs is called.
void installWorkspaceTabs(const AppInstall &in, MainFrame &frame, UpdateManager &updates, MessageWindows &messages)
{
    // All of these are the state's and outlive its frame.
    WindowCommands *windows = &in.windows;
    WindowNavigation *navigation = &in.navigation;
    AppServices *services = &in.services;
    MailStore &store = *in.services.store;
    // A copy, as the lambdas below run after this function has returned and keep their own.
    const WorkspaceMail mail = in.mail.workspaces;
    frame.context().makeWorkspaceTabs = [windows, navigation, services, &store, &frame, &updates, &messages,
                                         mail](QWidget *parent) {
        AssistantBarButton::Hooks assistant;
        // Looked up when the strip is built, not at installation, so the shell may be set in
        // between. A null shell counts as not composing.
        FrameShell *shell = frame.context().shell;
        assistant.isLit = [navigation, shell, &store] {
            return navigation->screen() == Screen::mail && !(shell && shell->isComposingInline())
                && store.listState().selection().isEmpty();
        };
        assistant.showAssistant = windows->held().command(&WindowCommands::showQuillAI);
        auto *tabs = new WorkspaceTabs(mail, std::move(assistant), parent);
        tabs->addBarWidget(new UpdateButtonHost(&updates));
        tabs->addBarWidget(makeActivityButton(*services->tracker, store, *navigation, messages, *windows));
        // An empty `w` still makes a WorkspaceEditing, so the sheet code below can tell it from no
        // request at all. `held` is tested at each call, not just once here.
        tabs->model().onEdit = [held = windows->held()](const std::optional<Workspace> &w) {
            if (held)
                held->editWorkspace(WorkspaceEditing{w});
        };
        AppPalettes::addToTabStrip(*windows, *navigation, *services, tabs);
        return tabs;
    };
    services->workspaceFocus->attach(mail);
    store.hooks().removeWorkspacePicture = [](const QString &id) { WorkspacePictures::remove(id); };
    // The workspace editor's sheet host: one sheet per request, cleared when it closes.
    QObject::connect(navigation, &WindowNavigation::workspaceEditingChanged, &frame,
                     [navigation, mail, &frame, shown = std::make_shared<QPointer<QDialog>>()] {
                         const std::optional<WorkspaceEditing> editing = navigation->workspaceEditing();
                         // No editing means no sheet to show, and a request made while a sheet
                         // exists is ignored. The QPointer turns null by itself when the dialog is
                         // destroyed; it sits behind a shared_ptr because a lambda that isn't
                         // mutable couldn't assign to a captured QPointer.
                         if (!editing || *shown)
                             return;
                         *shown = WorkspaceEditor::present(mail, editing->workspace, frame.mainWindow(),
                                                           [navigation] { navigation->setWorkspaceEditing(std::nullopt); });
                     });
}

} // namespace qb
