/*
 * Builds simple substitute widgets for the window's slots and plain dialogs for its sheets. make()
 * chooses by slot and, for the list and detail columns, also by screen; a null result means there
 * is no widget for that place. presentSheet() returns while its dialog is still open, so the
 * answer travels in a shared SheetResult that the finished signal hands to the caller's callback.
 * The welcome button and the label menu item reach the preferences and the store through guarded
 * pointers, because a click can come long after the widget or menu was set up.
 */
#include "ui/window/PlaceholderViews.h"

#include "mail/store/MailStore.h"
#include "mail/store/WindowRequests.h"
#include "settings/PreferencesStore.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/window/FrameLook.h"
#include "ui/window/FramePieces.h"
#include "ui/window/RailFoot.h"
#include "ui/kit/WheelGuard.h"

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace qb {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("PlaceholderViews", text);
}

// The sidebar column until the sidebar exists: a title, and the rail's
// foot at the bottom while the rail is hidden.
class PlaceholderSidebar : public QWidget {
public:
    PlaceholderSidebar(FrameContext &context, QWidget *parent) : QWidget(parent), m_context(context)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        m_pane = new PlaceholderPane(tr("Mailboxes"), this);
        m_pane->setOnFrame(true);
        // The stretch of 1 gives the pane all the spare height, which keeps the foot at the bottom
        // edge.
        column->addWidget(m_pane, 1);
        m_foot = new RailFoot(context, true, true, {}, this);
        column->addWidget(m_foot);
        // Hidden from the start; only event() shows it, once the showsFoot property is set to
        // true.
        m_foot->setVisible(false);
    }

protected:
    // The foot is switched from outside by setProperty("showsFoot", ...), so the caller needs no
    // access to this class. A change of any other dynamic property also lands here and merely
    // reads the same value again; a property that was never set reads as false. The event still
    // goes on to QWidget.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::DynamicPropertyChange)
            m_foot->setVisible(property("showsFoot").toBool());
        return QWidget::event(event);
    }

private:
    FrameContext &m_context;
    PlaceholderPane *m_pane;
    RailFoot *m_foot;
};

// First start until onboarding exists: one page that ends it.
class PlaceholderOnboarding : public QWidget {
public:
    PlaceholderOnboarding(FrameContext &context, QWidget *parent) : QWidget(parent)
    {
        auto *column = new QVBoxLayout(this);
        // This stretch and the equal one at the end share the spare height, which centres the page
        // vertically.
        column->addStretch(1);
        auto *title = new QLabel(tr("Welcome to Quillbox"), this);
        title->setTextFormat(Qt::PlainText);
        title->setFont(kitFont(26, QFont::Bold));
        auto *text = new QLabel(tr("Your mail, your accounts, on this computer."), this);
        text->setTextFormat(Qt::PlainText);
        text->setFont(kitFont(14));
        QPalette pal = palette();
        // Both labels get this fixed light colour whatever the palette says, so they need a dark
        // ground behind them to stay readable.
        pal.setColor(QPalette::WindowText, QColor(237, 237, 237));
        title->setPalette(pal);
        text->setPalette(pal);
        auto *start = new PillButton(tr("Get Started"), this, true, ControlSize::large);
        column->addWidget(title, 0, Qt::AlignHCenter);
        column->addWidget(text, 0, Qt::AlignHCenter);
        column->addSpacing(16);
        column->addWidget(start, 0, Qt::AlignHCenter);
        column->addStretch(1);
        // The lambda lives as long as the button and may outlast the preferences; the click then
        // does nothing. Otherwise it only records that onboarding is done: nothing here closes the
        // page.
        QPointer<PreferencesStore> prefs(context.preferences);
        QObject::connect(start, &QAbstractButton::clicked, this, [prefs] {
            if (prefs)
                prefs->setHasCompletedOnboarding(true);
        });
    }
};

} // namespace

// A new widget belongs to `parent`. Callers must be ready for null, which comes back for the
// palettes slot, for the calendar screen in the list and detail columns, and for workspace tabs
// when the context has no maker.
QWidget *PlaceholderViews::make(Slot slot, Screen screen, FrameContext &context, QWidget *parent)
{
    switch (slot) {
    case Slot::sidebar: return new PlaceholderSidebar(context, parent);
    case Slot::list:
        switch (screen) {
        case Screen::mail: return new PlaceholderPane(tr("Messages"), parent);
        case Screen::contacts: return new PlaceholderPane(tr("Contacts"), parent);
        case Screen::notes: return new PlaceholderPane(tr("Notes"), parent);
        case Screen::templates: return new PlaceholderPane(tr("Templates"), parent);
        case Screen::calendar: return nullptr;
        }
        // Reached only by a value outside the cases above. Without a default label, the compiler
        // can warn when a new screen is not handled.
        return nullptr;
    case Slot::detail:
        switch (screen) {
        case Screen::mail: return new PlaceholderPane(tr("No Message Selected"), parent);
        case Screen::contacts: return new PlaceholderPane(tr("No Contact Selected"), parent);
        case Screen::notes: return new PlaceholderPane(tr("No Note Selected"), parent);
        case Screen::templates: return new PlaceholderPane(tr("No Template Selected"), parent);
        case Screen::calendar: return nullptr;
        }
        return nullptr;
    case Slot::composer: return new PlaceholderPane(tr("New Message"), parent);
    case Slot::calendar: return new PlaceholderPane(tr("Calendar"), parent);
    case Slot::onboarding: return new PlaceholderOnboarding(context, parent);
    case Slot::workspaceTabs: return context.makeWorkspaceTabs ? context.makeWorkspaceTabs(parent) : nullptr;
    case Slot::palettes: return nullptr;
    }
    return nullptr;
}

QString PlaceholderViews::sheetTitle(const FrameSheet &sheet)
{
    switch (sheet.kind) {
    case FrameSheet::Kind::addAccount: return tr("Add Account");
    case FrameSheet::Kind::editAccount: return tr("Edit Account");
    // One sheet kind serves both making and editing a label; the prompt it carries decides the
    // title.
    case FrameSheet::Kind::label: return sheet.label.kind == LabelPrompt::Kind::edit ? tr("Edit Label") : tr("New Label");
    case FrameSheet::Kind::snooze: return tr("Snooze Until");
    case FrameSheet::Kind::moveFolders: return tr("Move To Folders");
    case FrameSheet::Kind::calendarEvent: return tr("New Event");
    case FrameSheet::Kind::editSidebar: return tr("Edit Sidebar");
    }
    return {};
}

// The sheet blocks only `window`, and `done` runs later, from the event loop. It is called however
// the dialog ends, so the caller has to tell a choice from a cancel by what the result holds.
void PlaceholderViews::presentSheet(const FrameSheet &sheet, FrameContext &, QWidget *window,
                                    std::function<void(const SheetResult &)> done)
{
    auto *dialog = new QDialog(window);
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog frees itself once it is finished. Without this, each sheet shown would stay a
    // child of the window until the window goes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(sheetTitle(sheet));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(12);
    auto *title = new QLabel(sheetTitle(sheet), dialog);
    title->setTextFormat(Qt::PlainText);
    title->setFont(kitFont(15, QFont::DemiBold));
    column->addWidget(title);
    // Shared by the Snooze handler, which writes it, and the finished handler, which reads it; a
    // local variable would be gone by then. It keeps its default value unless Snooze is pressed.
    auto result = std::make_shared<SheetResult>();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (sheet.kind == FrameSheet::Kind::snooze) {
        // Proposes eight in the morning of the next day, local time: opened on a Monday at 23:00,
        // it offers Tuesday 08:00.
        auto *when = new QDateTimeEdit(QDateTime(QDate::currentDate().addDays(1), QTime(8, 0)), dialog);
        when->setCalendarPopup(true);
        WheelGuard::guard(when);
        // The lower limit is the moment the sheet opens. The proposed time lies on the next day,
        // so setting the limit does not move it.
        when->setMinimumDateTime(QDateTime::currentDateTime());
        column->addWidget(when);
        auto *cancel = new PillButton(tr("Cancel"), dialog);
        auto *snooze = new PillButton(tr("Snooze"), dialog, true);
        buttons->addWidget(cancel);
        buttons->addWidget(snooze);
        QObject::connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
        QObject::connect(snooze, &QAbstractButton::clicked, dialog, [dialog, when, result] {
            // Has to be stored before accept(), which emits finished and so passes the result on
            // at once.
            result->snoozeUntil = Date::fromDateTime(when->dateTime());
            dialog->accept();
        });
        snooze->setDefault(true);
    } else {
        auto *text = new QLabel(tr("This part of Quillbox is not here yet."), dialog);
        text->setTextFormat(Qt::PlainText);
        text->setFont(kitFont(13));
        column->addWidget(text);
        auto *close = new PillButton(tr("Close"), dialog, true);
        buttons->addWidget(close);
        close->setDefault(true);
        QObject::connect(close, &QAbstractButton::clicked, dialog, &QDialog::accept);
    }
    column->addLayout(buttons);
    // Emitted for accept and reject alike, Escape included. The callback may be empty.
    QObject::connect(dialog, &QDialog::finished, dialog, [done, result] {
        if (done)
            done(*result);
    });
    dialog->open();
}

// Adds to the menu without clearing it. The ids are copied into the handler, so the item acts on
// the messages given here even if the selection changes while the menu is open. The menu owns the
// action, and the connection ends with the menu.
void PlaceholderViews::fillLabelMenu(QMenu *menu, const QStringList &ids, FrameContext &context)
{
    QPointer<MailStore> store(context.store);
    QAction *add = menu->addAction(tr("New Label…"));
    QObject::connect(add, &QAction::triggered, menu, [store, ids] {
        if (store)
            store->requests().requestNewLabel(ids);
    });
}

} // namespace qb
