/*
 * Arranges the mail window and decides which sheet it shows. The model follows the store, the
 * shell and the preferences and settles on one of three arrangements: no accounts, full columns,
 * or compact with the detail pane as a panel over the list. Its arrangement and layout signals
 * make the view hide everything and place anew what the arrangement needs, making views on first
 * use. Requests from the store become fields in the model, from which wantedSheet() picks one at a
 * time; the sheet's result returns through sheetClosed(). Permanent deletion goes its own way, as
 * a question asked directly by the view.
 */
#include "ui/window/MailView.h"

#include "platform/base/StartTask.h"
#include "ui/window/MessageCommands.h"

#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/ListState.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/Notices.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/WindowRequests.h"
#include "mail/store/Workspaces.h"
#include "settings/PreferencesStore.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/Motion.h"
#include "ui/kit/PaneDivider.h"
#include "ui/window/FramePieces.h"
#include "ui/window/FrameShell.h"
#include "ui/window/FrameTasks.h"
#include "ui/window/MailRail.h"
#include "ui/window/WindowWatchers.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QVariantAnimation>

namespace qb {

// ---- column widths ----

FullColumns FullColumns::compute(double windowWidth, bool railHidden, bool showsSidebar, double sidebarWidth,
                                 double listWidth)
{
    // Starts from the wished widths and takes back what doesn't fit: first from the list, then
    // from the sidebar, neither below its minimum. If the columns are 100 too wide and the list is
    // 60 above its minimum, the list gives 60 and the sidebar up to 40. The detail pane gets what
    // remains.
    FullColumns c;
    c.rail = railHidden ? 0 : railWidth;
    c.side = showsSidebar ? sidebarWidth : 0;
    c.list = listWidth;
    double over = c.rail + c.side + c.list + detailMinimum + overhead - windowWidth;
    if (over > 0) {
        // A list already at or under its minimum gives nothing. Without the test the difference
        // would be negative and the list would grow.
        const double give = c.list - listMinimum > 0 ? std::min(c.list - listMinimum, over) : 0;
        c.list -= give;
        over -= give;
    }
    if (over > 0 && showsSidebar) {
        const double give = c.side - sidebarMinimum > 0 ? std::min(c.side - sidebarMinimum, over) : 0;
        c.side -= give;
    }
    // In a window too narrow even for the minimums the detail pane shrinks, down to 0 but not
    // below.
    c.detail = std::max(0.0, windowWidth - c.rail - c.side - c.list - overhead);
    return c;
}

// The width at which compute() has taken all it can and the detail pane is exactly at its minimum.
// A stored width under the minimum counts as it is, because compute() doesn't widen it either.
// Changes to the one calculation need the same change in the other.
double FullColumns::leastWidth(bool railHidden, bool showsSidebar, double sidebarWidth, double listWidth)
{
    return (railHidden ? 0 : railWidth) + (showsSidebar ? std::min(sidebarWidth, sidebarMinimum) : 0)
           + std::min(listWidth, listMinimum) + detailMinimum + overhead;
}

// About two thirds of the room, but at least 560, and at least 140 of the list stays uncovered,
// which wins. A room of 1000 gives 680, one of 800 gives 560, and one of 600 gives 460. At 140 or
// less the result is zero or negative, which placePanel() treats as no panel.
double compactPanelWidth(double width)
{
    return std::min(width - 140, std::max(560.0, 0.68 * width));
}

// ---- the model ----

namespace {

// What the store asks of the window: a sheet or the deletion question.
bool isWindowRequest(MailStore::Property property)
{
    using P = MailStore::Property;
    return property == P::snoozeTimeRequest || property == P::moveFoldersRequest || property == P::editAccountRequest
           || property == P::newLabelRequest || property == P::permanentDeletion;
}

} // namespace

MailViewModel::MailViewModel(FrameContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_screen(context.shell->screen())
{
    const WindowRequests &requests = m_context.store->requests();
    // The present state of the store is taken as already seen. The handlers compare against these
    // values, so a request made before this window existed doesn't open a sheet in it.
    m_selection = m_context.store->listState().selection();
    m_seenRelocation = m_context.store->listState().lastRelocated();
    m_snoozeRequest = requests.snoozeTimeRequest();
    m_moveFoldersRequest = requests.moveFoldersRequest();
    m_editAccountRequest = requests.editAccountRequest();
    m_newLabelRequest = requests.newLabelRequest();
    m_compactMode = m_context.preferences->compactMode();
    m_arrangement = arrangement();

    followStore(*m_context.storeSignals, this, {MailStore::Property::accounts, MailStore::Property::folders}, [this] { rearrange(); });
    followStore(*m_context.storeSignals, this, {MailStore::Property::selectedMailbox}, [this] { selectedMailboxChanged(); });
    followStore(*m_context.storeSignals, this, {MailStore::Property::selection}, [this] { selectionChanged(); });
    connect(&m_context.store->storeSignals(), &StoreSignals::changed, this, [this](MailStore::Property property) {
        if (isWindowRequest(property))
            requestsChanged();
    });
    connect(m_context.shell, &FrameShell::screenChanged, this, &MailViewModel::screenChanged);
    connect(m_context.shell, &FrameShell::calendarFromMessageChanged, this, &MailViewModel::sheetsChanged);
    connect(m_context.shell, &FrameShell::editsSidebarChanged, this, &MailViewModel::sheetsChanged);
    connect(m_context.preferences, &PreferencesStore::settingChanged, this, &MailViewModel::settingChanged);
}

// Having no accounts comes before everything else. Compact results from the preference or from a
// window too narrow for the columns, so leaving a narrow width returns to the full arrangement
// without touching the preference.
MailViewModel::Arrangement MailViewModel::arrangement() const
{
    if (m_context.store->directory().accounts().isEmpty())
        return Arrangement::noAccounts;
    if (m_context.preferences->compactMode() || isNarrow())
        return Arrangement::compact;
    return Arrangement::full;
}

bool MailViewModel::isNarrow() const
{
    const auto &prefs = *m_context.preferences;
    // A width of 0 means that none has been set yet, and doesn't count as narrow.
    return m_width > 0
           && m_width < FullColumns::leastWidth(prefs.railHidden(), showsSidebar(), prefs.mailSidebarWidth(),
                                                prefs.mailListWidth());
}

void MailViewModel::setWidth(double width)
{
    if (width == m_width)
        return;
    m_width = width;
    rearrange();
}

// Signals only when the kind of arrangement changes. Callers whose change also moves things within
// the same arrangement emit layoutChanged() themselves.
void MailViewModel::rearrange()
{
    const Arrangement now = arrangement();
    if (now == m_arrangement)
        return;
    m_arrangement = now;
    emit arrangementChanged();
}

// Beside screens other than mail the sidebar appears only when the rail is hidden.
bool MailViewModel::showsSidebar() const
{
    const auto &prefs = *m_context.preferences;
    return !prefs.mailSidebarHidden() && (m_context.shell->screen() == Screen::mail || prefs.railHidden());
}

void MailViewModel::setFullScreen(bool fullScreen)
{
    if (fullScreen == m_fullScreen)
        return;
    m_fullScreen = fullScreen;
    emit layoutChanged();
}

void MailViewModel::appear()
{
    // Looks at the preference alone; a window that is merely narrow keeps its account scope and
    // screen.
    if (m_context.preferences->compactMode()) {
        m_context.store->workspaces().chooseAccountScope(std::nullopt);
        m_context.shell->setScreen(Screen::mail);
    }
}

void MailViewModel::addAccount()
{
    m_addingAccount = true;
    emit sheetsChanged();
}

void MailViewModel::promptLabel(const LabelPrompt &prompt)
{
    m_labelPrompt = prompt;
    emit sheetsChanged();
}

// Settings arrive by name, and a name not listed here is ignored. Those that affect widths or
// visibility rearrange first, since they can move the limit below which the window counts as
// narrow, and then ask for a new layout even if the arrangement stayed the same.
void MailViewModel::settingChanged(const QString &name)
{
    auto &prefs = *m_context.preferences;
    if (name == QLatin1String("compactMode")) {
        const bool on = prefs.compactMode();
        // Only the step from off to on resets the scope and screen; a repeated signal with the
        // same value leaves them alone.
        const bool turnedOn = on && !m_compactMode;
        m_compactMode = on;
        if (turnedOn) {
            m_context.store->workspaces().chooseAccountScope(std::nullopt);
            m_context.shell->setScreen(Screen::mail);
        }
        rearrange();
        emit layoutChanged();
    } else if (name == QLatin1String("railHidden")) {
        // The account scope is cleared when the rail goes away, not when it returns.
        if (prefs.railHidden())
            m_context.store->workspaces().chooseAccountScope(std::nullopt);
        rearrange();
        emit layoutChanged();
    } else if (name == QLatin1String("railHiddenScreens")) {
        // The screen now open may be the one just taken off the rail; mail takes its place.
        if (prefs.railHiddenScreens().contains(screenKey(m_context.shell->screen())))
            m_context.shell->setScreen(Screen::mail);
    } else if (name == QLatin1String("sidebarShowsTotals")) {
        refreshCounts();
    } else if (name == QLatin1String("mailSidebarHidden") || name == QLatin1String("mailSidebarWidth")
               || name == QLatin1String("mailListWidth") || name == QLatin1String("usesWorkspaces")
               || name == QLatin1String("workspaces")) {
        rearrange();
        emit layoutChanged();
    }
}

void MailViewModel::refreshCounts()
{
    QStringList ids;
    for (const auto &a : m_context.store->directory().accounts())
        ids.append(a.id);
    // The lambda captures nothing on purpose: arguments are copied into the coroutine and last as
    // long as it does, while captures would live in the lambda object, which is gone after this
    // statement.
    startTask([](QPointer<MailStore> store, QStringList accountIDs) -> QCoro::Task<void> {
        for (const auto &id : accountIDs) {
            // The store can be destroyed while an earlier account is being awaited, so it is
            // checked again before each one. Accounts are refreshed one after another.
            if (!store)
                co_return;
            co_await store->serverCounts().refreshCounts(id);
        }
    }(m_context.store, ids));
}

void MailViewModel::screenChanged()
{
    const Screen screen = m_context.shell->screen();
    // A signal that brings no new screen must not close the inline composer.
    if (screen == m_screen)
        return;
    m_screen = screen;
    m_context.shell->closeInlineComposer(true);
    // The compact arrangement shows only mail.
    if (m_context.preferences->compactMode() && screen != Screen::mail) {
        // The move back to mail comes in through screenChanged as a call of its own, which does
        // the layout; going on here would lay out for a screen already left.
        m_context.shell->setScreen(Screen::mail);
        return;
    }
    rearrange();
    emit layoutChanged();
}

void MailViewModel::selectedMailboxChanged()
{
    m_context.shell->closeInlineComposer(true);
    m_context.shell->setScreen(Screen::mail);
}

// Decides whether a change of selection was the person's doing or the store's, and closes the
// inline composer only for the first. Afterwards the selected draft is opened, and newly selected
// messages bring the mail screen forward.
void MailViewModel::selectionChanged()
{
    const ListState &list = m_context.store->listState();
    const QSet<QString> now = list.selection();
    // Both remembered values are replaced right away, whatever is decided below, so the next
    // change is compared with this one.
    const QSet<QString> old = std::exchange(m_selection, now);
    const auto relocated = list.lastRelocated();
    const bool movedOn = std::exchange(m_seenRelocation, relocated) != relocated;
    // Only messages gone from the store left the selection, and the list
    // didn't move it on: the store's own pruning (another client moved or
    // deleted them), nothing the person chose. A composer they are typing
    // in stays, and says what became of its message.
    bool left = false;
    bool pruned = !movedOn;
    // With {a, b} becoming {b}: if the store no longer has a, this is pruning and the composer
    // stays; if it still has a, someone deselected it and the loop stops with pruned false.
    for (auto it = old.cbegin(); pruned && it != old.cend(); ++it)
        if (!now.contains(*it)) {
            left = true;
            pruned = !m_context.store->message(*it);
        }
    // When nothing left the selection, as in {a} becoming {a, b}, the loop proves nothing, so that
    // is not pruning and the composer closes.
    pruned = pruned && left;
    if (!pruned)
        m_context.shell->closeInlineComposer(true);
    m_context.shell->openSelectedDraft();
    // True when at least one selected message is new. Shrinking from {a, b} to {a} leaves the
    // screen as it is.
    if (!now.isEmpty() && !old.contains(now))
        m_context.shell->setScreen(Screen::mail);
}

// Compares each request with the one last seen, because the signal doesn't say which are new.
// Changed ones are turned into the fields wantedSheet() reads, and the sheets are signalled once
// however many changed. A withdrawn request clears its field.
void MailViewModel::requestsChanged()
{
    const MailStore &store = *m_context.store;
    const WindowRequests &requests = store.requests();
    bool changed = false;
    const auto snooze = requests.snoozeTimeRequest();
    if (snooze != m_snoozeRequest) {
        m_snoozeRequest = snooze;
        // Each request gets its own id, by which sheetClosed() tells this request from a later
        // one.
        if (snooze)
            m_snoozing = SnoozeRequest{QUuid::createUuid(), snooze->ids};
        else
            m_snoozing.reset();
        changed = true;
    }
    const qint64 newLabel = requests.newLabelRequest();
    if (newLabel != m_newLabelRequest) {
        // For labels only a change of the number matters, so asking again for the same messages
        // still opens the prompt.
        m_newLabelRequest = newLabel;
        const QStringList forIDs = requests.newLabelFor();
        m_labelPrompt = forIDs.isEmpty() ? LabelPrompt{LabelPrompt::Kind::create, {}, {}}
                                         : LabelPrompt{LabelPrompt::Kind::createOn, forIDs, {}};
        changed = true;
    }
    const auto moveFolders = requests.moveFoldersRequest();
    if (moveFolders != m_moveFoldersRequest) {
        m_moveFoldersRequest = moveFolders;
        // The account is looked up now; the sheet is given this copy of it. If the directory no
        // longer has it, no sheet is wanted.
        m_choosingMoveFolders = moveFolders ? store.directory().account(moveFolders->accountID) : std::nullopt;
        changed = true;
    }
    const auto editAccount = requests.editAccountRequest();
    if (editAccount != m_editAccountRequest) {
        m_editAccountRequest = editAccount;
        m_accountToEdit = editAccount ? store.directory().account(editAccount->accountID) : std::nullopt;
        changed = true;
    }
    if (changed)
        emit sheetsChanged();
}

// The order of the tests is the order of precedence when several sheets are wanted. The ones
// passed over keep their fields set and come up once those before them are cleared.
std::optional<FrameSheet> MailViewModel::wantedSheet() const
{
    FrameSheet sheet;
    if (m_addingAccount) {
        sheet.kind = FrameSheet::Kind::addAccount;
    } else if (m_accountToEdit) {
        sheet.kind = FrameSheet::Kind::editAccount;
        sheet.account = m_accountToEdit;
    } else if (m_labelPrompt) {
        sheet.kind = FrameSheet::Kind::label;
        sheet.label = *m_labelPrompt;
    } else if (m_snoozing) {
        sheet.kind = FrameSheet::Kind::snooze;
        sheet.ids = m_snoozing->ids;
        sheet.requestID = m_snoozing->id;
    } else if (m_choosingMoveFolders) {
        sheet.kind = FrameSheet::Kind::moveFolders;
        sheet.account = m_choosingMoveFolders;
    } else if (m_context.shell->hasCalendarFromMessage()) {
        sheet.kind = FrameSheet::Kind::calendarEvent;
    } else if (m_context.shell->editsSidebar()) {
        sheet.kind = FrameSheet::Kind::editSidebar;
    } else {
        return std::nullopt;
    }
    return sheet;
}

// Clears the field that made the sheet wanted, since otherwise wantedSheet() would return the same
// sheet again. This has to happen for a cancelled sheet too, so the fields are cleared without
// regard to the result.
void MailViewModel::sheetClosed(const FrameSheet &sheet, const SheetResult &result)
{
    switch (sheet.kind) {
    case FrameSheet::Kind::addAccount: m_addingAccount = false; break;
    case FrameSheet::Kind::editAccount: m_accountToEdit.reset(); break;
    case FrameSheet::Kind::label: m_labelPrompt.reset(); break;
    case FrameSheet::Kind::moveFolders: m_choosingMoveFolders.reset(); break;
    case FrameSheet::Kind::snooze:
        // Without a time the sheet was closed without a choice and nothing is snoozed. The ids
        // come from the sheet, not from m_snoozing, which may by now belong to a newer request.
        if (result.snoozeUntil)
            startTask(m_context.store->actions().snooze(sheet.ids, *result.snoozeUntil));
        // A newer request keeps its own sheet.
        if (m_snoozing && m_snoozing->id == sheet.requestID)
            m_snoozing.reset();
        break;
    case FrameSheet::Kind::calendarEvent:
        m_context.shell->clearCalendarFromMessage();
        if (result.eventFinished) {
            store::Notice notice;
            notice.text = tr("Added to Calendar");
            notice.kind = store::Notice::Kind::done;
            m_context.store->notices().setNotice(notice);
            // An invitation is composed only for an event that was finished and has guests.
            if (result.eventHasGuests)
                startTask(m_context.shell->composeInvitation(result.eventDraft));
        }
        break;
    case FrameSheet::Kind::editSidebar: m_context.shell->setEditsSidebar(false); break;
    }
    emit sheetsChanged();
}

// ---- the view ----

namespace {

// The soft shadow the compact panel casts over the list: black at 18%,
// blurred 18 points, 4 points toward the leading side.
class PanelShadow : public QWidget {
public:
    static constexpr int margin = 24;
    explicit PanelShadow(QWidget *parent) : QWidget(parent)
    {
        // The shadow reaches over the list beyond the panel's edge; clicks there must still get to
        // the list.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const qreal dpr = devicePixelRatioF();
        // The blurred image is kept until the size or the pixel ratio changes. Sliding only moves
        // the widget, so the blur isn't worked out again for each step.
        if (m_shadow.isNull() || m_for != size() || m_dpr != dpr) {
            QImage shape(size() * dpr, QImage::Format_ARGB32_Premultiplied);
            shape.setDevicePixelRatio(dpr);
            shape.fill(Qt::transparent);
            QPainter sp(&shape);
            sp.setRenderHint(QPainter::Antialiasing);
            // The widget is the panel grown by 24 on each side. Taking 24 off again gives the
            // panel's own shape, and the extra 4 on both sides shifts it left without changing its
            // width.
            sp.fillPath(roundedPath(QRectF(rect()).adjusted(margin - 4, margin, -margin - 4, -margin), 13), Qt::black);
            sp.end();
            // The image is in device pixels, so the blur radius is scaled as well. The alpha comes
            // out as 45 of 255.
            m_shadow = shadowOf(shape, 18 * dpr, QColor(0, 0, 0, int(0.18 * 255)));
            m_shadow.setDevicePixelRatio(dpr);
            m_for = size();
            m_dpr = dpr;
        }
        QPainter p(this);
        p.drawImage(QPointF(0, 0), m_shadow);
    }

private:
    QImage m_shadow;
    QSize m_for;
    qreal m_dpr = 0;
};

} // namespace

MailView::MailView(FrameContext &context, QWidget *parent)
    : QWidget(parent), m_context(context), m_model(new MailViewModel(context, this)),
      m_fullScreenWatcher(new FullScreenWatcher(this))
{
    // The watcher reports changes only, so the state at the start is passed on by hand.
    m_model->setFullScreen(m_fullScreenWatcher->isActive());
    connect(m_fullScreenWatcher, &FullScreenWatcher::isActiveChanged, m_model, &MailViewModel::setFullScreen);

    auto addAccount = [this] { m_model->addAccount(); };
    m_noAccounts = new PaneRoom(true, this);
    m_noAccounts->setContent(new NoAccountsView(addAccount));

    auto &prefs = *m_context.preferences;
    QPointer<PreferencesStore> weakPrefs(&prefs);
    // Dragging starts from the width now on screen, which compute() may have made smaller than the
    // stored one; the stored width serves when no sidebar is laid out. The new width is written to
    // the preferences, and the setting's signal brings the layout after it.
    m_sidebarDivider = new PaneDivider([this] { return m_columns.side > 0 ? m_columns.side : m_context.preferences->mailSidebarWidth(); },
                                       [weakPrefs](double w) {
                                           if (weakPrefs)
                                               weakPrefs->setMailSidebarWidth(w);
                                       },
                                       FullColumns::sidebarMinimum, FullColumns::sidebarMaximum, 5, this);
    m_listDivider = new PaneDivider([this] { return m_columns.list; },
                                    [weakPrefs](double w) {
                                        if (weakPrefs)
                                            weakPrefs->setMailListWidth(w);
                                    },
                                    FullColumns::listMinimum, FullColumns::listMaximum, 5, this);
    // One detail room serves both arrangements: as the last column in full, and as the sliding
    // panel in compact. Its pane is therefore kept when the window changes between them.
    m_detailRoom = new PaneRoom(true, this);
    m_detail = new DetailPane(context);
    m_detailRoom->setContent(m_detail);
    m_calendarRoom = new PaneRoom(true, this);

    // The compact arrangement's panel over the list: the detail pane, which
    // shows the inline composer or the chosen message.
    m_panelShadow = new PanelShadow(this);
    m_panelShadow->hide();
    m_panelSlide = new QVariantAnimation(this);
    m_panelSlide->setDuration(300);
    m_panelSlide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_panelSlide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_panelShown = value.toReal();
        placePanel();
    });
    // Escape closes the shown message (the composer keeps Escape for itself).
    m_closePanel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_closePanel->setContext(Qt::WindowShortcut);
    // Off until a message is shown in the compact panel; relayout() and panelChanged() both keep
    // this up to date, under the same conditions.
    m_closePanel->setEnabled(false);
    // The panel isn't closed directly: an empty selection makes it unwanted, and panelChanged()
    // slides it out.
    connect(m_closePanel, &QShortcut::activated, this, [this] { m_context.store->listState().setSelection({}); });
    followStore(*m_context.storeSignals, this, {MailStore::Property::selection}, [this] { panelChanged(); });
    connect(m_context.shell, &FrameShell::composingChanged, this, &MailView::panelChanged);

    connect(m_model, &MailViewModel::arrangementChanged, this, &MailView::relayout);
    connect(m_model, &MailViewModel::layoutChanged, this, &MailView::relayout);
    connect(m_model, &MailViewModel::sheetsChanged, this, &MailView::presentSheets);
    // Queued: the question is asked from the event loop, not inside the
    // store's change.
    connect(&m_context.store->storeSignals(), &StoreSignals::changed, this, [this](MailStore::Property property) {
        if (isWindowRequest(property))
            QMetaObject::invokeMethod(this, &MailView::askPermanentDeletion, Qt::QueuedConnection);
    });
    relayout();
}

MailView::~MailView() = default;

QWidget *MailView::slot(FrameViews::Slot which, Screen screen)
{
    // One number for the pair: slot 2 with screen 3 gives 35. It stays unique as long as the
    // screen values are below 16.
    const int key = int(which) * 16 + int(screen);
    QPointer<QWidget> &v = m_slots[key];
    // A view is made on first request and then reused. The guarded pointer turns null if the view
    // was destroyed, in which case it is made again. The result is null when there is no maker or
    // it gives nothing, so callers check it.
    if (!v && m_context.views) {
        v = m_context.views->make(which, screen, m_context, this);
        if (v)
            v->setParent(this);
    }
    return v;
}

// Each screen has a room of its own that is hidden, not destroyed, when another screen is shown;
// coming back finds the same list view.
PaneRoom *MailView::listRoomFor(Screen screen)
{
    PaneRoom *&room = m_listRooms[int(screen)];
    if (!room) {
        room = new PaneRoom(true, this);
        room->setContent(slot(FrameViews::Slot::list, screen));
    }
    return room;
}

QWidget *MailView::listRoom() const
{
    for (auto *room : m_listRooms)
        if (room->isVisible())
            return room;
    return nullptr;
}

QWidget *MailView::detailRoom() const
{
    // In the compact arrangement the same room is the panel, which compactPanel() reports instead.
    return !m_compact && m_detailRoom->isVisible() ? m_detailRoom : nullptr;
}

QWidget *MailView::calendarRoom() const
{
    return m_calendarRoom->isVisible() ? m_calendarRoom : nullptr;
}

QWidget *MailView::compactMail() const
{
    PaneRoom *list = m_listRooms.value(int(Screen::mail));
    return m_compact && list && list->isVisible() ? list : nullptr;
}

QWidget *MailView::compactPanel() const
{
    return m_compact && m_detailRoom->isVisible() ? m_detailRoom : nullptr;
}

QWidget *MailView::noAccountsCard() const
{
    return m_noAccounts->isVisible() ? m_noAccounts : nullptr;
}

void MailView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Later shows, such as after the window was hidden, must not reset the screen or move the
    // focus again. The flag is set first because presentSheets() refuses to work without it.
    if (!m_appeared) {
        m_appeared = true;
        m_model->appear();
        presentSheets();
        giveListTheKeyboard();
    }
}

void MailView::giveListTheKeyboard()
{
    // The keyboard starts in the message list, where the arrows move through
    // the mail; left to Qt, the window's first field takes it, which is the
    // assistant's when nothing is selected.
    auto *room = static_cast<PaneRoom *>(m_compact ? compactMail() : listRoom());
    // A widget that already has the window's focus keeps it.
    if (!room || window()->focusWidget())
        return;
    if (QWidget *list = room->content())
        list->setFocus(Qt::OtherFocusReason);
}

void MailView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The width goes to the model first, as it can change the arrangement that relayout() reads.
    m_model->setWidth(width());
    relayout();
}

// Safe to call repeatedly, since each pass starts from everything hidden and derives the rest from
// the model, the preferences and the selection. The view options go out last because the layouts
// may have just made the views that receive them.
void MailView::relayout()
{
    const auto arrangement = m_model->arrangement();
    QList<QWidget *> shown;
    // Everything hides first; the arrangement shows what it places.
    auto hideAll = [&] {
        m_noAccounts->hide();
        if (m_rail)
            m_rail->hide();
        if (m_sidebar)
            m_sidebar->hide();
        m_sidebarDivider->hide();
        if (m_tabs)
            m_tabs->hide();
        for (auto *room : m_listRooms)
            room->hide();
        m_listDivider->hide();
        m_detailRoom->hide();
        m_calendarRoom->hide();
        m_panelShadow->hide();
    };
    hideAll();
    const bool compact = arrangement == MailViewModel::Arrangement::compact;
    if (compact != m_compact) {
        // The panel is where the selection says, without sliding.
        m_compact = compact;
        // A slide begun in the other arrangement would go on changing m_panelShown after it is set
        // here.
        m_panelSlide->stop();
        m_panelShown = compact && panelWanted() ? 1 : 0;
    }
    switch (arrangement) {
    case MailViewModel::Arrangement::noAccounts:
        m_noAccounts->setGeometry(rect().adjusted(5, 5, -5, -5));
        m_noAccounts->show();
        break;
    case MailViewModel::Arrangement::full: layoutFull(); break;
    case MailViewModel::Arrangement::compact: layoutCompact(); break;
    }
    // Escape belongs to the panel only while it shows a message; with an inline composer or a
    // draft about to open in it, the key is left to the composer.
    m_closePanel->setEnabled(m_compact && panelWanted() && !m_context.shell->isComposingInline()
                             && !m_context.shell->opensSelectedDraft());
    sendOptions();
}

// Places the columns from left to right, with x as the edge reached so far. The computed widths
// are stored because the dividers read them when dragged.
void MailView::layoutFull()
{
    const auto &prefs = *m_context.preferences;
    const bool railHidden = prefs.railHidden();
    const bool showsSidebar = m_model->showsSidebar();
    const Screen screen = m_context.shell->screen();
    m_columns = FullColumns::compute(width(), railHidden, showsSidebar, prefs.mailSidebarWidth(), prefs.mailListWidth());
    const int h = height();
    int x = 0;
    if (!railHidden) {
        if (!m_rail)
            m_rail = new MailRail(m_context, [this] { m_model->addAccount(); }, this);
        m_rail->setGeometry(0, 0, int(m_columns.rail), h);
        m_rail->show();
        // The rail and the sidebar divider are raised above their siblings, whose order otherwise
        // depends on when each view was first made.
        m_rail->raise();
        x += int(m_columns.rail);
    }
    if (showsSidebar) {
        m_sidebar = slot(FrameViews::Slot::sidebar, Screen::mail);
        if (m_sidebar) {
            m_sidebar->setGeometry(x, 0, int(m_columns.side), h);
            m_sidebar->show();
        }
        // The room is used up even when no sidebar view was made, which keeps the divider and the
        // columns where compute() expects them.
        x += int(m_columns.side);
        m_sidebarDivider->setGeometry(x, 0, 5, h);
        m_sidebarDivider->show();
        m_sidebarDivider->raise();
        x += 5;
    }
    // The stack: insets 5 at the top, 10 trailing and bottom, 5 or 10 leading.
    const int left = x + (showsSidebar ? 5 : 10);
    // With no rail and a sidebar of 220, the divider takes 220 to 225 and the stack begins at 230;
    // without rail and sidebar it begins at 10.
    const int right = width() - 10;
    int top = 5;
    const int bottom = h - 10;
    m_tabs = slot(FrameViews::Slot::workspaceTabs, Screen::mail);
    if (m_tabs) {
        const int tabsHeight = m_tabs->sizeHint().height();
        // A tab strip of no height stays hidden and takes no room from the columns.
        if (tabsHeight > 0) {
            m_tabs->setGeometry(left, top, right - left, tabsHeight);
            m_tabs->show();
            top += tabsHeight;
        }
    }
    if (screen == Screen::calendar) {
        m_calendarRoom->setContent(slot(FrameViews::Slot::calendar, Screen::calendar));
        m_calendarRoom->setGeometry(left, top, right - left, bottom - top);
        m_calendarRoom->show();
        // The calendar takes the whole stack. The list, its divider and the detail room stay
        // hidden from the start of relayout().
        return;
    }
    PaneRoom *list = listRoomFor(screen);
    list->setGeometry(left, top, int(m_columns.list), bottom - top);
    list->show();
    const int dividerX = left + int(m_columns.list);
    m_listDivider->setGeometry(dividerX, top, 5, bottom - top);
    m_listDivider->show();
    // The detail room runs to the right edge instead of using the computed width, so rounding the
    // other columns to whole pixels leaves no gap. With left 230, a list of 360 and a window of
    // 1200, the divider is at 590 and the detail room goes from 595 to 1190.
    m_detailRoom->setGeometry(dividerX + 5, top, right - dividerX - 5, bottom - top);
    m_detailRoom->show();
}

// Puts the sidebar, if wanted, beside one list that fills the rest. The sidebar keeps its stored
// width here; nothing is squeezed, as the detail pane needs no column of its own.
void MailView::layoutCompact()
{
    const auto &prefs = *m_context.preferences;
    const bool sidebarHidden = prefs.mailSidebarHidden();
    const bool showsTabs = prefs.usesWorkspaces() && !prefs.workspaces().isEmpty();
    const int h = height();
    int x = 0;
    if (!sidebarHidden) {
        m_sidebar = slot(FrameViews::Slot::sidebar, Screen::mail);
        const int side = int(prefs.mailSidebarWidth());
        if (m_sidebar) {
            m_sidebar->setGeometry(0, 0, side, h);
            m_sidebar->show();
        }
        x = side;
        m_sidebarDivider->setGeometry(x, 0, 5, h);
        m_sidebarDivider->show();
        m_sidebarDivider->raise();
        x += 5;
    }
    // Only the sidebar's width means anything in this arrangement; its divider reads it back when
    // dragged.
    m_columns = FullColumns{0, sidebarHidden ? 0.0 : prefs.mailSidebarWidth(), 0, 0};
    // The window's buttons sit in the desktop's title bar, so the top inset
    // needs no room for them.
    const int left = x + (sidebarHidden ? 5 : 0);
    int top = 5;
    const int right = width() - 5, bottom = h - 5;
    if (showsTabs) {
        m_tabs = slot(FrameViews::Slot::workspaceTabs, Screen::mail);
        if (m_tabs) {
            const int tabsHeight = m_tabs->sizeHint().height();
            m_tabs->setGeometry(left, top, right - left, tabsHeight);
            m_tabs->show();
            top += tabsHeight;
        }
    }
    // The list fills the room as one card; the panel lies over it.
    m_compactArea = QRect(left, top, right - left, bottom - top);
    // The list is the mail list whatever the shell's screen is.
    PaneRoom *list = listRoomFor(Screen::mail);
    list->setGeometry(m_compactArea);
    list->show();
    // Depends on m_compactArea, so it comes after the area is set. It also puts the panel back
    // after relayout() has hidden it.
    placePanel();
}

// The panel is wanted for a composer even when no message is selected.
bool MailView::panelWanted() const
{
    return m_context.shell->isComposingInline() || !m_context.store->listState().selection().isEmpty();
}

// Slides the panel in or out when the selection or the composer changes. The full arrangement
// needs none of this, and relayout() sets the position when compact begins.
void MailView::panelChanged()
{
    if (!m_compact)
        return;
    const bool wanted = panelWanted();
    m_closePanel->setEnabled(wanted && !m_context.shell->isComposingInline() && !m_context.shell->opensSelectedDraft());
    const qreal target = wanted ? 1 : 0;
    // A slide already on its way to the same end goes on; restarting it with each change of
    // selection would stretch it out.
    if (m_panelSlide->state() == QAbstractAnimation::Running && m_panelSlide->endValue().toReal() == target)
        return;
    m_panelSlide->stop();
    // Jumps to the end when the movement wouldn't be seen, isn't wanted, or has no distance to
    // cover.
    if (!isVisible() || MotionSettings::current().reducesAnimations() || m_panelShown == target) {
        m_panelShown = target;
        placePanel();
        return;
    }
    // Starts from where the panel is now, so turning round midway doesn't jump.
    m_panelSlide->setStartValue(m_panelShown);
    m_panelSlide->setEndValue(target);
    m_panelSlide->start();
}

void MailView::placePanel()
{
    if (!m_compact)
        return;
    const int panel = int(compactPanelWidth(m_compactArea.width()));
    // Fully out, or no room for a panel: both widgets hide, so the panel doesn't lie unseen beside
    // the list.
    if (m_panelShown <= 0 || panel <= 0) {
        m_detailRoom->hide();
        m_panelShadow->hide();
        return;
    }
    // In from the trailing edge, shadow and all.
    const int hidden = int(std::lround((1 - m_panelShown) * (panel + PanelShadow::margin)));
    // The hidden part counts the shadow's margin too, so nothing sticks out at the end. A panel of
    // 680 half shown is pushed right by 0.5 × 704 = 352. The 1 is there because QRect::right() is
    // the last pixel inside, not the edge after it.
    const QRect at(m_compactArea.right() + 1 - panel + hidden, m_compactArea.top(), panel, m_compactArea.height());
    m_panelShadow->setGeometry(at.adjusted(-PanelShadow::margin, -PanelShadow::margin, PanelShadow::margin,
                                           PanelShadow::margin));
    m_panelShadow->show();
    // The shadow is raised before the room, which leaves it above the list and below the panel.
    m_panelShadow->raise();
    m_detailRoom->setGeometry(at);
    m_detailRoom->show();
    m_detailRoom->raise();
}

// Passes the state of the window to the sidebar, the tabs and the mail list as dynamic properties,
// because the view knows them only as plain widgets. A view not made yet is skipped and gets its
// options on the layout that makes it.
void MailView::sendOptions()
{
    const auto &prefs = *m_context.preferences;
    const bool full = m_model->isFullScreen();
    const bool compact = m_model->arrangement() == MailViewModel::Arrangement::compact;
    const bool showsSidebar = compact ? !prefs.mailSidebarHidden() : m_model->showsSidebar();
    const bool showsTabs = prefs.usesWorkspaces() && !prefs.workspaces().isEmpty();
    if (m_sidebar) {
        m_sidebar->setProperty("isFullScreen", full);
        m_sidebar->setProperty("isCompact", compact);
        m_sidebar->setProperty("tabsOverCards", compact && showsTabs);
        m_sidebar->setProperty("showsFoot", !compact && prefs.railHidden());
    }
    if (m_tabs) {
        // True when the tabs are the leftmost thing in a window that is not full screen: with the
        // sidebar hidden in compact, and with both sidebar and rail hidden in full.
        m_tabs->setProperty("besideWindowButtons",
                            compact ? prefs.mailSidebarHidden() && !full : !showsSidebar && prefs.railHidden() && !full);
        m_tabs->setProperty("showsSidebarToggle",
                            !compact && m_context.shell->screen() == Screen::mail && !showsSidebar && !full);
    }
    // In the full arrangement the list offers the sidebar toggle only in full screen, where the
    // tabs don't. In compact it offers it in full screen and whenever the sidebar is hidden.
    if (auto *list = m_listRooms.value(int(Screen::mail)); list && list->content())
        list->content()->setProperty("showsSidebarToggle", compact ? prefs.mailSidebarHidden() || full : full);
}

void MailView::presentSheets()
{
    // One sheet at a time, and none before the window has first been shown. A request that comes
    // too early isn't lost: the model keeps it, and showEvent() asks again.
    if (m_presented || !m_appeared || !m_context.views)
        return;
    const auto wanted = m_model->wantedSheet();
    if (!wanted)
        return;
    m_presented = wanted;
    QPointer<MailView> self(this);
    // The callback keeps its own copy, so the model is told about the sheet that was really shown
    // even if it wants another by then.
    const FrameSheet sheet = *wanted;
    m_context.views->presentSheet(sheet, m_context, window(), [self, sheet](const SheetResult &result) {
        if (!self)
            return;
        self->m_presented.reset();
        self->m_model->sheetClosed(sheet, result);
        // The next wanted sheet, after this one has gone.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->presentSheets();
        });
    });
}

void MailView::askPermanentDeletion()
{
    // The question below waits for an answer, and both the store and this view can be destroyed
    // meanwhile; each is held by a guarded pointer and checked before it is used again.
    QPointer<MailStore> store = m_context.store;
    // This is queued for other window requests as well, so often there is no deletion to ask
    // about. The flag keeps a call arriving while the question is open from asking a second time.
    if (m_askingDeletion || !store || !store->moves().permanentDeletion())
        return;
    const auto &asked = *store->moves().permanentDeletion();
    const frame::PermanentDeletionQuestion question{asked.question(), asked.explanation(), asked.count};
    m_askingDeletion = true;
    QPointer<MailView> self(this);
    const bool deletes = MessageCommands::confirmPermanentDeletion(window(), question);
    // Either answer is given to the store, since a refusal has to end the pending deletion too.
    if (store) {
        if (deletes)
            startTask(store->moves().confirmPermanentDeletion());
        else
            store->moves().cancelPermanentDeletion();
    }
    if (self)
        self->m_askingDeletion = false;
}

} // namespace qb
