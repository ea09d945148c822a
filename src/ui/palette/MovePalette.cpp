/*
 * Offers the folders that some messages can be moved to, narrows them as the user types and starts
 * the move to the one picked. The model keeps an index of folders with folded text, choices()
 * filters it, PaletteRows holds a copy of the result, and the delegate paints from the roles of
 * that copy. A store signal only marks the index stale and emits changed, so the index is built at
 * the next read. A click and the Return key both end in moveTo, which closes the palette before
 * the move starts.
 */
#include "ui/palette/MovePalette.h"

#include "platform/base/StartTask.h"
#include "mail/model/Localized.h"
#include "mail/model/MailMessage.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/MoveChoices.h"
#include "mail/store/MoveTypes.h"
#include "mail/store/SearchFolding.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KeyCaps.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PaletteLook.h"
#include "ui/kit/SmallLooks.h"
#include "ui/menus/MoveToMenu.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace qb {

namespace {

// Folds the typed text with the same function as the index, so that the two can be compared. Blank
// text gives no words, and then every folder matches.
QStringList wordsOf(const QString &text)
{
    return foldForSearch(text).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

} // namespace

// ---- the model ----

MovePaletteModel::MovePaletteModel(const PaletteMail &mail, QStringList ids, std::function<void()> close, QObject *parent)
    : ListPaletteModel(mail, std::move(ids), std::move(close), parent)
{
    // Without a store there is nothing to connect to, and the index stays empty.
    if (mail) {
        connect(mail.storeSignals, &StoreSignals::changed, this, [this](StoreSignals::Property p) {
            if (p == StoreSignals::Property::folders || p == StoreSignals::Property::accounts) {
                // Set before the signal, because the rows are filled again while it is emitted and
                // must not read the old index.
                m_stale = true;
                emit changed();
            }
        });
        connect(mail.storeSignals, &StoreSignals::messagesTickChanged, this, [this] {
            // The messages count too: their accounts decide which folders are found by an account
            // name.
            m_stale = true;
            emit changed();
        });
    }
    // Done here and not in the base constructor, where a call to the virtual choiceIDs would not
    // reach this class.
    selectFirst();
}

// Builds the index on the first read after it went stale, and otherwise returns the one it has.
// The reference is to the member itself, so its entries last only until the next build.
const QList<MovePaletteModel::Entry> &MovePaletteModel::index() const
{
    if (!m_stale)
        return m_index;
    // Cleared before the store is checked, so an empty index made without a store also counts as
    // built.
    m_stale = false;
    ++m_builds;
    m_index.clear();
    const PaletteMail &mail = this->mail();
    if (!mail)
        return m_index;
    // The store's own ranking of every target; the text each is found by is
    // the store's too: the path, and another account's name.
    QSet<QString> own;
    // The accounts the messages are in; an id the store does not find is passed over.
    for (const QString &id : ids())
        if (const MailMessage *m = mail.stored->find(id))
            own.insert(m->accountID());
    QHash<QString, QString> names;
    for (const MailAccount &a : mail.directory->accounts())
        names.insert(a.id, a.displayName());
    for (const MailFolder &f : mail.moveChoices->moveFolderChoices(ids(), QString(), true)) {
        // A folder in an account of the messages is found by its path alone. With messages in
        // "Work", the folder "Plans" of "Home" is indexed as "Plans Home" and can be found by
        // either word, while "Plans" of "Work" is not found by typing "Work".
        const QString account = own.contains(f.accountID()) ? QString() : names.value(f.accountID());
        m_index.append(Entry{f, foldForSearch(f.displayPath() + QLatin1Char(' ') + account)});
    }
    return m_index;
}

QList<MailFolder> MovePaletteModel::choices() const
{
    const QStringList words = wordsOf(query());
    QList<MailFolder> out;
    // Each word has to occur somewhere in the entry, in any order. The index order is kept, so the
    // store's ranking holds for the filtered list too.
    for (const Entry &e : index())
        if (std::all_of(words.cbegin(), words.cend(), [&](const QString &w) { return e.folded.contains(w); }))
            out.append(e.folder);
    return out;
}

QStringList MovePaletteModel::choiceIDs() const
{
    QStringList out;
    for (const MailFolder &f : choices())
        out.append(f.id());
    return out;
}

void MovePaletteModel::chooseAt(qsizetype row)
{
    // The row was found in choiceIDs(), which lists the ids of choices() in the same order, so it
    // fits this list as long as the index has not changed in between.
    moveTo(choices().at(row));
}

void MovePaletteModel::moveTo(const MailFolder &folder)
{
    // The palette goes at once; the move runs on without it.
    const PaletteMail mail = this->mail();
    // Copied, as the mail is, before close() ends the palette, because the model is a child of it.
    const QStringList ids = this->ids();
    close();
    if (mail)
        startTask(mail.moveChoices->moveToPickedFolder(ids, folder.id()));
}

QString MovePaletteModel::title(const MailFolder &folder) const
{
    // With a single account its name would be the same on every row, so the path stands alone, as
    // it does when the account is not found.
    if (mail() && mail().directory->accounts().size() >= 2)
        if (const auto account = mail().directory->account(folder.accountID()))
            return account->displayName() + QStringLiteral(" · ") + folder.displayPath();
    return folder.displayPath();
}

std::optional<QString> MovePaletteModel::hint(const MailFolder &folder) const
{
    if (!mail())
        return std::nullopt;
    if (const auto h = mail().moveChoices->hintForFolder(folder, ids()))
        return store::title(*h);
    return std::nullopt;
}

// ---- the view ----

namespace {

using PaletteLook::listHeight;
using PaletteLook::rowHeight;
using PaletteLook::cardWidth;

enum MoveRole { FolderIDRole = Qt::UserRole + 1, FolderIconRole, HintRole, FolderSelectedRole };

// The rows as last filled from the model. They stay the same until the next refill, while titles,
// hints and the highlight are asked of the model each time a row is painted.
class PaletteRows : public ListPalette::Rows {
public:
    explicit PaletteRows(MovePaletteModel *model, QObject *parent) : Rows(parent), m_model(model)
    {
        refill();
    }
    void refill() override
    {
        beginResetModel();
        m_folders = m_model->choices();
        endResetModel();
    }
    int rowOf(const QString &id) const override
    {
        for (int i = 0; i < m_folders.size(); ++i)
            if (m_folders.at(i).id() == id)
                return i;
        return -1;
    }
    // Taken from the rows held here and not from the model's choices, so a click acts on the
    // folder the row shows.
    void chooseRow(int row) override { m_model->moveTo(m_folders.at(row)); }
    // The list is flat, so an index that is itself a row has no rows under it.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_folders.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_folders.size())
            return {};
        const MailFolder &f = m_folders.at(index.row());
        switch (role) {
        case Qt::DisplayRole: return m_model->title(f);
        case FolderIDRole: return f.id();
        case FolderIconRole: {
            const PaletteMail &mail = m_model->mail();
            // Carried as a plain int through QVariant; the delegate turns it back into a HugeIcon.
            return mail ? int(MoveTo::folderIcon(f, *mail.gmailLabels)) : int(HugeIcon::folder);
        }
        case HintRole: return m_model->hint(f).value_or(QString());
        // Without a highlight the comparison is false for every row.
        case FolderSelectedRole: return m_model->selected() == f.id();
        default: return {};
        }
    }

private:
    MovePaletteModel *m_model;
    QList<MailFolder> m_folders;
};

// Paints a row from both ends towards the middle: the icon at the left, the key cap and the hint
// at the right, each moving the edge inwards, and the title in the width that is left.
class PaletteRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The 2 extra pixels are the ones paint() takes off at top and bottom, so the fill is
    // rowHeight high and neighbouring fills do not touch.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return QSize(100, rowHeight + 2); }
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QWidget *on = option.widget;
        const qreal scale = AppTextSize::current().scale();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(option.rect).adjusted(0, 1, 0, -1);
        if (index.data(FolderSelectedRole).toBool()) {
            QPainterPath path;
            path.addRoundedRect(row, 10, 10);
            p->fillPath(path, Palette::selectedFill.resolve(on));
        }
        qreal x = row.left() + 12;
        const QColor secondary = Palette::secondaryText.resolve(on);
        const QColor tertiary = Palette::tertiaryText.resolve(on);
        const qreal icon = 16 * scale;
        // The icon is centred in a slot 22 wide: at scale 1 it is 16 wide and starts 3 in. The
        // slot does not grow with the scale, so the titles start at the same place at every text
        // size.
        IconSet::paint(*p, QRectF(x + (22 - icon) / 2, row.center().y() - icon / 2, icon, icon),
                       HugeIcon(index.data(FolderIconRole).toInt()), secondary);
        x += 22 + 10;
        qreal right = row.right() - 12;
        if (index.data(FolderSelectedRole).toBool()) {
            // The Return key cap of the highlighted row.
            const QFont capFont = kitFont(10);
            const QString cap = QStringLiteral("↩");
            // At least 20 wide, so that a narrow glyph still gets a box of a key's shape.
            const qreal w = std::max<qreal>(QFontMetricsF(capFont).horizontalAdvance(cap) + 10, 20);
            const QRectF capRect(right - w, row.center().y() - 9, w, 18);
            p->setPen(QPen(tertiary, 1));
            p->setBrush(Qt::NoBrush);
            // Moved in by half a pixel so that the 1 pixel line falls on whole pixels and is not
            // blurred.
            p->drawRoundedRect(capRect.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            p->setFont(capFont);
            p->drawText(capRect, Qt::AlignCenter, cap);
            right = capRect.left() - 10;
        }
        const QString hint = index.data(HintRole).toString();
        if (!hint.isEmpty()) {
            const QFont hintFont = kitFont(11);
            const qreal w = QFontMetricsF(hintFont).horizontalAdvance(hint);
            p->setFont(hintFont);
            p->setPen(tertiary);
            p->drawText(QRectF(right - w, row.top(), w, row.height()), Qt::AlignVCenter | Qt::AlignRight, hint);
            right -= w + 8;
        }
        const QFont titleFont = kitFont(13);
        p->setFont(titleFont);
        p->setPen(Palette::text.resolve(on));
        // Held at 0 because the cap and the hint can take more than a narrow row has.
        const QString title =
            QFontMetricsF(titleFont).elidedText(index.data().toString(), Qt::ElideRight, std::max<qreal>(0, right - x));
        p->drawText(QRectF(x, row.top(), right - x, row.height()), Qt::AlignVCenter | Qt::AlignLeft, title);
        p->restore();
    }
};

} // namespace

MovePalette::MovePalette(const PaletteMail &mail, const QStringList &ids, std::function<void()> close, QWidget *parent)
    : ListPalette(HugeIcon::moveTo, cardWidth, parent)
{
    m_model = new MovePaletteModel(mail, ids, std::move(close), this);
    field()->setPlaceholderText(ids.size() == 1 ? localized("Move to folder")
                                                : localized("Move %lld messages to folder", {QString::number(ids.size())}));
    // The delegate is made without a parent because addList gives it to the list; the rows belong
    // to the palette.
    addList(m_model, new PaletteRows(m_model, this), new PaletteRowDelegate(nullptr), localized("No folder matches."),
            localized("to choose"), localized("to move"));
    restyle();
    // The rows were filled when they were made; this call also settles whether the line for an
    // empty list shows.
    refill();
    place();
}

} // namespace qb
