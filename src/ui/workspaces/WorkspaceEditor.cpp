/*
 * Builds the dialog that makes, changes or deletes a workspace. The edited state lives in m_model:
 * the controls write to it, and its changed signal leads to refresh(), which sets the preview, the
 * check boxes and the Save button from it. Nothing here stores the workspace until Save calls
 * m_model.save() or a confirmed deletion calls deleteConfirmed(); both then accept the dialog. The
 * account list is built apart from that, by fillAccounts(), when the dialog opens and when the
 * accounts change. Code that sets check boxes must block the list's signals, since a changed item
 * is otherwise taken for a click.
 */
#include "ui/workspaces/WorkspaceEditor.h"

#include "mail/store/StoreDirectory.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/workspaces/WorkspaceBadge.h"

#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace qb {

namespace {

// The mark button: the badge on a faint rounded ground with an outline that
// deepen under the pointer, and a small pencil over its corner.
class MarkButton : public QAbstractButton {
public:
    // The button is 49 wide and high: 44 for the ground, and 5 more at the right and bottom for
    // the pencil's circle to stand over the corner.
    explicit MarkButton(QWidget *parent) : QAbstractButton(parent)
    {
        setFixedSize(44 + 5, 44 + 5);
        setCursor(Qt::PointingHandCursor);
    }
    // Set while the picker is open, so the button keeps its stronger look after the pointer has
    // moved into the popup.
    bool choosing = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool strong = underMouse() || choosing;
        const QColor primary = Palette::text.resolve(this);
        // The half-pixel inset puts the one-pixel outline on whole pixels, so it stays sharp.
        const QRectF square(0.5, 0.5, 43, 43);
        p.fillPath(roundedPath(square, 12), withOpacity(primary, strong ? 0.09 : 0.04));
        p.setPen(QPen(withOpacity(primary, strong ? 0.28 : 0.12), 1));
        p.drawPath(roundedPath(square, 12));
        // The edit mark: a 9-point pencil on a small round ground, over the corner.
        const qreal icon = 9 * AppTextSize::current().scale();
        const qreal side = icon + 8;
        // Anchored at the bottom right, so it grows inwards with the text size. At scale 1 the
        // side is 17 and the circle runs from 32 to 48, which leaves room for its outline inside
        // the 49.
        const QRectF circle(44 + 5 - side, 44 + 5 - side, side - 1, side - 1);
        p.setBrush(palette().color(QPalette::Window));
        p.setPen(QPen(withOpacity(primary, 0.15), 1));
        p.drawEllipse(circle);
        IconSet::paint(p, circle.adjusted(4, 4, -4, -4), IconSet::named("edit-02"), Palette::secondaryText.resolve(this));
    }
    // paintEvent() reads underMouse(), so entering and leaving each have to ask for a repaint.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
};

// An account row: its name, and its address on a second, smaller line when
// that says something more, beside the check box.
class AccountDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Holds the address for the second line, empty when there is none. It lies one past
    // Qt::UserRole, which holds the account's id.
    static constexpr int addressRole = Qt::UserRole + 1;

    // Has to add up the same heights as paint(): 6 above and below, the name, and with an address
    // a gap of 1 and the smaller line. With a name 16 high and an address 13 high that is 42, or
    // 28 for the name alone.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool twoLines = !index.data(addressRole).toString().isEmpty();
        const int name = QFontMetrics(option.font).height();
        const int address = QFontMetrics(kitFont(11)).height();
        return QSize(option.rect.width(), 6 + name + (twoLines ? 1 + address : 0) + 6);
    }
    // Draws the whole row itself, without the base class. It needs option.widget, which the item
    // view sets, for the style and the colours.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QWidget *view = option.widget;
        QStyleOptionButton box;
        const int indicator = view->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view);
        box.rect = QRect(o.rect.left() + 6, o.rect.center().y() - indicator / 2, indicator, indicator);
        // The mark comes from the item's check state, so a tick set by refresh() and one set by a
        // click look the same.
        box.state = QStyle::State_Enabled | (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        box.palette = o.palette;
        view->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, view);
        const int x = box.rect.right() + 8;
        const QString address = index.data(addressRole).toString();
        const int nameHeight = QFontMetrics(o.font).height();
        const int addressHeight = QFontMetrics(kitFont(11)).height();
        const int total = nameHeight + (address.isEmpty() ? 0 : 1 + addressHeight);
        // The text block is centred as a whole, so a name without an address sits in the middle of
        // its row.
        int y = o.rect.center().y() - total / 2;
        p->save();
        p->setFont(o.font);
        p->setPen(Palette::text.resolve(view));
        // The name is cut with an ellipsis at the width it is drawn in, 6 short of the row's right
        // edge.
        p->drawText(QRect(x, y, o.rect.right() - x - 6, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(o.font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, o.rect.right() - x - 6));
        if (!address.isEmpty()) {
            y += nameHeight + 1;
            p->setFont(kitFont(11));
            p->setPen(Palette::secondaryText.resolve(view));
            p->drawText(QRect(x, y, o.rect.right() - x - 6, addressHeight), Qt::AlignLeft | Qt::AlignVCenter, address);
        }
        p->restore();
    }
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &, const QModelIndex &index) override
    {
        // A click anywhere on the row ticks or clears it, as its label would.
        if (event->type() == QEvent::MouseButtonRelease) {
            const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            // Setting the check state makes the list emit itemChanged, which is how the click
            // reaches m_model.
            return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        }
        // Press and double click are reported as handled but change nothing, so the tick moves on
        // the release alone.
        return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    }
};

} // namespace

// The controls are all made before m_model's signal is connected and refresh() runs, as refresh()
// uses the badge, the list and both buttons without checking them.
WorkspaceEditor::WorkspaceEditor(WorkspaceMail mail, std::optional<Workspace> editing, QWidget *parent)
    : QDialog(parent), m_model(mail, editing), m_mail(mail)
{
    setWindowTitle(m_model.heading());
    setFixedWidth(420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto *heading = new QVBoxLayout;
    heading->setSpacing(4);
    auto *title = new QLabel(m_model.heading(), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(kitFont(13, QFont::Bold));
    heading->addWidget(title);
    auto *explain = new QLabel(tr("While it is on, only its accounts are shown. The others keep checking for mail, out "
                                  "of sight and silent."),
                               this);
    explain->setTextFormat(Qt::PlainText);
    explain->setFont(kitFont(12));
    explain->setWordWrap(true);
    explain->setForegroundRole(QPalette::PlaceholderText);
    heading->addWidget(explain);
    column->addLayout(heading);

    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(12);
    auto *markButton = new MarkButton(this);
    markButton->setToolTip(tr("Change its mark and colour"));
    markButton->setAccessibleName(tr("Change its mark and colour"));
    m_mark = new WorkspaceBadgeView(34, false, markButton);
    // A badge of 34 at 5, 5 lies in the middle of the button's 44-wide ground.
    m_mark->move(5, 5);
    // The badge covers most of the button, so clicks have to pass through it.
    m_mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(markButton, &QAbstractButton::clicked, this, [this, markButton] {
        // chooseMark() returns only when the picker has closed, so the flag holds for just that
        // time.
        markButton->choosing = true;
        chooseMark();
        markButton->choosing = false;
        markButton->update();
    });
    nameRow->addWidget(markButton);
    m_name = new QLineEdit(m_model.name(), this);
    m_name->setPlaceholderText(tr("Work, Personal…"));
    m_name->setAccessibleName(tr("Name"));
    // textEdited comes from typing alone, not from text set by code.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) { m_model.setName(text); });
    nameRow->addWidget(m_name, 1);
    column->addLayout(nameRow);

    auto *accountsHead = new QHBoxLayout;
    auto *accountsTitle = new QLabel(tr("Accounts"), this);
    accountsTitle->setTextFormat(Qt::PlainText);
    accountsTitle->setFont(kitFont(12, QFont::DemiBold));
    accountsHead->addWidget(accountsTitle);
    accountsHead->addStretch(1);
    m_chooseAll = new QPushButton(this);
    m_chooseAll->setFlat(true);
    m_chooseAll->setFont(kitFont(12));
    m_chooseAll->setCursor(Qt::PointingHandCursor);
    m_chooseAll->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }")
                                   .arg(ChoiceColors::accentColor().name()));
    connect(m_chooseAll, &QPushButton::clicked, this, [this] { m_model.chooseAllOrNone(); });
    accountsHead->addWidget(m_chooseAll);
    column->addLayout(accountsHead);
    m_accounts = new QListWidget(this);
    m_accounts->setItemDelegate(new AccountDelegate(m_accounts));
    m_accounts->setSelectionMode(QAbstractItemView::NoSelection);
    m_accounts->setFocusPolicy(Qt::NoFocus);
    m_accounts->setMinimumHeight(180);
    m_accounts->setMaximumHeight(360);
    // itemChanged fires for any change to an item, not just a click, which is why fillAccounts()
    // and refresh() block the list's signals.
    connect(m_accounts, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        m_model.setChosen(item->data(Qt::UserRole).toString(), item->checkState() == Qt::Checked);
    });
    column->addWidget(m_accounts);

    auto *buttons = new QHBoxLayout;
    // m_delete is set only when an existing workspace is edited.
    if (!m_model.isNew()) {
        auto *remove = new PillButton(tr("Delete Workspace…"), this);
        remove->setDestructive(true);
        m_delete = remove;
        // A dialog's push buttons take Return when they have the focus unless this is off; here
        // and on Cancel it leaves Return to Save.
        m_delete->setAutoDefault(false);
        connect(m_delete, &QPushButton::clicked, this, &WorkspaceEditor::confirmDelete);
        buttons->addWidget(m_delete);
    }
    buttons->addStretch(1);
    auto *cancel = new PillButton(tr("Cancel"), this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    m_save = new PillButton(m_model.confirmTitle(), this, true);
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // Asked again at the click, so that save() runs only on a state the model accepts at that
        // moment.
        if (!m_model.canSave())
            return;
        m_model.save();
        accept();
    });
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    connect(&m_model, &WorkspaceEditorModel::changed, this, &WorkspaceEditor::refresh);
    if (m_mail)
        connect(m_mail.storeSignals, &StoreSignals::changed, this, [this](StoreSignals::Property p) {
            if (p == StoreSignals::Property::accounts)
                fillAccounts();
        });
    // The rows have to exist before refresh() goes through them.
    fillAccounts();
    refresh();
}

// Builds the rows anew from the directory. The ticks come from m_model, so choices made before an
// account was added or removed survive the rebuild.
void WorkspaceEditor::fillAccounts()
{
    // Without this each setCheckState() below would come back through itemChanged as a choice by
    // the user.
    const QSignalBlocker block(m_accounts);
    m_accounts->clear();
    if (!m_mail)
        return;
    for (const MailAccount &a : m_mail.directory->accounts()) {
        const QString name = a.displayName();
        auto *item = new QListWidgetItem(name, m_accounts);
        item->setData(Qt::UserRole, a.id);
        // The address on a second line only when it says something more.
        if (name.toLower() != a.address.toLower())
            item->setData(AccountDelegate::addressRole, a.address);
        // Leaving out the selectable flag keeps a row from being highlighted; a click only ticks
        // it.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(m_model.chosen().contains(a.id) ? Qt::Checked : Qt::Unchecked);
    }
}

// Sets the controls from m_model and never the other way round. The name field is left alone, as
// it is where the name comes from and setting it would disturb the cursor while typing.
void WorkspaceEditor::refresh()
{
    m_mark->setWorkspace(m_model.preview(), m_model.shownPicture());
    m_chooseAll->setText(m_model.chooseAllTitle());
    m_save->setEnabled(m_model.canSave());
    // Setting a tick here would otherwise write to the model, whose change signal leads back to
    // this method.
    const QSignalBlocker block(m_accounts);
    for (int i = 0; i < m_accounts->count(); ++i) {
        QListWidgetItem *item = m_accounts->item(i);
        item->setCheckState(m_model.chosen().contains(item->data(Qt::UserRole).toString()) ? Qt::Checked : Qt::Unchecked);
    }
}

// Builds the panel that chooseMark() puts in its popup. `done` closes that popup, so the checked
// states are set once, here, and need not follow a later choice.
QWidget *WorkspaceEditor::makeMarkPicker(QWidget *parent, std::function<void()> done)
{
    // The mark picker: the sixteen marks six to a row, then the five colours.
    auto *panel = new QWidget(parent);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto *markTitle = new QLabel(tr("Mark"), panel);
    markTitle->setTextFormat(Qt::PlainText);
    markTitle->setFont(kitFont(11, QFont::DemiBold));
    markTitle->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(markTitle);
    auto *grid = new QGridLayout;
    grid->setSpacing(6);
    const auto &cells = WorkspaceEditorModel::markCells();
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const auto cell = cells[i];
        auto *button = new QToolButton(panel);
        button->setAutoRaise(true);
        button->setCheckable(true);
        button->setFixedSize(36, 36);
        // Checked only to show the present mark: a click closes the picker, whatever state it
        // leaves the button in.
        button->setChecked(m_model.icon() == cell.icon);
        if (!cell.tip.isEmpty()) {
            button->setToolTip(plainToolTip(cell.tip));
            button->setAccessibleName(cell.tip);
        }
        auto *face = new WorkspaceBadgeView(30, false, button);
        // A face of 30 in a button of 36 leaves 3 on each side.
        face->move(3, 3);
        face->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Each face is the workspace as edited so far with only the icon changed, so the marks
        // appear in the colour chosen now.
        Workspace w = m_model.preview();
        w.icon = cell.icon;
        if (cell.icon == QStringLiteral("image")) {
            const auto picture = m_model.shownPicture();
            if (picture) {
                face->setWorkspace(w, picture);
            } else {
                // With no picture yet there is nothing to preview, so the cell shows an "add" icon
                // in place of the badge.
                face->hide();
                button->setIcon(QIcon(IconSet::pixmap(IconSet::named("image-add-01"), QSizeF(17, 17),
                                                      Palette::text.resolve(this), devicePixelRatioF())));
                button->setIconSize(QSize(17, 17));
            }
            connect(button, &QToolButton::clicked, panel, [this, done] {
                // The popup is told to close before the file dialog opens, so the two are not on
                // screen together.
                done();
                chooseOwnPicture();
            });
        } else {
            face->setWorkspace(w);
            // The connection's context is the panel, so it ends with the popup. `cell` and `done`
            // are copied, as the loop's own variables are gone by the time of the click.
            connect(button, &QToolButton::clicked, panel, [this, done, cell] {
                m_model.setIcon(cell.icon);
                done();
            });
        }
        // Six to a row: index 7 lands in row 1, column 1, both counted from 0.
        grid->addWidget(button, int(i / 6), int(i % 6));
    }
    column->addLayout(grid);
    auto *colourTitle = new QLabel(tr("Colour"), panel);
    colourTitle->setTextFormat(Qt::PlainText);
    colourTitle->setFont(kitFont(11, QFont::DemiBold));
    colourTitle->setForegroundRole(QPalette::PlaceholderText);
    colourTitle->setContentsMargins(0, 4, 0, 0);
    column->addWidget(colourTitle);
    auto *swatches = new QHBoxLayout;
    swatches->setSpacing(7);
    for (WorkspaceTint tint : workspaces::allTints()) {
        auto *swatch = new QToolButton(panel);
        swatch->setAutoRaise(true);
        swatch->setCheckable(true);
        swatch->setChecked(m_model.selectedTint() == tint);
        swatch->setFixedSize(24, 24);
        swatch->setToolTip(plainToolTip(workspaces::title(tint)));
        swatch->setAccessibleName(workspaces::title(tint));
        // Made in device pixels and then marked with the ratio, so the dot is sharp on dense
        // screens: at a ratio of 2 it holds 36 by 36 pixels and shows as 18 by 18.
        QPixmap dot(QSize(18, 18) * devicePixelRatioF());
        dot.setDevicePixelRatio(devicePixelRatioF());
        dot.fill(Qt::transparent);
        {
            QPainter p(&dot);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            // The swatches take the light scheme's accent in both schemes.
            p.setBrush(workspaces::accent(false, tint));
            p.drawEllipse(QRectF(0, 0, 18, 18));
        }
        swatch->setIcon(QIcon(dot));
        swatch->setIconSize(QSize(18, 18));
        connect(swatch, &QToolButton::clicked, panel, [this, done, tint] {
            m_model.setTint(tint);
            done();
        });
        swatches->addWidget(swatch);
    }
    swatches->addStretch(1);
    column->addLayout(swatches);
    return panel;
}

// Runs the picker as a popup and returns when it has closed. The popup lives on the stack, which
// holds because exec() blocks: the lambda that refers to it cannot be called after this method
// ends.
void WorkspaceEditor::chooseMark()
{
    QMenu popup(this);
    auto *action = new QWidgetAction(&popup);
    action->setDefaultWidget(makeMarkPicker(&popup, [&popup] { popup.close(); }));
    popup.addAction(action);
    // The badge's parent is the mark button, whose geometry is in the dialog's coordinates, so the
    // popup opens at the button's lower left corner.
    popup.exec(mapToGlobal(m_mark->parentWidget()->geometry().bottomLeft()));
}

// Cancelling, a file that cannot be opened and one over the limit all end the same way: the method
// returns and the model keeps the picture it had.
void WorkspaceEditor::chooseOwnPicture()
{
    QFileDialog dialog(this, tr("Choose a picture for the workspace."));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(tr("Pictures (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.tif *.tiff *.heic)"));
    dialog.setLabelText(QFileDialog::Accept, tr("Choose", "The open panel's button: takes the picture."));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QFile file(dialog.selectedFiles().constFirst());
    // A picture file far past any photo's size is not read into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024 * 1024)
        return;
    m_model.takePicture(file.readAll());
}

// Only builds the box and leaves showing it to the caller. With a parent the box has two owners,
// the parent and the returned pointer, so a caller that lets the parent die first has to release
// the pointer, as confirmDelete() does.
std::unique_ptr<QMessageBox> WorkspaceEditor::deleteBox(const QString &question, QWidget *parent)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, question, question, QMessageBox::NoButton, parent);
    box->setInformativeText(tr("Its accounts and their mail stay; only the workspace goes."));
    box->addButton(tr("Delete Workspace"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    // Return keeps the workspace.
    box->setDefaultButton(cancel);
    // Escape and the window's close button count as Cancel too, so only a click on the destructive
    // button deletes.
    box->setEscapeButton(cancel);
    plainMessageBox(box.get());
    return box;
}

void WorkspaceEditor::confirmDelete()
{
    // The editor's child: gone with it, when the editor closes while asking.
    QPointer<QMessageBox> box = deleteBox(m_model.deleteQuestion(), this).release();
    box->exec();
    // A box that is gone counts as "no". The method then returns without touching m_model or
    // another member, which matters because the editor may be gone as well.
    const bool deletes = box && box->buttonRole(box->clickedButton()) == QMessageBox::DestructiveRole;
    delete box;
    if (!deletes)
        return;
    m_model.deleteConfirmed();
    // Ends the dialog as saving does, so the `closed` callback given to present() runs after a
    // deletion too.
    accept();
}

// Opens the editor and returns at once, without waiting for an answer. The editor deletes itself
// when it closes, so a caller may use the returned pointer only until then.
WorkspaceEditor *WorkspaceEditor::present(WorkspaceMail mail, std::optional<Workspace> editing, QWidget *window,
                                          std::function<void()> closed)
{
    auto *editor = new WorkspaceEditor(std::move(mail), std::move(editing), window);
    editor->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // finished comes for accept and reject alike, so `closed` runs after saving, deleting and
    // cancelling and is not told which it was. It may be empty.
    QObject::connect(editor, &QDialog::finished, editor, [closed = std::move(closed)] {
        if (closed)
            closed();
    });
    editor->open();
    return editor;
}

} // namespace qb
