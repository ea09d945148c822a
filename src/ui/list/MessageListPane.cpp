/*
 * Builds the message list's pane: header, search capsule, smart tabs, banner and survey card above
 * a table with an overlay for when it is empty. The widgets keep little state of their own: clicks
 * and typing change the store or the settings, whose signals come back through storeChanged and
 * settingChanged and lead to refreshHeader and overlay, which read everything anew. Typed text
 * reaches the store after one pause and the server after a second. The overlay can itself start a
 * refresh of the selected mailbox, and a pending deletion of a sender's mail is confirmed here
 * before it runs.
 */
#include "ui/list/MessageListPane.h"

#include "platform/base/StartTask.h"
#include "settings/PreferencesStore.h"
#include "mail/settings/SmartInboxSettings.h"
#include "mail/store/ConnectionTrouble.h"
#include "mail/store/LoadTrouble.h"
#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/ListState.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/WindowRequests.h"
#include "mail/store/FolderWide.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/MailboxRefresh.h"
#include "mail/store/Notices.h"
#include "mail/store/Searches.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/LoadingBar.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/ToolButtons.h"
#include "ui/kit/UpdatedLine.h"
#include "ui/kit/QuickTip.h"
#include "ui/kit/Shortcuts.h"
#include "ui/kit/SmallLooks.h"
#include "ui/kit/ErrorBanner.h"
#include "ui/list/TroubleLine.h"
#include "ui/list/ListHeaderPieces.h"
#include "ui/list/SearchCapsule.h"
#include "ui/list/SurveyCard.h"
#include "ui/list/MessageListRows.h"
#include "ui/list/MessageTable.h"
#include "ui/list/MessageTableModel.h"
#include "ui/list/SmartBulkItems.h"
#include "ui/list/SmartTabs.h"
#include "ui/window/FramePieces.h"
#include "ui/window/SchemeShortcuts.h"
#include "ui/window/MessageCommands.h"
#include "ui/kit/FileDropTarget.h"
#include "ui/kit/PlainText.h"

#include <QAction>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qb {

namespace {

QStringList localPaths(const QList<QUrl> &files)
{
    QStringList paths;
    for (const QUrl &url : files)
        paths.append(url.toLocalFile());
    return paths;
}

// The shortcut of an action in the user's scheme, as a title's suffix:
// " (Ctrl+N)", or nothing when the action is unbound.

QString titleSuffix(ShortcutAction action, const PreferencesStore *prefs)
{
    // Without settings the quillBox scheme applies, with no keys of the user's own.
    const auto shortcut = prefs ? schemeShortcut(action, *prefs)
                                : schemeShortcut(action, ShortcutScheme::quillBox, ShortcutMap());
    if (!shortcut)
        return QString();
    return QStringLiteral(" (") + shortcutSymbols(*shortcut).join(QLatin1Char('+')) + QLatin1Char(')');
}

// A button's title shown as its tip and read out by accessibility.
void retitle(QWidget *button, const QString &title)
{
    button->setToolTip(plainToolTip(title));
    button->setAccessibleName(title);
    quickTip(button, title);
}

// The parameters are taken by value because a coroutine goes on using them after its caller has
// returned; references could dangle across the co_await.
QCoro::Task<void> refreshFor(QPointer<MailStore> store, Mailbox mailbox, std::function<void()> done)
{
    co_await store->refreshes().refresh(mailbox);
    if (done)
        done();
}

QCoro::Task<void> deleteAllShown(QPointer<MailStore> store, Searches::SenderDeletion shown)
{
    // The dialog's closing cleared the pending deletion; the one shown is
    // put back for the store to take.
    store->search().setSenderDeletion(shown);
    co_await store->search().confirmDeleteAll();
}

} // namespace

// ---- the empty overlay ----

MessageListEmpty::MessageListEmpty(MailStore *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    m_spinner = new Spinner(this);
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_icon = new QLabel(this);
    // Plain text keeps a label from reading markup in what it is given. The other labels here and
    // in the header do the same.
    m_icon->setTextFormat(Qt::PlainText);
    m_icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title);
    m_description = new QLabel(this);
    m_description->setTextFormat(Qt::PlainText);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    layout->addWidget(m_description);
    // The overlay covers the table in the same grid cell, so clicks and the wheel have to pass
    // through to it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Shows why the list is empty and, when the server counts mail that isn't listed, fetches it once
// per visit to the mailbox. Called again whenever the pane updates its overlay, so it must not
// start the same refresh twice.
void MessageListEmpty::refresh()
{
    if (!m_store)
        return;
    const Mailbox mailbox = m_store->listState().selectedMailbox();
    // The finished refresh only speaks for its own mailbox. Forgetting it on a switch lets a later
    // return to that mailbox fetch again.
    if (m_refreshedFor && !(*m_refreshedFor == mailbox))
        m_refreshedFor.reset();
    m_state = emptyState(*m_store, mailbox, m_refreshedFor.has_value());
    // While a refresh for this mailbox is under way, further calls only redraw the spinner. A
    // different mailbox starts its own and takes over m_refreshing.
    if (m_state.kind == EmptyState::Kind::mailOnTheWay && !(m_refreshing && *m_refreshing == mailbox)) {
        m_refreshing = mailbox;
        ++m_refreshes;
        // The refresh may end after the overlay is gone.
        QPointer<MessageListEmpty> self(this);
        startTask(refreshFor(m_store, mailbox, [self, mailbox] {
            // A refresh that was overtaken by another mailbox's is ignored; the newer one reports
            // for itself.
            if (!self || !self->m_refreshing || !(*self->m_refreshing == mailbox))
                return;
            self->m_refreshing.reset();
            // Set before the call below: emptyState then gets refreshEnded as true and can settle
            // on an empty mailbox, instead of asking for the same refresh over and over.
            self->m_refreshedFor = mailbox;
            self->refresh();
        }));
    }
    const bool spins = m_state.kind == EmptyState::Kind::spinner || m_state.kind == EmptyState::Kind::mailOnTheWay;
    m_spinner->setVisible(spins);
    m_icon->setVisible(!spins);
    m_title->setVisible(!spins);
    m_description->setVisible(!spins);
    // The labels are hidden while the spinner turns, so their old texts may stay until the next
    // state that shows them.
    if (spins)
        return;
    const qreal s = AppTextSize::current().scale();
    const QColor secondary = Palette::secondaryText.resolve(this);
    // The icon is drawn in a fixed colour and at the size of the moment: 40 points at scale 1, 60
    // at scale 1.5. A new colour scheme therefore needs it drawn again, which changeEvent sees to.
    m_icon->setPixmap(IconSet::pixmap(m_state.icon, QSizeF(40 * s, 40 * s), secondary, devicePixelRatioF()));
    m_title->setText(m_state.title);
    m_title->setFont(kitFont(15, QFont::DemiBold));
    m_description->setText(m_state.description);
    m_description->setFont(kitFont(12));
    QPalette tp = m_title->palette();
    tp.setColor(QPalette::WindowText, Palette::text.resolve(this));
    m_title->setPalette(tp);
    QPalette dp = m_description->palette();
    dp.setColor(QPalette::WindowText, secondary);
    m_description->setPalette(dp);
}

void MessageListEmpty::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Mail on the way shows just the spinner, so there is no text or icon to colour again.
    if (event->type() == QEvent::PaletteChange && m_state.kind != EmptyState::Kind::mailOnTheWay)
        refresh();
}

// ---- the pane ----

MessageListPane::MessageListPane(MailStore *store, QWidget *parent)
    : QWidget(parent), m_store(store), m_rows(new MessageListRows(store, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(16, 12, 16, 8);
    header->setSpacing(6);
    auto *titleRow = new QHBoxLayout;
    // Kept so that refreshSidebarToggle can later put its button in front of the title.
    m_titleRow = titleRow;
    // Stands in for the title when the list is narrowed; refreshHeader shows one or the other,
    // never both.
    m_back = new QPushButton(this);
    m_back->setFlat(true);
    m_back->setFont(kitFont(17, QFont::DemiBold));
    m_back->setToolTip(tr("All Senders"));
    m_back->hide();
    m_titleLabel = new QLabel(this);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setFont(kitFont(17, QFont::Bold));
    m_countLabel = new QLabel(this);
    m_countLabel->setTextFormat(Qt::PlainText);
    m_countLabel->setFont(kitFont(12));
    // The title with its count over how long ago the mailbox was updated.
    auto *titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(1);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    titleLine->addWidget(m_titleLabel);
    titleLine->addWidget(m_countLabel, 0, Qt::AlignBottom);
    titleLine->addStretch(1);
    titleColumn->addLayout(titleLine);
    QPointer<MailStore> listed(store);
    m_updated = new UpdatedLine(
        [listed]() -> std::optional<QDateTime> {
            if (!listed)
                return std::nullopt;
            // Asks for whichever mailbox is selected at the time of the call, so the line follows
            // the selection without being told of it.
            const std::optional<Date> at = listed->mailboxListedAt(listed->listState().selectedMailbox());
            return at ? std::optional<QDateTime>(at->toDateTime()) : std::nullopt;
        },
        11, this);
    titleColumn->addWidget(m_updated);
    titleRow->addWidget(m_back);
    titleRow->addLayout(titleColumn, 1);
    auto *tools = new ToolGroup(false, this);
    // A smart category's bulk actions, over the mail the list shows when the
    // menu opens.
    m_categoryActions = new ToolMenu(QString(), HugeIcon::moreHorizontal, 16, tools);
    m_categoryActions->hide();
    connect(m_categoryActions->menu(), &QMenu::aboutToShow, this, [this] {
        QMenu *menu = m_categoryActions->menu();
        menu->clear();
        if (!m_store)
            return;
        // The menu is refilled at each opening, but the object behind its items is kept while the
        // mailbox stays the same. Deleting it is harmless the first time, when it is still null.
        if (!m_bulk || m_bulkFor != m_store->listState().selectedMailbox()) {
            delete m_bulk;
            m_bulkFor = m_store->listState().selectedMailbox();
            m_bulk = new SmartBulkItems(m_store, *m_bulkFor, this);
        }
        m_bulk->addTo(menu);
    });
    tools->addItem(m_categoryActions);
    m_check = new ToolButton(tr("Check for New Mail"), HugeIcon::refresh, tools);
    m_unread = new ToolButton(tr("Show Unread Mail"), HugeIcon::inboxUnread, tools);
    m_filter = new ToolMenu(tr("Filter"), HugeIcon::filter, 16, tools, tr("Filter"));
    // The smart inbox's own filters, shown in the tabs layout.
    m_needsReply = m_filter->menu()->addAction(tr("Needs Reply"));
    m_needsReply->setCheckable(true);
    m_waiting = m_filter->menu()->addAction(tr("Waiting"));
    m_waiting->setCheckable(true);
    m_smartFiltersEnd = m_filter->menu()->addSeparator();
    m_attachmentsOnly = m_filter->menu()->addAction(tr("Only with Attachments"));
    m_attachmentsOnly->setCheckable(true);
    // In a Trash or Spam: empties it, once the user confirms.
    m_emptyFolder = new ToolButton(tr("Empty Trash…"), HugeIcon::trash, tools);
    m_emptyFolder->hide();
    // With the sidebar and its own New Message button hidden.
    m_newMessage = new ToolButton(tr("New Message"), HugeIcon::newMessage, tools);
    m_newMessage->hide();
    m_filterDot = new FilterDot(m_filter);
    m_filterDot->hide();
    tools->addItem(m_check);
    tools->addItem(m_unread);
    tools->addItem(m_filter);
    tools->addItem(m_emptyFolder);
    tools->addItem(m_newMessage);
    titleRow->addWidget(tools);
    header->addLayout(titleRow);
    m_header = header;
    column->addLayout(header);
    // The loading line over the hairline under the title row.
    auto *line = new QWidget(this);
    // The strip keeps its height whether or not the bar is showing, so the list doesn't jump when
    // loading starts or ends.
    line->setFixedHeight(2);
    auto *lineStack = new QGridLayout(line);
    lineStack->setContentsMargins(0, 0, 0, 0);
    auto *hairline = new Hairline(line);
    hairline->setFixedHeight(1);
    lineStack->addWidget(hairline, 0, 0, Qt::AlignTop);
    m_loading = new LoadingBar(line);
    m_loading->setFixedHeight(2);
    lineStack->addWidget(m_loading, 0, 0);
    column->addWidget(line);
    m_capsule = new SearchCapsule(this);
    m_search = m_capsule->field();
    column->addWidget(m_capsule);
    // An empty place in the column: the tabs come and go with the layout and the search, and a
    // layout slot keeps them in order. The survey card has a slot of the same sort.
    m_tabsSlot = new QVBoxLayout;
    m_tabsSlot->setContentsMargins(0, 8, 0, 0);
    column->addLayout(m_tabsSlot);
    m_banner = new ErrorBanner(this);
    m_banner->hide();
    column->addWidget(m_banner);
    column->addWidget(new TroubleLine(store, this));
    m_surveySlot = new QVBoxLayout;
    m_surveySlot->setContentsMargins(0, 8, 0, 0);
    column->addLayout(m_surveySlot);
    // "Find": no button to see, only the search shortcut of the user's scheme.
    m_find = new QAction(tr("Find"), this);
    // The key works wherever the focus is in the window, not just inside the pane. Adding the
    // action to the pane is what makes the shortcut live; the key itself is set in refreshFind.
    m_find->setShortcutContext(Qt::WindowShortcut);
    addAction(m_find);
    connect(m_find, &QAction::triggered, this, &MessageListPane::find);

    auto *body = new QWidget(this);
    auto *stack = new QGridLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    m_table = new MessageTable(m_rows, body);
    // The pane given the keyboard hands it to its rows.
    setFocusProxy(m_table);
    m_empty = new MessageListEmpty(store, body);
    stack->addWidget(m_table, 0, 0);
    // Added after the table to the same cell, so it is drawn over it.
    stack->addWidget(m_empty, 0, 0);
    column->addWidget(body, 1);

    connect(m_back, &QPushButton::clicked, this, [this] {
        if (!m_store)
            return;
        // Back to every sender, or from a smart group to the whole inbox.
        if (m_store->listState().senderFilter())
            m_store->listState().setSenderFilter(std::nullopt);
        else
            m_store->smartInbox().smartFilterMailbox(std::nullopt);
    });
    // Listens to triggered, not toggled: refreshHeader sets the check marks with setChecked, which
    // doesn't emit triggered, so showing the store's filter never sets it again. Unchecking an
    // item removes the filter, and checking the other one replaces it.
    const auto smartToggle = [this](QAction *action, store::SmartFilter filter) {
        connect(action, &QAction::triggered, this, [this, filter](bool on) {
            if (m_store)
                m_store->smartInbox().smartFilterMailbox(on ? std::optional<store::SmartFilter>(filter) : std::nullopt);
        });
    };
    smartToggle(m_needsReply, store::SmartFilter::needsReply());
    smartToggle(m_waiting, store::SmartFilter::waiting());
    connect(m_emptyFolder, &QAbstractButton::clicked, this, [this] {
        if (!m_store)
            return;
        // Read once, so that the mailbox emptied is the one the question named, even if the
        // selection changes before the answer.
        const Mailbox mailbox = m_store->listState().selectedMailbox();
        QPointer<MailStore> store(m_store);
        MessageCommands::confirmEmpty(this, m_store->mailboxCounts().mailboxName(mailbox), emptiableCount(*m_store, mailbox),
                                      [store, mailbox] {
                                          if (store)
                                              startTask(store->folderWide().emptyFolder(mailbox));
                                      });
    });
    connect(m_check, &QAbstractButton::clicked, this, [this] {
        if (m_store)
            startTask(m_store->refreshes().refresh(m_store->listState().selectedMailbox()));
    });
    new FileDropTarget(
        m_newMessage,
        [this] {
            const PreferencesStore *prefs = m_store ? m_store->preferences() : nullptr;
            // Asked through a function, so a change of the setting or a callback given later
            // counts without building the target again.
            return composeWithFiles && prefs && prefs->newMessageTakesFiles();
        },
        [this](const QList<QUrl> &files) {
            if (composeWithFiles)
                composeWithFiles(localPaths(files));
        });
    connect(m_newMessage, &QAbstractButton::clicked, this, [this] {
        if (composeNewMessage)
            composeNewMessage();
        else
            sayNotAvailable(tr("“%1” isn’t available yet.").arg(tr("New Message")));
    });
    connect(m_capsule, &SearchCapsule::textClicked, this, &MessageListPane::find);
    // Clearing empties the store's search at once, with no pause.
    connect(m_capsule, &SearchCapsule::clearClicked, this, [this] { m_search->clear(); });
    connect(m_unread, &QAbstractButton::clicked, this, [this] {
        if (m_store)
            m_store->listState().toggleUnreadOnly();
    });
    connect(m_attachmentsOnly, &QAction::toggled, this, [this](bool on) {
        // toggled also comes when refreshHeader sets the mark from the store. The comparison ends
        // that round trip.
        if (m_store && m_store->listState().showsAttachmentsOnly() != on)
            m_store->listState().setShowsAttachmentsOnly(on);
    });
    m_applyTimer.setInterval(std::chrono::milliseconds(applyPauseMs));
    m_serverTimer.setInterval(std::chrono::milliseconds(serverPauseMs));
    connect(m_search, &QLineEdit::textChanged, this, &MessageListPane::queryChanged);
    // First pause over: the text becomes the store's search. Only a query of two characters or
    // more goes on to the server, after a further pause: "a" searches the store alone, "ab" both.
    connect(&m_applyTimer, &PauseTimer::timeout, this, [this] {
        if (!m_store)
            return;
        m_store->search().setSearchText(m_search->text());
        if (m_store->search().query().size() >= 2)
            m_serverTimer.start();
    });
    connect(&m_serverTimer, &PauseTimer::timeout, this, [this] {
        if (!m_store)
            return;
        ++m_serverSearches;
        startTask(m_store->search().searchServer(100, std::chrono::seconds(30)));
    });
    // Every store change comes through storeChanged, which picks what has to be drawn again.
    connect(&store->storeSignals(), &StoreSignals::changed, this, [this](MailStore::Property p) { storeChanged(int(p)); });
    connect(&store->storeSignals(), &StoreSignals::messagesTickChanged, this, &MessageListPane::refreshHeader);
    // A store may have no settings. Then m_toggleContext has none either, and the sidebar toggle
    // never shows.
    if (PreferencesStore *prefs = store->preferences()) {
        m_toggleContext.preferences = prefs;
        connect(prefs, &PreferencesStore::settingChanged, this, &MessageListPane::settingChanged);
    }
    connect(m_rows, &MessageListRows::contentChanged, this, &MessageListPane::overlay);
    connect(&store->loadTrouble().connection(), &ConnectionTrouble::lineChanged, this, &MessageListPane::overlay);
    // Takes the present request as already seen, so one made before this pane existed doesn't pull
    // the focus into the search.
    m_focusRequest = store->requests().searchFocusRequest();
    m_mailbox = store->listState().selectedMailbox();
    // The selected mailbox is loaded here because storeChanged does so only on a later switch.
    startTask(store->refreshes().loadMailbox(*m_mailbox));
    // The pane starts with no search of its own.
    store->search().setSearchText(QString());
    // First filling. The callbacks of the application aren't set yet at this point, so these calls
    // must cope with empty ones.
    refreshFind();
    refreshSurvey();
    refreshHeader();
    overlay();
}

void MessageListPane::settingChanged(const QString &name)
{
    // Button titles spell out their shortcuts, so the header is refreshed along with the Find key.
    if (name == QLatin1String("shortcutScheme") || name == QLatin1String("customShortcuts")) {
        refreshFind();
        refreshHeader();
    } else if (name == QLatin1String("smartInbox") || name == QLatin1String("smartInboxLayout")) {
        refreshHeader();
    } else if (name == QLatin1String("mailSidebarHidden")) {
        // Hiding the sidebar changes two things: the toggle's state, and whether the header offers
        // its own New Message button.
        refreshSidebarToggle();
        refreshHeader();
    } else if (name.startsWith(QLatin1String("survey"))) {
        refreshSurvey();
    }
}

void MessageListPane::palettesChanged()
{
    refreshFind();
}

void MessageListPane::refreshFind()
{
    const PreferencesStore *prefs = m_store ? m_store->preferences() : nullptr;
    const auto shortcut = prefs ? schemeShortcut(ShortcutAction::search, *prefs)
                                : schemeShortcut(ShortcutAction::search, ShortcutScheme::quillBox, ShortcutMap());
    const auto keys = shortcut ? keySequence(*shortcut) : std::nullopt;
    // An unbound action, or a shortcut that has no key sequence, clears the key rather than
    // leaving the former one in force.
    m_find->setShortcut(keys.value_or(QKeySequence()));
    // While a palette is open its own keys come first.
    m_find->setEnabled(!(palettesOpen && palettesOpen()));
}

void MessageListPane::find()
{
    // A disabled action stops only its shortcut. Clicking the capsule's text calls this directly,
    // hence the check.
    if (!m_find->isEnabled())
        return;
    if (toggleSearchPalette) {
        toggleSearchPalette();
        return;
    }
    // No palette yet: the search is typed in the capsule.
    m_search->setFocus(Qt::ShortcutFocusReason);
    // With the old search selected, typing replaces it.
    m_search->selectAll();
}

// Adds, updates or removes the sidebar button, as the dynamic property showsSidebarToggle asks.
// That property is set from outside the class and noticed in event().
void MessageListPane::refreshSidebarToggle()
{
    const bool shows = property("showsSidebarToggle").toBool() && m_toggleContext.preferences;
    // The toggle's icon sits where the title begins without it.
    QMargins margins = m_header->contentsMargins();
    margins.setLeft(shows ? 10 : 16);
    m_header->setContentsMargins(margins);
    if (!shows) {
        if (m_sidebarToggle) {
            // Hidden at once, as deleteLater removes it only when control is back in the event
            // loop. Setting the pointer to null lets a later call build a new one.
            m_sidebarToggle->hide();
            m_sidebarToggle->deleteLater();
            m_sidebarToggle = nullptr;
        }
        return;
    }
    PreferencesStore *prefs = m_toggleContext.preferences;
    if (!m_sidebarToggle) {
        m_sidebarToggle = new SidebarToggle(m_toggleContext, prefs->mailSidebarHidden(), true, this);
        // The click changes only the setting. settingChanged then leads back to
        // refreshSidebarToggle, which updates the button, so a change made elsewhere takes the
        // same path.
        connect(m_sidebarToggle, &QAbstractButton::clicked, this, [this] {
            if (PreferencesStore *p = m_toggleContext.preferences)
                p->setMailSidebarHidden(!p->mailSidebarHidden());
        });
        m_titleRow->insertWidget(0, m_sidebarToggle);
    }
    m_sidebarToggle->setSidebarHidden(prefs->mailSidebarHidden());
}

// Makes the card match whether the survey is due. Called at the start and for every setting whose
// name begins with "survey", so it has to leave a card that is already right alone.
void MessageListPane::refreshSurvey()
{
    PreferencesStore *prefs = m_store ? m_store->preferences() : nullptr;
    const bool due = prefs && UserSurvey::isDue(*prefs, Date::now());
    if (!due) {
        // The card may be closing from its own button.
        if (m_survey) {
            m_survey->hide();
            m_survey->deleteLater();
            m_survey = nullptr;
        }
        return;
    }
    if (m_survey)
        return;
    QPointer<MessageListPane> self(this);
    m_survey = new SurveyCard(prefs, [self] {
        if (!self)
            return;
        // Looked up when the button is pressed, since answerSurvey may be set after the card was
        // made.
        if (self->answerSurvey)
            self->answerSurvey();
        else
            self->sayNotAvailable(tr("The survey isn’t available yet."));
    }, this);
    m_surveySlot->addWidget(m_survey);
}

void MessageListPane::sayNotAvailable(const QString &text)
{
    if (!m_store)
        return;
    MailStore::Notice notice;
    notice.text = text;
    notice.kind = MailStore::Notice::Kind::info;
    m_store->notices().setNotice(notice);
}

bool MessageListPane::event(QEvent *event)
{
    // A dynamic property sends no signal, only this event, so the toggle is refreshed from here.
    if (event->type() == QEvent::DynamicPropertyChange
        && static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == "showsSidebarToggle")
        refreshSidebarToggle();
    return QWidget::event(event);
}

MessageListPane::~MessageListPane() = default;

QString MessageListPane::title() const
{
    return m_titleLabel->text();
}

void MessageListPane::setPauseClock(PauseClock *clock)
{
    m_applyTimer.setClock(clock);
    m_serverTimer.setClock(clock);
}

// Runs for every change of the field, by typing or by code. Both timers stop first: a new letter
// starts the wait over, and a server search still waiting on the older text is dropped.
void MessageListPane::queryChanged()
{
    m_applyTimer.stop();
    m_serverTimer.stop();
    if (!m_store)
        return;
    if (m_search->text().isEmpty()) {
        // Clearing the search shows the whole list at once.
        m_store->search().setSearchText(QString());
        return;
    }
    m_applyTimer.start();
}

void MessageListPane::storeChanged(int property)
{
    using P = MailStore::Property;
    switch (P(property)) {
    case P::selectedMailbox:
        // The signal may come though the mailbox is the same; reloading then would also throw away
        // the user's search.
        if (m_mailbox && *m_mailbox == m_store->listState().selectedMailbox())
            break;
        m_mailbox = m_store->listState().selectedMailbox();
        m_search->clear();
        // Said outright because clear() emits nothing when the field is already empty, and then
        // queryChanged wouldn't reset the store's search.
        m_store->search().setSearchText(QString());
        startTask(m_store->refreshes().loadMailbox(*m_mailbox));
        refreshHeader();
        overlay();
        break;
    case P::searchQuery: {
        // Compared without outer spaces: with "report " in the field and "report" in the store the
        // field is left as it is, so a space typed between two words isn't taken away.
        const QString mine = m_search->text().trimmed();
        if (mine != m_store->search().query())
            m_search->setText(m_store->search().query());
        refreshHeader();
        overlay();
        break;
    }
    case P::searchFocusRequest:
        // The request is compared with the last one acted on, so each new one moves the focus
        // once.
        if (m_store->requests().searchFocusRequest() != m_focusRequest) {
            m_focusRequest = m_store->requests().searchFocusRequest();
            if (toggleSearchPalette)
                toggleSearchPalette();
            else
                m_search->setFocus();
        }
        break;
    case P::senderDeletion:
        // Put off to the next turn of the event loop, because the question runs a loop of its own
        // and would otherwise hold up the store in the middle of its signal.
        if (m_store->search().senderDeletion() && !m_asking)
            QTimer::singleShot(0, this, &MessageListPane::askDeleteAll);
        break;
    // All of these can alter both the header and the reason the list is empty.
    case P::lastError:
    case P::lastErrorHelp:
    case P::lastErrorKind:
    case P::refreshProgress:
    case P::loadingFolders:
    case P::folders:
    case P::folderCounts:
    case P::totals:
    case P::isSearchingServer:
    case P::status:
    case P::senderFilter:
    case P::smartFilter:
    case P::showsUnreadOnly:
    case P::showsAttachmentsOnly:
        refreshHeader();
        overlay();
        break;
    default: break;
    }
}

// Sets every part of the header from the store and the settings, keeping nothing from the previous
// call but the tabs. It may thus be called after any change, in any order.
void MessageListPane::refreshHeader()
{
    if (!m_store)
        return;
    const Mailbox mailbox = m_store->listState().selectedMailbox();
    const PreferencesStore *prefs = m_store->preferences();
    // Without settings the smart inbox counts as off.
    const SmartInboxLayout layout = prefs ? prefs->area<SmartInboxSettings>()->smartInboxLayout() : SmartInboxLayout::tabs;
    const std::optional<store::SmartFilter> smart = prefs ? m_store->lists().smartCategory(mailbox) : std::nullopt;
    const bool searching = !m_store->search().query().isEmpty();
    // Narrowed to one sender: a way back to every sender; in the groups
    // layout, from one smart group back to the whole inbox.
    const auto &sender = m_store->listState().senderFilter();
    // The sender filter comes first: inside a smart group narrowed to one sender, the button leads
    // back to the group's senders, and a second click leaves the group.
    const bool smartBack = !sender && layout == SmartInboxLayout::groups && smart;
    m_back->setVisible(sender || smartBack);
    m_titleLabel->setVisible(!sender && !smartBack);
    // Never listed yet: no line, and the title keeps the middle of the row.
    m_updated->refresh();
    m_updated->setVisible(!sender && !smartBack && !m_updated->shownText().isEmpty());
    if (sender) {
        m_back->setText(QStringLiteral("← ") + sender->title);
        m_back->setToolTip(tr("All Senders"));
    } else if (smartBack) {
        m_back->setText(QStringLiteral("← ") + smartFilterTitle(*smart));
        m_back->setToolTip(plainToolTip(m_store->mailboxCounts().mailboxName(mailbox)));
    }
    // Set even while the back button hides the label, since title() reads its text from here.
    m_titleLabel->setText(layout == SmartInboxLayout::sidebar && smart ? smartFilterTitle(*smart)
                                                                       : m_store->mailboxCounts().mailboxTitle(mailbox));
    // Bulk actions for the categories other than Primary.
    const bool bulk = smart && smart->kind == store::SmartFilter::Kind::category
        && !(smart->category == MailCategory::primary);
    m_categoryActions->setVisible(bulk);
    if (bulk) {
        const QString actions = tr("%1 Actions").arg(smart->category.title());
        m_categoryActions->setToolTip(plainToolTip(actions));
        m_categoryActions->setAccessibleName(actions);
    }
    // The switch can be on while this mailbox doesn't take it; the button then looks and reads as
    // off. Its title names what a click will do, not the present state.
    const bool unreadOn = m_store->listState().showsUnreadOnly() && m_store->listState().takesUnreadOnly(mailbox);
    retitle(m_unread, unreadOn ? tr("Show All Mail") : tr("Show Unread Mail"));
    retitle(m_check, tr("Check for New Mail") + titleSuffix(ShortcutAction::checkMail, prefs));
    m_unread->setTint(unreadOn ? std::optional<QColor>(ChoiceColors::accentColor()) : std::nullopt);
    // The smart inbox's tabs, in the tabs layout and while nothing is searched.
    const bool tabFilters = prefs && layout == SmartInboxLayout::tabs && m_store->directory().usesSmartInbox(mailbox);
    const bool tabs = tabFilters && !searching;
    // Tabs belong to one mailbox, so they are kept while it stays selected and built again for
    // another.
    if (m_tabs && (!tabs || m_tabsFor != mailbox)) {
        delete m_tabs;
        m_tabs = nullptr;
    }
    if (tabs && !m_tabs) {
        m_tabs = new SmartTabs(m_store, mailbox, this);
        m_tabsFor = mailbox;
        m_tabsSlot->addWidget(m_tabs);
    }
    // "Empty Spam…" when the first folder it empties is a Spam, else
    // "Empty Trash…"; red while there is something to empty.
    const QStringList emptiable = emptiableFolders(*m_store, mailbox);
    m_emptyFolder->setVisible(!emptiable.isEmpty());
    if (!emptiable.isEmpty()) {
        // The folder may not be known to the directory; the title then falls back to the Trash
        // wording.
        const auto first = m_store->directory().folder(emptiable.first());
        const QString title = first && first->role == MailFolder::Role::spam ? tr("Empty Spam…") : tr("Empty Trash…");
        retitle(m_emptyFolder, title);
        const qint64 total = emptiableCount(*m_store, mailbox);
        // With nothing to empty the button stays in view, disabled and grey, so the tools don't
        // shift as the count changes.
        m_emptyFolder->setEnabled(total > 0);
        m_emptyFolder->setTint(total > 0 ? Palette::danger() : Palette::tertiaryText.resolve(this));
    }
    // In a mailbox that can be emptied, Empty takes precedence and New Message stays hidden, even
    // without a sidebar.
    const bool composes = emptiable.isEmpty() && prefs && prefs->mailSidebarHidden();
    m_newMessage->setVisible(composes);
    if (composes)
        retitle(m_newMessage, tr("New Message") + titleSuffix(ShortcutAction::newMessage, prefs));
    using SK = store::SmartFilter::Kind;
    const bool waitingOrReply = smart && (smart->kind == SK::needsReply || smart->kind == SK::waiting);
    m_needsReply->setVisible(tabFilters);
    m_waiting->setVisible(tabFilters);
    m_smartFiltersEnd->setVisible(tabFilters);
    m_needsReply->setChecked(smart && smart->kind == SK::needsReply);
    m_waiting->setChecked(smart && smart->kind == SK::waiting);
    // The dot and the tint tell of filters set inside the closed menu. A category isn't one of
    // them, so choosing a tab doesn't light them.
    const bool filtered = m_store->listState().showsAttachmentsOnly() || (tabFilters && waitingOrReply);
    m_attachmentsOnly->setChecked(m_store->listState().showsAttachmentsOnly());
    m_filter->setTint(filtered ? std::optional<QColor>(ChoiceColors::accentColor()) : std::nullopt);
    m_filterDot->setVisible(filtered);
    // A category's unread count, none for the reply filters, else the
    // mailbox's; in the tabs layout the tabs show a category's count, though
    // the search results still show here.
    qint64 count = 0;
    // Zero stays for Needs Reply, for Waiting, and for a category in the tabs layout;
    // listCountText shows nothing for it unless a search is on.
    if (!smart) {
        count = m_store->mailboxCounts().unreadCount(mailbox);
    } else if (smart->kind == SK::category && layout != SmartInboxLayout::tabs) {
        const store::SmartCounts counts = m_store->smartInbox().smartCounts(mailbox);
        const auto it = counts.unread.find(smart->category.value());
        // A category missing from the counts has no unread mail.
        count = it == counts.unread.end() ? 0 : it->second;
    }
    // The list of results is asked for only during a search, the one case where its size is shown.
    const qint64 results = searching ? m_store->lists().visibleMessages(mailbox).size() : 0;
    m_countLabel->setText(listCountText(searching, results, count));
    QPalette cp = m_countLabel->palette();
    cp.setColor(QPalette::WindowText, Palette::secondaryText.resolve(this));
    m_countLabel->setPalette(cp);
    // With a search palette the capsule shows the search while there is
    // one; without, the search is typed in it, so it stays.
    const bool typed = !toggleSearchPalette;
    m_capsule->setEditable(typed);
    m_capsule->setShownText(m_store->search().query());
    m_capsule->setSearchingServer(m_store->search().isSearchingServer());
    // Example: with a palette and no query the capsule is hidden; once the palette sets a query it
    // appears, but can't be typed in.
    m_capsule->setVisible(typed || searching);
    const LoadingBarInputs in = loadingBarInputs(*m_store, mailbox);
    m_loading->model().setImmediate(in.immediate);
    m_loading->model().setLimit(std::chrono::seconds(15));
    m_loading->model().setProgress(in.progress);
    m_loading->model().setRestart(in.restart);
    // Activated last, when limit, progress and restart value already describe this load.
    m_loading->model().setActive(in.isActive);
    if (const auto &error = m_store->notices().lastError()) {
        QPointer<MailStore> store(m_store);
        // Closing the banner clears the error in the store, so the next refresh doesn't bring it
        // back. The banner may be closed at any later time, hence the guarded pointer.
        m_banner->show(*error, m_store->notices().lastErrorHelp(), [store] {
            if (store)
                store->notices().setLastError(std::nullopt);
        });
    } else {
        m_banner->hide();
    }
}

// The rows decide whether the list is empty. The overlay is refreshed only while it shows, so a
// list with rows in it never starts the overlay's own fetch.
void MessageListPane::overlay()
{
    const bool empty = m_rows->shownContent().isEmpty;
    m_empty->setVisible(empty);
    if (empty)
        m_empty->refresh();
}

void MessageListPane::askDeleteAll()
{
    // Checked again because this runs from a timer: the deletion may have been withdrawn
    // meanwhile, or another question may be open.
    if (!m_store || !m_store->search().senderDeletion() || m_asking)
        return;
    // A copy, as the store's own value is cleared before the answer is carried out.
    const Searches::SenderDeletion shown = *m_store->search().senderDeletion();
    const QString title = tr("Delete all mail from %1?").arg(shown.sender);
    const QString text = tr("Everything from them in %1, older mail on the server included, goes to the Trash. "
                            "Undo brings it back.")
                             .arg(m_store->mailboxCounts().mailboxName(shown.mailbox));
    m_asking = true;
    bool yes = false;
    // When set, this callback answers in place of the dialog, with the same title and text.
    if (confirmsDeleteAll) {
        yes = confirmsDeleteAll(title, text);
    } else {
        QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
        box.setInformativeText(text);
        QPushButton *deleteAll = box.addButton(tr("Delete All"), QMessageBox::DestructiveRole);
        QPushButton *cancel = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
        // Cancel is both the default and the escape button, so neither Enter nor Escape deletes
        // anything unless Delete All has been chosen.
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        plainMessageBox(&box);
        box.exec();
        // Only a press of Delete All counts as yes; closing the window by other means doesn't.
        yes = box.clickedButton() == deleteAll;
    }
    // Any closing of the question clears the pending deletion.
    if (m_store)
        m_store->search().setSenderDeletion(std::nullopt);
    m_asking = false;
    // The store is tested anew, since it may have gone while the dialog's event loop ran.
    if (yes && m_store)
        startTask(deleteAllShown(m_store, shown));
}

void MessageListPane::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Tints and label colours were resolved to fixed values, so a new palette reaches them only by
    // setting them again.
    if (event->type() == QEvent::PaletteChange)
        refreshHeader();
}

void MessageListPane::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The frame's card shows through the rows.
    p.fillRect(rect(), ChoiceColors::cardColor().resolve(this));
}

} // namespace qb
