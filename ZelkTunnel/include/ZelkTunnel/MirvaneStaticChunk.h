#pragma once
// The size of the agent's fixed shared-memory chunk: the table shadows of the
// running chip generation, the shadow table manager's area and the shadow
// container's directory (its header and every table's), each aligned to 8
// bytes.
#include "HardwareZelk/Status.h"
#include "Mirvane/Mirvane.h"
#include "Orv/Entity.h"

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Hardware::ZelkTunnel {

// One entry of the chunk.
struct MirvaneTableData {
   Velto::String name;
   std::uint64_t size = 0;
   bool isTable = false;
   // Chip generations that hold the entry: 1, 2, or 3 for both.
   std::uint32_t generation = 0;

   friend bool operator==(const MirvaneTableData&, const MirvaneTableData&) = default;
   friend std::strong_ordering operator<=>(const MirvaneTableData&,
                                           const MirvaneTableData&) = default;
   explicit operator bool() const noexcept {
      return !name.empty() || size != 0 || isTable || generation != 0;
   }

   std::string toString() const;
   // The inverse of toString(); nothing may follow the value.
   static std::optional<MirvaneTableData> parse(std::string_view text);
};

std::ostream& operator<<(std::ostream& os, const MirvaneTableData& d);

class FixedSizeChunk : public Mirvane::FixedSizeChunk {
public:
   static constexpr std::uint64_t shadowHeaderBytes = 4096;
   static constexpr std::uint64_t alignmentBytes = 8;
   static constexpr std::uint32_t jerichoEedbAcProbeEntries = 4096;
   static constexpr std::uint32_t j2EedbAcProbeEntries = 8192;

   FixedSizeChunk(const Velto::Ptr<const Hardware::Zelk::Status>& zelkStatus,
                  Hardware::Zelk::MdbSystemProfile systemProfile);
   ~FixedSizeChunk() override;

   static Velto::Ptr<FixedSizeChunk>
   FixedSizeChunkIs(const Velto::Ptr<const Hardware::Zelk::Status>& zelkStatus,
                    Hardware::Zelk::MdbSystemProfile systemProfile);

   const Orv::TypeDescriptor* fwkType() const noexcept override;

   const Velto::Ptr<const Hardware::Zelk::Status>& zelkStatus() const noexcept {
      return zelkStatus_;
   }
   Hardware::Zelk::MdbSystemProfile systemProfile() const noexcept {
      return systemProfile_;
   }

   std::uint64_t calculate() const override;

   // 2 on the Jericho2 family, 1 on every other. Raises the null-pointer
   // exception without a chip status.
   std::uint32_t myGeneration() const;
   // The chunk's entries, every generation's, from freshly built probes.
   // Raises the null-pointer exception without a chip status and the range
   // exception for a FAP type without revision properties.
   std::vector<MirvaneTableData> tableList() const;
   // What an entry takes in the chunk: its size aligned. A table's header
   // is part of the shadow header's directory.
   static std::uint64_t needed(const MirvaneTableData& entry) noexcept;
   // Whether the chunk makes room for the entry: it belongs to the running
   // generation, or the start builds its shadow for a FAP listed beside the
   // oldest one.
   bool counted(const MirvaneTableData& entry) const;

private:
   Velto::Ptr<const Hardware::Zelk::Status> zelkStatus_;
   Hardware::Zelk::MdbSystemProfile systemProfile_;
};

// The two shadows the start builds for a FAP listed beside the oldest one,
// whatever the oldest FAP's generation: the SVI-egress out-AC table for a
// Jericho-family FAP, the PPMC for a Jericho2-family FAP. The sizer and the
// start both ask here, so that no such shadow is built without room in the
// chunk.
bool sviEgressOutAcShadowBuilt(const Velto::Ptr<const Hardware::Zelk::Status>& status);
bool ppmcShadowBuilt(const Velto::Ptr<const Hardware::Zelk::Status>& status);

Velto::Ptr<FixedSizeChunk>
fixedSizeChunkFactory(const Velto::Ptr<const Hardware::Zelk::Status>& zelkStatus,
                      Hardware::Zelk::MdbSystemProfile systemProfile);

// This unit's type module, registered when the library is loaded:
// MirvaneTableData at index 0, FixedSizeChunk at index 1.
const Orv::TypeModule& mirvaneStaticChunkTypeModule();
const Orv::TypeDescriptor* mirvaneTableDataType();
const Orv::TypeDescriptor* fixedSizeChunkType();

} // namespace Hardware::ZelkTunnel
