#pragma once
// What a reader of shared memory raises when what it reads cannot be what
// was written: the owner of the memory decides what to do about it.
#include <stdexcept>
#include <string>

namespace Velto {

class CorruptionDetectedException : public std::runtime_error {
public:
   explicit CorruptionDetectedException(const std::string& msg)
       : std::runtime_error(msg) {}
   std::string msg() const { return what(); }
};

} // namespace Velto
