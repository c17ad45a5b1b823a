#pragma once
// The TCAM profiles of the forwarding-abstraction library's TCAM layer: the
// configured profiles by name, each with the features it turns on by name.
#include "Orv/Entity.h"
#include "Siblings/Api.h"

#include <map>

namespace IxoTcam {

// The feature of a profile that widens the IPv6 VRF-selection key.
inline constexpr const char* vrfSelectionExtendedFeature = "vrf!selection!extended";

// A feature of a profile; its name is the feature's ("vrf!selection!extended").
class ZELK_SIBLINGS_API TcamFeature : public Orv::Entity {
public:
   using Orv::Entity::Entity;
};

class ZELK_SIBLINGS_API TcamProfile : public Orv::Entity {
public:
   // Changes of the feature collection, keyed by the feature name.
   static constexpr Orv::AttrId featureAttrId = 258;

   using Orv::Entity::Entity;
   // Null for a feature the profile does not have.
   Velto::Ptr<TcamFeature> feature(const Velto::String& name) const;
   // Files the feature under its own name.
   void featureIs(const Velto::Ptr<TcamFeature>& feature);
   void featureDel(const Velto::String& name);

private:
   std::map<Velto::String, Velto::Ptr<TcamFeature>> features_;
};

class ZELK_SIBLINGS_API TcamProfileConfigDir : public Orv::Entity {
public:
   ZELK_SIBLINGS_HIDDEN ~TcamProfileConfigDir() override;
   // Changes of the profile collection, keyed by the profile name.
   static constexpr Orv::AttrId profileAttrId = 258;

   using Orv::Entity::Entity;
   // Null for a profile that is not configured.
   Velto::Ptr<TcamProfile> profile(const Velto::String& name) const;
   // Files the profile under its own name.
   void profileIs(const Velto::Ptr<TcamProfile>& profile);
   void profileDel(const Velto::String& name);

private:
   std::map<Velto::String, Velto::Ptr<TcamProfile>> profiles_;
};

} // namespace IxoTcam
