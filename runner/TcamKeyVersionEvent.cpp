/*
 * Plays a change of the chip's TCAM key layout followed by a higher key version. The values the
 * event gives are read as optionals, so that leaving one out differs from setting it to 0 or
 * false. At play time the hook applies the layout first, and only if it reports no problem is the
 * version raised. Whoever reacts to the new version therefore finds the new layout already in
 * place.
 */
#include "TcamKeyVersionEvent.h"

#include "HardwareZelk/Status.h"
#include "Play.h"
#include "ScenarioReader.h"
#include "Siblings/ScenarioHooks.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <limits>
#include <string>
#include <vector>

namespace Runner {

namespace {

constexpr const char* chipStatusPath = "hardware/zelk/system/status/zelk";
constexpr const char* bySlicePath = "hardware/zelk/tcam/pmfInfo/tcamDbStatusDirBySlice";
constexpr const char* profilesPath = "hardware/tcam/profiles/config/profile";

TcamKeyVersionChange readTcamKeyVersionChange(const ScenarioReader& r,
                                              const nlohmann::json& v,
                                              const std::string& at, const Scenario&) {
   r.object(
       v, at,
       {"vrfSelectionShareLength", "urpfLookupVrfShareLength", "vrfSelectionExtended"});
   // An absent key gives no value, while an explicit 0 is a value and is passed on. The upper
   // limit is the largest 16-bit number, 65535, so the cast loses nothing.
   auto shareLength = [&](const char* key) -> std::optional<std::uint16_t> {
      if (!v.contains(key)) {
         return std::nullopt;
      }
      return static_cast<std::uint16_t>(r.unsignedInt(
          v[key], at + "/" + key, std::numeric_limits<std::uint16_t>::max()));
   };
   TcamKeyVersionChange change;
   change.vrfSelectionShareLength = shareLength("vrfSelectionShareLength");
   change.urpfLookupVrfShareLength = shareLength("urpfLookupVrfShareLength");
   if (v.contains("vrfSelectionExtended")) {
      change.vrfSelectionExtended =
          r.boolean(v["vrfSelectionExtended"], at + "/vrfSelectionExtended");
   }
   return change;
}

// A share length of 2 with the extension off reads "VRF-selection share length 2, extended VRF
// selection off". Parts the event left out are not mentioned.
std::string described(const TcamKeyVersionChange& c) {
   std::vector<std::string> parts;
   if (c.vrfSelectionShareLength) {
      parts.push_back(
          fmt::format("VRF-selection share length {}", *c.vrfSelectionShareLength));
   }
   if (c.urpfLookupVrfShareLength) {
      parts.push_back(
          fmt::format("uRPF lookup-VRF share length {}", *c.urpfLookupVrfShareLength));
   }
   if (c.vrfSelectionExtended) {
      parts.push_back(fmt::format("extended VRF selection {}",
                                  *c.vrfSelectionExtended ? "on" : "off"));
   }
   return parts.empty() ? "the layout as it was"
                        : fmt::format("{}", fmt::join(parts, ", "));
}

// A watcher that restarts the agent ends this process with exit status 0 from
// inside the chip status's notification, so everything is written out before
// the version changes.
void playTcamKeyVersionChange(const EventPlayer& p, const TimedEvent& ev) {
   const auto status = p.em.getEntity<Hardware::Zelk::Status>(chipStatusPath);
   if (!status || !p.hooks) {
      p.notPlayed(ev, fmt::format("no chip status at {}; the change is not played",
                                  chipStatusPath));
      return;
   }
   const TcamKeyVersionChange& c = *ev.tcamKeyVersion;
   const auto bySlice = p.em.getEntity(bySlicePath);
   const auto profiles = p.em.getEntity(profilesPath);
   // The hook returns a reason when it cannot apply the layout and nothing when it has. On a
   // reason the version stays as it was, so no watcher is notified of a new one.
   if (const auto why = p.hooks->tcamKeyLayoutIs(
           bySlice.ptr(), profiles.ptr(), status->tcamProfileName().str(),
           c.vrfSelectionShareLength, c.urpfLookupVrfShareLength,
           c.vrfSelectionExtended)) {
      p.notPlayed(ev, fmt::format("{} (at {} and {}); the change is not played", *why,
                                  bySlicePath, profilesPath));
      return;
   }
   // The event carries no version number: the next one follows from the current, so 4 becomes 5.
   // The version rises even if the event changes no part of the layout.
   const std::uint32_t version = status->tcamKeyVersion() + 1;
   fmt::print(p.out, "[{:.3f}s] TCAM key version changes to {}: {}\n", ev.at, version,
              described(c));
   std::fflush(p.out);
   status->tcamKeyVersionIs(version);
   // This line is reached only if the notification returned, so its absence from the output shows
   // that the process ended there.
   fmt::print(p.out, "  the agent stays up\n");
}

} // namespace

const EventKind tcamKeyVersionEvent =
    eventKindOf<&TimedEvent::tcamKeyVersion, readTcamKeyVersionChange,
                playTcamKeyVersionChange>("tcamKeyVersion");

} // namespace Runner
