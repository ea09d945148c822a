#pragma once

#include <QString>

class QDialog;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace qb {

class PillButton;

// What the sheets that name a folder or a label share: the heading over
// their fields, and under them the error line and Cancel (Escape) beside
// the action (Return). Names come from servers too: plain text throughout.
class NameSheetFrame {
public:
    // Gives the sheet its column, with the heading at the top.
    NameSheetFrame(QDialog *sheet, const QString &title);

    // Where the sheet puts its fields.
    QVBoxLayout *column() const { return m_column; }

    // Puts the error line and the buttons under what the sheet added since;
    // Cancel rejects the sheet. The action is the sheet's to connect.
    // `leading` (a spinner, say) goes at the start of the buttons' row.
    PillButton *finish(const QString &actionTitle, QWidget *leading = nullptr);

    // Shows the sentence under the fields; the sheet grows to the height its
    // lines need, since a window doesn't grow by itself for a wrapped label.
    void showError(const QString &text);
    void hideError();
    void clearError();
    // The sentence shown, or nothing.
    QString errorText() const;

private:
    QDialog *m_sheet;
    QVBoxLayout *m_column;
    QLabel *m_error = nullptr;
};

} // namespace qb
