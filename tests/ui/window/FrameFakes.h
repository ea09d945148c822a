/*
 * Sets up a window frame over a real mail store and replaces the parts around it with fakes that
 * write down what they are asked. FrameTest builds the preferences, appearance, store and counts
 * for each test and puts plain pointers to them in `context`, from which the code under test
 * reads. FakeShell turns most calls into lines of text and answers questions from public fields
 * that a test sets directly. RecordingViews holds back the callback of a sheet until the test
 * closes it, and ScriptedAuthenticator hands out prepared answers. UndoLog registers its steps on
 * the store's own undo stack, so it follows what the store undoes and redoes.
 */
#pragma once

// Stand-ins for the shell and the hosted views, recording what the frame
// asks of them; the frame reads a real store.

#include "core/AppLock.h"
#include "core/AppearanceController.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/ListState.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/TellPacer.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "mail/settings/MailPreferences.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/kit/AppTextSize.h"
#include "ui/window/FrameCounts.h"
#include "ui/window/FrameShell.h"
#include "ui/window/FrameViews.h"
#include "ui/window/LockCover.h"
#include "ui/window/PlaceholderViews.h"
#include "ui/window/WindowWatchers.h"

#include <QHash>
#include <QMenu>
#include <QWidget>
#include <map>
#include <memory>

namespace qb::test {

// An account of the user on the IMAP server at `host`, named by its id.
inline MailAccount hostedAccount(const QString &id, const QString &address, const QString &host = QStringLiteral("imap.example.com"))
{
    // Only these four fields are set; the rest keep the defaults of MailAccount.
    MailAccount a;
    a.id = id;
    a.name = id;
    a.address = address;
    a.server.host = host;
    return a;
}

// Steps pushed on the store's own undo history, recording what it runs:
// `undos` and `redos` are the steps on either side, newest last.
struct UndoLog {
    // Null until the fixture's SetUp points it at the store's stack; push uses it without a check.
    UndoStack *stack = nullptr;
    // Acts as a new user action: it adds a step and empties `redos`, because a new action ends
    // what could be redone. After pushing A and B, `undos` is [A, B]. Undoing gives [A] and
    // `redos` [B]; redoing brings back [A, B] and [].
    void push(const QString &name)
    {
        undos.append(name);
        redos.clear();
        stack->registerUndo(name, undoStep(name));
    }
    // Builds the handler for one undo. While it runs it registers the opposite step, which in turn
    // registers a new undoStep, so one name can go back and forth without limit. The handlers
    // capture `this`, so the log must stay in place for as long as the stack may run them.
    UndoStack::Handler undoStep(const QString &name)
    {
        return [this, name] {
            // Moves the newest name rather than looking for `name`, so steps have to be undone in
            // the reverse of the order they were pushed.
            redos.append(undos.takeLast());
            ++undone;
            stack->registerUndo(name, [this, name] {
                undos.append(redos.takeLast());
                stack->registerUndo(name, undoStep(name));
            });
        };
    }
    QStringList undos, redos;
    // Counts undos only; a redo doesn't lower it.
    int undone = 0;
};

// Records most requests in `calls` as the method's name followed by its arguments, so a test can
// compare plain strings. Most actions change nothing else: a test that needs a state, such as an
// open composer, sets the matching field itself.
class FakeShell : public FrameShell {
public:
    QString appName() const override { return "Quillbox"; }
    Screen screen() const override { return current; }
    // Asking for the current screen leaves no record and sends no signal. Otherwise `current`
    // changes before the signal, so a listener that reads screen() gets the new value.
    void setScreen(Screen s) override
    {
        if (s == current)
            return;
        current = s;
        calls.append("setScreen " + screenKey(s));
        emit screenChanged();
    }
    void presentMainWindow() override { calls.append("presentMainWindow"); }
    void goToAllInboxes() override { calls.append("goToAllInboxes"); }
    bool showsSearchPalette() const override { return searchPalette; }
    // Unlike setScreen, this records and signals even when the value stays the same. The flag is
    // written as 1 or 0, as in "setShowsSearchPalette 1".
    void setShowsSearchPalette(bool shown) override
    {
        calls.append(QString("setShowsSearchPalette %1").arg(shown));
        searchPalette = shown;
        emit palettesChanged();
    }
    std::optional<QStringList> movePaletteMessages() const override { return movePalette; }
    std::optional<QStringList> labelPaletteMessages() const override { return labelPalette; }
    void toggleSearchPalette() override
    {
        calls.append("toggleSearchPalette");
        searchPalette = !searchPalette;
        emit palettesChanged();
    }
    void openCommandPalette() override { calls.append("openCommandPalette"); }
    // The ids are sorted in a copy so the record doesn't depend on the order they came in: m2, m1
    // gives "openMovePalette m1,m2". The palette isn't opened here; `movePalette` stays as the
    // test set it.
    void openMovePalette(const QStringList &ids) override
    {
        QStringList sorted = ids;
        sorted.sort();
        calls.append("openMovePalette " + sorted.join(","));
    }
    void closeMovePalette() override
    {
        calls.append("closeMovePalette");
        movePalette.reset();
        emit palettesChanged();
    }
    void openLabelPalette() override { calls.append("openLabelPalette"); }
    // The kind is written as its number and a missing id as "-". The coroutine has nothing to wait
    // for, and a QCoro task starts at once, so the record exists as soon as the call returns,
    // awaited or not.
    QCoro::Task<void> composeFor(ComposeKind kind, std::optional<QString> id) override
    {
        calls.append(QString("composeFor %1 %2").arg(int(kind)).arg(id.value_or("-")));
        co_return;
    }
    QCoro::Task<void> composeWithFiles(QStringList paths) override
    {
        calls.append("composeWithFiles " + paths.join(' '));
        co_return;
    }
    QCoro::Task<void> sendAgain(QString id) override
    {
        calls.append("sendAgain " + id);
        co_return;
    }
    QCoro::Task<void> forwardAsOriginal(QString id) override
    {
        calls.append("forwardAsOriginal " + id);
        co_return;
    }
    bool isComposingInline() const override { return composing; }
    bool opensSelectedDraft() const override { return opensDraft; }
    // Leaves `composing` alone, so isComposingInline() keeps its answer until the test changes the
    // field.
    void closeInlineComposer(bool saving) override { calls.append(QString("closeInlineComposer %1").arg(saving)); }
    void openSelectedDraft() override { calls.append("openSelectedDraft"); }
    void addToCalendar(const QString &id) override { calls.append("addToCalendar " + id); }
    void showRawSource(const QString &id) override { calls.append("showRawSource " + id); }
    void keepAsReminder(const QString &id) override { calls.append("keepAsReminder " + id); }
    void addToDesktop(const QString &id) override { calls.append("addToDesktop " + id); }
    void openScreenshot(const QString &id) override { calls.append("openScreenshot " + id); }
    // Keeps the ids in the order given, unlike openMovePalette, so a test can check the order of
    // printing.
    QCoro::Task<void> printMessages(QStringList ids) override
    {
        calls.append("printMessages " + ids.join(","));
        co_return;
    }
    bool hasCalendarFromMessage() const override { return calendarRequest; }
    // Drops the flag as well as recording the call, so hasCalendarFromMessage() is false
    // afterwards.
    void clearCalendarFromMessage() override
    {
        calls.append("clearCalendarFromMessage");
        calendarRequest = false;
    }
    QCoro::Task<void> composeInvitation(QVariant) override
    {
        calls.append("composeInvitation");
        co_return;
    }
    bool editsSidebar() const override { return sidebarEditor; }
    // Only stores the value: there is no entry in `calls` and no signal, so tests read
    // `sidebarEditor` instead.
    void setEditsSidebar(bool shown) override { sidebarEditor = shown; }
    void openSettings(const QString &pane) override { calls.append("openSettings " + pane); }
    void openFeedback() override { calls.append("openFeedback"); }
    void openPhoneTransfer() override { calls.append("openPhoneTransfer"); }
    QCoro::Task<void> showWhatsNew() override
    {
        calls.append("showWhatsNew");
        co_return;
    }
    // An update ready to install wins over one that is merely available, so with both flags set
    // the title is "Restart to Update".
    QString updateMenuTitle() const override
    {
        return readyToInstall ? "Restart to Update" : available ? "Update Available…" : "Check for Updates…";
    }
    bool updateAvailable() const override { return available; }
    bool updateReadyToInstall() const override { return readyToInstall; }
    void checkForUpdates() override { calls.append("checkForUpdates"); }
    void quit() override { calls.append("quit"); }

    // Writing this field directly sets a starting screen without a record or a signal; setScreen
    // does both.
    Screen current = Screen::mail;
    bool searchPalette = false;
    // No value means the palette is closed, which is different from one open on an empty list.
    std::optional<QStringList> movePalette;
    std::optional<QStringList> labelPalette;
    bool composing = false;
    bool opensDraft = false;
    bool calendarRequest = false;
    bool sidebarEditor = false;
    bool available = false;
    bool readyToInstall = false;
    // Oldest first, and the shell never clears it. A test that cares only about later calls has to
    // clear it first.
    QStringList calls;
};

// Placeholder views that record the sheets instead of showing dialogs. The
// frame treats them as the real parts unless a test names slots as stand-ins.
class RecordingViews : public PlaceholderViews {
public:
    bool isPlaceholder(Slot slot) const override { return standIns.contains(slot); }
    QList<Slot> standIns;
    // Keeps one callback at a time. A second sheet presented before close() replaces the first
    // one's callback, while `presented` lists both.
    void presentSheet(const FrameSheet &sheet, FrameContext &, QWidget *, std::function<void(const SheetResult &)> done) override
    {
        presented.append(sheet);
        pending = std::move(done);
    }
    // Plays the user finishing the sheet. With nothing pending it does nothing, so a second close
    // can't run the same callback twice.
    void close(const SheetResult &result = {})
    {
        auto done = std::move(pending);
        // Emptied before the callback runs, because the callback may present another sheet and so
        // set `pending` again; clearing it afterwards would lose that one.
        pending = {};
        if (done)
            done(result);
    }
    QList<FrameSheet> presented;
    std::function<void(const SheetResult &)> pending;
};

// An owner check that answers from a queue of results and counts requests.
class ScriptedAuthenticator : public OwnerAuthenticator {
public:
    bool canCheck() const override { return true; }
    // Takes one answer per request and refuses once the queue is empty. With `answers` {false,
    // true}, three requests give false, true, false, and `asked` ends at 3.
    QCoro::Task<bool> check(QString) override
    {
        ++asked;
        co_return answers.isEmpty() ? false : answers.takeFirst();
    }
    QList<bool> answers;
    int asked = 0;
};

// Everything a frame needs, made fresh for each test, in a temporary folder.
class FrameTest : public TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        // The standard defaults are shared by the whole process, so they are reset here and again
        // in TearDown to keep one test's values out of the next.
        UserDefaults::resetStandard();
        defaults = std::make_unique<UserDefaults>(root() + "/defaults.json");
        prefs = std::make_unique<MailPreferences>(*defaults);
        // Marked as done so that each test starts past onboarding.
        prefs->setHasCompletedOnboarding(true);
        desktop = std::make_unique<FixedDesktopAppearance>();
        appearance = std::make_unique<AppearanceController>(desktop.get());
        // The preferences must be in place before apply(), which puts the chosen appearance into
        // effect.
        appearance->setPreferences(prefs.get());
        appearance->apply();
        prompt = std::make_unique<CoverPasswordPrompt>();
        keyWindow = std::make_unique<KeyWindowWatcher>();
        store = std::make_unique<MailStore>(std::make_shared<InMemorySecretStore>(), prefs.get(), nullptr, nullptr);
        store->tells().setQuietWindow(0);
        // The context owns nothing: these pointers hold only until TearDown. Its `lock` isn't set
        // here, since only makeLock creates one.
        context.store = store.get();
        context.storeSignals = &store->storeSignals();
        context.directory = &store->directory();
        counts = std::make_unique<FrameCounts>(*store);
        context.counts = counts.get();
        undo.stack = &store->writes().undoManager();
        context.shell = &shell;
        context.preferences = prefs.get();
        context.appearance = appearance.get();
        context.passwordPrompt = prompt.get();
        context.keyWindow = keyWindow.get();
        context.views = &views;
    }
    void TearDown() override
    {
        // The text scale is process-wide too, so a test that changed it would otherwise alter the
        // sizes in later tests.
        AppTextSize::current().setScale(1.0);
        // Goes back to light while the preferences and the controller still exist, so a dark test
        // doesn't leave its appearance behind.
        prefs->setAppearance(AppearanceMode::light);
        appearance->apply();
        // Users go before what they use: the counts before their store, the store and the
        // appearance before the preferences they were given, and the preferences before the
        // defaults underneath.
        keyWindow.reset();
        counts.reset();
        store.reset();
        prompt.reset();
        appearance.reset();
        desktop.reset();
        prefs.reset();
        defaults.reset();
        UserDefaults::resetStandard();
        TempPathsTest::TearDown();
    }
    // A lock that can lock, answered by `auth`.
    void makeLock(std::shared_ptr<OwnerAuthenticator> auth)
    {
        // Turned on before the lock is built from these preferences. Call makeLock before making a
        // window or calling frameParts, which copies the lock pointer as it is then. A test can
        // keep its own share of `auth` to add answers later.
        prefs->setLocksApp(true);
        lock = std::make_unique<AppLock>(*prefs, std::move(auth));
        context.lock = lock.get();
    }
    // The store's accounts become acct0 … acct<n-1>, each with an inbox
    // ("inbox-acct0") the store holds on to.
    void withAccounts(int n)
    {
        QList<MailAccount> list;
        // Starts from the folders already there and adds only missing inboxes, so calling
        // withAccounts(1) and then withAccounts(2) adds just "inbox-acct1". The account list, in
        // contrast, is replaced as a whole.
        QList<MailFolder> folders = store->directory().folders();
        for (int i = 0; i < n; ++i) {
            const QString id = QString("acct%1").arg(i);
            list.append(hostedAccount(id, id + "@example.com"));
            if (!store->directory().folder("inbox-" + id))
                folders.append(MailFolder("inbox-" + id, id, "INBOX", MailFolder::Role::inbox, "INBOX"));
        }
        // Folders go in first, so that whoever reacts to the new accounts finds their inboxes
        // already there.
        store->directoryChanges().setFolders(folders);
        store->directoryChanges().setAccounts(list);
    }
    // The main frame's parts over this fixture (`Parts` is MainFrame::Parts,
    // named by the caller so this header needs none of the frame).
    template<typename Parts>
    Parts frameParts()
    {
        // Copies plain pointers, so the parts must not outlive the fixture's objects. `lock` is
        // null unless makeLock ran first.
        Parts parts;
        parts.store = store.get();
        parts.storeSignals = &store->storeSignals();
        parts.directory = &store->directory();
        parts.shell = &shell;
        parts.preferences = prefs.get();
        parts.defaults = defaults.get();
        parts.appearance = appearance.get();
        parts.lock = lock.get();
        parts.passwordPrompt = prompt.get();
        return parts;
    }
    // Selects the messages in the store's list, as a click in the list does.
    void select(QSet<QString> ids) { store->listState().setSelection(SelectionSet(std::move(ids))); }
    // The server counts `unread` unread messages in the folder, none of them stored.
    void serverUnread(const QString &folderID, qint64 unread)
    {
        store::CountedFolder counted;
        counted.server.unread = unread;
        // The total equals the unread count, so the folder never claims more unread messages than
        // it holds: 12 gives 12 unread of 12.
        counted.server.total = unread;
        store->folderSyncState().setCount(folderID, counted);
    }
    // Adds a folder to the store (an account's Trash, a custom folder).
    void addFolder(const MailFolder &folder)
    {
        // setFolders takes the whole list, so the current one is read, extended and handed back.
        // Unlike withAccounts, this doesn't check whether the id is already there.
        QList<MailFolder> folders = store->directory().folders();
        folders.append(folder);
        store->directoryChanges().setFolders(folders);
    }

    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> prefs;
    std::unique_ptr<FixedDesktopAppearance> desktop;
    std::unique_ptr<AppearanceController> appearance;
    std::unique_ptr<CoverPasswordPrompt> prompt;
    std::unique_ptr<KeyWindowWatcher> keyWindow;
    std::unique_ptr<AppLock> lock;
    // The real store the frame reads and acts through; the fakes stand in
    // for the rest.
    std::unique_ptr<MailStore> store;
    std::unique_ptr<FrameCounts> counts;
    // Its stack belongs to `store`, so it can't be used once TearDown has reset the store.
    UndoLog undo;
    FakeShell shell;
    RecordingViews views;
    FrameContext context;
};

} // namespace qb::test
