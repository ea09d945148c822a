#pragma once

class QMessageBox;
class QWidget;

namespace qb {

struct Announcement;

// The alert that shows an announcement: its title as the message, its text as
// the informative text, one "OK" button. Both texts are plain text: the
// server's words are never interpreted as markup.
QMessageBox *makeAnnouncementAlert(const Announcement &announcement, QWidget *parent = nullptr);

} // namespace qb
