#pragma once

#include <QString>
#include <optional>

namespace qb {

// The page of the rich-text editor (new messages, replies, signatures,
// templates, notes): an editable block, its style sheet and the page script
// with window.editorAPI. The native editor loads it once into its web view,
// calls editorAPI by running scripts and receives the page's messages:
//   {html, text}   after every change the page makes, and after typing
//                  once it pauses (150 ms, at most 600 ms apart), when the
//                  region loses focus, or on editorAPI.flush(); after
//                  editorAPI.sendDeltas() each report but the first is
//                  {htmlDelta, textDelta}: [prefix length, suffix length,
//                  middle] against the last one sent (resend() starts over),
//   {html, text, taken: true}  the whole content on editorAPI.take() or on
//                  the key F24, which comes after every key pressed before
//                  it; later deltas count from it,
//   {format}       when the formatting at the selection changed,
//   {escape: true} on Escape, once catchEscape() was called.
// Each message goes to window.editorPost(message) when the host defined that
// function (over its web channel); otherwise the page keeps it until the host
// takes the queue with editorAPI.takeMessages().
//
// Every piece of HTML that enters the page (set, prepend, replaceWritten,
// swapSignature, pasted HTML) is parsed in an inert document and stripped of
// scripts, frames, plug-ins, forms, event handlers and addresses of other
// schemes before it is moved in, since the page runs scripts.
namespace ComposeEditorPage {

// The page with the appearance's colours and the compose font; `overrideSize`
// replaces `fontSize` when given.
QString page(bool dark, const std::optional<QString> &fontFamily, int fontSize,
             const std::optional<int> &overrideSize = std::nullopt);

QString colourSheet(bool dark);
QString fontRule(const std::optional<QString> &fontFamily, int size);
// The page script alone.
QString script();

} // namespace ComposeEditorPage

} // namespace qb
