#pragma once
// The TCAM database status of the chip family's TCAM library: one directory
// per TCAM slice, the collection of them that the library publishes in the
// PMF information as "tcamDbStatusDirBySlice", and the process-wide
// interface that reads the chip status and the PMF information.
#include "HardwareZelk/Status.h"
#include "Orv/Entity.h"
#include "Siblings/Api.h"

#include <cstdint>
#include <map>
#include <optional>

namespace ZelkTcam {

using TcamQualifier = std::uint16_t;

// The qualifiers whose share lengths the agents' VRF-selection and uRPF
// lookup-VRF entries are built for.
inline constexpr TcamQualifier vrfSelectionQualifier = 310;
inline constexpr TcamQualifier urpfLookupVrfQualifier = 309;

// How many bits of a qualifier the slice's key shares with other lookups.
struct TcamShareQualInfo {
   std::uint16_t shareLength = 0;
   friend bool operator==(const TcamShareQualInfo&, const TcamShareQualInfo&) = default;
};

// One slice's database status; its name is the slice's.
class ZELK_SIBLINGS_API TcamDbStatusDir : public Orv::Entity {
public:
   ~TcamDbStatusDir() override;
   // Notified whenever the validity flag changes.
   static constexpr Orv::AttrId validAttrId = 265;
   // Changes of the share information, keyed by the qualifier.
   static constexpr Orv::AttrId shareQualInfoAttrId = 266;

   using Orv::Entity::Entity;
   bool valid() const noexcept { return valid_; }
   void validIs(bool v);

   // Empty for a qualifier the slice's key does not carry.
   std::optional<TcamShareQualInfo> shareQualInfo(TcamQualifier qualifier) const;
   void shareQualInfoIs(TcamQualifier qualifier, TcamShareQualInfo info);
   void shareQualInfoDel(TcamQualifier qualifier);

private:
   bool valid_ = false;
   std::map<TcamQualifier, TcamShareQualInfo> shareQualInfo_;
};

class ZELK_SIBLINGS_API TcamDbStatusDirBySlice : public Orv::Entity {
public:
   ~TcamDbStatusDirBySlice() override;
   // Changes of the collection, keyed by the slice name.
   static constexpr Orv::AttrId tcamDbStatusDirAttrId = 258;

   using Orv::Entity::Entity;
   // Null for a slice without a directory.
   Velto::Ptr<TcamDbStatusDir> tcamDbStatusDir(const Velto::String& slice) const;
   const std::map<Velto::String, Velto::Ptr<TcamDbStatusDir>>&
   tcamDbStatusDirs() const noexcept {
      return dirs_;
   }
   // Files the directory under its own name.
   void tcamDbStatusDirIs(const Velto::Ptr<TcamDbStatusDir>& dir);
   void tcamDbStatusDirDel(const Velto::String& slice);

private:
   std::map<Velto::String, Velto::Ptr<TcamDbStatusDir>> dirs_;
};

class ZELK_SIBLINGS_API TcamDbStatusInterface : public Orv::PtrInterface {
public:
   static Velto::Ptr<TcamDbStatusInterface> tcamDbStatusInterface();

   const Velto::Ptr<const Hardware::Zelk::Status>& hwZelkStatus() const noexcept {
      return hwZelkStatus_;
   }
   void hwZelkStatusIs(const Velto::Ptr<const Hardware::Zelk::Status>& s) {
      hwZelkStatus_ = s;
   }
   const Velto::Ptr<Orv::Dir>& pmfInfo() const noexcept { return pmfInfo_; }
   void pmfInfoIs(const Velto::Ptr<Orv::Dir>& d) { pmfInfo_ = d; }

private:
   Velto::Ptr<const Hardware::Zelk::Status> hwZelkStatus_;
   Velto::Ptr<Orv::Dir> pmfInfo_;
};

} // namespace ZelkTcam
