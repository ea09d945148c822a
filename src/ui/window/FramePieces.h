#pragma once

// The small views the main window layout puts into its columns.

#include "mail/model/MailFolder.h"
#include "ui/window/FrameViews.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace qb {

class PillButton;

// A column's room: gives its content exactly the room's size, so a column's
// width is decided by the layout alone. With the card look it is filled
// with the card colour, rounded (13 points) and outlined by the frame colour.
class PaneRoom : public QWidget {
    Q_OBJECT
public:
    explicit PaneRoom(bool card, QWidget *parent = nullptr);
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    bool isCard() const { return m_card; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_card;
    QPointer<QWidget> m_content;
    QWidget *m_edge = nullptr;
};

// What the detail column shows.
enum class DetailContent { composer, nothing, screen };
DetailContent detailContent(bool composingInline, bool opensSelectedDraft, Screen screen);

// The detail column: the inline composer while it is open, else the
// screen's own detail (the message, the contact, the note...).
class DetailPane : public QWidget {
    Q_OBJECT
public:
    DetailPane(FrameContext &context, QWidget *parent = nullptr);
    DetailContent shown() const { return m_shown; }
    QWidget *current() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    QWidget *view(FrameViews::Slot slot, Screen screen);
    FrameContext &m_context;
    DetailContent m_shown = DetailContent::nothing;
    QHash<int, QPointer<QWidget>> m_views;
    QPointer<QWidget> m_current;
};

// The show / hide sidebar button of the sidebar's top bar and the list
// headers.
class SidebarToggle : public QAbstractButton {
    Q_OBJECT
public:
    SidebarToggle(FrameContext &context, bool isHidden, bool onCard, QWidget *parent = nullptr);
    void setSidebarHidden(bool hidden);
    QString tipText() const;
    QColor tint() const;
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    FrameContext &m_context;
    bool m_isHidden;
    bool m_onCard;
};

// What the window shows while there is no account.
class NoAccountsView : public QWidget {
    Q_OBJECT
public:
    NoAccountsView(std::function<void()> addAccount, QWidget *parent = nullptr);
    PillButton *addButton() const { return m_button; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_symbol;
    PillButton *m_button;
};

// The sidebar's folder-name prompt: create a folder in an account (under a
// parent, or at the top) or rename one.
struct FolderPrompt {
    enum class Kind { create, rename };
    Kind kind = Kind::create;
    QString accountID;
    std::optional<MailFolder> folder;   // create: the parent; rename: the folder

    static FolderPrompt create(QString accountID, std::optional<MailFolder> parent)
    {
        return {Kind::create, std::move(accountID), std::move(parent)};
    }
    static FolderPrompt rename(MailFolder folder)
    {
        FolderPrompt p;
        p.kind = Kind::rename;
        p.accountID = folder.accountID();
        p.folder = std::move(folder);
        return p;
    }
    // "create|<account>|<parent or empty>" or "rename|<folder>".
    QString id() const;
};

// A placeholder for a part of the window that another part of the
// interface builds: a quiet title in the middle of its room.
class PlaceholderPane : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderPane(const QString &title, QWidget *parent = nullptr);
    QString title() const { return m_title; }
    // Draws on the frame (sidebar) instead of on a card.
    void setOnFrame(bool onFrame);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    bool m_onFrame = false;
};

} // namespace qb
