#pragma once

#include <stdexcept>
#include <string>

namespace qb {

// A view or model was made without a service the application hands in
// (its record, its choices, its memo): a wiring fault, said where it is made
// instead of met later as a stand-in that no one else shares.
class MissingService : public std::logic_error {
public:
    explicit MissingService(const char *what) : std::logic_error(std::string("made without ") + what) {}
};

template <typename T>
T &requireService(T *service, const char *what)
{
    if (!service)
        throw MissingService(what);
    return *service;
}

} // namespace qb
