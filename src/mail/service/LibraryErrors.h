#pragma once

namespace qb {

// Teaches the error classifiers of the mail model the failures of our IMAP
// and SMTP libraries (by type, not by their wording). Safe to call any number
// of times from any thread; the mail service calls it when it is made.
void registerLibraryErrorReaders();

} // namespace qb
