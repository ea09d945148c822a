#pragma once

// The frame holds screens and sheets that other parts of the interface
// build (the sidebar, the lists, the detail panes, the calendar, the
// sheets). It asks for them through FrameViews; until a part exists, the
// placeholder views stand in for it.

#include "mail/model/MailAccount.h"
#include "platform/base/Date.h"
#include "ui/window/FrameTypes.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <optional>

class QMenu;
class QWidget;

namespace qb {

class AppLock;
class AppearanceController;
class CoverPasswordPrompt;
class FrameCounts;
class FrameShell;
class FrameViews;
class KeyWindowWatcher;
class MailFolder;
class MailStore;
class StoreDirectory;
class StoreSignals;
class PreferencesStore;
class ServiceStatusMonitor;

// Everything the frame and the views it hosts are wired to. The shell fills
// it once; the objects outlive every window.
struct FrameContext {
    // The store, as every view takes it: the frame reads its accounts, list
    // state, requests and notices, and the message commands go through its
    // message actions.
    MailStore *store = nullptr;
    // Its signals and its directory, for the pieces that only follow it or
    // read its accounts.
    StoreSignals *storeSignals = nullptr;
    const StoreDirectory *directory = nullptr;
    // The unread counts over the store, the frame's own.
    FrameCounts *counts = nullptr;
    FrameShell *shell = nullptr;
    PreferencesStore *preferences = nullptr;
    AppLock *lock = nullptr;
    CoverPasswordPrompt *passwordPrompt = nullptr;
    AppearanceController *appearance = nullptr;
    ServiceStatusMonitor *serviceStatus = nullptr;
    KeyWindowWatcher *keyWindow = nullptr;
    FrameViews *views = nullptr;
    // Makes the title strip's workspace tabs; none: the strip stays empty.
    std::function<QWidget *(QWidget *parent)> makeWorkspaceTabs;
    // Makes the animated sign the settings knob shows while an update
    // waits; none: the knob draws a still arrow.
    std::function<QWidget *(QWidget *parent)> makeUpdateSign;
    // A Gmail label's colour items in the sidebar's menu of its folder (the
    // labels' own); none: the menu has no colours.
    std::function<void(QMenu *menu, const MailFolder &folder)> labelColorMenu;
};

// What the label sheet is asked for.
struct LabelPrompt {
    enum class Kind { createOn, edit, create };
    Kind kind = Kind::create;
    QStringList ids;   // createOn: the messages to label
    QString labelID;   // edit
    bool operator==(const LabelPrompt &) const = default;
};

// A sheet the main window presents.
struct FrameSheet {
    enum class Kind { addAccount, editAccount, label, snooze, moveFolders, calendarEvent, editSidebar };
    Kind kind = Kind::addAccount;
    std::optional<MailAccount> account;   // editAccount, moveFolders
    LabelPrompt label;                    // label
    QStringList ids;                      // snooze
    QUuid requestID = QUuid::createUuid();
};

// How a sheet closed.
struct SheetResult {
    std::optional<Date> snoozeUntil;   // snooze: the time picked
    bool eventFinished = false;        // calendarEvent: the editor gave a draft
    bool eventHasGuests = false;
    QVariant eventDraft;
};

class FrameViews {
public:
    // The places of the frame that other parts fill.
    enum class Slot { sidebar, list, detail, composer, calendar, workspaceTabs, onboarding, palettes };

    virtual ~FrameViews() = default;

    // The view for a slot (and screen, for list and detail), or nothing to
    // leave the slot empty. The frame keeps the view and tells it its
    // options through dynamic properties ("showsSidebarToggle",
    // "showsFoot", "isCompact", "isFullScreen", "tabsOverCards",
    // "besideWindowButtons"), re-sent whenever they change.
    virtual QWidget *make(Slot slot, Screen screen, FrameContext &context, QWidget *parent) = 0;

    // Presents `sheet` over `window`; `done` runs once when it closes.
    virtual void presentSheet(const FrameSheet &sheet, FrameContext &context, QWidget *window,
                              std::function<void(const SheetResult &)> done) = 0;

    // Fills the Message menu's "Labels" submenu for the given messages.
    virtual void fillLabelMenu(QMenu *menu, const QStringList &ids, FrameContext &context) = 0;

    // Whether the slot holds only a stand-in for a part not built yet. What
    // needs the real part (a message list to show the selection, palettes to
    // search in) stays off until it is there.
    virtual bool isPlaceholder(Slot) const { return false; }

    // Whether the screen has views of its own yet. One without them is not
    // shown: asking for it says it isn't available yet.
    virtual bool buildsScreen(Screen) const { return true; }

    // The palettes the palettes slot shows; one it can't show must not open,
    // or the message commands would stay blocked by a palette nobody sees.
    enum class Palette { search, move, label };
    virtual bool presentsPalette(Palette) const { return !isPlaceholder(Slot::palettes); }
};

} // namespace qb
