#pragma once

#include "ui/window/ViewMakers.h"

class QWidget;

namespace qb {

class MailStore;
class RegisteredViews;
struct FrameContext;

// Registers the reading pane in the mail screen's detail slot; the makers
// are handed to the pane, which passes them on to the views it makes.
void addReadingViews(RegisteredViews &views, MailStore *store, SharedViewMakers makers = {});

// The mail screen's detail pane.
QWidget *makeReadingDetail(MailStore *store, FrameContext &context, QWidget *parent, SharedViewMakers makers = {});

} // namespace qb
