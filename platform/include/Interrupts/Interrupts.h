#pragma once
// The chip-family interrupt library: the chips' interrupt reports, the
// interrupt data in which an agent registers the interrupts it handles and
// finds when each was last reported on each FAP, and the handler state
// machine that carries the one into the other, holding back repeats within
// a quiet period.
#include "Orv/AllocTrack.h"
#include "Orv/Clock.h"
#include "Orv/Entity.h"
#include "Orv/Slot.h"
#include "Velto/Ptr.h"
#include "Velto/Publisher.h"
#include "Velto/String.h"

#include <fmt/core.h>

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace Zelk::Interrupts {

// One interrupt of a chip block, as the chip numbers it.
class ZelkInterruptId {
public:
   constexpr ZelkInterruptId() noexcept = default;
   constexpr explicit ZelkInterruptId(std::uint32_t value) noexcept
       : value_(value) {}
   constexpr std::uint32_t value() const noexcept { return value_; }
   friend constexpr auto operator<=>(ZelkInterruptId, ZelkInterruptId) noexcept = default;

private:
   std::uint32_t value_ = 0;
};

// The key of one report: which interrupt on which FAP.
struct ZelkInterruptData {
   Velto::String fapName;
   ZelkInterruptId interruptId;

   ZelkInterruptData() = default;
   ZelkInterruptData(Velto::String fap, ZelkInterruptId id)
       : fapName(std::move(fap))
       , interruptId(id) {}
   // The entry a keyed change names: the FAP name as text, the interrupt as
   // number. Implicit, so that a subscriber hands the key on as it gets it.
   ZelkInterruptData(const Velto::AttrKey& key)
       : fapName(key.str)
       , interruptId(static_cast<std::uint32_t>(key.num)) {}

   // Refers to fapName: valid while this entry is.
   Velto::AttrKey key() const noexcept {
      return Velto::AttrKey{fapName.view(), interruptId.value(), true, true};
   }

   friend auto operator<=>(const ZelkInterruptData&, const ZelkInterruptData&) = default;
   friend bool operator==(const ZelkInterruptData&, const ZelkInterruptData&) = default;
};

// What the chips report: the time each interrupt was last raised on each
// FAP, whether or not anyone handles it.
class ZelkInterruptStatus : public Orv::Entity,
                            public Orv::AllocTracked<ZelkInterruptStatus> {
public:
   // Changes are keyed by the report (ZelkInterruptData::key).
   static constexpr Orv::AttrId interruptRaisedAttrId = 130;

   using Orv::AllocTracked<ZelkInterruptStatus>::operator new;
   using Orv::AllocTracked<ZelkInterruptStatus>::operator delete;
   explicit ZelkInterruptStatus(Velto::String name = {})
       : Orv::Entity(std::move(name)) {}

   std::optional<Orv::Seconds> interruptRaised(const ZelkInterruptData& report) const;
   // Every raise notifies, the same time again included: the chip reported
   // once more.
   void interruptRaisedIs(const ZelkInterruptData& report, Orv::Seconds at);

private:
   std::map<ZelkInterruptData, Orv::Seconds> raised_;
};

// An agent's side of the library: the interrupts it handles, and per FAP
// and interrupt the time of the last report passed on to it.
class AgentInterruptData : public Orv::Entity,
                           public Orv::AllocTracked<AgentInterruptData> {
public:
   static constexpr Orv::AttrId interruptAttrId = 134;
   // Changes are keyed by the entry (ZelkInterruptData::key).
   static constexpr Orv::AttrId interruptLastReportedTimeAttrId = 135;

   using Orv::AllocTracked<AgentInterruptData>::operator new;
   using Orv::AllocTracked<AgentInterruptData>::operator delete;
   explicit AgentInterruptData(Velto::String name = {})
       : Orv::Entity(std::move(name)) {}

   bool interrupt(ZelkInterruptId id) const;
   std::size_t interrupts() const noexcept { return interrupts_.size(); }
   // Watching stops with false, and that interrupt's entries go.
   void interruptIs(ZelkInterruptId id, bool watched);
   // Every registration made, in order, repeats included: the library takes
   // the interrupts in the order they were registered.
   const std::vector<ZelkInterruptId>& registrations() const noexcept {
      return registrations_;
   }

   const std::map<ZelkInterruptData, Orv::Seconds>&
   interruptLastReportedTime() const noexcept {
      return lastReported_;
   }
   std::optional<Orv::Seconds>
   interruptLastReportedTime(const ZelkInterruptData& e) const;
   // An interrupt that is not watched never gets an entry.
   void interruptLastReportedTimeIs(const ZelkInterruptData& e, Orv::Seconds at);
   void interruptLastReportedTimeDel(const ZelkInterruptData& e);

private:
   // In order: an agent registers some hundreds of ids at its start, one
   // allocation among them all rather than one each.
   std::vector<ZelkInterruptId> interrupts_;
   std::vector<ZelkInterruptId> registrations_;
   std::map<ZelkInterruptData, Orv::Seconds> lastReported_;
};

// Passes each report of a watched interrupt on to the interrupt data, unless
// the same interrupt on the same FAP was passed on less than the quiet period
// before: a chip that keeps raising a parity error gets one repair per
// period, not one per report.
class ZelkHandlerSm : public Orv::PtrInterface, public Orv::AllocTracked<ZelkHandlerSm> {
public:
   static Velto::Ptr<ZelkHandlerSm>
   ZelkHandlerSmIs(const Velto::Ptr<const ZelkInterruptStatus>& interruptStatus,
                   const Velto::Ptr<AgentInterruptData>& interruptData,
                   Orv::Seconds quietPeriod);
   ~ZelkHandlerSm() override;

   const Velto::Ptr<const ZelkInterruptStatus>& interruptStatus() const noexcept {
      return status_;
   }
   const Velto::Ptr<AgentInterruptData>& interruptData() const noexcept { return data_; }
   Orv::Seconds quietPeriod() const noexcept { return quietPeriod_; }

   // Reports arrive only while switched on; those raised while off are lost.
   void hasNotificationActiveIs(bool active) override;

private:
   ZelkHandlerSm(const Velto::Ptr<const ZelkInterruptStatus>& interruptStatus,
                 const Velto::Ptr<AgentInterruptData>& interruptData,
                 Orv::Seconds quietPeriod);
   void statusDispatch(Orv::AttrId id, const Velto::AttrKey& key) noexcept;

   Velto::Ptr<const ZelkInterruptStatus> status_;
   Velto::Ptr<AgentInterruptData> data_;
   Orv::Seconds quietPeriod_;
   Orv::Slot::Subscription<ZelkHandlerSm> statusSubscription_{
       this, &ZelkHandlerSm::statusDispatch};
};

} // namespace Zelk::Interrupts

// Printed as the chip's documents number interrupts, in hexadecimal.
template <>
struct fmt::formatter<Zelk::Interrupts::ZelkInterruptId> {
   constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
   template <typename Ctx>
   auto format(Zelk::Interrupts::ZelkInterruptId id, Ctx& ctx) const {
      return fmt::format_to(ctx.out(), "{:#x}", id.value());
   }
};
