#pragma once

#include <QList>
#include <QString>

class QWebEngineScript;

namespace qb {

// The program's own scripts of a message page. A message's own scripts
// never run (the page's JavaScript is off); these run in the application's
// world, at the end of each document, in the main frame only.
namespace MessagePageScripts {

// The page a waiting web view holds.
extern const QLatin1StringView kBlankPage;

// The bridge (the page's web channel to the program, under the object name
// "quillbox"), then the eight scripts in order: links, folding quoted
// history, fitting wide content, size and scroll reports, translation, text scale,
// readable colours, double-clicked pictures.
QList<QWebEngineScript> all();

// The parts by name, in the order all() adds them (tests).
QString bridge();
// Links made of the addresses written in the text; then how a clicked one leaves.
QString links();
QString fold();
QString fit();
QString size();
QString translation();
QString textScale();
QString colours();
QString pictures();

// The links made of written addresses alone, without the click handling
// (which needs the bridge): the screenshot page runs it too.
QString linkify();

// Expressions the host runs in a page; harmless in a page without the scripts.
extern const QLatin1StringView kHeightExpression;
QString textScaleExpression(double scale);
extern const QLatin1StringView kWidthExpression;

} // namespace MessagePageScripts

} // namespace qb
