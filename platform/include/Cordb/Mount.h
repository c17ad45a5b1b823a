#pragma once
// One state-database mount (a path, a type name and its flags) and the
// outcome the state database reports once a group's mounts are done.
#include "Velto/String.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace Cordb {

enum MountStatus : std::uint8_t {
   mountSuccess_,
   mountFailure_,
};

class InvalidMountMode : public std::invalid_argument {
public:
   using std::invalid_argument::invalid_argument;
};

// The access a mount asks for. "r" reads the path and follows its writer,
// "ri" reads it once as it stands at mount time, "w" makes the mounter its
// writer. The stand-in records the flags; no access is enforced.
class AllMountFlags {
public:
   static constexpr std::uint32_t read_ = 0x1;
   static constexpr std::uint32_t immediate_ = 0x2;
   static constexpr std::uint32_t write_ = 0x4;

   std::uint32_t val() const noexcept { return val_; }
   void valIs(std::uint32_t v) noexcept { val_ = v; }

   // The mode string of these flags; empty when they are no valid mode.
   std::string_view mode() const noexcept;

private:
   std::uint32_t val_ = 0;
};

class Mount {
public:
   Mount() = default;
   Mount(Velto::String path, Velto::String typeName)
       : path_(std::move(path))
       , typeName_(std::move(typeName)) {}

   const Velto::String& path() const noexcept { return path_; }
   void pathIs(Velto::String p) { path_ = std::move(p); }
   const Velto::String& typeName() const noexcept { return typeName_; }
   void typeNameIs(Velto::String t) { typeName_ = std::move(t); }
   AllMountFlags& flags() noexcept { return flags_; }
   const AllMountFlags& flags() const noexcept { return flags_; }

   // Adds the flags of `mode` ("r", "ri" or "w") to the current ones; any
   // other mode throws InvalidMountMode naming the mode and the path.
   void handleFlags(std::string_view mode);

private:
   Velto::String path_;
   Velto::String typeName_;
   AllMountFlags flags_;
};

} // namespace Cordb
