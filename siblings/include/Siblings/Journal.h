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
#include "Siblings/Api.h"
#include "Velto/Ptr.h"
#include "Velto/String.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace Siblings {

class ZELK_SIBLINGS_API Journal {
public:
   enum class Event : std::uint8_t {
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
   enum class Found : std::uint8_t { present, missing, otherType };

   // A name or type the journal is given. One written in the source lasts
   // as long as the process, so the journal keeps it as it is; any other it
   // copies.
   class Name {
   public:
      template <std::size_t N>
      consteval Name(const char (&s)[N]) noexcept
          : text_(s, std::char_traits<char>::length(s))
          , lasting_(true) {}
      constexpr Name(std::string_view s) noexcept
          : text_(s) {}
      Name(const std::string& s) noexcept
          : text_(s) {}
      // A pointer is copied; a literal, an array, still lasts (the array
      // form is the more special one).
      template <typename P>
      requires std::is_same_v<P, const char*> Name(P s)
      noexcept
          : text_(s) {}
      // A text that outlives the journal, such as what typeNameOf gives.
      static constexpr Name lasting(std::string_view s) noexcept {
         Name n(s);
         n.lasting_ = true;
         return n;
      }
      constexpr std::string_view text() const noexcept { return text_; }
      constexpr bool isLasting() const noexcept { return lasting_; }

   private:
      std::string_view text_;
      bool lasting_ = false;
   };

   // One input of a creation: its name, a text form, and for an object the
   // identity of the object (see id), null otherwise and for a null pointer.
   struct Input {
      std::string name;
      std::string text;
      const void* object = nullptr;
      std::uint64_t number = 0; // 0 for no object
   };

   // One input as a recorder hands it over (made by input()): its name and
   // its raw value, which becomes an Input's text only when the journal is
   // read. It refers to the caller's name and text, so it serves the one call
   // it is given to.
   class Arg {
   private:
      friend class Journal;
      enum class Kind : std::uint8_t {
         word,    // text that outlives the journal
         text,    // text kept as it is
         quoted,  // a string, written in quotes
         object,  // a non-null object of dynamic type `type`
         control, // a Qox::SmControl, written out when recorded
         signedNumber,
         unsignedNumber,
         floating
      };
      Name name{std::string_view()};
      Kind kind = Kind::word;
      std::string_view text;
      const std::type_info* type = nullptr;
      const void* object = nullptr;
      const Qox::SmControl* control = nullptr;
      union {
         long long s;
         unsigned long long u;
         double d;
      } n{};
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

   Journal();
   static Journal& instance();

   void createdIs(Name type, const void* object, std::initializer_list<Arg> inputs);
   // The same with the type's name worked out only when the journal is read.
   void createdIs(const std::type_info& type, const void* object,
                  std::initializer_list<Arg> inputs);
   void notificationActiveIs(Name type, const void* object, bool active);
   void destroyedIs(Name type, const void* object);
   // Anything else a hand-written stand-in wants to show in the same order.
   void noteIs(Name type, const void* object, std::string_view note);
   void lookupIs(std::string_view path, Name via, Name type, Found found,
                 const void* object);
   void lookupIs(std::string_view path, Name via, const std::type_info& type, Found found,
                 const void* object);
   void mountIs(std::string_view path, Name typeName, std::string_view description,
                const void* object);
   // A toggle's file is read once per process and its answer kept: a pass
   // records the first ask of each toggle as its read and every later ask
   // as `kept`, and the stage summary lists only the reads, so two passes
   // in one process journal alike.
   void toggleIs(std::string_view name, std::string_view file, bool on);
   void registeredIs(Name registryType, const void* registry, const Arg& helper);
   void traceIs(std::uint32_t level, std::string_view text);
   // A setter of a contained object called from outside: the attribute's
   // name and its new value, as an input of a creation is recorded.
   void setIs(Name type, const void* object, const Arg& value);
   void spanIs(std::string_view what, double seconds);
   // The number under which an object is journaled (0 for null): numbers run
   // from 1 in the order objects are first seen; one destroyed frees its
   // address, and the next object seen there gets a new number.
   std::uint64_t number(const void* object);

   // The entries as recorded so far. Each is written out the first time the
   // journal is read after it was recorded, not while the pass runs.
   const std::vector<Entry>& entries() const;
   std::size_t size() const noexcept { return records_.size(); }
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
   const std::vector<Stage>& stages() const;
   // The entries made while stage `stage` of the agent's creation pass ran:
   // after the pass's note "stage N", up to its next stage note or "end".
   std::vector<Entry> ofStage(int stage) const;
   // The spans of the start, in the order they ended.
   const std::vector<Span>& spans() const noexcept { return spans_; }
   void clear() noexcept;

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

   // The readable name of a type, as the journal writes it; worked out once
   // per type and process.
   template <typename T>
   static const std::string& typeNameOf() {
      return typeName(typeid(T));
   }

   template <typename T>
   static Arg input(Name name, const Velto::Ptr<T>& p) {
      if constexpr (std::is_convertible_v<T*, const Orv::PtrInterface*>) {
         // Out of line: a creation journals up to some fifty inputs, and each
         // made inline would be a dozen instructions of its own, which a
         // start runs once.
         return objectInput(name, p.ptr());
      } else {
         return input(name, p.ptr());
      }
   }
   // An object's input, as input() makes it for a pointer of its own type:
   // the object's identity and dynamic type do not depend on the base it is
   // seen through.
   static Arg objectInput(Name name, const Orv::PtrInterface* p) noexcept;
   template <typename T>
   static Arg input(Name name, T* p) {
      Arg a;
      a.name = name;
      if (!p) {
         a.text = "null";
         return a;
      }
      a.kind = Arg::Kind::object;
      a.object = id(p);
      if constexpr (std::is_polymorphic_v<T>) {
         a.type = &typeid(*p);
      } else {
         a.type = &typeid(T);
      }
      return a;
   }
   static Arg input(Name name, const Velto::String& s) {
      Arg a;
      a.name = name;
      a.kind = Arg::Kind::quoted;
      a.text = s.view();
      return a;
   }
   static Arg input(Name name, const Qox::SmControl& c) {
      Arg a;
      a.name = name;
      a.kind = Arg::Kind::control;
      a.control = &c;
      return a;
   }
   static Arg input(Name name, bool b) {
      Arg a;
      a.name = name;
      a.text = b ? "true" : "false";
      return a;
   }
   template <typename T>
   static Arg input(Name name, const T& v) {
      Arg a;
      a.name = name;
      if constexpr (std::is_floating_point_v<T>) {
         a.kind = Arg::Kind::floating;
         a.n.d = static_cast<double>(v);
      } else if constexpr (std::is_arithmetic_v<T> && std::is_signed_v<T>) {
         a.kind = Arg::Kind::signedNumber;
         a.n.s = static_cast<long long>(v);
      } else if constexpr (std::is_arithmetic_v<T>) {
         a.kind = Arg::Kind::unsignedNumber;
         a.n.u = static_cast<unsigned long long>(v);
      } else if constexpr (std::is_enum_v<T>) {
         a.kind = Arg::Kind::signedNumber;
         a.n.s = static_cast<long long>(v);
      } else {
         a.text = "value";
      }
      return a;
   }

private:
   static const std::string& typeName(const std::type_info& type);

   // What a recorder hands push, before it is packed into a Record.
   struct Draft {
      Event event = Event::note;
      Found found = Found::present;
      bool active = false;
      bool kept = false;
      std::uint32_t level = 0;
      std::string_view type{};
      // When set, the type is this one's name instead.
      const std::type_info* typeInfo = nullptr;
      const void* object = nullptr;
      std::string_view note{};
      std::string_view via{};
   };
   // What an entry holds while the pass runs: its texts in `texts_` (or
   // lasting), its inputs a run of `args_`, or, for an event that carries
   // texts instead, its TextsRecord. Its object is the one of its number.
   // A few words, since a pass writes thousands of them into fresh pages.
   struct Record {
      // The type's name, or its std::type_info when typeIsInfo().
      const void* typeOrInfo = nullptr;
      std::uint32_t number = 0;
      // The first of its inputs in args_, or its texts in recordTexts_.
      std::uint32_t first = 0;
      std::uint32_t typeSize = 0;
      std::uint16_t args = 0;
      Event event = Event::note;
      // found in the low two bits, then active, kept and typeIsInfo.
      std::uint8_t flags = 0;

      static constexpr std::uint8_t activeBit = 4;
      static constexpr std::uint8_t keptBit = 8;
      static constexpr std::uint8_t typeIsInfoBit = 16;
      Found found() const noexcept { return static_cast<Found>(flags & 3); }
      bool active() const noexcept { return (flags & activeBit) != 0; }
      bool kept() const noexcept { return (flags & keptBit) != 0; }
      bool typeIsInfo() const noexcept { return (flags & typeIsInfoBit) != 0; }
      // The type's name as given; empty when it is kept as a type_info.
      std::string_view typeText() const noexcept {
         return typeIsInfo()
                    ? std::string_view()
                    : std::string_view(static_cast<const char*>(typeOrInfo), typeSize);
      }
   };
   // The texts of a note, lookup, mount, toggle or trace, which take no
   // inputs; the other events, the most of a pass, need none.
   struct TextsRecord {
      const char* noteData = nullptr;
      const char* viaData = nullptr;
      std::uint32_t noteSize = 0;
      std::uint32_t viaSize = 0;
      std::uint32_t level = 0;
   };
   static constexpr bool carriesTexts(Event e) noexcept {
      return e == Event::note || e == Event::lookup || e == Event::mount ||
             e == Event::toggle || e == Event::trace;
   }
   ZELK_SIBLINGS_HIDDEN std::string_view noteOf(const Record& r) const noexcept;
   ZELK_SIBLINGS_HIDDEN std::string_view viaOf(const Record& r) const noexcept;
   // One input as recorded; which of text, type and n it holds follows kind.
   // Its object, if any, is the one of its number.
   struct ArgRecord {
      const char* nameData = nullptr;
      union {
         const char* text;
         const std::type_info* type;
         decltype(Arg::n) n;
      } value{};
      std::uint32_t nameSize = 0;
      std::uint32_t textSize = 0;
      std::uint32_t number = 0;
      Arg::Kind kind = Arg::Kind::word;

      std::string_view name() const noexcept { return {nameData, nameSize}; }
      std::string_view text() const noexcept { return {value.text, textSize}; }
   };

   // The journal's copies of the texts it is given, in a few large blocks
   // that stay where they are until the journal is cleared.
   class Texts {
   public:
      ZELK_SIBLINGS_HIDDEN std::string_view keep(std::string_view s);
      std::string_view keep(Name n) { return n.isLasting() ? n.text() : keep(n.text()); }
      ZELK_SIBLINGS_HIDDEN void clear() noexcept;

   private:
      std::vector<std::unique_ptr<char[]>> blocks_;
      std::size_t used_ = 0;
      std::size_t room_ = 0;
   };

   // The numbers of the objects seen: the address each number was given
   // for, in order, and the number an address has now, found by open
   // addressing with linear probing (an erased slot filled back from the
   // probe run after it). A slot keeps a part of its address beside the
   // number, so a probe reads the address only where that part matches.
   class Numbers {
   public:
      ZELK_SIBLINGS_HIDDEN Numbers();
      // The number of `object`, a new one (and then fresh) when it has none.
      ZELK_SIBLINGS_HIDDEN std::uint32_t at(const void* object, bool& fresh);
      ZELK_SIBLINGS_HIDDEN void erase(const void* object) noexcept;
      // The address number `n` was given for; null for 0.
      const void* object(std::uint32_t n) const noexcept { return objects_[n]; }
      ZELK_SIBLINGS_HIDDEN void clear() noexcept;

   private:
      struct Slot {
         // 0 for a free slot.
         std::uint32_t number = 0;
         std::uint32_t part = 0;
      };
      ZELK_SIBLINGS_HIDDEN static std::uint32_t partOf(const void* object) noexcept;
      ZELK_SIBLINGS_HIDDEN std::size_t home(const void* object) const noexcept;
      bool holds(const Slot& s, const void* object, std::uint32_t part) const noexcept {
         return s.part == part && objects_[s.number] == object;
      }
      ZELK_SIBLINGS_HIDDEN void grow();
      // Index 0 stands for no object.
      std::vector<const void*> objects_;
      std::vector<Slot> slots_;
      std::size_t used_ = 0;
   };

   ZELK_SIBLINGS_HIDDEN void push(const Draft& d, std::initializer_list<Arg> inputs = {});
   ZELK_SIBLINGS_HIDDEN ArgRecord argRecord(const Arg& a);
   ZELK_SIBLINGS_HIDDEN Entry entryOf(const Record& r) const;
   ZELK_SIBLINGS_HIDDEN static std::string_view typeOf(const Record& r);
   ZELK_SIBLINGS_HIDDEN std::string textOf(const ArgRecord& a) const;
   ZELK_SIBLINGS_HIDDEN void tally(const Record& r) const;

   std::vector<Record> records_;
   std::vector<ArgRecord> args_;
   std::vector<TextsRecord> recordTexts_;
   Texts texts_;
   Numbers numbers_;
   std::vector<Span> spans_;
   // Whether a pass is running as entries are recorded, and the toggles it
   // has asked for, so that a later ask is journaled as kept.
   bool inPass_ = false;
   std::set<std::string, std::less<>> togglesOfPass_;
   // Written out from the records when read.
   mutable std::vector<Entry> entries_;
   mutable std::vector<Stage> stages_;
   mutable std::size_t tallied_ = 0;
   mutable bool tallyInPass_ = false;
   mutable bool stageJustBegun_ = false;
};

} // namespace Siblings
