#pragma once
// The creation journal: every stand-in of a sibling library records here
// when it is created, with its inputs, and every hasNotificationActiveIs call
// it receives, in the order they happen. Tests read it to check the order,
// the gates and the identity of what the agent builds, and clear it between
// cases. One journal per process, shared by every library.
//
// The agent's creation pass adds what it does besides creating: each lookup
// (path, found, missing or of another type), each shared-memory mount, each
// toggle it reads, each helper registered into a registry and each trace it
// writes. Every object gets a number the first time the journal sees it, in
// order, so that two runs give the same journal whatever the addresses.
#include "Orv/PtrInterface.h"
#include "Qox/SmControl.h"
#include "Velto/Ptr.h"
#include "Velto/String.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace Siblings {

class Journal {
public:
   enum class Event {
      created,
      notificationActive,
      destroyed,
      note,
      lookup,
      mount,
      toggle,
      registration,
      trace,
      set
   };
   enum class Found { present, missing, otherType };

   // One input of a creation: its name, a text form, and for an object the
   // identity of the object (see id), null otherwise and for a null pointer.
   struct Input {
      std::string name;
      std::string text;
      const void* object = nullptr;
      std::uint64_t number = 0; // 0 for no object
   };

   struct Entry {
      Event event = Event::note;
      std::string type;
      const void* object = nullptr;
      std::vector<Input> inputs;
      bool active = false;

      std::string note;
      std::uint64_t number = 0;
      // lookup: the path in `note`, how in `via`, what came back in `found`;
      // mount: path in `note`, the type name in `type`, the description in
      // `via`; toggle: "name" in `note`, the file in `via`, the answer in
      // `active`, `kept` when answered without reading; registration: the registry in
      // `type`/`object`, the helper as the one input; trace: the text in `note`, the
      // level in `level`; set: the attribute and its new value as the one input.
      std::string via;
      Found found = Found::present;
      std::uint32_t level = 0;
      bool kept = false;

      // "create Ns::Type(a=Ns::Other, b=null, c=\"x\", d=3)",
      // "Ns::Type.hasNotificationActiveIs(true)", "destroy Ns::Type" or
      // "Ns::Type: note", "lookup path (via Type): found", "mount path as
      // Type (description)", "toggle name in file: true", "Ns::Registry
      // registers Ns::Helper", "trace 8: text" or
      // "Ns::Type.nameIs(Ns::Other)".
      std::string text() const;
      // One JSON object: the event, the type, the object's number and what
      // else the event carries; never an address.
      std::string json() const;
   };

   // What one stage of the agent's creation pass did, kept as the entries
   // are recorded, so that a summary of the pass reads no entry again.
   struct Stage {
      struct Object {
         std::uint64_t number = 0;
         std::string type;
      };
      int number = 0;
      // The pass's note right after the stage's own says its steps are not
      // built yet.
      bool notBuilt = false;
      std::vector<Object> objects;
      // The gates it skipped, "name (file) on" for each toggle it read, and
      // "Ns::Type #N members: ..." for each object that says what it hosts.
      std::vector<std::string> skipped;
      std::vector<std::string> toggles;
      std::vector<std::string> members;
   };

   // How long one part of the agent's start took on a steady clock, in
   // seconds. Kept beside the entries, never among them, so that two runs
   // still give the same journal.
   struct Span {
      std::string what;
      double seconds = 0.0;
   };
   // The two spans of the start set beside each other: the command rings and
   // table shadows, and the creation pass.
   static constexpr std::string_view shadowsSpan = "rings and shadows";
   static constexpr std::string_view passSpan = "creation pass";

   // The notes the pass journals under its own type: "stage N", then
   // possibly notBuiltNote, "skipped: GATE" for a gate, and "end".
   static constexpr std::string_view passType =
       "Hardware::ZelkTunnel::AgentSm::doInitSms";
   static constexpr std::string_view notBuiltNote = "not built yet";

   static Journal& instance();

   void createdIs(std::string_view type, const void* object, std::vector<Input> inputs);
   void notificationActiveIs(std::string_view type, const void* object, bool active);
   void destroyedIs(std::string_view type, const void* object);
   // Anything else a hand-written stand-in wants to show in the same order.
   void noteIs(std::string_view type, const void* object, std::string_view note);
   void lookupIs(std::string_view path, std::string_view via, std::string_view type,
                 Found found, const void* object);
   void mountIs(std::string_view path, std::string_view typeName,
                std::string_view description, const void* object);
   // A toggle's file is read once per process and its answer kept: a pass
   // records the first ask of each toggle as its read and every later ask
   // as `kept`, and the stage summary lists only the reads, so two passes
   // in one process journal alike.
   void toggleIs(std::string_view name, std::string_view file, bool on);
   void registeredIs(std::string_view registryType, const void* registry, Input helper);
   void traceIs(std::uint32_t level, std::string_view text);
   // A setter of a contained object called from outside: the attribute's
   // name and its new value, as an input of a creation is recorded.
   void setIs(std::string_view type, const void* object, Input value);
   void spanIs(std::string_view what, double seconds);
   // The number under which an object is journaled (0 for null): numbers run
   // from 1 in the order objects are first seen; one destroyed frees its
   // address, and the next object seen there gets a new number.
   std::uint64_t number(const void* object);

   const std::vector<Entry>& entries() const noexcept { return entries_; }
   std::size_t size() const noexcept { return entries_.size(); }
   std::vector<std::string> lines() const;
   std::vector<std::string> jsonLines() const;
   // The entries about one object, in order.
   std::vector<Entry> about(const void* object) const;
   // The text of each entry about one object, in order.
   std::vector<std::string> linesAbout(const void* object) const;
   // How many objects of `type` were created.
   std::size_t creations(std::string_view type) const;
   // How many lookups of `path` were made.
   std::size_t lookups(std::string_view path) const;
   // The stages of the agent's creation pass, in the order they ran.
   const std::vector<Stage>& stages() const noexcept { return stages_; }
   // The entries made while stage `stage` of the agent's creation pass ran:
   // after the pass's note "stage N", up to its next stage note or "end".
   std::vector<Entry> ofStage(int stage) const;
   // The spans of the start, in the order they ended.
   const std::vector<Span>& spans() const noexcept { return spans_; }
   void clear() noexcept {
      entries_.clear();
      spans_.clear();
      numbers_.clear();
      nextNumber_ = 1;
      stages_.clear();
      inPass_ = false;
      stageJustBegun_ = false;
      togglesOfPass_.clear();
   }

   // The identity under which an object is recorded: its complete object,
   // whatever base it is seen through.
   template <typename T>
   static const void* id(const T* p) noexcept {
      if constexpr (std::is_polymorphic_v<T>) {
         return p ? dynamic_cast<const void*>(p) : nullptr;
      } else {
         return p;
      }
   }
   template <typename T>
   static const void* id(const Velto::Ptr<T>& p) noexcept {
      return id(p.ptr());
   }

   // The readable name of a type, as the journal writes it.
   template <typename T>
   static std::string typeNameOf() {
      return typeName(typeid(T).name());
   }

   template <typename T>
   static Input input(std::string_view name, const Velto::Ptr<T>& p) {
      return Input{std::string(name), p ? typeText(p.ptr()) : "null", id(p.ptr())};
   }
   template <typename T>
   static Input input(std::string_view name, T* p) {
      return Input{std::string(name), p ? typeText(p) : "null", id(p)};
   }
   static Input input(std::string_view name, const Velto::String& s);
   static Input input(std::string_view name, const Qox::SmControl& c);
   static Input input(std::string_view name, bool b);
   template <typename T>
   static Input input(std::string_view name, const T& v) {
      if constexpr (std::is_arithmetic_v<T>) {
         return Input{std::string(name), std::to_string(v), nullptr};
      } else if constexpr (std::is_enum_v<T>) {
         return Input{std::string(name), std::to_string(static_cast<long long>(v)),
                      nullptr};
      } else {
         return Input{std::string(name), "value", nullptr};
      }
   }

private:
   static std::string typeName(const char* mangled);
   template <typename T>
   static std::string typeText(const T* p) {
      if constexpr (std::is_polymorphic_v<T>) {
         return typeName(typeid(*p).name());
      } else {
         return typeName(typeid(T).name());
      }
   }

   Entry& push(Entry e);
   void tally(const Entry& e);

   std::vector<Entry> entries_;
   std::map<const void*, std::uint64_t> numbers_;
   std::uint64_t nextNumber_ = 1;
   std::vector<Stage> stages_;
   std::vector<Span> spans_;
   bool inPass_ = false;
   bool stageJustBegun_ = false;
   std::set<std::string, std::less<>> togglesOfPass_;
};

} // namespace Siblings
