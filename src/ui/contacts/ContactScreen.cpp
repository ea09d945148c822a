/*
 * Builds the two columns of the contacts screen: the list with its search, label bar and import
 * line, and the card of the selected person. State lives in the contact book: a click or menu item
 * changes the book, and the book's signals make the widgets read it again, so the columns never
 * talk to each other directly. Mail, composing and file import are reached through the handed-in
 * store parts and hooks, which are tested before use because they may be absent. Cards and chips
 * are remade whole rather than updated, which is why much here deals with widgets replaced during
 * their own click.
 */
#include "ui/contacts/ContactScreen.h"

#include "platform/base/StartTask.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/Appearance.h"

#include "contacts/ContactBook.h"
#include "contacts/ContactPictures.h"
#include "contacts/ContactIndex.h"
#include "mail/text/ContactNames.h"
#include "settings/PreferencesStore.h"
#include "core/ShortcutKeys.h"
#include "mail/store/ListShown.h"
#include "mail/store/ListState.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/WindowRequests.h"
#include "mail/store/Notices.h"
#include "platform/base/Text.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/LoadingBar.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Shortcuts.h"
#include "ui/kit/SmallLooks.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/ToolButtons.h"
#include "ui/kit/ListDates.h"
#include "ui/kit/SenderBadge.h"
#include "ui/window/FrameShell.h"
#include <QWidget>
#include "ui/window/MessageCommands.h"

#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace qb {

namespace {

// Free functions have no class to give them a translation context, so they share "Contacts".
QString tr(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("Contacts", text, comment);
}

// Keeps a widget's text in its colour through each change of appearance:
// the palette set once would keep the colour of the appearance it was made in.
class TintKeeper : public QObject {
public:
    // The keeper is a child of the widget it colours, so it dies with it and the plain pointer
    // can't be left dangling.
    TintKeeper(QWidget *widget, const DynamicColor &colour) : QObject(widget), m_widget(widget), m_colour(colour)
    {
        followScheme(widget, [this] { apply(); });
    }
    void set(const DynamicColor &colour)
    {
        m_colour = colour;
        apply();
    }

private:
    void apply()
    {
        const QColor c = m_colour.resolve(m_widget);
        QPalette p = m_widget->palette();
        // Labels, line edits and buttons read their text colour from different roles; setting all
        // three lets one keeper serve any of them. The rest of the palette is kept.
        p.setColor(QPalette::WindowText, c);
        p.setColor(QPalette::Text, c);
        p.setColor(QPalette::ButtonText, c);
        m_widget->setPalette(p);
    }
    QWidget *m_widget;
    DynamicColor m_colour;
};

// The widget's keeper, found by what it was stored under: a search by type
// can't tell a keeper from a widget's own helper objects.
constexpr char tintKeeperProperty[] = "qbTintKeeper";

void tint(QWidget *w, const DynamicColor &colour)
{
    // Only tint() sets the property, always to a keeper that is the widget's child.
    if (auto *keeper = static_cast<TintKeeper *>(w->property(tintKeeperProperty).value<QObject *>())) {
        // A widget has one keeper at most. A second one would put its own colour back at the next
        // change of appearance, so a repeated tint, as the import line does at each refresh,
        // changes the colour of the first.
        keeper->set(colour);
        return;
    }
    auto *keeper = new TintKeeper(w, colour);
    w->setProperty(tintKeeperProperty, QVariant::fromValue<QObject *>(keeper));
    // Puts the colour on before this returns; the keeper's subscription serves the later changes.
    keeper->set(colour);
}

// Names, subjects and organizations come from mail and cards: always plain text.
QLabel *label(const QString &text, qreal size, QFont::Weight weight, const DynamicColor &colour, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(kitFont(size, weight));
    tint(l, colour);
    return l;
}

// The book's pictures, for the badges.
SenderBadge::PictureSource picturesOf(ContactBook *book)
{
    // The source is stored in badges and in the row delegate, which may outlive the book. It then
    // answers with no picture instead of reaching a deleted object.
    QPointer<ContactBook> weak(book);
    return [weak](const QString &email) -> std::optional<QImage> {
        return weak ? weak->pictures().picture(email) : std::nullopt;
    };
}

// A person's round picture, or their initials.
class Badge : public QWidget {
public:
    Badge(MailAddress address, int side, SenderBadge::PictureSource pictures, QWidget *parent)
        : QWidget(parent), m_address(std::move(address)), m_side(side), m_pictures(std::move(pictures))
    {
        // The painted circle uses the side given here and not the current size, so the size is
        // fixed to match it.
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        SenderBadge::Look look;
        look.scheme = schemeOf(this);
        look.pictures = m_pictures;
        SenderBadge::paint(p, QRectF(0, 0, m_side, m_side), m_address, look);
    }

private:
    MailAddress m_address;
    int m_side;
    SenderBadge::PictureSource m_pictures;
};

// A tooltip shows rich text whenever its text looks like it: what came from
// elsewhere is escaped and shown as written.
QString plainTip(const QString &text)
{
    // Text that Qt would take as plain is returned untouched. "<b>Bank</b>" would count as rich,
    // so it is escaped and shown with its tags visible; the pre style keeps its runs of spaces.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void copyText(Notices *notices, const QString &text)
{
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(text);
    // Without notices the text is still copied, just without a word about it.
    if (notices)
        notices->noticeCopied(text);
}

// ---- the list's rows ----

enum Role { ContactRole = Qt::UserRole + 1 };

class ContactRows : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    void set(const QList<Contact> &contacts)
    {
        // A reset makes the view forget its current row, so whoever calls this has to select
        // again; ContactListPane::refresh does so right after.
        beginResetModel();
        m_contacts = contacts;
        endResetModel();
    }
    // There is no range check: a caller passes the row of a valid index of this model.
    const Contact &at(int row) const { return m_contacts.at(row); }
    // Searches from the top and gives -1 when the contact isn't among the rows, as when a search
    // hides the selected person.
    int rowOf(const QString &id) const
    {
        for (int i = 0; i < m_contacts.size(); ++i)
            if (m_contacts[i].id == id)
                return i;
        return -1;
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_contacts.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_contacts.size())
            return {};
        const Contact &c = m_contacts[index.row()];
        // The address stands in for a missing name, the same rule the delegate and the card follow
        // for their titles.
        if (role == Qt::DisplayRole)
            return c.name.isEmpty() ? c.email : c.name;
        if (role == ContactRole)
            return c.id;
        return {};
    }

private:
    QList<Contact> m_contacts;
};

class ContactRowDelegate : public QStyledItemDelegate {
public:
    // The delegate reads contacts straight from the rows object by row number, so it works just
    // with the model it was made for, without a proxy in between.
    ContactRowDelegate(ContactBook *book, const ContactRows *rows, QObject *parent)
        : QStyledItemDelegate(parent), m_book(book), m_rows(rows), m_pictures(picturesOf(book))
    {
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return QSize(100, 64); }
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const Contact &c = m_rows->at(index.row());
        const QWidget *on = option.widget;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF row = option.rect;
        // The selected fill follows the book and not the view's own selection state, so the row
        // agrees with the card shown in the other column.
        const bool selected = m_book && m_book->selectedID() == c.id;
        if (selected || (option.state & QStyle::State_MouseOver))
            p->fillRect(row, (selected ? Palette::highlightFill : Palette::hoverFill).resolve(on));
        SenderBadge::Look look;
        look.scheme = schemeOf(on);
        look.pictures = m_pictures;
        const QRectF badge(row.left() + 16, row.center().y() - 15, 30, 30);
        SenderBadge::paint(*p, badge, MailAddress(c.name, c.email), look);
        const qreal x = badge.right() + 10, right = row.right() - 16;
        const QFont titleFont = kitFont(13, QFont::Medium), addressFont = kitFont(12), detailFont = kitFont(11);
        const qreal th = QFontMetricsF(titleFont).height(), ah = QFontMetricsF(addressFont).height(),
                    dh = QFontMetricsF(detailFont).height();
        // Without a name the address moves up to the title line, and its own line is left out:
        // such a row has two lines instead of three.
        const bool named = !c.name.isEmpty();
        const qreal total = th + dh + 4 + (named ? ah + 2 : 0);
        // The block of lines is set around the middle of the row, so the start depends on the
        // heights of the fonts, and shorter rows begin lower.
        qreal y = row.center().y() - total / 2;
        p->setFont(titleFont);
        // Automated senders get a quieter title, so people stand out in the list.
        p->setPen((c.isAutomated ? Palette::secondaryText : Palette::text).resolve(on));
        p->drawText(QRectF(x, y, right - x, th), Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetricsF(titleFont).elidedText(named ? c.name : c.email, Qt::ElideRight, right - x));
        y += th + 2;
        if (named) {
            p->setFont(addressFont);
            p->setPen(Palette::secondaryText.resolve(on));
            p->drawText(QRectF(x, y, right - x, ah), Qt::AlignVCenter | Qt::AlignLeft,
                        QFontMetricsF(addressFont).elidedText(c.email, Qt::ElideRight, right - x));
            y += ah + 2;
        }
        p->setFont(detailFont);
        p->setPen(Palette::tertiaryText.resolve(on));
        p->drawText(QRectF(x, y, right - x, dh), Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetricsF(detailFont).elidedText(ContactIndex::activityLine(c, Date::now()), Qt::ElideRight, right - x));
        p->setPen(QPen(Palette::line.resolve(on), 1));
        p->drawLine(QPointF(row.left() + 16, row.bottom() - 0.5), QPointF(row.right() - 16, row.bottom() - 0.5));
        p->restore();
    }

private:
    QPointer<ContactBook> m_book;
    const ContactRows *m_rows;
    SenderBadge::PictureSource m_pictures;
};

// A chip of the label bar.
class Chip : public QPushButton {
public:
    // Title and selection are fixed for the life of a chip. A selected one has a heavier font and
    // so another width, and the label bar makes new chips instead of switching old ones.
    Chip(const QString &title, bool selected, QWidget *parent) : QPushButton(title, parent), m_selected(selected)
    {
        setFont(kitFont(12, selected ? QFont::DemiBold : QFont::Normal));
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        // Measured after the font is set above, since the weight changes the width. A title 50
        // wide gives a chip of 70 by 24, with ends of radius 12.
        const int w = QFontMetrics(font()).horizontalAdvance(title) + 20;
        setFixedSize(w, 24);
        setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    }
    bool isSelectedChip() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.fillPath(path, (m_selected ? Palette::selectedFill : Palette::pillFill).resolve(this));
        p.setFont(font());
        p.setPen((m_selected ? Palette::text : Palette::secondaryText).resolve(this));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool m_selected;
};

} // namespace

// Hands out a reference to the stored function, so a caller can put another in its place, for
// example to answer without a dialog. The answer is a trimmed name, or nothing when the dialog is
// cancelled or the name is blank.
std::function<std::optional<QString>(QWidget *)> &askForNewLabel()
{
    static std::function<std::optional<QString>(QWidget *)> ask = [](QWidget *parent) -> std::optional<QString> {
        QDialog dialog(parent);
        dialog.setWindowTitle(tr("New Label"));
        auto *column = new QVBoxLayout(&dialog);
        // This label is rich text for the sake of the bold tags, so the translated title has to be
        // escaped before it goes in.
        auto *title = new QLabel(QStringLiteral("<b>%1</b>").arg(tr("New Label").toHtmlEscaped()), &dialog);
        title->setTextFormat(Qt::RichText);
        column->addWidget(title);
        auto *hint = new QLabel(tr("A label for people, such as Bank or University."), &dialog);
        hint->setTextFormat(Qt::PlainText);
        column->addWidget(hint);
        auto *field = new QLineEdit(&dialog);
        field->setPlaceholderText(tr("Name"));
        field->setFixedSize(240, 24);
        column->addWidget(field);
        auto *buttons = new QDialogButtonBox(&dialog);
        QPushButton *add = buttons->addButton(tr("Add"), QDialogButtonBox::AcceptRole);
        buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
        add->setDefault(true);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        column->addWidget(buttons);
        field->setFocus();
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        // Trimmed before the test, so a name of spaces counts as no name and no invisible label is
        // made.
        const QString name = text::trimmedWhitespaceAndNewlines(field->text());
        return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    };
    return ask;
}

// Replaceable in the same way as askForNewLabel. It is asked from two places: the label bar's chip
// menu, and a label menu that would take a label off its last carriers.
std::function<bool(QWidget *, const QString &)> &confirmRemoveFromEveryone()
{
    static std::function<bool(QWidget *, const QString &)> ask = [](QWidget *parent, const QString &label) {
        QMessageBox box(QMessageBox::Warning, tr("Remove “%1” From Everyone?").arg(label),
                        tr("Remove “%1” From Everyone?").arg(label), QMessageBox::NoButton, parent);
        box.setInformativeText(tr("Nobody will carry the label any more. The people stay."));
        plainMessageBox(&box);
        QPushButton *remove = box.addButton(tr("Remove"), QMessageBox::DestructiveRole);
        QPushButton *cancel = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
        // Cancel is both the default and the escape button, so neither Return nor Escape can
        // remove a label by accident.
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        // True for the Remove button alone; any other way out of the box counts as a no.
        return box.clickedButton() == remove;
    };
    return ask;
}

namespace {

// Whether someone besides `ids` carries the label.
bool labelOutlives(const ContactBook &book, const QString &label, const QStringList &ids)
{
    // If a and b both carry "Bank", taking it off [a] leaves b and the answer is true; taking it
    // off [a, b] leaves nobody and the answer is false.
    const auto &labels = book.contactLabels();
    for (auto it = labels.begin(); it != labels.end(); ++it)
        if (!ids.contains(it.key()) && it.value().contains(label))
            return true;
    return false;
}

} // namespace

// Fills a menu with one checkable item for each label, then "New Label…", all acting on the people
// in `ids`. The menu must be filled anew for each opening, because the labels and check marks are
// read once. Without a book it stays empty.
void fillContactLabelMenu(QMenu *menu, ContactBook *book, const QStringList &ids)
{
    if (!book)
        return;
    // The handlers run later and open dialogs with event loops of their own, during which the book
    // or the parent window can go away. Both are therefore held weakly.
    QPointer<ContactBook> weak(book);
    QPointer<QWidget> parent(menu->parentWidget());
    const QStringList names = book->labelNames();
    for (const QString &name : names) {
        QAction *toggle = menu->addAction(name);
        toggle->setCheckable(true);
        // Checked when all the people carry the label. With a mixed group it is unchecked, and
        // choosing it gives the label to everyone in the group. The test for an empty list is
        // needed because all_of answers true for no people.
        const bool all = !ids.isEmpty() && std::all_of(ids.begin(), ids.end(), [&](const QString &id) {
            return book->contactLabels().value(id).contains(name);
        });
        toggle->setChecked(all);
        // `on` is the state after the click: true gives the label, false takes it off. The ids are
        // copied, since the menu can outlive the caller's list.
        QObject::connect(toggle, &QAction::triggered, menu, [weak, name, ids, parent](bool on) {
            if (!weak)
                return;
            // Taken off the last people who carry it, the label is gone for
            // everyone: asked first, as removing it from everyone is.
            if (!on && !labelOutlives(*weak, name, ids)
                && (!confirmRemoveFromEveryone()(parent ? parent->window() : nullptr, name) || !weak))
                return;
            weak->setLabel(name, on, ids);
        });
    }
    if (!names.isEmpty())
        menu->addSeparator();
    QAction *create = menu->addAction(tr("New Label…"));
    QObject::connect(create, &QAction::triggered, menu, [weak, ids, parent] {
        // The book is tested after the dialog has closed, not before. An existing or new name is
        // given to the people at once; a label isn't made without carriers here, so an empty
        // answer does nothing.
        if (const auto name = askForNewLabel()(parent); name && weak)
            weak->setLabel(*name, true, ids);
    });
}

// ---- the label bar ----

ContactLabelBar::ContactLabelBar(ContactBook *book, QWidget *parent) : QWidget(parent), m_book(book)
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(14, 0, 14, 6);
    // The chips have a container of their own, so a rebuild can empty its layout completely and
    // leave the margins and the stretch of the outer one alone.
    m_row = new QWidget(this);
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    outer->addWidget(m_row);
    outer->addStretch(1);
    if (book) {
        // Two things change the chips: which labels there are, and which one is the filter.
        connect(book, &ContactBook::contactLabelsChanged, this, &ContactLabelBar::rebuild);
        connect(book, &ContactBook::labelFilterChanged, this, &ContactLabelBar::rebuild);
    }
    rebuild();
}

void ContactLabelBar::rebuild()
{
    auto *row = static_cast<QHBoxLayout *>(m_row->layout());
    // takeAt hands over the layout item, which is deleted here. The chip itself has to wait: this
    // often runs inside the click of a chip, whose filter change led here, and deleting it now
    // would pull the object from under its own signal.
    while (QLayoutItem *item = row->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (!m_book)
        return;
    const auto filter = m_book->labelFilter();
    // No filter means everyone, so this chip is selected exactly when none of the labels can be.
    auto *everyone = new Chip(tr("Everyone"), !filter, m_row);
    connect(everyone, &QPushButton::clicked, this, [this] { clickEveryone(); });
    row->addWidget(everyone);
    for (const QString &name : m_book->labelNames()) {
        auto *chip = new Chip(name, filter == name, m_row);
        chip->setProperty("label", name);
        connect(chip, &QPushButton::clicked, this, [this, name] { click(name); });
        // A custom policy makes a right click arrive as a signal with a point in the chip's
        // coordinates, mapped to the screen below.
        chip->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(chip, &QWidget::customContextMenuRequested, this, [this, chip, name](const QPoint &at) {
            // The bar owns the menu: removing the label rebuilds the chips while it is open.
            QMenu menu(this);
            QAction *remove = menu.addAction(tr("Remove “%1” From Everyone").arg(name));
            connect(remove, &QAction::triggered, this, [this, name] { removeFromEveryone(name); });
            menu.exec(chip->mapToGlobal(at));
        });
        row->addWidget(chip);
    }
}

QStringList ContactLabelBar::chipTitles() const
{
    QStringList out;
    // Chips waiting for deletion are still children of the row but no longer in its layout, so the
    // index test leaves them out. With "Bank" as the filter the answer is like "Everyone", "Bank
    // *".
    for (Chip *chip : m_row->findChildren<Chip *>())
        if (!chip->property("gone").toBool() && chip->parentWidget() == m_row && m_row->layout()->indexOf(chip) >= 0)
            out.append(chip->text() + (chip->isSelectedChip() ? QStringLiteral(" *") : QString()));
    return out;
}

void ContactLabelBar::click(const QString &label)
{
    if (!m_book)
        return;
    // A click on the label that is already the filter takes the filter off, so each chip works as
    // a switch.
    m_book->setLabelFilter(m_book->labelFilter() == label ? std::nullopt : std::optional<QString>(label));
}

void ContactLabelBar::clickEveryone()
{
    if (m_book)
        m_book->setLabelFilter(std::nullopt);
}

void ContactLabelBar::removeFromEveryone(const QString &label)
{
    if (!m_book || !confirmRemoveFromEveryone()(window(), label))
        return;
    // Passes all the people who have an entry among the labels, whether or not they carry this
    // one, so nobody is left with it.
    m_book->setLabel(label, false, m_book->contactLabels().keys());
}

// ---- the import line ----

ContactImportLine::ContactImportLine(ContactBook *book, QString appName, ContactHooks hooks, QWidget *parent)
    : QWidget(parent), m_book(book), m_appName(std::move(appName)), m_hooks(std::move(hooks))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 4, 18, 6);
    row->setSpacing(8);
    m_spinner = new Spinner(this, ControlSize::small);
    m_mark = new QLabel(this);
    m_mark->setTextFormat(Qt::PlainText);
    m_text = label(QString(), 12, QFont::Normal, Palette::secondaryText, this);
    m_text->setWordWrap(true);
    m_chooseAgain = new PillButton(tr("Choose a vCard File…"), this, false, ControlSize::regular);
    m_chooseAgain->setObjectName(QStringLiteral("chooseBookAgain"));
    m_chooseFile = new PillButton(tr("Import a vCard File…"), this, false, ControlSize::regular);
    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setToolTip(tr("Close"));
    m_close->setAccessibleName(tr("Close"));
    row->addWidget(m_spinner);
    row->addWidget(m_mark);
    row->addWidget(m_text, 1);
    row->addWidget(m_chooseAgain);
    row->addWidget(m_chooseFile);
    row->addWidget(m_close);
    // The hook is tested at the click as well as in refresh, which hides the button when there is
    // none.
    connect(m_chooseFile, &QPushButton::clicked, this, [this] {
        if (m_hooks.importVCardFile)
            m_hooks.importVCardFile(window());
    });
    connect(m_close, &QToolButton::clicked, this, &ContactImportLine::closeLine);
    connect(m_chooseAgain, &QPushButton::clicked, this, [this] {
        if (m_hooks.chooseBookAgain)
            m_hooks.chooseBookAgain();
    });
    // The line keeps no import state of its own: it is drawn from the book's, now and at each
    // change.
    if (book)
        connect(book, &ContactBook::importStateChanged, this, &ContactImportLine::refresh);
    refresh();
}

void ContactImportLine::refresh()
{
    using K = ContactBook::ImportState::Kind;
    // Without a book the state counts as idle, which hides the line.
    const ContactBook::ImportState state = m_book ? m_book->importState() : ContactBook::ImportState::idle();
    setVisible(state.kind != K::idle);
    const qreal scale = AppTextSize::current().scale();
    m_spinner->setVisible(state.kind == K::importing);
    m_mark->setVisible(state.kind == K::done);
    m_mark->setPixmap(IconSet::pixmap(QStringLiteral("checkmark-circle-02"), QSizeF(14 * scale, 14 * scale),
                                      Palette::secondaryText.resolve(this), devicePixelRatioF()));
    // Shown when access was refused and there is a hook that can do something about it; a button
    // without effect is not offered.
    m_chooseAgain->setVisible(state.kind == K::noAccess && m_hooks.chooseBookAgain);
    // Nobody came from the desktop's books (or they couldn't be read): a file may hold them.
    const bool nobody = state.kind == K::done && state.summary == ContactImport::Summary{};
    // An import that is done with an empty summary offers the file button beside its text, and so
    // does a failed one. One that brought people shows its summary without the button.
    m_chooseFile->setVisible(m_hooks.importVCardFile && (nobody || state.kind == K::failed));
    // A running import can't be dismissed: closing sets the state to idle, and the list pane would
    // then enable its import buttons while the work goes on.
    m_close->setVisible(state.kind != K::importing && state.kind != K::idle);
    m_close->setIcon(QIcon(IconSet::pixmap(QStringLiteral("cancel-01"), QSizeF(11 * scale, 11 * scale),
                                           Palette::tertiaryText.resolve(this), devicePixelRatioF())));
    QString text;
    DynamicColor colour = Palette::secondaryText;
    switch (state.kind) {
    case K::idle: break;
    case K::importing: text = tr("Importing from Contacts…"); break;
    case K::done: text = state.summary.text(); break;
    case K::noAccess:
        // Restricted access gets a sentence without the application's name, as distinct from
        // access that is merely off for this application.
        text = state.restricted ? tr("Contacts access is restricted on this computer.")
                                : tr("Contacts access is off for %1.").arg(m_appName);
        break;
    case K::failed:
        text = state.message;
        // The same colour is given for both appearances, so a failure keeps one red.
        colour = DynamicColor{Palette::dangerRgb, Palette::dangerRgb};
        break;
    }
    m_text->setText(text);
    tint(m_text, colour);
}

QString ContactImportLine::text() const
{
    // Visibility is asked relative to the parent, so the answer is right even before the window is
    // on screen. A line without a parent has nothing to compare with and gives its text as it is.
    return isVisibleTo(parentWidget()) || !parentWidget() ? m_text->text() : QString();
}

bool ContactImportLine::offersFile() const
{
    // isHidden looks at the button's own state, so this too holds before the window is shown.
    return !m_chooseFile->isHidden();
}

bool ContactImportLine::closable() const
{
    return !m_close->isHidden();
}

void ContactImportLine::closeLine()
{
    // Closing goes through the book instead of hiding the widget, because the next refresh would
    // otherwise bring the line back from the unchanged state.
    if (m_book)
        m_book->setImportState(ContactBook::ImportState::idle());
}

// ---- the list column ----

ContactListPane::ContactListPane(ContactBook *book, ContactMail mail, PreferencesStore *preferences, ContactHooks hooks,
                                 QString appName, QWidget *parent)
    : QWidget(parent), m_book(book), m_mail(std::move(mail)), m_preferences(preferences), m_hooks(std::move(hooks))
{
    // The column is stacked from the top: title row, hairline, search, labels, import line and the
    // body, which takes the remaining height. The first refresh touches nearly all of these
    // widgets, so it comes last.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *titleRow = new QWidget(this);
    titleRow->setFixedHeight(58);
    auto *title = new QHBoxLayout(titleRow);
    title->setContentsMargins(14, 0, 14, 0);
    title->setSpacing(8);
    title->addWidget(label(tr("Contacts"), 17, QFont::DemiBold, Palette::text, titleRow));
    m_count = new Pill(QString(), titleRow);
    title->addWidget(m_count);
    title->addStretch(1);
    auto *tools = new ToolGroup(false, titleRow);
    m_sortMenu = new ToolMenu(tr("Sort"), HugeIcon::sort, 16, tools, tr("Sort"));
    auto *newMessage = new ToolButton(tr("New Message"), HugeIcon::newMessage, tools);
    m_importButton = new ToolButton(tr("Import from Contacts"), HugeIcon::importContacts, tools);
    m_moreMenu = new ToolMenu(tr("More"), HugeIcon::moreHorizontal, 16, tools, tr("More"));
    tools->addItem(m_sortMenu);
    tools->addItem(m_importButton);
    tools->addItem(m_moreMenu);
    tools->addItem(newMessage);
    title->addWidget(tools);
    column->addWidget(titleRow);
    // The tooltip names the shortcut from the user's own scheme, read once when the pane is made.
    // Without preferences it isn't set here.
    if (preferences) {
        const ShortcutKeys keys{preferences->shortcutScheme(), preferences->customShortcuts()};
        newMessage->setToolTip(plainToolTip(tr("New Message") + titleSuffix(keys.shortcut(ShortcutAction::newMessage))));
    }
    connect(newMessage, &QAbstractButton::clicked, this, [this] {
        if (m_hooks.newMessage)
            m_hooks.newMessage();
    });
    QPointer<ContactBook> weakBook(book);
    // Shared by the toolbar button and the button of the empty page, so both start an import in
    // the same way and do nothing once the book is gone.
    auto importNow = [weakBook] {
        if (weakBook)
            startTask(weakBook->importContacts());
    };
    connect(m_importButton, &QAbstractButton::clicked, this, importNow);
    QAction *importFile = m_moreMenu->menu()->addAction(tr("Import a vCard File…"));
    // Greyed out when nobody handed in a way to import a file.
    importFile->setEnabled(bool(m_hooks.importVCardFile));
    connect(importFile, &QAction::triggered, this, [this] {
        if (m_hooks.importVCardFile)
            m_hooks.importVCardFile(window());
    });
    QMenu *sortMenu = m_sortMenu->menu();
    sortMenu->addSection(tr("Sort By"));
    for (ContactSort sort : allContactSorts()) {
        QAction *item = sortMenu->addAction(contactSortTitle(sort));
        item->setCheckable(true);
        // Kept in the order of allContactSorts(), because refresh pairs items and sorts by their
        // index when it sets the check marks.
        m_sortItems.append(item);
        connect(item, &QAction::triggered, this, [weakBook, sort] {
            if (weakBook)
                weakBook->setSort(sort);
        });
    }

    auto *hairline = new Hairline(this);
    column->addWidget(hairline);
    // Laid over the hairline by hand and not put in the column's layout, so starting and stopping
    // it doesn't shift what lies below.
    m_loading = new LoadingBar(hairline);
    m_loading->setGeometry(0, 0, 200, 2);

    m_searchBox = new QWidget(this);
    auto *searchOuter = new QHBoxLayout(m_searchBox);
    searchOuter->setContentsMargins(14, 12, 14, 6);
    auto *capsule = new QWidget(m_searchBox);
    // The name matters: eventFilter finds the capsule by it and draws the rounded border.
    capsule->setObjectName(QStringLiteral("capsule"));
    capsule->setFixedHeight(36);
    auto *searchRow = new QHBoxLayout(capsule);
    searchRow->setContentsMargins(14, 0, 14, 0);
    searchRow->setSpacing(8);
    m_searchIcon = new QLabel(capsule);
    m_searchIcon->setTextFormat(Qt::PlainText);
    m_search = new QLineEdit(capsule);
    m_search->setFrame(false);
    m_search->setFont(kitFont(13));
    m_search->setPlaceholderText(tr("Search Contacts"));
    m_clear = new QToolButton(capsule);
    m_clear->setAutoRaise(true);
    m_clear->setToolTip(tr("Clear Search"));
    searchRow->addWidget(m_searchIcon);
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(m_clear);
    searchOuter->addWidget(capsule);
    column->addWidget(m_searchBox);
    capsule->installEventFilter(this);
    // Each change of the text asks the book again. Clearing the search, by button or by Escape,
    // comes through here too and needs no refresh of its own.
    connect(m_search, &QLineEdit::textChanged, this, &ContactListPane::refresh);
    connect(m_clear, &QToolButton::clicked, this, [this] { m_search->clear(); });
    m_search->installEventFilter(this);

    m_labelBar = new ContactLabelBar(book, this);
    column->addWidget(m_labelBar);
    // Gives m_hooks and not the parameter, which was moved from in the initializer list. The
    // application's name isn't needed after this, so it can be moved.
    m_importLine = new ContactImportLine(book, std::move(appName), m_hooks, this);
    column->addWidget(m_importLine);

    auto *body = new QStackedWidget(this);
    // The member has a more general type, as ContactRows is private to these functions. The casts
    // back to ContactRows elsewhere rely on the model being made here and never replaced.
    m_rows = new ContactRows(this);
    m_list = new QListView(body);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(new ContactRowDelegate(book, static_cast<ContactRows *>(m_rows), m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // The delegate gives the same height for each row, so the view may measure one and skip the
    // rest, which keeps long lists quick.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setMouseTracking(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->installEventFilter(this);
    // Covers moves with the arrow keys as well as clicks. An invalid index means there is no
    // current row; the book's selection is then left as it was.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &index) {
        if (index.isValid() && m_book)
            m_book->setSelectedID(static_cast<ContactRows *>(m_rows)->at(index.row()).id);
    });
    // A click on the row that is already current changes nothing in the selection model and gives
    // no currentChanged, so it is passed to the book from here.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && m_book)
            m_book->setSelectedID(static_cast<ContactRows *>(m_rows)->at(index.row()).id);
    });
    connect(m_list, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            writeTo(static_cast<ContactRows *>(m_rows)->at(index.row()).id);
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_list->indexAt(at);
        QStringList ids;
        // Beside the rows the list of ids stays empty, fillRowMenu adds nothing, and the test
        // below keeps an empty menu from opening.
        if (index.isValid())
            ids.append(static_cast<ContactRows *>(m_rows)->at(index.row()).id);
        QMenu menu(m_list);
        fillRowMenu(&menu, ids);
        if (!menu.isEmpty())
            menu.exec(m_list->viewport()->mapToGlobal(at));
    });
    body->addWidget(m_list);

    // Page 0 is the spinner and page 1 the text with the import button; refresh and emptyText go
    // by these numbers, so the order of the two addWidget calls is fixed.
    m_empty = new QStackedWidget(body);
    m_emptySpinner = new Spinner(m_empty);
    auto *spinnerPage = new QWidget(m_empty);
    auto *spinnerColumn = new QVBoxLayout(spinnerPage);
    spinnerColumn->addStretch(1);
    spinnerColumn->addWidget(m_emptySpinner, 0, Qt::AlignHCenter);
    spinnerColumn->addStretch(1);
    m_empty->addWidget(spinnerPage);
    auto *emptyPage = new QWidget(m_empty);
    auto *emptyColumn = new QVBoxLayout(emptyPage);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch(1);
    m_emptyTitle = label(QString(), 15, QFont::DemiBold, Palette::text, emptyPage);
    m_emptyText = label(QString(), 13, QFont::Normal, Palette::secondaryText, emptyPage);
    m_emptyText->setWordWrap(true);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyImport = new PillButton(tr("Import from Contacts"), emptyPage, false, ControlSize::regular);
    connect(m_emptyImport, &QPushButton::clicked, this, importNow);
    emptyColumn->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(m_emptyImport, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    m_empty->addWidget(emptyPage);
    body->addWidget(m_empty);
    column->addWidget(body, 1);

    if (book) {
        // All these changes end in the same refresh. The import state is among them because it
        // enables the import buttons, and the selection because the current row follows the book.
        for (auto signal : {&ContactBook::contactsChanged, &ContactBook::isIndexingChanged, &ContactBook::sortChanged,
                            &ContactBook::labelFilterChanged, &ContactBook::contactLabelsChanged,
                            &ContactBook::importStateChanged, &ContactBook::selectedIDChanged})
            connect(book, signal, this, &ContactListPane::refresh);
    }
    if (m_mail) {
        // Remembers the request that is already there, so that one made before this pane existed
        // doesn't pull the keyboard into the search. A later value that differs is a new request.
        m_focusRequest = m_mail.requests->searchFocusRequest();
        connect(m_mail.storeSignals, &StoreSignals::changed, this, [this](StoreSignals::Property p) {
            if (p == StoreSignals::Property::searchFocusRequest && m_mail
                && m_mail.requests->searchFocusRequest() != m_focusRequest) {
                m_focusRequest = m_mail.requests->searchFocusRequest();
                m_search->setFocus();
            }
        });
    }
    restyle();
    refresh();
}

// Pixmaps and palette entries hold resolved colours, which a change of appearance leaves behind,
// so they are made again. Just the children's palettes are set: setting the pane's own would come
// back here through changeEvent.
void ContactListPane::restyle()
{
    const qreal scale = AppTextSize::current().scale();
    m_searchIcon->setPixmap(IconSet::pixmap(HugeIcon::search, QSizeF(15 * scale, 15 * scale),
                                            Palette::tertiaryText.resolve(this), devicePixelRatioF()));
    m_clear->setIcon(QIcon(IconSet::pixmap(QStringLiteral("cancel-01"), QSizeF(11 * scale, 11 * scale),
                                           Palette::tertiaryText.resolve(this), devicePixelRatioF())));
    QPalette fp = m_search->palette();
    fp.setColor(QPalette::Base, Qt::transparent);
    fp.setColor(QPalette::Text, Palette::text.resolve(this));
    fp.setColor(QPalette::PlaceholderText, Palette::tertiaryText.resolve(this));
    m_search->setPalette(fp);
    QPalette lp = m_list->palette();
    lp.setColor(QPalette::Base, Qt::transparent);
    m_list->setPalette(lp);
}

void ContactListPane::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void ContactListPane::paintEvent(QPaintEvent *)
{
    // The header lies on the card colour.
    QPainter p(this);
    // The list's parent is the stacked body, a direct child of the pane, so its y is the height of
    // everything above it. With the body at 160, rows 0 to 159 are filled.
    p.fillRect(QRect(0, 0, width(), m_list->parentWidget()->y()), ChoiceColors::cardColor().resolve(this));
}

bool ContactListPane::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Escape empties the search and gives the keyboard to the list, so the arrow keys work
        // right after it.
        if (key->key() == Qt::Key_Escape) {
            m_search->clear();
            m_list->setFocus();
            return true;
        }
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Return writes to the person selected in the book. With nobody selected the key goes on
        // to the list as usual.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_book && m_book->selectedID()) {
            writeTo(*m_book->selectedID());
            return true;
        }
    }
    if (watched->objectName() == QLatin1String("capsule") && event->type() == QEvent::Paint) {
        auto *w = static_cast<QWidget *>(watched);
        QPainter p(w);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Moved in by half a pixel so the one-pixel pen falls on whole pixels. A capsule 36 high
        // gives a border 35 high with a radius of 17.5.
        const QRectF r = QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        path.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(QPen(Palette::border.resolve(w), 1));
        p.drawPath(path);
        // Reporting the paint event as handled skips the widget's own painting; its child widgets
        // still paint themselves.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Brings the whole column in line with the book and the search text: rows, current row, count,
// menus, buttons, and which page of the body shows. It is the one place that does so, so handlers
// change the book or the text and don't touch these widgets.
void ContactListPane::refresh()
{
    if (!m_book)
        return;
    const QString query = m_search->text();
    m_shown = m_book->shownContacts(query);
    auto *rows = static_cast<ContactRows *>(m_rows);
    rows->set(m_shown);
    // The reset above dropped the current row, so it is found again by id. When the search hides
    // the person, no row becomes current, but the book keeps the selection and the card stays.
    if (m_book->selectedID()) {
        const int row = rows->rowOf(*m_book->selectedID());
        // This runs the currentChanged handler, which hands the book the id it already has.
        if (row >= 0)
            m_list->selectionModel()->setCurrentIndex(m_rows->index(row), QItemSelectionModel::ClearAndSelect);
    }
    m_count->setVisible(!m_shown.isEmpty());
    m_count->setText(QLocale().toString(m_shown.size()));
    m_clear->setVisible(!query.isEmpty());
    m_sortMenu->setTitle(tr("Sort: %1").arg(contactSortTitle(m_book->sort())));
    // Relies on m_sortItems having been filled in this same order. Setting all the marks keeps
    // exactly the current sort checked, even after a click has toggled an item by itself.
    for (int i = 0; i < m_sortItems.size(); ++i)
        m_sortItems[i]->setChecked(allContactSorts().value(i) == m_book->sort());
    const bool importing = m_book->importState().kind == ContactBook::ImportState::Kind::importing;
    m_importButton->setEnabled(!importing);
    m_emptyImport->setEnabled(!importing);
    m_loading->model().setActive(m_book->isIndexing());
    // Without labels the bar would hold "Everyone" alone, which filters nothing.
    m_labelBar->setVisible(!m_book->labelNames().isEmpty());
    auto *body = static_cast<QStackedWidget *>(m_list->parentWidget());
    if (!m_shown.isEmpty()) {
        body->setCurrentWidget(m_list);
        return;
    }
    body->setCurrentWidget(m_empty);
    // While the index is being built an empty list proves nothing yet, so the spinner shows
    // instead of a sentence that may soon be untrue.
    if (m_book->isIndexing()) {
        m_empty->setCurrentIndex(0);
        return;
    }
    m_empty->setCurrentIndex(1);
    // Tells an empty book from a search or filter that matches nobody. With 40 contacts and "zz"
    // typed the title is "No Results" and the import button is hidden, since importing isn't the
    // answer there.
    if (m_book->contacts().isEmpty()) {
        m_emptyTitle->setText(tr("No Contacts"));
        m_emptyText->setText(tr("The people you write to and hear from show up here."));
        m_emptyImport->show();
    } else {
        m_emptyTitle->setText(tr("No Results"));
        m_emptyText->setText(tr("No contact matches “%1”.").arg(query));
        m_emptyImport->hide();
    }
}

QString ContactListPane::emptyText() const
{
    auto *body = static_cast<QStackedWidget *>(m_list->parentWidget());
    // Empty while rows are on show, "spinner" while the index is being built, otherwise title and
    // sentence joined, as in "No Contacts: The people you write to…".
    if (body->currentWidget() != m_empty)
        return {};
    if (m_empty->currentIndex() == 0)
        return QStringLiteral("spinner");
    return m_emptyTitle->text() + QStringLiteral(": ") + m_emptyText->text();
}

void ContactListPane::fillRowMenu(QMenu *menu, const QStringList &ids)
{
    if (!m_book || ids.isEmpty())
        return;
    // Writing and copying make sense for one person; the label menu serves a group as well. An id
    // the book no longer knows gets just the labels.
    if (ids.size() == 1)
        if (const auto contact = m_book->contact(ids.first())) {
            // Copied out of the contact, because the actions run after this function has returned.
            const QString id = contact->id, email = contact->email;
            connect(menu->addAction(tr("New Message")), &QAction::triggered, this, [this, id] { writeTo(id); });
            connect(menu->addAction(tr("Copy Address")), &QAction::triggered, this, [this, email] { copyText(m_mail ? m_mail.notices : nullptr, email); });
        }
    menu->addSeparator();
    QMenu *labels = menu->addMenu(tr("Labels"));
    fillContactLabelMenu(labels, m_book, ids);
}

void ContactListPane::writeTo(const QString &id)
{
    if (!m_book)
        return;
    // Looked up at the moment of use, so a person who has gone meanwhile is passed over. The book
    // may also answer with no draft, and then nothing opens.
    const auto contact = m_book->contact(id);
    if (!contact)
        return;
    if (const auto draft = m_book->newMessage(*contact); draft && m_hooks.compose)
        m_hooks.compose(*draft);
}

// ---- the detail column ----

ContactDetailPane::ContactDetailPane(ContactBook *book, ContactMail mail, FrameShell *shell, ContactHooks hooks,
                                     QWidget *parent)
    : QWidget(parent), m_book(book), m_mail(std::move(mail)), m_shell(shell), m_hooks(std::move(hooks))
{
    // The stack has three pages: 0 the placeholder, 1 the scroll area with the card, 2 a blank
    // one. refresh picks among them.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack);
    m_placeholder = new QWidget(m_stack);
    auto *place = new QVBoxLayout(m_placeholder);
    place->setSpacing(10);
    place->addStretch(1);
    m_placeholderIcon = new QLabel(m_placeholder);
    m_placeholderIcon->setTextFormat(Qt::PlainText);
    m_placeholderTitle = label(QString(), 17, QFont::DemiBold, Palette::text, m_placeholder);
    m_placeholderText = label(tr("Choose someone to see your mail with them."), 13, QFont::Normal, Palette::secondaryText,
                              m_placeholder);
    place->addWidget(m_placeholderIcon, 0, Qt::AlignHCenter);
    place->addWidget(m_placeholderTitle, 0, Qt::AlignHCenter);
    place->addWidget(m_placeholderText, 0, Qt::AlignHCenter);
    place->addStretch(1);
    m_stack->addWidget(m_placeholder);
    m_scroll = new QScrollArea(m_stack);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_stack->addWidget(m_scroll);
    // The blank page, reached by its index 2: with no contacts at all, the list column already
    // says so and this side stays quiet.
    m_stack->addWidget(new QWidget(m_stack));
    if (book)
        for (auto signal : {&ContactBook::selectedIDChanged, &ContactBook::contactsChanged, &ContactBook::contactLabelsChanged})
            connect(book, signal, this, &ContactDetailPane::refresh);
    // Mail that arrives or goes changes the recent messages on the card, so the store's tick
    // rebuilds it as well.
    if (m_mail)
        connect(m_mail.storeSignals, &StoreSignals::messagesTickChanged, this, &ContactDetailPane::refresh);
    refresh();
}

void ContactDetailPane::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The card's icons and the ground of its facts are resolved when it is made, so a new
    // appearance needs a new card.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

QString ContactDetailPane::placeholderTitle() const
{
    return m_stack->currentWidget() == m_placeholder ? m_placeholderTitle->text() : QString();
}

void ContactDetailPane::refresh()
{
    if (!m_book)
        return;
    if (m_menuOpen) {
        // The card holds the open menu's button: it is replaced once the menu is gone.
        m_stale = true;
        return;
    }
    // Cleared once the refresh really happens, so a change put off during a menu is made up for
    // once.
    m_stale = false;
    const auto contact = m_book->contact(m_book->selectedID());
    if (contact) {
        QWidget *card = makeCard(*contact);
        // The scroll area takes the new card and deletes the one before it at once. That is why
        // this must not run while a menu opened from the old card is still in use.
        m_scroll->setWidget(card);
        m_card = card;
        m_stack->setCurrentWidget(m_scroll);
        return;
    }
    const qsizetype count = m_book->contacts().size();
    // Reached when nobody is selected or the selected person is no longer in the book. The old
    // card remains in the scroll area, out of sight, until another replaces it.
    if (count == 0) {
        m_stack->setCurrentIndex(2);
        return;
    }
    const qreal scale = AppTextSize::current().scale();
    m_placeholderIcon->setPixmap(IconSet::pixmap(QStringLiteral("contact-book"), QSizeF(44 * scale, 44 * scale),
                                                 Palette::tertiaryText.resolve(this), devicePixelRatioF()));
    // One contact gives "1 Contact", twelve give "12 Contacts".
    m_placeholderTitle->setText(count == 1 ? tr("1 Contact") : tr("%1 Contacts").arg(count));
    m_stack->setCurrentWidget(m_placeholder);
}

// Builds the whole card for one person from top to bottom: header, actions, facts, recent
// messages. The page starts as a child of the pane and is handed to the scroll area by refresh.
// Its buttons connect to the pane, and those connections end when the card is deleted.
QWidget *ContactDetailPane::makeCard(const Contact &c)
{
    const qreal scale = AppTextSize::current().scale();
    // Made inside the pane, so that its colours are the pane's appearance.
    auto *page = new QWidget(this);
    auto *outer = new QHBoxLayout(page);
    outer->setContentsMargins(44, 30, 44, 24);
    auto *card = new QWidget(page);
    card->setObjectName(QStringLiteral("card"));
    // In a wide window the card stops growing at 720 and stays centred between the margins.
    card->setMaximumWidth(720);
    outer->addWidget(card, 1, Qt::AlignTop | Qt::AlignHCenter);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);

    // The header.
    auto *header = new QHBoxLayout;
    header->setSpacing(16);
    header->addWidget(new Badge(MailAddress(c.name, c.email), 64, picturesOf(m_book), card), 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(6);
    auto *title = label(c.name.isEmpty() ? c.email : c.name, 22, QFont::DemiBold, Palette::text, card);
    title->setObjectName(QStringLiteral("title"));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    title->setWordWrap(true);
    lines->addWidget(title);
    if (!c.organization.isEmpty()) {
        auto *org = label(c.organization, 13, QFont::Normal, Palette::secondaryText, card);
        org->setObjectName(QStringLiteral("organization"));
        org->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(org);
    }
    // Makes a clickable pill: a flat button with a Pill inside it. The object name lets cardTexts
    // report it as a pill.
    auto pillButton = [&](const QString &text, const QString &tip) {
        auto *b = new QPushButton(card);
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(plainToolTip(tip));
        auto *l = new QHBoxLayout(b);
        l->setContentsMargins(0, 0, 0, 0);
        auto *pill = new Pill(text, b);
        // Without this the pill would take the mouse press and the button around it would never be
        // clicked.
        pill->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->addWidget(pill);
        b->setFixedSize(pill->sizeHint());
        b->setObjectName(QStringLiteral("pill"));
        b->setProperty("text", text);
        return b;
    };
    auto *badges = new QHBoxLayout;
    badges->setSpacing(6);
    auto *address = pillButton(c.email, tr("Copy address"));
    // The contact is passed in by reference and the click handlers run long after this call, so
    // they keep copies of the strings they need.
    const QString email = c.email;
    connect(address, &QPushButton::clicked, this, [this, email] { copyText(m_mail ? m_mail.notices : nullptr, email); });
    badges->addWidget(address);
    if (c.isAutomated) {
        auto *p = new Pill(tr("Automated"), card);
        p->setToolTip(tr("Sends for a service, not a person: suggested after people"));
        p->setObjectName(QStringLiteral("pill"));
        p->setProperty("text", tr("Automated"));
        badges->addWidget(p);
    }
    // A contact that wasn't imported has no source here and gets no pill; otherwise it tells a
    // vCard file from the desktop's contacts.
    if (c.importedFrom) {
        const bool fromFile = *c.importedFrom == ContactSource::vCardFile;
        const QString where = fromFile ? tr("From a File") : tr("From Contacts");
        auto *p = new Pill(where, card);
        p->setToolTip(fromFile ? tr("Imported from a vCard file") : tr("Imported from Contacts"));
        p->setObjectName(QStringLiteral("pill"));
        p->setProperty("text", where);
        badges->addWidget(p);
    }
    badges->addStretch(1);
    lines->addLayout(badges);
    const QStringList labels = m_book->contactLabels().value(c.id);
    if (!labels.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *icon = new QLabel(card);
        icon->setTextFormat(Qt::PlainText);
        icon->setPixmap(IconSet::pixmap(HugeIcon::label, QSizeF(13 * scale, 13 * scale), Palette::tertiaryText.resolve(card),
                                        devicePixelRatioF()));
        row->addWidget(icon);
        QPointer<ContactBook> book(m_book);
        for (const QString &name : labels) {
            auto *b = pillButton(name, plainTip(tr("Everyone labelled %1").arg(name)));
            // Filters the list column through the book. This pane doesn't listen to the filter, so
            // the change itself isn't a reason to rebuild the card under the clicked pill.
            connect(b, &QPushButton::clicked, this, [book, name] {
                if (book)
                    book->setLabelFilter(name);
            });
            row->addWidget(b);
        }
        row->addStretch(1);
        lines->addLayout(row);
    }
    // The row with its icon is made just when there are numbers, so a person without any leaves no
    // gap.
    if (!c.phones.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *icon = new QLabel(card);
        icon->setTextFormat(Qt::PlainText);
        icon->setPixmap(IconSet::pixmap(QStringLiteral("call"), QSizeF(13 * scale, 13 * scale),
                                        Palette::tertiaryText.resolve(card), devicePixelRatioF()));
        row->addWidget(icon);
        for (const QString &number : c.phones) {
            auto *b = pillButton(number, tr("Copy number"));
            b->setAccessibleName(tr("Copy %1").arg(number));
            connect(b, &QPushButton::clicked, this, [this, number] { copyText(m_mail ? m_mail.notices : nullptr, number); });
            row->addWidget(b);
        }
        row->addStretch(1);
        lines->addLayout(row);
    }
    header->addLayout(lines, 1);
    column->addLayout(header);

    // The actions.
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    auto *write = new PillButton(tr("New Message"), card, false, ControlSize::extraLarge);
    write->setIcon(QIcon(IconSet::pixmap(HugeIcon::newMessage, QSizeF(15 * scale, 15 * scale), Palette::text.resolve(card),
                                         devicePixelRatioF())));
    const QString id = c.id;
    // Keeps the id and asks the book again at the click, so the draft is made from the contact as
    // it is then and not as it was when the card was built.
    connect(write, &QPushButton::clicked, this, [this, id] {
        if (!m_book)
            return;
        if (const auto contact = m_book->contact(id))
            if (const auto draft = m_book->newMessage(*contact); draft && m_hooks.compose)
                m_hooks.compose(*draft);
    });
    auto *copy = new PillButton(tr("Copy Address"), card, false, ControlSize::extraLarge);
    copy->setIcon(QIcon(IconSet::pixmap(HugeIcon::copy, QSizeF(15 * scale, 15 * scale), Palette::text.resolve(card),
                                        devicePixelRatioF())));
    connect(copy, &QPushButton::clicked, this, [this, email] { copyText(m_mail ? m_mail.notices : nullptr, email); });
    auto *labelButton = new PillButton(tr("Labels"), card, false, ControlSize::extraLarge);
    labelButton->setIcon(QIcon(IconSet::pixmap(HugeIcon::label, QSizeF(15 * scale, 15 * scale), Palette::text.resolve(card),
                                               devicePixelRatioF())));
    labelButton->setObjectName(QStringLiteral("labels"));
    connect(labelButton, &QPushButton::clicked, this, [this, labelButton, id] { openLabelMenu(labelButton, id); });
    actions->addWidget(write);
    actions->addWidget(copy);
    actions->addWidget(labelButton);
    actions->addStretch(1);
    column->addLayout(actions);

    // The facts.
    auto *facts = new QWidget(card);
    facts->setObjectName(QStringLiteral("facts"));
    facts->setAutoFillBackground(true);
    QPalette fp = facts->palette();
    fp.setColor(QPalette::Window, Palette::pillFill.resolve(card));
    facts->setPalette(fp);
    auto *factsColumn = new QVBoxLayout(facts);
    factsColumn->setContentsMargins(14, 14, 14, 14);
    factsColumn->setSpacing(12);
    auto *stats = new QHBoxLayout;
    stats->setSpacing(28);
    // Adds a small column with a name above its value. The object name of the value lets it be
    // found among the card's other labels.
    auto stat = [&](const QString &name, const QString &value) {
        auto *cell = new QVBoxLayout;
        cell->setSpacing(3);
        cell->addWidget(label(name, 11, QFont::Medium, Palette::tertiaryText, facts));
        auto *v = label(value, 15, QFont::DemiBold, Palette::text, facts);
        v->setObjectName(QStringLiteral("stat"));
        cell->addWidget(v);
        stats->addLayout(cell);
    };
    // Both counts are shown even when they are 0, while the dates below appear just when the
    // contact has them.
    stat(tr("Received"), QString::number(c.received));
    stat(tr("Sent"), QString::number(c.sent));
    const QLocale locale;
    // The moment is moved to the system's time zone before the day is taken. A message of 23:30
    // UTC belongs to the next day for a reader two hours ahead.
    if (c.firstDate)
        stat(tr("First"), locale.toString(c.firstDate->toDateTime().toTimeZone(systemZone()).date(), QLocale::ShortFormat));
    if (c.lastDate)
        stat(tr("Latest"), locale.toString(c.lastDate->toDateTime().toTimeZone(systemZone()).date(), QLocale::ShortFormat));
    stats->addStretch(1);
    factsColumn->addLayout(stats);
    // With a single account it goes without saying which one the mail came through, so the line
    // needs at least two.
    if (m_mail && m_mail.directory->accounts().size() > 1) {
        QStringList names;
        for (const MailAccount &a : m_mail.directory->accounts())
            if (c.accountIDs.contains(a.id))
                names.append(a.displayName());
        if (!names.isEmpty()) {
            // One name stands alone, two give "A and B", three give "A, B and C": all but the last
            // are joined by commas, then the last is added.
            const QString joined = names.size() == 1 ? names.first()
                                                     : QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral(", "))
                                                           + tr(" and ") + names.last();
            auto *through = label(tr("Through %1").arg(joined), 12, QFont::Normal, Palette::secondaryText, facts);
            through->setObjectName(QStringLiteral("through"));
            factsColumn->addWidget(through);
        }
    }
    column->addWidget(facts);

    // The recent messages.
    auto *recent = new QVBoxLayout;
    recent->setSpacing(4);
    auto *heading = label(tr("Recent Messages"), 13, QFont::DemiBold, Palette::text, card);
    heading->setContentsMargins(0, 0, 0, 6);
    recent->addWidget(heading);
    const QList<MailMessage> messages = m_book->recentMessages(c);
    // Without a store there are no own addresses to compare with, so each message below counts as
    // received.
    const QSet<QString> own = m_mail ? m_mail.directory->ownAddresses() : QSet<QString>();
    if (messages.isEmpty()) {
        QString text;
        // The order of the tests decides the text. Counted mail comes first: 3 received but none
        // at hand means it isn't loaded. After that, having been written to goes before having
        // been imported, so an imported person with a recent rank gets the text about the sent
        // message.
        if (c.received + c.sent >= 1)
            text = tr("None of their messages is loaded right now.");
        else if (c.recentRank)
            text = tr("Written to from this computer. The sent message isn't among the mail kept here.");
        else if (c.importedFrom)
            text = tr("No mail with them yet.");
        else
            text = tr("Written to from this computer. The sent message isn't among the mail kept here.");
        auto *none = label(text, 13, QFont::Normal, Palette::secondaryText, card);
        none->setObjectName(QStringLiteral("noMessages"));
        none->setWordWrap(true);
        recent->addWidget(none);
    }
    for (const MailMessage &m : messages) {
        // The address is lowered before the lookup, so this relies on the own addresses being held
        // in lower case.
        const bool mine = own.contains(m->from->email.toLower());
        auto *row = new QPushButton(card);
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setFixedHeight(48);
        row->setObjectName(QStringLiteral("message"));
        // The first that exists is taken: "You" for own mail, the name known for the address, the
        // name in the message, and last the bare address.
        const QString sender = mine ? tr("You")
                                    : ContactNames::name(m->from->email).value_or(m->from->name.isEmpty() ? m->from->email : m->from->name);
        // The row is a button without a text of its own, so a screen reader needs the direction,
        // sender and subject from here.
        row->setAccessibleName(mine ? tr("Sent: ") + m->subject : tr("From %1: ").arg(sender) + m->subject);
        auto *l = new QHBoxLayout(row);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(10);
        auto *icon = new QLabel(row);
        icon->setTextFormat(Qt::PlainText);
        icon->setPixmap(IconSet::pixmap(mine ? HugeIcon::sent : HugeIcon::mailReceive, QSizeF(15 * scale, 15 * scale),
                                        Palette::tertiaryText.resolve(card), devicePixelRatioF()));
        icon->setToolTip(mine ? tr("Sent") : tr("Received"));
        l->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(sender, 13, QFont::Medium, Palette::text, row));
        texts->addWidget(label(m->subject.isEmpty() ? tr("(No Subject)") : m->subject, 12, QFont::Normal,
                               Palette::secondaryText, row));
        l->addLayout(texts, 1);
        l->addWidget(label(listDateText(m->date), 12, QFont::Normal, Palette::tertiaryText, row));
        // Runs after all the labels are in the row, so that each lets the mouse through and a
        // click anywhere on the row reaches the button.
        for (QLabel *child : row->findChildren<QLabel *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A copy for the handler, since the list of messages ends with this function.
        const MailMessage message = m;
        connect(row, &QPushButton::clicked, this, [this, message] { showInMail(message); });
        recent->addWidget(row);
    }
    column->addLayout(recent);
    column->addStretch(1);
    return page;
}

// Opens the labels of one person under the button. exec runs an event loop of its own, in which
// the book's signals still reach refresh; the flag makes refresh note the change and wait.
void ContactDetailPane::openLabelMenu(QWidget *button, const QString &id)
{
    // The pane owns the menu, and the card stays while the menu runs: a label
    // changed from it (or "New Label…") changes the book, whose signal would
    // otherwise delete the card, its button and the menu inside their exec.
    QMenu menu(this);
    fillContactLabelMenu(&menu, m_book, {id});
    m_menuOpen = true;
    menu.exec(button->mapToGlobal(QPoint(0, button->height())));
    // Lowered before the refresh is queued, which would otherwise be put off once more.
    m_menuOpen = false;
    // Not at once: the card's button is still delivering its click.
    if (m_stale)
        QMetaObject::invokeMethod(this, &ContactDetailPane::refresh, Qt::QueuedConnection);
}

QStringList ContactDetailPane::cardTexts() const
{
    QStringList out;
    // A card left behind in the scroll area while another page shows doesn't count, so the answer
    // matches what is on screen.
    if (!m_card || m_stack->currentWidget() != m_scroll)
        return out;
    // Pills are tested before buttons because a clickable pill is a push button too and would
    // otherwise be reported as "button:".
    for (QObject *o : m_card->findChildren<QObject *>()) {
        if (auto *l = qobject_cast<QLabel *>(o); l && !l->text().isEmpty())
            out.append(l->text());
        else if (o->objectName() == QLatin1String("pill"))
            out.append(QStringLiteral("pill:") + o->property("text").toString());
        else if (auto *b = qobject_cast<QPushButton *>(o); b && !b->text().isEmpty())
            out.append(QStringLiteral("button:") + b->text());
    }
    return out;
}

// Leaves the contacts screen for the message in the mail screen. The screen is switched first, and
// that happens even when there is no store to open the message from.
void ContactDetailPane::showInMail(const MailMessage &message)
{
    if (m_shell)
        m_shell->setScreen(Screen::mail);
    if (!m_mail)
        return;
    ListState &list = *m_mail.list;
    const QList<MailMessage> shown = m_mail.lists->orderedMessages(list.selectedMailbox());
    // If the message is in the list already on show, it is opened there and the user keeps the
    // mailbox they were in.
    if (std::any_of(shown.begin(), shown.end(), [&](const MailMessage &m) { return m.id() == message.id(); })) {
        list.openMessage(message.id());
        return;
    }
    // Otherwise the message's own folder is selected before it is opened, so that the list beside
    // it belongs to it.
    list.selectMailbox(Mailbox::folder(message->folderID));
    // The store may have dropped the message since the card was built. Then just the folder is
    // shown and nothing is opened.
    if (m_mail.stored->slotOf(message.id()))
        list.openMessage(message.id());
}

} // namespace qb
