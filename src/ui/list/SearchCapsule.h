#pragma once

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace qb {

class PlainIconButton;
class Spinner;

// The search line under the list's title: the search text in a capsule, a
// spinner while the server is searched, and "Clear Search". Where the search
// palette edits the search, the text is a button that opens it; where there
// is no palette yet, the text is typed in the capsule itself.
class SearchCapsule : public QWidget {
    Q_OBJECT
public:
    explicit SearchCapsule(QWidget *parent = nullptr);

    // Typed in place (no palette to edit it in), or shown as a button.
    void setEditable(bool editable);
    bool isEditable() const { return m_editable; }
    // The text typed in place; it holds the list's search text either way.
    QLineEdit *field() const { return m_field; }
    // The search shown on the button.
    void setShownText(const QString &text);
    QAbstractButton *textButton() const { return m_textButton; }
    QAbstractButton *clearButton() const;
    void setSearchingServer(bool searching);
    Spinner *spinner() const { return m_spinner; }

    static constexpr int height = 32;

signals:
    void textClicked();
    void clearClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();
    void showClear();

    QWidget *m_ground;
    QLabel *m_symbol;
    QLineEdit *m_field;
    QAbstractButton *m_textButton;
    Spinner *m_spinner;
    PlainIconButton *m_clear;
    bool m_editable = false;
};

} // namespace qb
