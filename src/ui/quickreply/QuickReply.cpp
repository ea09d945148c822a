/*
 * Shows a reply box under a message, or a plain reply button when the inline box is turned off.
 * The widgets keep next to no state of their own: user actions call QuickReplyModel, whose changed
 * signal leads back to refresh(), which brings every part in line with the model. build() makes
 * the lasting widgets once and has to run before the first refresh(). The text field, draft row,
 * chips, suggestion pills and shimmer are replaced later, and each remembers what it was made for
 * so that an unrelated change leaves it alone.
 */
#include "ui/quickreply/QuickReply.h"

#include "platform/base/StartTask.h"
#include "ui/kit/FormChoice.h"
#include "ui/kit/OnScreen.h"
#include "ui/compose/OutgoingAttachmentPreviews.h"

#include "ai/ReplySuggestions.h"
#include "ui/quickreply/ReplySuggestionPill.h"
#include "settings/PreferencesStore.h"
#include "mail/compose/DraftChecks.h"
#include "mail/model/Localized.h"
#include "mail/store/SavedDrafts.h"
#include "mail/store/SavedDrafts.h"
#include "ui/compose/AttachmentChipIcon.h"
#include "ui/compose/recipients/RecipientField.h"
#include "ui/kit/AIGlow.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/AttachPanel.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/GhostButton.h"
#include "ui/kit/GrowingTextFormatting.h"
#include "ui/kit/GrowingTextView.h"
#include <QTextCursor>
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Shortcuts.h"
#include "ui/kit/QuickTip.h"
#include "ui/kit/SmallIndicators.h"
#include "ui/kit/SmallLooks.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Watchers.h"
#include "ui/quickreply/QuickReplyModel.h"
#include "ui/reading/DetailDraftRow.h"
#include "ui/window/SchemeShortcuts.h"
#include "ui/kit/PlainText.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QShortcut>
#include <QStackedLayout>
#include <QToolButton>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cmath>

namespace qb {

namespace {

using Op = GrowingTextFormatting::Operation;

// Read anew at each call, so whoever stores a size made from it has to compute it again when the
// text size changes.
double scale() { return AppTextSize::current().scale(); }

// Kit sizes: pixels at the text scale, as the address pills and buttons.
QFont systemFont(double size) { return kitFont(size); }

// Emoji in colour where the desktop has a colour emoji font; the other
// symbols fall back to the usual fonts.
QFont emojiFont(double points)
{
    QFont f;
    f.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Twemoji"), QStringLiteral("EmojiOne Color"),
                   QFont().family()});
    f.setPointSizeF(points);
    return f;
}

// The labels share a minimum width of 36 so that the fields beside them line up; a longer
// translation gets the width it needs.
QLabel *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFont(12));
    label->setMinimumWidth(std::max(36, label->sizeHint().width()));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Palette::secondaryText.resolve(parent));
    label->setPalette(p);
    return label;
}

// Web links and other remote addresses are left out, so a drag that holds only those gives an
// empty list and isn't accepted.
QList<QUrl> localFiles(const QMimeData *data)
{
    QList<QUrl> files;
    if (data && data->hasUrls())
        for (const QUrl &url : data->urls())
            if (url.isLocalFile())
                files.append(url);
    return files;
}

// The rounded box: the tool ground in its shape, and the drop highlight
// while files hover over it.
class ReplyBox : public QWidget {
public:
    ReplyBox(QuickReplyModel *model, QWidget *parent) : QWidget(parent), m_model(model)
    {
        setAcceptDrops(true);
        setAttribute(Qt::WA_Hover);
    }
    // 23 is half the box's minimum height of 46, which makes the collapsed box a full pill.
    // refresh() gives the glow the same two radii, so change them together.
    qreal radius() const { return m_model->isActive() ? 18 : 23; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        shape.addRoundedRect(r, radius(), radius());
        paintToolGround(p, shape, this);
        // The highlight comes from the model rather than from this widget, because files dragged
        // over the text field count too.
        if (m_model->dragsFiles()) {
            QColor accent = ChoiceColors::accentColor();
            QColor fill = accent;
            fill.setAlphaF(0.08);
            p.fillPath(shape, fill);
            QPainterPath inner;
            // The pen is 2 wide and centred on its path, so an inset of 1 keeps the whole line
            // inside the widget. The radius shrinks by the same 1 to follow the outer shape.
            inner.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius() - 1, radius() - 1);
            p.setPen(QPen(accent, 2));
            p.drawPath(inner);
        }
    }
    // Qt sends move and drop events only to a widget that accepted the enter event, so returning
    // without accepting turns the whole drag away.
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (localFiles(event->mimeData()).isEmpty())
            return;
        m_model->setDragsFiles(true);
        event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        if (!localFiles(event->mimeData()).isEmpty())
            event->acceptProposedAction();
    }
    void dragLeaveEvent(QDragLeaveEvent *) override { m_model->setDragsFiles(false); }
    void dropEvent(QDropEvent *event) override
    {
        // A drop isn't followed by a leave event, so the highlight has to go here, before the
        // early return.
        m_model->setDragsFiles(false);
        const QList<QUrl> files = localFiles(event->mimeData());
        if (files.isEmpty())
            return;
        event->acceptProposedAction();
        // The second member is for the picture data of a paste; a drop has none.
        startTask(m_model->attach({files, {}}));
    }

private:
    QuickReplyModel *m_model;
};

// A small round pill over the box (suggestions and their request).
void stylePill(QPushButton *b, bool secondary, QWidget *parent)
{
    b->setFont(systemFont(12));
    b->setCursor(Qt::PointingHandCursor);
    // The radius of 13 in the style sheet is half this height, which rounds the ends fully.
    b->setFixedHeight(26);
    // The colours are written into the style sheet as fixed values, so a pill has to be made again
    // when the appearance changes.
    const QColor ground = ChoiceColors::cardColor().resolve(parent);
    const QColor border = Palette::border.resolve(parent);
    const QColor ink = (secondary ? Palette::secondaryText : Palette::text).resolve(parent);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 13px; "
                                    "padding: 0 11px; color: %3; } QPushButton:hover { border-color: %3; }")
                         .arg(ground.name(), border.name(), ink.name()));
}

QPushButton *pill(const QString &text, bool secondary, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    stylePill(b, secondary, parent);
    return b;
}

} // namespace

QuickReply::QuickReply(QuickReplyModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    // The model becomes a child of this widget and goes with it, so the children can hold plain
    // pointers to it.
    m_model->setParent(this);
    setObjectName(QStringLiteral("quickReply"));
    build();
    // Pills, chips and icons carry colours of the appearance they were made in.
    followScheme(this, [this] {
        m_suggestionsFor.clear();
        m_chipsFor.clear();
        refresh();
    });
    // Connected after build(), because refresh() uses the widgets made there without checking for
    // them.
    connect(m_model, &QuickReplyModel::changed, this, &QuickReply::refresh);
    // Only text the model itself replaced is written into the field. Typing goes the other way,
    // through textEdited, and refresh() leaves the text of an existing field alone, so the caret
    // stays where the user has it.
    connect(m_model, &QuickReplyModel::textReplaced, this, [this] {
        if (m_field)
            m_field->setText(m_model->text());
    });
    connect(m_model, &QuickReplyModel::focusRequested, this, [this] {
        if (m_field)
            m_field->setFocusRequest(m_model->focusRequest());
    });
    // A change of the formatting state needs only the toolbar's buttons brought up to date, not a
    // whole refresh().
    connect(m_model->formatting(), &GrowingTextFormatting::changed, this, &QuickReply::refreshFormatting);
    refresh();
}

// The body runs while the model still exists, since QWidget deletes the children only afterwards.
// A reply that was never shown had no appear() and gets no disappear().
QuickReply::~QuickReply()
{
    // Leaving keeps the reply for the next time this message shows.
    if (m_appeared)
        m_model->disappear();
    // Deleting the popups here lets their destroyed handlers still reach the model and clear its
    // flags.
    if (m_emojiPopup)
        delete m_emojiPopup;
    if (m_allEmojiPopup)
        delete m_allEmojiPopup;
}

// The new model has no owner until the constructor takes it as its child.
QuickReply *QuickReply::make(QuickReplyMail mail, const MailMessage &message, bool suggests,
                             const QList<MailMessage> &thread, QuickReplyHooks hooks, QWidget *parent)
{
    auto *model = new QuickReplyModel(std::move(mail), message, suggests, thread, std::move(hooks));
    return new QuickReply(model, parent);
}

// Picks the newest message that isn't the user's own, and says whether the newest of all came from
// someone else. With one from a colleague at 9:00 and an own answer at 10:00, the result is the
// 9:00 message and false; a further one from the colleague at 11:00 gives that message and true. A
// thread of own messages alone gives its newest and false.
std::optional<std::pair<MailMessage, bool>> QuickReply::answered(const QList<MailMessage> &thread,
                                                                 const QSet<QString> &ownAddresses)
{
    if (thread.isEmpty())
        return std::nullopt;
    // Compares dates, so the thread may come in any order.
    auto newest = std::max_element(thread.cbegin(), thread.cend(),
                                   [](const MailMessage &a, const MailMessage &b) { return a->date < b->date; });
    // Only the sender's address is lowered here, so ownAddresses has to hold lower-case addresses.
    const bool newestIsOwn = ownAddresses.contains((*newest)->from->email.toLower());
    std::optional<MailMessage> fromOthers;
    for (const MailMessage &m : thread)
        if (!ownAddresses.contains(m->from->email.toLower()) && (!fromOthers || (*fromOthers)->date < m->date))
            fromOthers = m;
    return std::make_pair(fromOthers.value_or(*newest), !newestIsOwn);
}

// 24 entries, which openEmoji() lays out as three rows of eight.
const QStringList &QuickReply::emoji()
{
    static const QStringList list = {
        QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("😂"), QStringLiteral("🙏"),
        QStringLiteral("🎉"), QStringLiteral("👏"), QStringLiteral("🙌"), QStringLiteral("✅"),
        QStringLiteral("😊"), QStringLiteral("😍"), QStringLiteral("🤝"), QStringLiteral("🔥"),
        QStringLiteral("💯"), QStringLiteral("👀"), QStringLiteral("😅"), QStringLiteral("😢"),
        QStringLiteral("🤔"), QStringLiteral("😮"), QStringLiteral("👌"), QStringLiteral("✌️"),
        QStringLiteral("💪"), QStringLiteral("⭐️"), QStringLiteral("🚀"), QStringLiteral("☕️")};
    return list;
}

void QuickReply::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come again after each hiding, but the model's appear() must run once only.
    if (!m_appeared) {
        m_appeared = true;
        m_model->appear();
    }
}

// Makes both forms, the button row and the inline box, and leaves it to refresh() to show one of
// them. The order in which widgets join the layouts is their order on screen.
void QuickReply::build()
{
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(0);

    // The reply button row, when the inline field is turned off.
    m_buttonRow = new QWidget(this);
    {
        auto *row = new QHBoxLayout(m_buttonRow);
        row->setContentsMargins(24, 14, 24, 14);
        auto *button = new PillButton(QString(), m_buttonRow);
        button->setObjectName(QStringLiteral("replyButton"));
        // Reply to all needs both the preference and a message that allows it. refresh() makes the
        // same test for the button's label, so the two have to change together.
        connect(button, &QPushButton::clicked, this, [this] {
            PreferencesStore *prefs = m_model->preferences();
            const bool all = prefs && prefs->quickReplyToAll() && m_model->canReplyAll();
            if (m_model->hooks().compose)
                m_model->hooks().compose(all ? Draft::Kind::replyAll : Draft::Kind::reply, m_model->message().id());
            else
                m_model->setFailure(localized("Replying in a composer isn't available yet."));
        });
        row->addWidget(button, 1);
    }
    m_outer->addWidget(m_buttonRow);

    m_inline = new QWidget(this);
    auto *stack = new QVBoxLayout(m_inline);
    stack->setContentsMargins(24, 14, 24, 14);
    stack->setSpacing(6);

    // Suggestions float over the box's top edge.
    m_suggestions = new QWidget(m_inline);
    m_suggestions->setObjectName(QStringLiteral("suggestions"));
    auto *pills = new QHBoxLayout(m_suggestions);
    pills->setContentsMargins(0, 0, 0, 0);
    pills->setSpacing(6);
    stack->addWidget(m_suggestions);

    auto *boxRow = new QHBoxLayout;
    boxRow->setSpacing(8);
    m_box = new ReplyBox(m_model, m_inline);
    m_box->setObjectName(QStringLiteral("quickReplyBox"));
    m_box->setMinimumHeight(46);
    m_boxStack = new QVBoxLayout(m_box);
    m_boxStack->setSpacing(8);

    m_header = makeHeader();
    m_boxStack->addWidget(m_header);
    m_formatBar = makeFormattingBar();
    m_boxStack->addWidget(m_formatBar);

    // One line of chips at a fixed height: more files make the content wider and leave the height
    // of the box alone.
    m_chipsArea = new QScrollArea(m_box);
    m_chipsArea->setFrameShape(QFrame::NoFrame);
    m_chipsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipsArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipsArea->setWidgetResizable(true);
    m_chipsArea->viewport()->setAutoFillBackground(false);
    m_chips = new QWidget;
    m_chips->setObjectName(QStringLiteral("chips"));
    m_chips->setAutoFillBackground(false);
    auto *chipRow = new QHBoxLayout(m_chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(6);
    m_chipsArea->setWidget(m_chips);
    // One chip line at the text scale plus 4 spare pixels: 28 at scale 1, 34 at 1.25.
    m_chipsArea->setFixedHeight(int(24 * scale()) + 4);
    m_boxStack->addWidget(m_chipsArea);

    m_inputRow = new QHBoxLayout;
    m_inputRow->setSpacing(10);
    m_aiCollapsed = new GhostButton(HugeIcon::aiChat, m_box, true);
    m_aiCollapsed->setTint(Palette::tertiaryText);
    connect(m_aiCollapsed, &QAbstractButton::clicked, m_model, &QuickReplyModel::toggleAI);
    m_inputRow->addWidget(m_aiCollapsed, 0, Qt::AlignBottom);
    m_replyMenu = new QToolButton(m_box);
    m_replyMenu->setObjectName(QStringLiteral("replyMenu"));
    m_replyMenu->setPopupMode(QToolButton::InstantPopup);
    m_replyMenu->setAutoRaise(true);
    m_replyMenu->setStyleSheet(QStringLiteral("QToolButton { border: none; } QToolButton::menu-indicator { image: none; }"));
    m_replyMenu->setFixedHeight(30);
    auto *menu = new QMenu(m_replyMenu);
    // Filled each time it opens, so that the sender's name is the current one.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        menu->addAction(localized("Reply to %@", {m_model->senderName()}), m_model, [this] { m_model->setToAll(false); });
        menu->addAction(localized("Reply All"), m_model, [this] { m_model->setToAll(true); });
    });
    m_replyMenu->setMenu(menu);
    m_inputRow->addWidget(m_replyMenu, 0, Qt::AlignBottom);
    // The first call adds the field at the end of the input row, so it has to come after the reply
    // menu and before the send button.
    makeField();
    // There are two send buttons: this one beside the field for the collapsed box, and another in
    // the bottom bar for the open one. sendButton() tells which of them counts.
    m_trailingCollapsed = makeTrailing(false);
    m_inputRow->addWidget(m_trailingCollapsed, 0, Qt::AlignBottom);
    m_boxStack->addLayout(m_inputRow);

    m_bottomBar = new QWidget(m_box);
    auto *bottom = new QHBoxLayout(m_bottomBar);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(6);
    m_fixGrammar = new GhostButton(HugeIcon::fixGrammar, m_bottomBar, true);
    m_fixGrammar->setObjectName(QStringLiteral("fixGrammar"));
    m_fixGrammar->setTint(Palette::tertiaryText);
    quickTip(m_fixGrammar, localized("Fix Grammar"));
    m_fixGrammar->setAccessibleName(localized("Fix Grammar"));
    connect(m_fixGrammar, &QAbstractButton::clicked, m_model, &QuickReplyModel::fixGrammar);
    bottom->addWidget(m_fixGrammar);
    m_aiExpanded = new GhostButton(HugeIcon::aiChat, m_bottomBar, true);
    m_aiExpanded->setObjectName(QStringLiteral("aiButton"));
    m_aiExpanded->setTint(Palette::tertiaryText);
    connect(m_aiExpanded, &QAbstractButton::clicked, m_model, &QuickReplyModel::toggleAI);
    bottom->addWidget(m_aiExpanded);
    m_emojiButton = new GhostButton(HugeIcon::smile, m_bottomBar, true);
    m_emojiButton->setObjectName(QStringLiteral("emojiButton"));
    m_emojiButton->setTint(Palette::tertiaryText);
    quickTip(m_emojiButton, localized("Emoji"));
    m_emojiButton->setAccessibleName(localized("Emoji"));
    connect(m_emojiButton, &QAbstractButton::clicked, this, &QuickReply::openEmoji);
    bottom->addWidget(m_emojiButton);
    m_attachButton = new GhostButton(HugeIcon::attach, m_bottomBar, true);
    m_attachButton->setObjectName(QStringLiteral("attachButton"));
    m_attachButton->setTint(Palette::tertiaryText);
    quickTip(m_attachButton, localized("Attach Files"));
    m_attachButton->setAccessibleName(localized("Attach Files"));
    connect(m_attachButton, &QAbstractButton::clicked, this, &QuickReply::chooseFiles);
    bottom->addWidget(m_attachButton);
    // Without the hook the button isn't made at all, so refresh() has nothing to hide.
    if (m_model->hooks().templates) {
        auto *templates = new GhostButton(HugeIcon::templates, m_bottomBar, true);
        templates->setObjectName(QStringLiteral("templatesButton"));
        templates->setTint(Palette::tertiaryText);
        quickTip(templates, localized("Templates"));
        templates->setAccessibleName(localized("Templates"));
        connect(templates, &QAbstractButton::clicked, this, [this, templates] {
            auto *menu = new QMenu(this);
            // popup() returns at once, so the menu has to outlive this handler and deletes itself
            // when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            // Asked for at each opening, so the menu lists the templates there are at that moment.
            const auto list = m_model->hooks().templates();
            if (list.isEmpty())
                menu->addAction(localized("No Templates"))->setEnabled(false);
            for (const auto &t : list)
                menu->addAction(t.title, this, [this, t] { insertTemplate(t.html, t.files); });
            menu->popup(templates->mapToGlobal(QPoint(0, templates->height())));
        });
        bottom->addWidget(templates);
    }
    bottom->addStretch(1);
    m_trailingExpanded = makeTrailing(true);
    bottom->addWidget(m_trailingExpanded);
    m_boxStack->addWidget(m_bottomBar);

    boxRow->addWidget(m_box, 1, Qt::AlignBottom);
    stack->addLayout(boxRow);

    m_failure = new QLabel(m_inline);
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->setObjectName(QStringLiteral("failureLine"));
    m_failure->setWordWrap(true);
    m_failure->setFont(systemFont(12));
    m_failure->setContentsMargins(18, 0, 0, 0);
    QPalette fp = m_failure->palette();
    fp.setColor(QPalette::WindowText, Palette::danger());
    m_failure->setPalette(fp);
    stack->addWidget(m_failure);

    m_outer->addWidget(m_inline);

    // The message's own buttons beside the collapsed box.
    if (const auto &buttons = m_model->hooks().messageButtons)
        if ((m_actions = buttons(m_model->message(), m_inline)))
            boxRow->addWidget(m_actions, 0, Qt::AlignBottom);

    // The scheme's send shortcut sends the reply when it holds Ctrl; a bare
    // key would be typed into the field.
    if (PreferencesStore *prefs = m_model->preferences()) {
        // Read once, while building. Ctrl+Return, for example, would get a shortcut, while a
        // single letter gives no sequence and is left to the field.
        const std::optional<KeyShortcut> key = schemeShortcut(ShortcutAction::send, *prefs);
        const std::optional<QKeySequence> sequence = key && (key->modifiers & KeyShortcut::command) ? keySequence(*key)
                                                                                                   : std::nullopt;
        if (sequence) {
            // The context limits the key to times when the focus is in the box or one of its
            // children, so it can't send from elsewhere in the window.
            auto *shortcut = new QShortcut(*sequence, m_box, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
            shortcut->setObjectName(QStringLiteral("sendShortcut"));
            // In ask mode the text is a request to the AI and not a reply, so the key must not
            // send it.
            connect(shortcut, &QShortcut::activated, m_model, [this] {
                if (!m_model->asksAI())
                    m_model->send();
            });
        }
    }

    m_glow = new AIGlow(m_box, 18);
    m_outside = new OutsideClickWatcher(m_box, [this] { m_model->outsideClick(); });
    m_header->installEventFilter(this);
    // Has to run after makeHeader() has filled the header. With the filter on the children too,
    // eventFilter() also sees presses that land on a label or a field.
    for (QWidget *child : m_header->findChildren<QWidget *>())
        child->installEventFilter(this);
    new HoverTracker(m_header, [this](bool inside) { m_model->setHoveringAddresses(inside); });
}

// Makes the input field, or puts a new one in place of the old. The options are handed over at
// construction, so switching between replying and asking the AI takes a new field; the text
// carries over from the model.
void QuickReply::makeField()
{
    const bool asks = m_model->asksAI();
    GrowingTextView::Options options;
    options.font = systemFont(13);
    options.minLines = 1;
    options.maxLines = 10;
    // Return always submits a request to the AI; for a reply it depends on the user's setting.
    options.submitsOnReturn = asks || m_model->returnSends();
    options.resignsOnOutsideClick = true;
    // A request to the AI has no formatting, so the field isn't tied to the formatting object
    // then.
    options.formatting = asks ? nullptr : m_model->formatting();
    auto *field = new GrowingTextView(options, m_box);
    field->setObjectName(QStringLiteral("replyField"));
    field->setText(m_model->text());
    field->onSubmit = [this] { m_model->submit(); };
    field->onFocusChange = [this](bool focused) { m_model->focusChanged(focused); };
    connect(field, &GrowingTextView::textEdited, m_model, &QuickReplyModel::setText);
    // In ask mode the field keeps its own handling of a paste; for a reply, pasted files and
    // pictures become attachments.
    if (!asks)
        field->setOnPaste([this](const PastedContent &pasted) {
            startTask(m_model->attach({pasted.files, pasted.png}));
        });
    field->setOnDropFiles([this](const QList<QUrl> &files) {
        startTask(m_model->attach({files, {}}));
    });
    field->setOnDragFiles([this](bool drags) { m_model->setDragsFilesOverText(drags); });
    // Its width decides the collapsed placeholder and the shimmer's place.
    field->textView()->viewport()->installEventFilter(this);
    if (m_field) {
        // The new field takes the old one's place in the row, so the menu before it and the button
        // after it stay put.
        const int at = m_inputRow->indexOf(m_field);
        m_inputRow->insertWidget(at, field, 1);
        // Read before the old field is hidden, since hiding takes its focus away. The new field
        // then gets the focus request, so that the user can go on typing.
        const bool hadFocus = m_field->textView()->hasFocus();
        // Deleted later because the old field may still be on the call stack when a change of the
        // model leads here. Hiding it at once keeps two fields from showing in the meantime.
        m_field->deleteLater();
        m_field->hide();
        m_field = field;
        if (hadFocus)
            field->setFocusRequest(m_model->focusRequest());
    } else {
        m_inputRow->addWidget(field, 1);
        m_field = field;
    }
    // refresh() compares this with the model to see whether the field has to be replaced.
    m_fieldAsksAI = asks;
}

// The send button is page 0 and the spinner page 1; refresh() switches between them by these
// numbers. Both pages share the fixed size, so nothing moves when sending starts.
QWidget *QuickReply::makeTrailing(bool expanded)
{
    auto *holder = new QWidget(m_box);
    holder->setFixedSize(32, 32);
    auto *stack = new QStackedLayout(holder);
    auto *send = new RoundSendButton(HugeIcon::arrowUp, 16, holder);
    send->setObjectName(QStringLiteral("sendButton"));
    connect(send, &QPushButton::clicked, m_model, &QuickReplyModel::submit);
    stack->addWidget(send);
    auto *spinner = new Spinner(holder, ControlSize::small);
    stack->addWidget(spinner);
    holder->setProperty("expanded", expanded);
    return holder;
}

QPushButton *QuickReply::sendButton() const
{
    QWidget *holder = m_model->isActive() ? m_trailingExpanded : m_trailingCollapsed;
    return holder->findChild<QPushButton *>(QStringLiteral("sendButton"));
}

// Makes the sender row, the three recipient rows and the line under them. It sets the members
// refreshHeader() fills, so it has to run before any refresh.
QWidget *QuickReply::makeHeader()
{
    auto *header = new QWidget(m_box);
    header->setObjectName(QStringLiteral("addressHeader"));
    auto *rows = new QVBoxLayout(header);
    rows->setContentsMargins(4, 0, 4, 0);
    rows->setSpacing(2);

    auto *fromRow = new QHBoxLayout;
    fromRow->setSpacing(8);
    fromRow->addWidget(rowLabel(localized("From"), header));
    m_from = new FormChoice(header);
    m_from->setObjectName(QStringLiteral("fromPicker"));
    m_from->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated comes only from a pick by the user, not from refreshHeader() setting the index.
    // The key of the sender travels as the item's data, as its text is only for display.
    connect(m_from, &QComboBox::activated, this, [this](int index) {
        m_model->chooseSender(m_from->itemData(index).toString());
    });
    fromRow->addWidget(m_from);
    // Takes the picker's place when there are fewer than two senders to choose from.
    m_fromText = new QLabel(header);
    m_fromText->setTextFormat(Qt::PlainText);
    m_fromText->setFont(systemFont(12.5));
    fromRow->addWidget(m_fromText);
    fromRow->addStretch(1);
    m_answer = new QWidget(header);
    auto *answer = new QHBoxLayout(m_answer);
    answer->setContentsMargins(0, 0, 0, 0);
    answer->setSpacing(0);
    m_answerReply = new QPushButton(localized("Reply"), m_answer);
    m_answerAll = new QPushButton(localized("Reply All"), m_answer);
    // A small segmented control: two halves of one rounded frame, the
    // chosen one filled.
    const QString segment = QStringLiteral(
        "QPushButton { border: 1px solid %1; background: transparent; color: %2; padding: 2px 10px; }"
        "QPushButton:checked { background: %3; }"
        "QPushButton#answerReply { border-top-left-radius: 6px; border-bottom-left-radius: 6px; border-right: none; }"
        "QPushButton#answerAll { border-top-right-radius: 6px; border-bottom-right-radius: 6px; }")
        .arg(Palette::border.resolve(this).name(), Palette::text.resolve(this).name(),
             Palette::selectedFill.resolve(this).name());
    m_answerReply->setObjectName(QStringLiteral("answerReply"));
    m_answerAll->setObjectName(QStringLiteral("answerAll"));
    for (QPushButton *b : {m_answerReply, m_answerAll}) {
        b->setCheckable(true);
        b->setFont(systemFont(11));
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(segment);
        answer->addWidget(b);
    }
    connect(m_answerReply, &QPushButton::clicked, this, [this] { m_model->setToAll(false); });
    connect(m_answerAll, &QPushButton::clicked, this, [this] { m_model->setToAll(true); });
    fromRow->addWidget(m_answer);
    rows->addLayout(fromRow);

    const auto suggestions = m_model->hooks().suggestions;
    auto field = [&](QWidget *parent) {
        // The field always gets something it can call: without the hook, a function that suggests
        // nothing.
        auto *f = new RecipientField(suggestions ? suggestions : RecipientField::Suggestions([](const QString &) {
            return QStringList();
        }),
                                     false, Palette::pillFill, parent);
        connect(f, &RecipientField::tokensChanged, this, [this] {
            // Only the user's edits: filling the rows from the model would
            // write a half-filled set back.
            if (!m_building)
                m_model->setRecipients(m_to->tokens(), m_cc->tokens(), m_bcc->tokens());
        });
        return f;
    };
    // Puts a labelled field into a row of its own and stores it through the reference. Both the
    // row and its layout come back, because the To row gets one more button while the Cc and Bcc
    // rows are shown and hidden as a whole.
    auto row = [&](const QString &title, RecipientField *&out) {
        auto *w = new QWidget(header);
        auto *r = new QHBoxLayout(w);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(8);
        auto *label = rowLabel(title, w);
        label->setContentsMargins(0, 4, 0, 0);
        r->addWidget(label, 0, Qt::AlignTop);
        out = field(w);
        r->addWidget(out, 1);
        return std::make_pair(w, r);
    };
    auto [toRow, toLayout] = row(localized("To"), m_to);
    m_to->setObjectName(QStringLiteral("toField"));
    m_copiesButton = new QPushButton(localized("Cc/Bcc"), toRow);
    m_copiesButton->setFlat(true);
    m_copiesButton->setFont(systemFont(12));
    connect(m_copiesButton, &QPushButton::clicked, m_model, &QuickReplyModel::showCopies);
    toLayout->addWidget(m_copiesButton, 0, Qt::AlignTop);
    rows->addWidget(toRow);
    m_ccRow = row(localized("Cc"), m_cc).first;
    rows->addWidget(m_ccRow);
    m_bccRow = row(localized("Bcc"), m_bcc).first;
    rows->addWidget(m_bccRow);
    auto *divider = new QWidget(header);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    setGround(divider, Palette::border);
    rows->addSpacing(4);
    rows->addWidget(divider);
    return header;
}

QWidget *QuickReply::makeFormattingBar()
{
    auto *bar = new QWidget(m_box);
    bar->setObjectName(QStringLiteral("formattingBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    struct Item {
        HugeIcon icon;
        const char *tip;
        Op op;
    };
    // An empty entry stands for a divider between groups.
    const QList<std::optional<Item>> items = {
        Item{HugeIcon::textBold, "Bold (Ctrl+B)", Op::bold},
        Item{HugeIcon::textItalic, "Italic (Ctrl+I)", Op::italic},
        Item{HugeIcon::textUnderline, "Underline (Ctrl+U)", Op::underline},
        Item{HugeIcon::textStrikethrough, "Strikethrough", Op::strikethrough},
        std::nullopt,
        Item{HugeIcon::listBullet, "Bulleted List (Shift+Return adds an item)", Op::bulletList},
        Item{HugeIcon::listNumber, "Numbered List (Shift+Return adds an item)", Op::numberList},
        std::nullopt,
        Item{HugeIcon::alignLeft, "Align Left", Op::alignLeft},
        Item{HugeIcon::alignCenter, "Center", Op::alignCenter},
        Item{HugeIcon::alignRight, "Align Right", Op::alignRight},
        std::nullopt,
        Item{HugeIcon::textClear, "Clear Formatting", Op::clear},
    };
    for (const auto &item : items) {
        if (!item) {
            auto *divider = new QWidget(bar);
            divider->setFixedSize(1, 14);
            divider->setAutoFillBackground(true);
            setGround(divider, Palette::border);
            row->addSpacing(4);
            row->addWidget(divider, 0, Qt::AlignVCenter);
            row->addSpacing(4);
            continue;
        }
        auto *b = new GhostButton(item->icon, bar);
        b->setTint(Palette::text);
        b->setOn(false);
        quickTip(b, localized(item->tip));
        b->setAccessibleName(localized(item->tip));
        const Op op = item->op;
        // The operation works on the text view tied to the formatting object, so without one the
        // click does nothing.
        connect(b, &QAbstractButton::clicked, this, [this, op] {
            if (!m_model->formatting()->textView())
                return;
            m_model->formatting()->apply(op);
        });
        // Kept as a pair so that refreshFormatting() can find the state that belongs to each
        // button; it casts the number back to the operation.
        m_formatButtons.append({b, int(op)});
        row->addWidget(b);
    }
    row->addStretch(1);
    return bar;
}

// Shows the state of the text at the caret or selection as the formatting object reports it.
// Clearing is an action without a state, so its button is never on.
void QuickReply::refreshFormatting()
{
    const GrowingTextFormatting *f = m_model->formatting();
    for (const auto &[button, raw] : m_formatButtons) {
        bool on = false;
        switch (Op(raw)) {
        case Op::bold: on = f->isBold(); break;
        case Op::italic: on = f->isItalic(); break;
        case Op::underline: on = f->isUnderlined(); break;
        case Op::strikethrough: on = f->isStruck(); break;
        case Op::bulletList: on = f->list() == FormattedParagraph::List::bulleted; break;
        case Op::numberList: on = f->list() == FormattedParagraph::List::numbered; break;
        case Op::alignLeft: on = f->alignment() == FormattedParagraph::Alignment::left; break;
        case Op::alignCenter: on = f->alignment() == FormattedParagraph::Alignment::center; break;
        case Op::alignRight: on = f->alignment() == FormattedParagraph::Alignment::right; break;
        case Op::clear: on = false; break;
        }
        button->setOn(on);
    }
}

// Runs on every change of the model, so it has to be cheap and repeatable: it sets plain
// properties each time and leaves costly parts alone when their content is the same.
void QuickReply::refresh()
{
    const bool underMessages = m_model->quickReplyUnderMessages();
    m_buttonRow->setVisible(!underMessages);
    m_inline->setVisible(underMessages);
    // With the inline box turned off only the button's label matters, and the rest is skipped.
    if (!underMessages) {
        PreferencesStore *prefs = m_model->preferences();
        const bool all = prefs && prefs->quickReplyToAll() && m_model->canReplyAll();
        auto *button = m_buttonRow->findChild<PillButton *>(QStringLiteral("replyButton"));
        button->setText(all ? localized("Reply All") : localized("Reply to %@", {m_model->senderName()}));
        return;
    }
    refreshDraftRow();
    // Comes before anything below that touches m_field, since the field may be replaced here.
    if (m_fieldAsksAI != m_model->asksAI())
        makeField();
    const bool active = m_model->isActive();
    const bool asks = m_model->asksAI();
    const bool ai = m_model->usesAI();
    const double s = scale();

    m_boxStack->setContentsMargins(active ? 12 : 10, active ? 10 : 7, active ? 9 : 7, active ? 10 : 7);
    m_header->setVisible(active && !asks);
    m_formatBar->setVisible(active && !asks);
    m_chipsArea->setVisible(!m_model->attachments().isEmpty());
    m_bottomBar->setVisible(active);
    m_aiCollapsed->setVisible(!active && ai);
    m_replyMenu->setVisible(!active && !asks && m_model->canReplyAll());
    m_trailingCollapsed->setVisible(!active);
    if (m_actions)
        m_actions->setVisible(m_model->actionsAtBottom() && !active);

    // One line while collapsed; three to ten once open.
    const QTextEdit *edit = m_field->textView();
    // The height of one text line with the document's margin and the frame on both sides. With a
    // line of 17, a margin of 4 and no frame it is 25.
    const int line = int(std::ceil(m_field->lineHeight() + 2 * edit->document()->documentMargin() + 2 * edit->frameWidth()));
    if (active) {
        // Three lines of text plus the same surroundings counted once: in that example 51 + 8 =
        // 59.
        m_field->setMinimumHeight(int(m_field->lineHeight() * 3) + (line - int(m_field->lineHeight())));
        // setFixedHeight() of the collapsed state also set a maximum, which has to be lifted or
        // the open field couldn't grow.
        m_field->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        m_field->setFixedHeight(line);
    }
    m_field->setContentsMargins(0, active ? 0 : 0, 0, 0);
    refreshPlaceholder();
    refreshShimmer();
    // The user can't type while the AI is working on the text or its correction is being shown, as
    // the two would overwrite each other.
    m_field->textView()->setReadOnly(m_model->fixesGrammar() || m_model->showsFixed() || m_model->isDrafting());

    const QString aiTip = asks ? localized("Write it yourself") : localized("Draft with AI");
    for (GhostButton *b : {m_aiCollapsed, m_aiExpanded}) {
        b->setOn(asks);
        quickTip(b, aiTip);
        b->setAccessibleName(aiTip);
    }
    m_aiExpanded->setVisible(ai);
    m_fixGrammar->setVisible(ai);
    m_fixGrammar->setOn(m_model->fixesGrammar());
    m_fixGrammar->setEnabled(m_model->canFixGrammar());
    // In ask mode these keep their place but show nothing.
    for (GhostButton *b : {m_fixGrammar, m_emojiButton, m_attachButton}) {
        b->setEnabled(!asks && (b != m_fixGrammar || m_model->canFixGrammar()));
        b->setProperty("hiddenInAsk", asks);
        // Keeping the size of a hidden button holds its place in the bar, so the AI button doesn't
        // jump under the pointer when the mode changes.
        QSizePolicy p = b->sizePolicy();
        p.setRetainSizeWhenHidden(true);
        b->setSizePolicy(p);
    }
    if (asks) {
        m_fixGrammar->setVisible(false);
        m_emojiButton->setVisible(false);
        m_attachButton->setVisible(false);
    } else {
        m_fixGrammar->setVisible(ai);
        m_emojiButton->setVisible(true);
        m_attachButton->setVisible(true);
    }
    m_emojiButton->setOn(m_model->picksEmoji());

    // Either kind of work puts the spinner in place of the send button, in both holders, so
    // opening or collapsing the box meanwhile shows the same state.
    const bool busy = m_model->isSending() || m_model->isDrafting();
    for (QWidget *holder : {m_trailingCollapsed, m_trailingExpanded}) {
        auto *stack = static_cast<QStackedLayout *>(holder->layout());
        stack->setCurrentIndex(busy ? 1 : 0);
        auto *send = holder->findChild<QPushButton *>(QStringLiteral("sendButton"));
        send->setEnabled(m_model->canSubmit());
        const QString tip = asks ? localized("Draft (Return)") : localized("Send (Return)");
        quickTip(send, tip);
        send->setAccessibleName(asks ? localized("Draft") : localized("Send"));
    }

    {
        // The reply or reply-all mark, then the small arrow that says it's a menu.
        const qreal dpr = devicePixelRatioF();
        const QPixmap mark = IconSet::pixmap(m_model->toAll() ? HugeIcon::replyAll : HugeIcon::reply,
                                             QSizeF(15 * s, 15 * s), Palette::text.resolve(this), dpr);
        const QPixmap arrow = IconSet::pixmap(IconSet::named("arrow-down-01"), QSizeF(9 * s, 9 * s),
                                              Palette::tertiaryText.resolve(this), dpr);
        // The button takes a single icon, so both pictures go into one pixmap. At scale 1 it is 15
        // + 2 + 9 = 26 wide and 15 high, which takes 52 by 30 device pixels on a screen with ratio
        // 2.
        const QSizeF size(15 * s + 2 + 9 * s, 15 * s);
        QPixmap both((size * dpr).toSize());
        // Set before painting starts, so that the painter works in logical pixels as the positions
        // below do.
        both.setDevicePixelRatio(dpr);
        both.fill(Qt::transparent);
        QPainter p(&both);
        p.drawPixmap(QPointF(0, 0), mark);
        // Centred on the mark's height: at scale 1 the arrow starts (15 - 9) / 2 = 3 pixels down.
        p.drawPixmap(QPointF(15 * s + 2, (15 * s - 9 * s) / 2), arrow);
        // The painter has to let go of the pixmap before it is copied into the icon.
        p.end();
        m_replyMenu->setIconSize(size.toSize());
        m_replyMenu->setIcon(both);
    }
    const QString menuTip = m_model->toAll() ? localized("Replying to everyone") : localized("Replying to the sender");
    // Its menu is a child object, which the kit's quick tip would take for its own.
    m_replyMenu->setToolTip(plainToolTip(menuTip));
    m_replyMenu->setAccessibleName(menuTip);

    refreshHeader();
    refreshChips();
    refreshSuggestions();
    refreshFormatting();

    m_failure->setVisible(m_model->failure().has_value());
    m_failure->setText(m_model->failure().value_or(QString()));

    // The same radii as ReplyBox::radius(), or the glow would leave the edge of the box.
    m_glow->setCornerRadius(active ? 18 : 23);
    m_glow->setOn(asks || m_model->isDrafting() || m_model->fixesGrammar());
    // Ask mode alone turns the glow on; the working look is kept for the time the AI is busy.
    m_glow->setWorking(m_model->isDrafting() || m_model->fixesGrammar());
    // Clicks outside matter only while the box is open.
    m_outside->setOn(active);
    // The box paints its shape and drop highlight straight from the model, so it has to be told to
    // paint again.
    m_box->update();
}

// Called from refresh() and again when the field's viewport changes its size, because the cut
// depends on the width.
void QuickReply::refreshPlaceholder()
{
    // One line while collapsed, cut with an ellipsis rather than by the
    // field's edge; up to two once open.
    QTextEdit *edit = m_field->textView();
    QString text = m_model->placeholder();
    if (!m_model->isActive()) {
        // The width inside the document's margins. Before the first layout there may be no room,
        // and the whole text is set until a resize brings this back.
        const int room = edit->viewport()->width() - 2 * int(edit->document()->documentMargin());
        if (room > 0)
            text = QFontMetrics(edit->font()).elidedText(text, Qt::ElideRight, room);
    }
    if (edit->placeholderText() != text)
        edit->setPlaceholderText(text);
}

// Covers the text while the grammar is being fixed and while the result is shown, and gives the
// field its own text back afterwards.
void QuickReply::refreshShimmer()
{
    // The field's own text hides under a shimmer of the same words.
    const bool shows = m_model->fixesGrammar() || m_model->showsFixed();
    m_field->setHidesText(shows);
    if (!shows) {
        delete m_shimmer;
        m_shimmerText.clear();
        return;
    }
    QWidget *viewport = m_field->textView()->viewport();
    // A new field brings a new viewport, so the shimmer is made again in that case as well as when
    // the words have changed.
    if (!m_shimmer || m_shimmer->parentWidget() != viewport || m_shimmerText != m_model->text()) {
        delete m_shimmer;
        m_shimmerText = m_model->text();
        m_shimmer = new GrammarShimmer(m_shimmerText, systemFont(13), viewport);
        m_shimmer->setObjectName(QStringLiteral("grammarShimmer"));
    }
    // Placed and raised every time, since an existing shimmer may have a field of another size
    // under it.
    placeShimmer();
    m_shimmer->show();
    m_shimmer->raise();
}

void QuickReply::placeShimmer()
{
    if (!m_shimmer)
        return;
    // Where the document lays out its first line.
    const int margin = int(m_field->textView()->document()->documentMargin());
    // Insets the left, top and right by the document's margin: with a margin of 4 in a viewport
    // 300 wide, the shimmer starts at 4, 4 and is 292 wide.
    m_shimmer->setGeometry(m_shimmer->parentWidget()->rect().adjusted(margin, margin, -margin, 0));
}

// Fills the address rows from the model, touching a widget's content only where it differs, so
// that an edit which came from these fields isn't set back onto them.
void QuickReply::refreshHeader()
{
    const auto &addressing = m_model->addressing();
    const auto choices = m_model->senderChoices();
    const QString key = m_model->senderKey();
    // Filling the picker isn't a choice by the user, so its signals are held back until it matches
    // the model.
    m_from->blockSignals(true);
    // Compares the number, keys and texts of the entries, so the list is rebuilt only when one of
    // them has changed.
    bool same = m_from->count() == choices.size();
    for (int i = 0; same && i < choices.size(); ++i)
        same = m_from->itemData(i).toString() == choices[i].first && m_from->itemText(i) == choices[i].second;
    if (!same) {
        m_from->clear();
        for (const auto &[k, text] : choices)
            m_from->addItem(text, k);
    }
    // findData() gives -1 for a key that isn't among the choices, which leaves the picker without
    // a selection.
    m_from->setCurrentIndex(m_from->findData(key));
    m_from->blockSignals(false);
    m_from->setVisible(choices.size() >= 2);
    m_fromText->setVisible(choices.size() < 2);
    QString shown;
    for (const auto &[k, text] : choices)
        if (k == key)
            shown = text;
    // Without a match for the key, the label names the first sender rather than nothing.
    if (shown.isEmpty() && !choices.isEmpty())
        shown = choices.first().second;
    m_fromText->setText(shown);
    m_answer->setVisible(m_model->canReplyAll());
    m_answerReply->setChecked(!m_model->toAll());
    m_answerAll->setChecked(m_model->toAll());

    const QStringList to = addressing ? addressing->to : QStringList();
    const QStringList cc = addressing ? addressing->cc : QStringList();
    const QStringList bcc = addressing ? addressing->bcc : QStringList();
    // setTokens() on one field would otherwise send its new value to the model together with the
    // old values of the other two.
    m_building = true;
    if (m_to->tokens() != to)
        m_to->setTokens(to);
    if (m_cc->tokens() != cc)
        m_cc->setTokens(cc);
    if (m_bcc->tokens() != bcc)
        m_bcc->setTokens(bcc);
    m_building = false;
    // Once the copies show, the button that reveals them has done its work and goes.
    const bool copies = m_model->showsCopies();
    m_ccRow->setVisible(copies);
    m_bccRow->setVisible(copies);
    m_copiesButton->setVisible(!copies);
}

void QuickReply::refreshChips()
{
    // The ids in their order identify the row of chips. Adding, removing or reordering a file
    // changes the text and leads to a rebuild.
    QString signature;
    for (const OutgoingAttachment &a : m_model->attachments())
        signature += a.id.toString();
    if (signature == m_chipsFor)
        return;
    m_chipsFor = signature;
    auto *row = static_cast<QHBoxLayout *>(m_chips->layout());
    // takeAt() hands the item over to the caller, so the item has to be deleted along with its
    // widget. The stretch at the end has no widget, and deleting null does nothing.
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const double s = scale();
    for (const OutgoingAttachment &a : m_model->attachments()) {
        auto *chip = new QWidget(m_chips);
        chip->setObjectName(QStringLiteral("chip"));
        chip->setAttribute(Qt::WA_StyledBackground);
        chip->setMaximumWidth(240);
        chip->setStyleSheet(QStringLiteral("#chip { background: %1; border-radius: %2px; }")
                                .arg(Palette::pillFill.resolve(this).name())
                                .arg(int(12 * s)));
        auto *r = new QHBoxLayout(chip);
        r->setContentsMargins(8, 3, 9, 3);
        r->setSpacing(6);
        // Quick Look: the file-type picture and the name open a private copy.
        auto *name = new QPushButton(chip);
        name->setObjectName(QStringLiteral("quickLook"));
        name->setFlat(true);
        name->setCursor(Qt::PointingHandCursor);
        name->setFont(systemFont(12));
        name->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; }"));
        const QFontMetrics metrics(name->font());
        // Cut in the middle, so the file's extension stays readable.
        name->setText(metrics.elidedText(a.filename, Qt::ElideMiddle, 120));
        name->setIcon(attachmentChipIcon(a, 20, Palette::text.resolve(this), devicePixelRatioF()));
        name->setIconSize(QSize(20, 20));
        // The text's width plus 20 for the icon and 8 to spare, so the layout doesn't squeeze the
        // name further.
        name->setMinimumWidth(metrics.horizontalAdvance(name->text()) + 28);
        quickTip(name, localized("Quick Look"));
        name->setAccessibleName(a.filename);
        // The handler gets its own copy, so it doesn't depend on the model's list staying as it
        // was.
        const OutgoingAttachment attachment = a;
        connect(name, &QPushButton::clicked, m_model, [this, attachment] {
            if (const std::optional<QUrl> url = OutgoingAttachmentPreviews::previewURL(attachment))
                QDesktopServices::openUrl(*url);
            else
                m_model->setFailure(localized("Couldn't open a preview of \u201C%@\u201D.", {attachment.filename}));
        });
        r->addWidget(name);
        auto *size = new QLabel(Compose::sizeText(a), chip);
        size->setTextFormat(Qt::PlainText);
        size->setFont(systemFont(12));
        QPalette p = size->palette();
        p.setColor(QPalette::WindowText, Palette::tertiaryText.resolve(this));
        size->setPalette(p);
        r->addWidget(size);
        auto *remove = new GhostButton(HugeIcon::remove, chip, true);
        remove->setObjectName(QStringLiteral("removeAttachment"));
        remove->setTint(Palette::tertiaryText);
        quickTip(remove, localized("Remove"));
        // Removal goes by id rather than by position, which could have shifted by the time of the
        // click.
        const QUuid id = a.id;
        connect(remove, &QAbstractButton::clicked, m_model, [this, id] { m_model->removeAttachment(id); });
        r->addWidget(remove);
        row->addWidget(chip);
    }
    row->addStretch(1);
}

// Shows one of three things: a disabled pill while suggestions load, one pill per suggestion when
// they are ready, or a pill that asks for them. An empty result counts as the third case, as does
// a failure that left no suggestions.
void QuickReply::refreshSuggestions()
{
    const bool shows = m_model->showsSuggestions();
    m_suggestions->setVisible(shows);
    if (!shows)
        return;
    const QString id = m_model->message().id();
    const auto state = m_model->replySuggestions().state(id);
    const auto failure = m_model->replySuggestions().failure(id);
    // Message, state, texts and failure together tell whether the pills are still right. The
    // control character between the texts keeps "a", "bc" apart from "ab", "c".
    QString signature = id;
    if (state) {
        signature += QString::number(int(state->kind)) + state->suggestions.join(QChar(1));
    }
    signature += failure.value_or(QString());
    if (signature == m_suggestionsFor)
        return;
    m_suggestionsFor = signature;
    auto *row = static_cast<QHBoxLayout *>(m_suggestions->layout());
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // With a second stretch at the end, this one centres the pills.
    row->addStretch(1);
    if (state && state->kind == ReplySuggestions::State::Kind::loading) {
        auto *b = pill(localized("Suggesting replies…"), true, m_suggestions);
        b->setEnabled(false);
        row->addWidget(b);
    } else if (state && state->kind == ReplySuggestions::State::Kind::ready && !state->suggestions.isEmpty()) {
        for (const QString &text : state->suggestions) {
            auto *b = new ReplySuggestionPill(text, m_suggestions);
            stylePill(b, false, m_suggestions);
            b->setObjectName(QStringLiteral("suggestion"));
            // The text is captured by value, as the state it came from may be replaced before the
            // click.
            connect(b, &QPushButton::clicked, m_model, [this, text] { m_model->pickSuggestion(text); });
            row->addWidget(b);
        }
    } else {
        // A failure changes the label to an offer to try again and puts its reason in the tooltip;
        // either way a click makes the same request.
        auto *b = pill(failure ? localized("No Suggestions · Try Again") : localized("Suggest Replies"), true, m_suggestions);
        b->setObjectName(QStringLiteral("suggestReplies"));
        b->setIcon(IconSet::pixmap(HugeIcon::aiSuggest, QSizeF(13 * scale(), 13 * scale()),
                                   Palette::secondaryText.resolve(this), devicePixelRatioF()));
        b->setToolTip(plainToolTip(failure.value_or(QString())));
        connect(b, &QPushButton::clicked, m_model, &QuickReplyModel::requestSuggestions);
        row->addWidget(b);
    }
    row->addStretch(1);
}

// Keeps the row for a saved draft of this reply at the very top, above both forms of the reply.
void QuickReply::refreshDraftRow()
{
    const auto saved = m_model->savedReplyDraft();
    const QString key = saved ? saved->id() : QString();
    // The row carries the id of its draft, so the same draft keeps its row and another one gets a
    // new row.
    if (m_draftRow && m_draftRow->property("draftID").toString() == key)
        return;
    delete m_draftRow;
    m_draftRow = nullptr;
    if (!saved)
        return;
    // The mail object, the draft and the hook are copied into the handlers, which therefore don't
    // rely on the locals here or on the model's present draft.
    const QuickReplyMail mail = m_model->mail();
    const MailMessage draft = *saved;
    auto open = m_model->hooks().openDraft;
    auto *row = new DraftReplyRow(
        draft->displaySnippet(), draft->date,
        [this, open, draft] {
            if (open)
                open(draft);
            else
                m_model->setFailure(localized("Opening a saved draft isn't available yet."));
        },
        [mail, draft] {
            if (mail)
                startTask(mail.savedDrafts->discardStoredDraft(draft));
        },
        this);
    row->setProperty("draftID", key);
    m_draftRow = row;
    // Index 0 puts the row over the button row and the inline box, which build() added before.
    m_outer->insertWidget(0, row);
}

// Finds the buttons by their object name, so the "All Emoji" button isn't among them. A closed
// grid gives an empty list.
QList<QAbstractButton *> QuickReply::emojiButtons() const
{
    if (!m_emojiPopup)
        return {};
    return m_emojiPopup->findChildren<QAbstractButton *>(QStringLiteral("emoji"));
}

void QuickReply::openEmoji()
{
    // Calling this with the grid open closes it, so the button works as a switch.
    if (m_emojiPopup) {
        m_emojiPopup->close();
        return;
    }
    m_model->setPicksEmoji(true);
    auto *popup = new QFrame(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("emojiGrid"));
    auto *column = new QVBoxLayout(popup);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    column->addLayout(grid);
    // An ampersand alone would be taken for a mnemonic.
    const QString everyText = localized("All Emoji & Symbols…");
    auto *everything = new QPushButton(QString(everyText).replace(QLatin1Char('&'), QStringLiteral("&&")), popup);
    everything->setObjectName(QStringLiteral("allEmoji"));
    everything->setAccessibleName(everyText);
    everything->setFlat(true);
    everything->setCursor(Qt::PointingHandCursor);
    everything->setFont(systemFont(12));
    everything->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: %1; }")
                                  .arg(ChoiceColors::accentColor().name()));
    // Queued because openAllEmoji() closes the popup this button sits in; the click finishes
    // first.
    connect(everything, &QPushButton::clicked, this, &QuickReply::openAllEmoji, Qt::QueuedConnection);
    column->addWidget(everything, 0, Qt::AlignLeft);
    const QStringList &all = emoji();
    for (int i = 0; i < all.size(); ++i) {
        auto *b = new QToolButton(popup);
        b->setObjectName(QStringLiteral("emoji"));
        b->setText(all[i]);
        b->setAutoRaise(true);
        b->setFont(emojiFont(20));
        b->setFixedSize(32, 32);
        const QString e = all[i];
        connect(b, &QToolButton::clicked, this, [this, e] { pickEmoji(e); });
        // Eight to a row: number 10, counted from 0, goes to row 1, column 2.
        grid->addWidget(b, i / 8, i % 8);
    }
    // destroyed follows however the popup was closed: by a pick, a click elsewhere or Escape. That
    // makes it the one place to clear the flag.
    connect(popup, &QObject::destroyed, m_model, [model = QPointer<QuickReplyModel>(m_model)] {
        if (model)
            model->setPicksEmoji(false);
    });
    m_emojiPopup = popup;
    // Sized first, because the position depends on the popup's size.
    popup->adjustSize();
    // Kept on screen: near the foot of the screen it opens above its button.
    popup->move(placedBelow(m_emojiButton, popup->size()));
    popup->show();
}

// Built at the first call and kept, as it walks through several whole Unicode blocks.
const QStringList &QuickReply::allEmoji()
{
    static const QStringList list = [] {
        // The emoji and symbol blocks, their assigned characters in order;
        // skin-tone modifiers alone are no pick.
        const std::pair<char32_t, char32_t> blocks[] = {
            {0x1F600, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x1F300, 0x1F5FF},
            {0x1F680, 0x1F6FF}, {0x2600, 0x26FF},   {0x2700, 0x27BF},
        };
        QStringList out;
        for (const auto &[first, last] : blocks)
            for (char32_t c = first; c <= last; ++c) {
                // The modifiers lie inside the block that starts at 0x1F300, so they have to be
                // skipped one by one.
                if (c >= 0x1F3FB && c <= 0x1F3FF)
                    continue;
                // Which characters are assigned comes from Qt's own Unicode tables, so a newer Qt
                // can make the list longer.
                if (QChar::unicodeVersion(c) == QChar::Unicode_Unassigned || !QChar::isPrint(c))
                    continue;
                // Most of these characters lie above U+FFFF and take two UTF-16 units, so a single
                // QChar couldn't hold them.
                out << QString::fromUcs4(&c, 1);
            }
        return out;
    }();
    return list;
}

void QuickReply::openAllEmoji()
{
    // The box stays open while the grid of its small popup makes way for
    // the whole set.
    m_model->setOpensCharacters(true);
    // Closed only after the other flag is set: the end of the small grid clears the emoji flag,
    // and with neither flag on, the model would see no popup open.
    if (m_emojiPopup)
        m_emojiPopup->close();
    auto *popup = new QFrame(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("allEmojiGrid"));
    auto *column = new QVBoxLayout(popup);
    column->setContentsMargins(6, 6, 6, 6);
    auto *list = new QListWidget(popup);
    list->setObjectName(QStringLiteral("allEmojiList"));
    list->setViewMode(QListView::IconMode);
    list->setMovement(QListView::Static);
    list->setResizeMode(QListView::Adjust);
    // Items of one size spare the view from measuring each of this long list.
    list->setUniformItemSizes(true);
    list->setGridSize(QSize(36, 36));
    list->setFrameShape(QFrame::NoFrame);
    // Nothing stays selected, but itemClicked still comes and does the picking.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setTextElideMode(Qt::ElideNone);
    list->setFont(emojiFont(18));
    for (const QString &e : allEmoji()) {
        auto *item = new QListWidgetItem(e, list);
        item->setTextAlignment(Qt::AlignCenter);
        item->setSizeHint(QSize(34, 34));
    }
    connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { pickEmoji(item->text()); });
    column->addWidget(list);
    connect(popup, &QObject::destroyed, m_model, [model = QPointer<QuickReplyModel>(m_model)] {
        if (model)
            model->setOpensCharacters(false);
    });
    m_allEmojiPopup = popup;
    // Eight cells of 36 and margins of 6 on both sides make 300 each way; the width has the scroll
    // bar on top, so eight columns still fit beside it.
    popup->resize(8 * 36 + 12 + list->verticalScrollBar()->sizeHint().width(), 8 * 36 + 12);
    popup->move(m_emojiButton->mapToGlobal(QPoint(0, m_emojiButton->height() + 4)));
    popup->show();
}

// Both popups end here. A reply gets the emoji in its formatted view, which takes the focus back
// so that typing can go on; a request to the AI gets it in the plain field. In either case it goes
// in at the caret, replacing a selection.
void QuickReply::pickEmoji(const QString &emoji)
{
    if (FormattingTextView *view = m_model->formatting()->textView(); view && !m_model->asksAI()) {
        view->setFocus(Qt::OtherFocusReason);
        view->textCursor().insertText(emoji);
    } else if (m_field) {
        m_field->textView()->textCursor().insertText(emoji);
    }
    if (m_emojiPopup)
        m_emojiPopup->close();
    if (m_allEmojiPopup)
        m_allEmojiPopup->close();
    // The popups delete themselves some time after closing, so the flag is cleared here without
    // waiting for their destroyed signal.
    m_model->setPicksEmoji(false);
}

void QuickReply::insertTemplate(const QString &html, const QStringList &files)
{
    // At the start of the reply, in the field's own look; its files go along.
    FormattingTextView *view = m_field->textView();
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::Start);
    // The difference between the counts before and after gives the length of what was inserted. An
    // empty document counts 1 for its final paragraph mark; if it counts 41 afterwards, the range
    // from 0 to 40 is restyled.
    const int before = view->document()->characterCount();
    // The edit block makes the insertion a single step for undo.
    cursor.beginEditBlock();
    cursor.insertHtml(html);
    cursor.endEditBlock();
    view->matchPastedStyle(0, view->document()->characterCount() - before);
    // Leaves the caret behind the inserted text and in front of what the user had written.
    view->setTextCursor(cursor);
    if (files.isEmpty())
        return;
    QList<QUrl> urls;
    for (const QString &f : files)
        urls.append(QUrl::fromLocalFile(f));
    startTask(m_model->attach({urls, {}}));
}

void QuickReply::chooseFiles()
{
    QWidget *window = this->window();
    if (!window)
        return;
    QFileDialog *dialog = makeAttachPanel(window);
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog belongs to the window and not to this widget, so it may outlast the model; the
    // pointer turns null in that case.
    QPointer<QuickReplyModel> model(m_model);
    connect(dialog, &QFileDialog::urlsSelected, this, [model](const QList<QUrl> &urls) {
        if (!model || urls.isEmpty())
            return;
        QPointer<QuickReplyModel> m = model;
        // Attaching goes on after this handler returns. When it is done, the focus goes back to
        // the field, provided the model is still there.
        startTask(model->attach({urls, {}}), model.data(), [m] {
            if (m)
                m->requestFocus();
        });
    });
    dialog->open();
}

// Growth of the open box queues keepFieldInSight() for the next turn of the event loop, after this
// resize has been dealt with. Shrinking leaves the scroll position alone.
void QuickReply::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The box grows as the user writes: the field stays where they can see it.
    if (event->size().height() > event->oldSize().height() && m_model->isActive())
        QTimer::singleShot(0, this, &QuickReply::keepFieldInSight);
}

// Goes up to the nearest scroll area and no further, and scrolls it only when its content holds
// the field.
void QuickReply::keepFieldInSight()
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            if (area->widget() && area->widget()->isAncestorOf(field())) {
                // The pane's layout may still owe the box its new height.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                // The field comes first and the button second, so when both don't fit, the button
                // wins.
                area->ensureWidgetVisible(field(), 0, 24);
                // And the send button under it: a tall reply keeps its end and
                // the button in sight rather than its first lines.
                QWidget *sending = m_model->isActive() ? m_bottomBar : m_trailingCollapsed;
                // A hidden widget has no useful place to scroll to, so the field's position stands
                // then.
                if (sending->isVisible())
                    area->ensureWidgetVisible(sending, 0, 14);
            }
            return;
        }
}

// Only watches: nothing is swallowed here, so the field still resizes and a press still reaches
// the widget under the pointer.
bool QuickReply::eventFilter(QObject *watched, QEvent *event)
{
    // The filter is set on a new field before m_field points to it, so the field is checked before
    // its viewport is compared.
    if (event->type() == QEvent::Resize && m_field && watched == m_field->textView()->viewport()) {
        refreshPlaceholder();
        placeShimmer();
    }
    // A click anywhere in the header, its fields included, keeps the box open.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()
        && (watched == m_header || m_header->isAncestorOf(static_cast<QWidget *>(watched))))
        m_model->clickAddresses();
    return QWidget::eventFilter(watched, event);
}

} // namespace qb
