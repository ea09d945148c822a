#pragma once

#include "mail/model/MailFolder.h"
#include "mail/model/MailLabel.h"
#include "ui/labels/LabelMail.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QMenu;

namespace qb {

class MailMessage;

// The stored messages among `ids`, in their order; ids the store does not
// hold are left out.
QList<MailMessage> heldMessages(const StoredMessages &stored, const QStringList &ids);

// ---- local labels ----

// One label's item in a labels menu: on when every message carries it.
struct LabelMenuItem {
    MailLabel label;
    bool on = false;
    bool enabled = false;
};

// The labels menu of a set of messages: one toggle per local label, which
// puts the label on all of them or takes it off, then "New Label…". The
// items are worked out when they are added, so a menu built when it opens
// shows the current state.
class LabelMenuItems {
public:
    LabelMenuItems(LabelMail mail, QStringList ids, std::function<void()> newLabel);

    QList<LabelMenuItem> items() const;
    void addTo(QMenu *menu) const;

private:
    LabelMail m_mail;
    QStringList m_ids;
    std::function<void()> m_newLabel;
};

// ---- Gmail labels ----

// Whether the message carries the Gmail label: it lies in the label's
// folder or its Gmail labels hold the label's path.
bool carriesGmailLabel(const MailMessage &message, const MailFolder &label);

// One level of the nested Gmail label items.
struct GmailLabelEntry {
    QString id;
    QString name;
    std::optional<MailFolder> folder;   // the entry's own toggle
    bool on = false;                    // every message carries it
    QList<GmailLabelEntry> children;    // a submenu when there are any
};

// Menu items that put a Gmail label on the messages or take it off, nested
// like the labels' paths. Shown only when the messages belong to one
// account that has Gmail labels.
class GmailLabelMenuItems {
public:
    GmailLabelMenuItems(LabelMail mail, QStringList ids);

    // The first level; empty when the items show nothing.
    QList<GmailLabelEntry> entries() const;
    // A divider, the section "Gmail Labels" and the entries; nothing at all
    // when there are none.
    void addTo(QMenu *menu) const;

private:
    void addEntries(QMenu *menu, const QList<GmailLabelEntry> &entries, const QStringList &ids) const;

    LabelMail m_mail;
    QStringList m_ids;
};

// The labels items of a menu for the messages `ids`: the local labels, the
// Gmail labels, and "New Label…", which asks the store's window for the sheet.
void addLabelItems(QMenu *menu, const LabelMail &mail, const QStringList &ids);

// A labels menu that stays (the menu bar's): each time it opens it is
// filled afresh with the local label items and the Gmail label items for
// the messages `ids` gives at that moment.
void fillLabelsMenuOnOpening(QMenu *menu, LabelMail mail, std::function<QStringList()> ids,
                             std::function<void()> newLabel);

// The "Color" submenu of a Gmail label: "None" and the ten tints; the
// sidebar draws the label in the chosen one.
QMenu *addGmailLabelColorMenu(QMenu *menu, const LabelMail &mail, const MailFolder &folder);

} // namespace qb
