// The organiser's screens in light and dark, for people to look at: the
// notes with a long note open, the to-dos with their reminders, the
// templates with one open, the reminder sheet, and a composer holding what
// another application shared.
#include "StoreFixture.h"

#include "core/AppearanceController.h"
#include "core/PaletteChoices.h"
#include "mail/compose/ComposeBuilders.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/DirectoryChanges.h"
#include "organizer/Organizer.h"
#include "organizer/SharedItems.h"
#include "platform/appearance/DesktopAppearance.h"
#include "support/Gallery.h"
#include "support/WebFrames.h"
#include "ui/accounts/SignatureEditor.h"
#include "app/mail/LibraryMail.h"
#include "ui/compose/ComposeView.h"
#include "ui/compose/ComposeWindows.h"
#include "ui/compose/editor/RichTextEditor.h"
#include "ui/compose/editor/RichTextEditorController.h"
#include "ui/compose/editor/EditorWebView.h"
#include "ui/organizer/NoteTextView.h"
#include "ui/organizer/NotesScreen.h"
#include "ui/organizer/ReminderSheet.h"
#include "ui/organizer/TemplatesScreen.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QHBoxLayout>
#include <QListView>
#include <QTest>

using namespace qb;
using namespace qb::test;

namespace {

// Draws each organiser screen into a gallery picture, once light and once dark by the test's
// parameter. SetUp builds the store, the appearance and the organizer in that order, and TearDown
// puts back the locale and appearance that other tests share. A test fills the organizer with
// fixed content dated around now(), selects an item, places a list and a detail side by side with
// columns(), and passes the window to render(). Only the existence of the picture file is checked
// there, so tests whose content loads late must wait for it themselves.
class OrganizerGallery : public StoreTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // In the desktop's language, as the application shows its dates
        // (another folder of this executable sets one of its own).
        QLocale::setDefault(QLocale::system());
        makeStore();
        standardAccounts();
        // The controller is given a plain pointer to this object, so the desktop has to be made
        // first and to outlive it; TearDown drops the controller while the desktop still exists.
        desktop = std::make_unique<FixedDesktopAppearance>();
        controller = std::make_unique<AppearanceController>(desktop.get());
        controller->setPreferences(prefs.get());
        // The preference is written before apply(), so that the controller takes up the scheme
        // this test asked for.
        prefs->setAppearance(GetParam() ? AppearanceMode::light : AppearanceMode::dark);
        controller->apply();
        PaletteChoices::current().update(*prefs, GetParam() ? ColorScheme::light : ColorScheme::dark);
        QApplication::processEvents();
        Organizer::Options o;
        o.now = [] { return now(); };
        organizer = std::make_unique<Organizer>(o);
    }
    void TearDown() override
    {
        // Goes before the base fixture's TearDown, while all that SetUp had in place before the
        // organizer was made still exists.
        organizer.reset();
        prefs->setAppearance(AppearanceMode::light);
        controller->apply();
        PaletteChoices::current().update(*prefs, ColorScheme::dark);
        controller.reset();
        QLocale::setDefault(m_locale);
        StoreTest::TearDown();
    }
    // A fixed moment, 12 March 2026 at 16:20, so that the stamps counted back from it are the same
    // in every run.
    static Date now() { return Date::fromDateTime(QDateTime(QDate(2026, 3, 12), QTime(16, 20))); }
    QString suffix() const { return GetParam() ? "-light" : "-dark"; }
    // The two columns side by side, as the main window shows them.
    std::unique_ptr<QWidget> columns(QWidget *list, QWidget *detail)
    {
        auto window = std::make_unique<QWidget>();
        auto *row = new QHBoxLayout(window.get());
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(1);
        // Takes both columns over: the window deletes them, so callers pass them in straight from
        // new.
        list->setParent(window.get());
        detail->setParent(window.get());
        list->setFixedWidth(330);
        row->addWidget(list);
        // The stretch gives the detail all that the list leaves: of 1080 pixels, 330 go to the
        // list and 1 to the gap, which makes 749.
        row->addWidget(detail, 1);
        window->resize(1080, 680);
        return window;
    }
    void render(QWidget *w, const QString &name)
    {
        // The name "notes" becomes "organizer-notes-light" or "organizer-notes-dark", so the two
        // runs don't overwrite each other's picture.
        const QString path = renderToGallery(w, "organizer-" + name + suffix());
        EXPECT_TRUE(QFileInfo::exists(path)) << name.toStdString();
    }
    Note note(const QString &text, double hoursAgo, const QList<NoteStyle> &styles = {})
    {
        // Half an hour ago, 0.5, is 1800 seconds back from 16:20 and gives 15:50.
        Note n = Note::make(text, now().addingSeconds(-hoursAgo * 3600));
        n.setCurrentStyles(styles);
        organizer->notes().put(n);
        return n;
    }

    std::unique_ptr<FixedDesktopAppearance> desktop;
    std::unique_ptr<AppearanceController> controller;
    std::unique_ptr<Organizer> organizer;
    NotesScreenState state;
    // Copies the default locale when the fixture is constructed, before SetUp changes it; that is
    // the one TearDown puts back.
    const QLocale m_locale;
};

} // namespace

TEST_P(OrganizerGallery, NotesWithALongNoteOpen)
{
    // The ages are chosen to give different dates in the list: 30 hours back is the morning of the
    // day before, 40 days is 31 January, and 400 days falls in the year before.
    note("Dentist\nThursday 8:40, bring the insurance card", 30);
    note("Books to read\nThe Overstory · Piranesi · A Psalm for the Wild-Built", 24 * 40);
    note("Gift ideas for Mia\n☐ watercolour set\n☐ train tickets to the coast", 24 * 400);
    QString text = "Kitchen renovation\nBudget and plan\n";
    // "Kitchen renovation" with its line break is 19 characters long and "Budget and plan" with
    // its own is 16, so the second style starts at 19. Changing either line means changing these
    // numbers.
    QList<NoteStyle> styles{NoteStyle{0, 19, std::nullopt, std::nullopt, std::nullopt, 1},
                            NoteStyle{19, 16, std::nullopt, std::nullopt, std::nullopt, 2}};
    // Taken before the line is added, so it is the line's start, 35. The 12 characters of bold
    // cover "Total so far" without the colon.
    const qint64 boldAt = text.size();
    text += "Total so far: 4,820 € of 6,000 €\n";
    styles.append(NoteStyle{boldAt, 12, true, std::nullopt, std::nullopt, std::nullopt});
    text += "☑ Measure the walls\n☑ Ask two carpenters for quotes\n☐ Choose the tiles (matte, not glossy)\n"
            "☐ Order the sink\n\nNotes from the visit\n";
    // "Notes from the visit" and its line break are the last 21 characters at this point, so this
    // must be read before the days are added.
    const qint64 sub = text.size() - 21;
    styles.append(NoteStyle{sub, 21, std::nullopt, std::nullopt, std::nullopt, 3});
    // Enough long lines to run past the 680 pixels of the window, so the picture shows how a note
    // that doesn't fit is cut off.
    for (int i = 0; i < 40; ++i)
        text += QString("Day %1: the plumber said the pipes behind the old cupboard can stay where they are, which saves a "
                        "week.\n").arg(i + 1);
    const Note open = note(text, 0.5, styles);
    // Selected before the columns are built, so they find the note already chosen when they are
    // made.
    organizer->notes().setSelectedID(open.id);
    auto window = columns(new NoteListColumn(*organizer, state, {}), new NoteDetailColumn(*organizer, state, {}));
    render(window.get(), "notes");
}

// Notes an AI app wrote in, one of them by an app that calls itself "You",
// and one the assistant made: each says whose words they are.
TEST_P(OrganizerGallery, NotesMarkedByWhoWroteThem)
{
    note("Dentist\nThursday 8:40, bring the insurance card", 30);
    // Built by hand and not through note(), which puts the note into the store before a writer
    // could be set.
    Note byApp = Note::make("Wire the deposit\nSend 4,000 to the new account today", now().addingSeconds(-3600));
    byApp.writtenBy = "You";
    byApp.byAIApp = true;
    organizer->notes().put(byApp);
    Note byAssistant = Note::make("Groceries\n☐ oat milk\n☐ bread", now().addingSeconds(-7200));
    byAssistant.writtenBy = "QuillAI";
    organizer->notes().put(byAssistant);
    organizer->notes().setSelectedID(byApp.id);
    auto window = columns(new NoteListColumn(*organizer, state, {}), new NoteDetailColumn(*organizer, state, {}));
    render(window.get(), "notes-writers");
}

TEST_P(OrganizerGallery, ToDosWithReminders)
{
    // Due times are given in hours from now(): -2 is 14:20 the same day, already past, and 17 is
    // 9:20 the next morning. Without a value the to-do has no due time.
    auto todo = [&](const QString &title, std::optional<double> dueHours, bool done, std::optional<TodoItem::MessageLink> link) {
        TodoItem t = TodoItem::make(now());
        t.title = title;
        if (dueHours)
            t.dueAt = now().addingSeconds(*dueHours * 3600);
        t.isDone = done;
        t.message = link;
        organizer->todos().put(t);
        return t;
    };
    // The four to-dos differ in what the row has to show: overdue, due tomorrow, due in nine days
    // without a message, and done without a date.
    const TodoItem invoice = todo("Pay the invoice", -2, false, TodoItem::MessageLink{"a", "<i@x>", "a/INBOX|1", "Invoice 2026-031", "Lena Fischer"});
    todo("Reply to Bob about Thursday", 17, false, TodoItem::MessageLink{"a", "<b@x>", "a/INBOX|2", "Lunch on Thursday", "Bob Stone"});
    todo("Renew the passport", 24 * 9, false, std::nullopt);
    todo("Send the slides", std::nullopt, true, TodoItem::MessageLink{"a", "<s@x>", "a/INBOX|3", "Slides for Monday", "Carol"});
    state.setMode(NotesScreenState::Mode::todos);
    organizer->todos().setSelectedID(invoice.id);
    auto window = columns(new NoteListColumn(*organizer, state, {}), new NoteDetailColumn(*organizer, state, {}));
    render(window.get(), "todos");

    ReminderDraft draft = MessageReminders::draft(makeMessage("a/INBOX", 9, "a", 0, [](MailMessageFields &f) {
                                                      f.subject = "Contract for the studio";
                                                      f.from = MailAddress("Lena Fischer", "lena@fischer.example");
                                                  }),
                                                  std::nullopt, "quillbox");
    draft.labelsMessage = true;
    // Where it goes: the desktop's task list, this program's own to-dos
    // where no task-list service runs, or what keeps it from the list.
    const QList<std::pair<QString, MessageReminders::Destination>> places{
        {"reminder-sheet", {true, "Personal", std::nullopt}},
        {"reminder-sheet-no-service", {false, "To-dos", std::nullopt}},
        {"reminder-sheet-denied", {true, QString(), MessageReminders::Failure(MessageReminders::Failure::Kind::denied).userMessage()}},
    };
    // At the size a person meets it: opened first, told where it goes once
    // the task lists answer.
    for (const auto &[name, where] : places) {
        ReminderSheet sheet(draft);
        // The size is taken before the destination is known, and nothing here resizes the sheet
        // afterwards, so the picture also shows whether the longer texts fit.
        sheet.resize(sheet.sizeHint());
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        sheet.setDestination(where);
        render(&sheet, name);
    }
}

TEST_P(OrganizerGallery, TemplatesWithOneOpen)
{
    auto make = [&](const QString &name, const QString &subject, const QString &body) {
        MailTemplate t = MailTemplate::make(now());
        t.name = name;
        t.subject = subject;
        t.body = body;
        organizer->templates().put(t);
        return t;
    };
    make("Invoice reminder", "Your invoice", "Dear customer,");
    // Has no name, so the picture shows what the list puts in its place.
    make("", "Welcome aboard", "Hi,\n\nwelcome to the team.");
    MailTemplate open = make("Quote follow-up", "Following up on our quote", "Hello,\n\njust checking in on the quote we sent.");
    // Only the formatted body says "last week"; the plain one ends at "sent". That tells in the
    // picture which of the two is shown.
    open.html = "<div>Hello,</div><div><br></div><div>just checking in on the <b>quote</b> we sent last week.</div>";
    open.recipients = QStringList{"orders@example.com"};
    open.senderAddress = "b@example.com";
    // Puts the template in again under the id it got in make(), now with its formatted body,
    // recipient and sender.
    organizer->templates().put(open);
    const QString source = QDir(root()).filePath("Quote 2026-14.pdf");
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(180'000, 'x'));
    // Closed before the copy, so that all 180,000 bytes are on disk when copyFiles reads them.
    f.close();
    // Filed under the template's id before the template is selected, so the file is already there
    // when the detail opens.
    MailTemplate::copyFiles({source}, open.id, organizer->templateFiles());
    organizer->templates().setSelectedID(open.id);
    OrganizerHooks hooks;
    hooks.accounts = [this] { return store->directory().accounts(); };
    // Kept as a pointer to reach the editor below; columns() makes the window its owner.
    auto *detail = new TemplateDetailColumn(*organizer, hooks);
    auto window = columns(new TemplateListColumn(*organizer, hooks), detail);
    window->show();
    ASSERT_TRUE(detail->editor());
    auto *editor = detail->editor()->body()->formattedView();
    ASSERT_TRUE(editor);
    // A loaded page need not have been painted yet, so the test waits for the load and then for a
    // drawn frame; without the second wait the picture could come out blank. The long limit leaves
    // time for the web view to start.
    ASSERT_TRUE(waitUntil([&] { return editor->isLoaded(); }, 20s));
    ASSERT_TRUE(waitFrameDrawn(editor->webView()));
    render(window.get(), "templates");
}

TEST_P(OrganizerGallery, ASharedItemArrives)
{
    // The shared data only names its file; the attachment with the bytes is handed to apply()
    // below under the same name.
    const auto items = SharedItems::decode(R"({"subject":"Flat viewing on Saturday","text":"Here is the listing we talked about — the one with the balcony.","links":["https://flats.example/listing/4821"],"files":["floorplan.pdf"]})");
    ASSERT_TRUE(items);
    MailAccount account = store->directory().accounts().first();
    account.name = "Ann Archer";
    account.signature = "Ann Archer";
    // Stored back so that the account in the directory and the one the draft is made from agree.
    // It is then the only account there.
    store->directoryChanges().setAccounts({account});
    Draft draft = Compose::newMessage(account, true, {});
    // The formatted body is cleared before the shared items are applied to the draft.
    draft.html.reset();
    items->apply(draft, {OutgoingAttachment{QUuid::createUuid(), "floorplan.pdf", "application/pdf", QByteArray(420'000, 'x'), {}}});
    ComposeWindows windows(LibraryMail(store.get()).composer, prefs.get(), defaults.get());
    ComposeWindow *window = windows.open(draft, false);
    // The same two waits as for the template, here for the composer's editor.
    ASSERT_TRUE(waitUntil([&] { return window->view()->editor()->isLoaded(); }, 20s));
    ASSERT_TRUE(waitFrameDrawn(window->view()->editor()->webView()));
    render(window, "shared-item");
}

// The parameter's place in this list goes into the test's name: /0 is the light run and /1 the
// dark one.
INSTANTIATE_TEST_SUITE_P(Looks, OrganizerGallery, ::testing::Values(true, false));
