#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

namespace qb {

// A message's raw source in a plain window of its own: monospaced, wrapped
// at the window's width, read-only, with a find bar (Ctrl+F, Enter for the
// next match, Shift+Enter for the previous, Escape to close it).
class RawSourceWindow : public QWidget {
    Q_OBJECT
public:
    RawSourceWindow(const QString &text, const QString &subject, QWidget *parent = nullptr);

    QPlainTextEdit *textView() const { return m_text; }
    QLineEdit *findField() const { return m_find; }
    void showFindBar();
    // Finds the next (or previous) match from the cursor, wrapping round.
    bool findNext(bool backwards = false);

    static QString titleFor(const QString &subject);

private:
    QPlainTextEdit *m_text;
    QWidget *m_findBar;
    QLineEdit *m_find;
};

// The open raw source windows, one per message id. GUI thread.
class RawSourceWindows : public QObject {
    Q_OBJECT
public:
    static RawSourceWindows &shared();

    // Shows the window for `key`, creating it when none is open; an open
    // window keeps the text it was made with.
    void open(const QString &text, const QString &key, const QString &subject);
    RawSourceWindow *window(const QString &key) const { return m_windows.value(key); }
    int count() const { return int(m_windows.size()); }

private:
    QHash<QString, QPointer<RawSourceWindow>> m_windows;
};

} // namespace qb
