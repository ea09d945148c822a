#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace qb {

// The file panel that attaches files, as the composer and the quick reply
// open it: several existing files, the prompt "Attach", opening in the
// folder files were last attached from in this run, else the home folder
// (never the folder the program happened to start in). Deleted on close;
// the caller connects what to do with the files and opens it.
QFileDialog *makeAttachPanel(QWidget *parent);

// Where the next panel opens.
QString attachPanelFolder();
// Files were attached: the next panel opens in their folder.
void noteAttachedFrom(const QStringList &files);

} // namespace qb
