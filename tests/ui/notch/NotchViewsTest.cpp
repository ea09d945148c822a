// The panel's content and the desktop notes as windows: what the buttons do,
// where new notes go, what survives a restart; and the gallery pictures.
#include "mail/model/MailMessage.h"
#include "notch/NotchAlerts.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/Gallery.h"
#include "support/TestSupport.h"
#include "ui/notch/DesktopNoteWindow.h"
#include "ui/notch/DesktopNotes.h"
#include "ui/notch/NotchAlertView.h"
#include "ui/notch/NotchPanelWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace qb {
namespace {

NotchMessage message(const QString &id, const QString &name, const QString &subject, const QString &preview, double date)
{
    NotchMessage m;
    m.id = id;
    m.folderID = "acc/INBOX";
    m.accountTitle = "Work";
    m.from = {name, name.toLower() + "@example.com"};
    m.subject = subject;
    m.preview = preview;
    m.date = Date(date);
    m.isUnread = true;
    return m;
}

// Runs the controller's deferred steps now.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

class NotchViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        alerts.hooks.screens = [] {
            return QList<NotchScreen>{{QRectF(0, 0, 1440, 900), QRectF(0, 28, 1440, 872), 0}};
        };
        alerts.hooks.pointer = [] { return QPointF(1200, 800); };
        alerts.hooks.makePanel = [this](NotchPanel::Kind) {
            auto p = std::make_unique<NotchPanelWindow>(&alerts);
            window = p.get();
            return p;
        };
    }
    void mail(int n)
    {
        QList<NotchMessage> list;
        const NotchMessage all[] = {
            message("m1", "Ann Lee", "Lunch on Friday?", "Shall we try the new place by the river at one?", 30),
            message("m2", "Bo Chen", "Quarterly figures", "The numbers are in; see the attached sheet before Monday.", 20),
            message("m3", "Cara Diaz", "", "Just checking in.", 10),
        };
        for (int i = 0; i < n; ++i)
            list << all[i];
        alerts.showMail(list);
        settle();
    }
    // Closed, and the content gone with the panel.
    void closeFully()
    {
        alerts.close();
        ASSERT_TRUE(test::waitUntil([&] { return alerts.alert().isEmpty(); }));
    }
    // The panel over a strip of desktop, as a person sees it.
    QString picture(const QString &name, bool dark)
    {
        QWidget desk;
        desk.setAutoFillBackground(true);
        QPalette pal = desk.palette();
        pal.setColor(QPalette::Window, dark ? QColor(40, 44, 52) : QColor(214, 222, 232));
        desk.setPalette(pal);
        auto *box = new QVBoxLayout(&desk);
        box->setContentsMargins(0, 0, 0, 0);
        auto *view = new NotchAlertView(&alerts);
        box->addWidget(view);
        desk.resize(448, std::max(110, int(view->shapeRect().height()) + 24));
        return test::renderToGallery(&desk, name + (dark ? "-dark" : "-light"));
    }

    NotchAlerts alerts;
    NotchPanelWindow *window = nullptr;
};

TEST_F(NotchViewTest, ThePanelHangsAtTheTopCentreAndItsButtonsActOnTheirMessage)
{
    QList<std::pair<NotchAction, QString>> done;
    alerts.hooks.onAction = [&](NotchAction a, const NotchMessage &m) { done.append({a, m.id}); };
    mail(2);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->frame(), QRect(496, 0, 448, 468));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::toast);
    EXPECT_TRUE(window->view()->buttonTitles().isEmpty());

    alerts.expand();
    EXPECT_EQ(window->view()->buttonTitles(), (QStringList{"Archive", "Read", "Archive", "Read"}));
    EXPECT_EQ(window->view()->shapeRect().width(), 420);
    // Clicks beside the shape go through to the windows below.
    window->resize(window->frame().size());
    QApplication::processEvents();
    EXPECT_EQ(window->mask().boundingRect(), window->view()->shapeRect().toAlignedRect().adjusted(-2, 0, 2, 2));
    ASSERT_TRUE(window->view()->press("Archive"));
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done.first(), std::make_pair(NotchAction::archive, QString("m1")));
}

TEST_F(NotchViewTest, TheOpenRowsFieldTypesAReplyAndReturnSendsIt)
{
    QStringList sent;
    alerts.hooks.onQuickReply = [&](QString text, NotchMessage m, std::function<void()>)
        -> QCoro::Task<std::optional<NotchAlerts::WaitingSend>> {
        sent << m.id + ": " + text;
        co_return NotchAlerts::WaitingSend{QUuid::createUuid(), "Ann Lee", Date::now(), 10};
    };
    mail(2);
    alerts.expand();
    NotchAlertView *view = window->view();
    EXPECT_TRUE(view->replyField()->isHidden());
    alerts.tapRow(alerts.alert().messages.at(1));
    ASSERT_FALSE(view->replyField()->isHidden());
    // The field sits under its row, inside the shape.
    EXPECT_TRUE(view->shapeRect().contains(QRectF(view->replyField()->geometry())));
    view->replyField()->setFocus();
    view->replyField()->insert("Thanks!");
    emit view->replyField()->textEdited("Thanks!");
    EXPECT_EQ(alerts.replies().value("m2"), "Thanks!");
    emit view->replyField()->returnPressed();
    EXPECT_EQ(sent, QStringList{"m2: Thanks!"});
    ASSERT_TRUE(alerts.sending());
    EXPECT_TRUE(view->replyField()->isHidden());
    EXPECT_TRUE(view->buttonTitles().contains("Undo"));
}

TEST_F(NotchViewTest, Gallery)
{
    for (bool dark : {false, true}) {
        closeFully();
        alerts.show(NotchAlerts::State::closed, NotchGeometry(alerts.hooks.screens().first()));
        settle();
        EXPECT_FALSE(picture("notch-closed", dark).isEmpty());

        mail(1);
        EXPECT_EQ(alerts.state(), NotchAlerts::State::toast);
        EXPECT_FALSE(picture("notch-toast", dark).isEmpty());
        closeFully();
        mail(3);
        alerts.expand();
        EXPECT_FALSE(picture("notch-open-list", dark).isEmpty());
        alerts.tapRow(alerts.alert().messages.first());
        alerts.setReply("m1", "One works for me, see you there");
        EXPECT_FALSE(picture("notch-quick-reply", dark).isEmpty());
        closeFully();

        alerts.showLoginCode(LoginCodeArrival{"c1", {QString("493021"), std::nullopt, false}, "Northwind Bank",
                                              Date(1), "alerts@northwind.example"});
        settle();
        EXPECT_FALSE(picture("notch-code", dark).isEmpty());
        alerts.copyCode();
        EXPECT_FALSE(picture("notch-code-copied", dark).isEmpty());
        closeFully();

        alerts.showSending({QUuid::createUuid(), "Ann Lee, Bo Chen", Date::now(), 10});
        settle();
        EXPECT_FALSE(picture("notch-sending", dark).isEmpty());
        closeFully();

        NotchAlert zone;
        zone.isDropZone = true;
        alerts.setAlert(zone);
        alerts.show(NotchAlerts::State::open, NotchGeometry(alerts.hooks.screens().first()));
        settle();
        EXPECT_FALSE(picture("notch-drop-zone", dark).isEmpty());
        closeFully();
    }
}

class DesktopNotesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.json")};

    MailMessage mailMessage(const QString &id)
    {
        MailMessageFields f(id, "acc");
        f.folderID = "acc/INBOX";
        f.from = {"Ann Lee", "ann@example.com"};
        f.subject = "Lunch on Friday?";
        f.snippet = "Shall we try the new place by the river at one? I can book a table.";
        f.messageID = "<lunch@example.com>";
        f.date = Date::fromDateTime(QDateTime(QDate(2026, 3, 12), QTime(12, 5)));
        return MailMessage(f);
    }
};

TEST_F(DesktopNotesTest, FreeSlotsFillColumnsFromTheTopRightAndTheLastResortIsTheFirst)
{
    const QRectF v(0, 0, 1000, 500);
    const QSizeF slot(264, 150);
    EXPECT_EQ(DesktopNotes::freeTopLeft({}, slot, v), QPointF(712, 24));
    EXPECT_EQ(DesktopNotes::freeTopLeft({QRectF(712, 24, 264, 120)}, slot, v), QPointF(712, 188));
    // A full column: the next one to the left.
    const QList<QRectF> column{QRectF(712, 24, 264, 150), QRectF(712, 188, 264, 150), QRectF(712, 352, 264, 150)};
    EXPECT_EQ(DesktopNotes::freeTopLeft(column, slot, v), QPointF(434, 24));
    // A screen too small for one slot still has one.
    EXPECT_EQ(DesktopNotes::freeTopLeft({QRectF(0, 0, 200, 100)}, slot, QRectF(0, 0, 200, 100)), QPointF(-88, 24));
}

TEST_F(DesktopNotesTest, PinnedNotesComeBackWhereTheyWereOrSomewhereOnScreenAndGoWhenRemoved)
{
    const QList<QRectF> screen{QRectF(0, 0, 1440, 900)};
    QUuid first;
    {
        DesktopNotes notes(defaults);
        notes.visibleFrames = [&] { return screen; };
        notes.pinMessage(mailMessage("m1"));
        notes.pinMessage(mailMessage("m1")); // already there: brought forward
        ASSERT_EQ(notes.windowCount(), 1);
        first = notes.board().notes.first().id;
        EXPECT_EQ(notes.board().notes.first().topLeft, QPointF(1152, 24));
        notes.pinNote("n1", "Packing list", "Passport, charger", Date(5));
        EXPECT_EQ(notes.board().notes.at(1).topLeft, QPointF(1152, 188));
        // Dragged off every screen; the next start puts it back.
        notes.window(first)->move(5000, 5000);
        notes.moved(first);
        notes.changeAppearance(first, DesktopNote::Appearance::dark);
        notes.setHidden(true);
        EXPECT_FALSE(notes.window(first)->isVisible());
    }
    DesktopNotes again(defaults);
    again.visibleFrames = [&] { return screen; };
    again.restore();
    ASSERT_EQ(again.windowCount(), 2);
    const DesktopNote restored = again.board().notes.first();
    EXPECT_EQ(restored.appearance, DesktopNote::Appearance::dark);
    EXPECT_TRUE(screen.first().contains(restored.topLeft));
    EXPECT_EQ(again.window(first)->pos(), restored.topLeft.toPoint());

    QList<DesktopNote> opened;
    again.onOpen = [&](const DesktopNote &n) { opened << n; };
    again.open(first);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().messageID, "m1");
    again.unpinNote("n1");
    again.remove(first);
    EXPECT_EQ(again.windowCount(), 0);
    EXPECT_TRUE(DesktopNoteBoard(defaults).notes.isEmpty());
}

TEST_F(DesktopNotesTest, Gallery)
{
    for (const auto &[look, name] : {std::pair{DesktopNote::Appearance::light, QString("desktop-note-light")},
                                     std::pair{DesktopNote::Appearance::dark, QString("desktop-note-dark")}}) {
        DesktopNote n = DesktopNote::fromMessage(mailMessage("m1"), {0, 0});
        n.appearance = look;
        DesktopNoteWindow window(n);
        EXPECT_LE(window.height(), 150);
        EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnBottomHint);
        EXPECT_FALSE(test::renderToGallery(&window, name).isEmpty());
    }
}

} // namespace
} // namespace qb
