#pragma once
// The bytes of one EEDB out-AC entry in its pool's table shadow, and the
// out-LIFs of an EEDB bank. Whoever writes an entry and whoever reads one
// back (the restart read-back, the show command) go through these, so the
// layout lives here only.
//
//   bytes 0-3    the first entry word, least significant byte first
//   bytes 4-7    the second entry word, the same way
//   bytes 8-     the FAP mask: bit f of byte 8 + f / 8 is FAP f, for as many
//                FAPs as the table's entry width holds (64 in the 16 bytes of
//                the Jericho family's table, all 128 in the 24 of the
//                Jericho2 family's)
//
// An entry of fewer bytes reads as if padded with zeros.
#include "SchanAccel/CmdRing.h"
#include "Siblings/EedbAc.h"

#include "Orv/Errors.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Hardware::ZelkTunnel {

struct EedbAcEntryLayout {
   static constexpr std::size_t word1Offset = 0;
   static constexpr std::size_t word2Offset = 4;
   static constexpr std::size_t fapmaskOffset = 8;
   // The width that holds a FAP mask of every FAP.
   static constexpr std::size_t wholeMaskBytes =
       fapmaskOffset + SchanAccel::FapId::null / 8;
};

// The entry of `entryBytes` bytes; a FAP of the mask that the width cannot
// hold raises the range exception.
inline std::vector<std::byte> eedbAcEntryBytes(const SchanAccel::Fapmask& fapmask,
                                               std::uint32_t word1, std::uint32_t word2,
                                               std::size_t entryBytes) {
   if (entryBytes < EedbAcEntryLayout::fapmaskOffset) {
      Orv::throwRangeException("EEDB out-AC entry narrower than its two words");
   }
   std::vector<std::byte> bytes(entryBytes);
   for (std::size_t i = 0; i < 4; ++i) {
      bytes[EedbAcEntryLayout::word1Offset + i] =
          static_cast<std::byte>(word1 >> (8 * i));
      bytes[EedbAcEntryLayout::word2Offset + i] =
          static_cast<std::byte>(word2 >> (8 * i));
   }
   for (std::uint32_t f = 0; f < SchanAccel::FapId::null; ++f) {
      if (!fapmask.fap(SchanAccel::FapId(f))) {
         continue;
      }
      const std::size_t at = EedbAcEntryLayout::fapmaskOffset + f / 8;
      if (at >= bytes.size()) {
         Orv::throwRangeException("EEDB out-AC entry too narrow for a FAP of its mask");
      }
      bytes[at] |= std::byte{1} << (f % 8);
   }
   return bytes;
}

inline std::uint32_t eedbAcEntryWord(std::span<const std::byte> entry,
                                     std::size_t offset) {
   std::uint32_t word = 0;
   for (std::size_t i = 0; i < 4 && offset + i < entry.size(); ++i) {
      word |= std::to_integer<std::uint32_t>(entry[offset + i]) << (8 * i);
   }
   return word;
}

inline SchanAccel::Fapmask eedbAcEntryFapmask(std::span<const std::byte> entry) {
   SchanAccel::Fapmask mask;
   for (std::uint32_t f = 0; f < SchanAccel::FapId::null; ++f) {
      const std::size_t at = EedbAcEntryLayout::fapmaskOffset + f / 8;
      if (at < entry.size() && (entry[at] & (std::byte{1} << (f % 8))) != std::byte{0}) {
         mask.fapIs(SchanAccel::FapId(f), true);
      }
   }
   return mask;
}

// The first FAP of the entry's mask, the null id for none, read straight
// from the bytes.
inline SchanAccel::FapId eedbAcEntryFirstFap(std::span<const std::byte> entry) {
   for (std::size_t at = EedbAcEntryLayout::fapmaskOffset; at < entry.size(); ++at) {
      const std::size_t i = at - EedbAcEntryLayout::fapmaskOffset;
      if (const auto b = std::to_integer<unsigned>(entry[at]); b != 0) {
         return SchanAccel::FapId(static_cast<std::uint32_t>(i * 8) +
                                  static_cast<std::uint32_t>(__builtin_ctz(b)));
      }
   }
   return {};
}

// Every EEDB bank holds this many out-LIFs, from bank times this on. The
// bank of all 32 bits set is every bank at once (the SVI-egress pool); its
// out-LIFs count from 0.
inline constexpr std::uint32_t eedbBankOutlifs = 8192;
inline constexpr EedbBank eedbBankAll = 0xffffffffu;
constexpr std::uint32_t outlifBase(EedbBank bank) noexcept {
   return bank == eedbBankAll ? 0 : bank * eedbBankOutlifs;
}

} // namespace Hardware::ZelkTunnel
