#pragma once

#include <QLatin1StringView>
#include <array>

namespace qb::OwnTracking {

// The hosts of our own tracking service, which puts its open-tracking
// pictures at "https://<host>/t/o/…". Fixed for the build: the message page,
// printing and the tracker shield recognise these and no others. Both names
// share their first label, which quick tests look for.
constexpr QLatin1StringView kMainHost("quillbox-track.app");
constexpr QLatin1StringView kOtherHost("quillbox-track.com");
constexpr QLatin1StringView kSharedLabel("quillbox-track.");
constexpr QLatin1StringView kOpenPath("/t/o/");

// "//" + host, lower case, in the order they are tried.
constexpr std::array<QLatin1StringView, 4> kHostPrefixes{
    QLatin1StringView("//quillbox-track.app"), QLatin1StringView("//www.quillbox-track.app"),
    QLatin1StringView("//quillbox-track.com"), QLatin1StringView("//www.quillbox-track.com")};

} // namespace qb::OwnTracking
