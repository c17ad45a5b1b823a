/*
 * Records events in call order as compact records and turns them into text, JSON or summaries by
 * stage only when asked. Apart from spanIs, the recording calls go through push, which numbers the
 * object, files the texts or inputs in side tables and follows whether a creation pass is running.
 * On the reading side, entries() and stages() each keep a cache and go on from the record where
 * they last stopped. Numbers tie the records of one object together, so creation and destruction
 * must retire an address's number at the right moment.
 */
#include "Siblings/Journal.h"

#include <cxxabi.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <utility>

namespace Siblings {

// Never destroyed: an object of another library's statics, released while
// the process exits, may still journal its end after this library's statics
// are gone; and freeing every record at exit would only cost.
Journal& Journal::instance() {
   static Journal* journal = new Journal;
   return *journal;
}

Journal::Journal() {
   // Room for a whole creation pass and more, taken once: growing through
   // it would copy what is recorded and touch fresh pages at each step.
   records_.reserve(4096);
   args_.reserve(8192);
   recordTexts_.reserve(2048);
}

namespace {
constexpr std::string_view stagePrefix = "stage ";
constexpr std::string_view skippedPrefix = "skipped: ";
// An object the pass builds that hosts others of its own says what it holds
// in a note of its type that begins so.
constexpr std::string_view membersPrefix = "members:";
constexpr std::size_t textBlock = 64 * 1024;

enum class PassMark { none, stageBegins, ends };

// Only a note of passType can be a mark: "stage 3" begins a stage and exactly "end" closes the
// pass, while the same words under another type mean nothing. push and ofStage both decide by
// this, so recording and reading agree on the bounds of a pass.
PassMark passMark(Journal::Event event, std::string_view type, std::string_view note) {
   if (event != Journal::Event::note || type != Journal::passType) {
      return PassMark::none;
   }
   return note.starts_with(stagePrefix) ? PassMark::stageBegins
          : note == "end"               ? PassMark::ends
                                        : PassMark::none;
}
} // namespace

// Copies the text into the current block and returns a view that holds until clear(), since a
// block never moves once allocated. With 65000 bytes of a 65536-byte block used, a text of 600
// does not fit in the 536 left, so a new block is opened and the rest of the old one stays unused.
// A text longer than textBlock gets a block of exactly its size.
std::string_view Journal::Texts::keep(std::string_view s) {
   if (s.empty()) {
      return {};
   }
   if (s.size() > room_ - used_) {
      room_ = std::max(textBlock, s.size());
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(room_));
      used_ = 0;
   }
   char* at = blocks_.back().get() + used_;
   std::copy(s.begin(), s.end(), at);
   used_ += s.size();
   return {at, s.size()};
}

void Journal::Texts::clear() noexcept {
   blocks_.clear();
   used_ = 0;
   room_ = 0;
}

// The null at index 0 makes 0 the number of no object, so the first real object gets 1.
Journal::Numbers::Numbers()
    : objects_(1, nullptr) {
   // Room for the objects of a pass, so that it seldom grows by copying.
   objects_.reserve(1024);
}

std::uint32_t Journal::Numbers::partOf(const void* object) noexcept {
   return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(object) >> 4);
}

std::size_t Journal::Numbers::home(const void* object) const noexcept {
   // Objects lie at least 16 bytes apart; Fibonacci hashing spreads the rest.
   const auto key = reinterpret_cast<std::uintptr_t>(object) >> 4;
   // The mask replaces a modulo and needs a power of two, which holds because the table starts at
   // 1024 slots and doubles.
   return static_cast<std::size_t>(key * 0x9E3779B97F4A7C15ull) & (slots_.size() - 1);
}

// Places the slots anew from the addresses in objects_, because the part kept in a slot is not the
// whole address. The entries are all distinct, so the first free slot will do and numbers stay as
// they were.
void Journal::Numbers::grow() {
   std::vector<Slot> old = std::exchange(
       slots_, std::vector<Slot>(std::max<std::size_t>(1024, slots_.size() * 2)));
   for (const Slot& s : old) {
      if (s.number) {
         std::size_t i = home(objects_[s.number]);
         while (slots_[i].number) {
            i = (i + 1) & (slots_.size() - 1);
         }
         slots_[i] = s;
      }
   }
}

// Finds the object's number by linear probing, or gives it the next one and sets fresh. The table
// grows before it is more than half full: with 1024 slots, 512 objects fit and the call after that
// doubles it. So there is an empty slot at all times, which is what ends the probing here and in
// erase.
std::uint32_t Journal::Numbers::at(const void* object, bool& fresh) {
   if (2 * (used_ + 1) > slots_.size()) {
      grow();
   }
   const std::uint32_t part = partOf(object);
   std::size_t i = home(object);
   while (slots_[i].number && !holds(slots_[i], object, part)) {
      i = (i + 1) & (slots_.size() - 1);
   }
   fresh = !slots_[i].number;
   if (fresh) {
      // Numbers come from the length of objects_, which erase does not shorten, so a retired
      // number is not given out again before clear().
      slots_[i] = {static_cast<std::uint32_t>(objects_.size()), part};
      objects_.push_back(object);
      ++used_;
   }
   return slots_[i].number;
}

// Frees the address's slot so that its next use gets a new number; the address stays in objects_
// for the records that carry the old one. Null and unknown addresses are ignored.
void Journal::Numbers::erase(const void* object) noexcept {
   if (!object || slots_.empty()) {
      return;
   }
   const std::size_t mask = slots_.size() - 1;
   const std::uint32_t part = partOf(object);
   std::size_t i = home(object);
   while (!holds(slots_[i], object, part)) {
      if (!slots_[i].number) {
         return;
      }
      i = (i + 1) & mask;
   }
   // Move back each later slot of the run that may not sit behind the hole.
   for (std::size_t j = (i + 1) & mask; slots_[j].number; j = (j + 1) & mask) {
      // A probe stops at the first empty slot, so a hole inside a run would hide the entries
      // behind it. With the hole at 5 and an entry at 7, a home of 6 lets it stay, while a home of
      // 5 or 4 moves it to 5 and makes 7 the new hole. The second form covers a run that wraps
      // past the end: with the hole at 1022 and an entry at 1, homes 1023, 0 and 1 stay.
      const std::size_t k = home(objects_[slots_[j].number]);
      const bool between = i <= j ? (i < k && k <= j) : (i < k || k <= j);
      if (!between) {
         slots_[i] = slots_[j];
         i = j;
      }
   }
   slots_[i] = {};
   --used_;
}

void Journal::Numbers::clear() noexcept {
   // Keeps the null at index 0, so numbering starts again at 1; with no slots left, the next at()
   // grows the table before it probes.
   objects_.resize(1);
   slots_.clear();
   used_ = 0;
}

// An object gets its number when it is first mentioned, even if its creation was never journaled.
std::uint64_t Journal::number(const void* object) {
   if (!object) {
      return 0;
   }
   bool fresh = false;
   return numbers_.at(object, fresh);
}

Journal::ArgRecord Journal::argRecord(const Arg& a) {
   ArgRecord r;
   const std::string_view name = texts_.keep(a.name);
   r.nameData = name.data();
   r.nameSize = static_cast<std::uint32_t>(name.size());
   r.kind = a.kind;
   r.number = static_cast<std::uint32_t>(number(a.object));
   std::string_view text;
   switch (a.kind) {
   case Arg::Kind::word:
      // A word's text is stored as the view it came in, not copied, so it must outlive the
      // records.
      text = a.text;
      break;
   case Arg::Kind::text:
   case Arg::Kind::quoted:
      text = texts_.keep(a.text);
      break;
   case Arg::Kind::control: {
      // A control's parts may change after the call; it is written out now.
      const Qox::SmControl& c = *a.control;
      r.kind = Arg::Kind::text;
      const Orv::PtrInterface* held = c.object.ptr();
      const std::string control =
          fmt::format("SmControl({}, {}, \"{}\", {}, {})",
                      held ? std::string_view(typeName(typeid(*held))) : "null", c.value,
                      c.name.view(), c.byte0, c.byte1);
      text = texts_.keep(std::string_view(control));
      break;
   }
   case Arg::Kind::object:
      // Objects and numbers use another member of value than text does, so they return before the
      // text is stored below.
      r.value.type = a.type;
      return r;
   case Arg::Kind::signedNumber:
   case Arg::Kind::unsignedNumber:
   case Arg::Kind::floating:
      r.value.n = a.n;
      return r;
   }
   r.value.text = text.data();
   r.textSize = static_cast<std::uint32_t>(text.size());
   return r;
}

// Appends one record, with its side data in one of two tables. r.first is an index into
// recordTexts_ for events that carry texts and into args_ for the others, so a reader must ask
// carriesTexts before using it. Inputs given with an event that carries texts are not stored.
void Journal::push(const Draft& d, std::initializer_list<Arg> inputs) {
   Record& r = records_.emplace_back();
   if (d.typeInfo) {
      r.typeOrInfo = d.typeInfo;
      r.flags = Record::typeIsInfoBit;
   } else {
      r.typeOrInfo = d.type.data();
      r.typeSize = static_cast<std::uint32_t>(d.type.size());
   }
   r.number = static_cast<std::uint32_t>(number(d.object));
   if (carriesTexts(d.event)) {
      r.first = static_cast<std::uint32_t>(recordTexts_.size());
      recordTexts_.push_back({.noteData = d.note.data(),
                              .viaData = d.via.data(),
                              .noteSize = static_cast<std::uint32_t>(d.note.size()),
                              .viaSize = static_cast<std::uint32_t>(d.via.size()),
                              .level = d.level});
   } else {
      r.first = static_cast<std::uint32_t>(args_.size());
      r.args = static_cast<std::uint16_t>(inputs.size());
      for (const Arg& a : inputs) {
         args_.push_back(argRecord(a));
      }
   }
   r.event = d.event;
   // typeIsInfoBit may already be set above, so the other bits are added to the flags and do not
   // overwrite them.
   r.flags = static_cast<std::uint8_t>(r.flags | static_cast<std::uint8_t>(d.found) |
                                       (d.active ? Record::activeBit : 0) |
                                       (d.kept ? Record::keptBit : 0));
   switch (passMark(d.event, d.type, d.note)) {
   case PassMark::stageBegins:
      // Cleared only when a pass starts, not at each stage, so a toggle read in stage 1 still
      // counts as known in stage 2.
      if (!inPass_) {
         togglesOfPass_.clear();
      }
      inPass_ = true;
      break;
   case PassMark::ends:
      inPass_ = false;
      break;
   case PassMark::none:
      break;
   }
}

// Tallies only the records added since the last call; tallied_ is the index of the first one not
// yet counted.
const std::vector<Journal::Stage>& Journal::stages() const {
   for (; tallied_ < records_.size(); ++tallied_) {
      tally(records_[tallied_]);
   }
   return stages_;
}

void Journal::tally(const Record& e) const {
   // Reset by each record, so the not-built note counts only when it comes directly after the note
   // that began the stage.
   const bool stageBegun = std::exchange(stageJustBegun_, false);
   const std::string_view note = noteOf(e);
   if (e.event == Event::note && e.typeText() == passType) {
      if (passMark(e.event, e.typeText(), note) == PassMark::stageBegins) {
         int n = 0;
         // Reads the digits after the prefix, so "stage 12" gives 12; without digits n stays 0.
         std::from_chars(note.data() + stagePrefix.size(), note.data() + note.size(), n);
         stages_.emplace_back().number = n;
         tallyInPass_ = true;
         stageJustBegun_ = true;
      } else if (note == "end") {
         tallyInPass_ = false;
      } else if (tallyInPass_ && stageBegun && note == notBuiltNote) {
         stages_.back().notBuilt = true;
      } else if (tallyInPass_ && note.starts_with(skippedPrefix)) {
         stages_.back().skipped.emplace_back(note.substr(skippedPrefix.size()));
      }
      return;
   }
   if (!tallyInPass_) {
      return;
   }
   // There is a last stage here, because tallyInPass_ becomes true only after one has been added.
   Stage& stage = stages_.back();
   if (e.event == Event::note && note.starts_with(membersPrefix)) {
      stage.members.push_back(fmt::format("{} #{} {}", typeOf(e), e.number, note));
   } else if (e.event == Event::created) {
      stage.objects.push_back({e.number, std::string(typeOf(e))});
   } else if (e.event == Event::toggle && !e.kept()) {
      stage.toggles.push_back(
          fmt::format("{} ({}) {}", note, viaOf(e), e.active() ? "on" : "off"));
   }
}

void Journal::clear() noexcept {
   records_.clear();
   args_.clear();
   recordTexts_.clear();
   texts_.clear();
   numbers_.clear();
   spans_.clear();
   inPass_ = false;
   togglesOfPass_.clear();
   entries_.clear();
   stages_.clear();
   tallied_ = 0;
   tallyInPass_ = false;
   stageJustBegun_ = false;
}

void Journal::createdIs(Name type, const void* object,
                        std::initializer_list<Arg> inputs) {
   // A new object at a freed address is another object.
   numbers_.erase(object);
   push({.event = Event::created, .type = texts_.keep(type), .object = object}, inputs);
}

// Stores the type_info's address alone; the readable name is worked out when someone reads the
// record.
void Journal::createdIs(const std::type_info& type, const void* object,
                        std::initializer_list<Arg> inputs) {
   numbers_.erase(object);
   push({.event = Event::created, .typeInfo = &type, .object = object}, inputs);
}

void Journal::notificationActiveIs(Name type, const void* object, bool active) {
   push({.event = Event::notificationActive,
         .active = active,
         .type = texts_.keep(type),
         .object = object});
}

// The record is pushed before the number is retired, so it still carries the number the object had
// in life. The other way round, push would give the dying object a new one.
void Journal::destroyedIs(Name type, const void* object) {
   push({.event = Event::destroyed, .type = texts_.keep(type), .object = object});
   numbers_.erase(object);
}

void Journal::noteIs(Name type, const void* object, std::string_view note) {
   push({.event = Event::note,
         .type = texts_.keep(type),
         .object = object,
         .note = texts_.keep(note)});
}

// Lookups, mounts and toggles share the note and via fields: the path or name goes into note, and
// the way of access, description or file into via.
void Journal::lookupIs(std::string_view path, Name via, Name type, Found found,
                       const void* object) {
   push({.event = Event::lookup,
         .found = found,
         .type = texts_.keep(type),
         .object = object,
         .note = texts_.keep(path),
         .via = texts_.keep(via)});
}

void Journal::lookupIs(std::string_view path, Name via, const std::type_info& type,
                       Found found, const void* object) {
   push({.event = Event::lookup,
         .found = found,
         .typeInfo = &type,
         .object = object,
         .note = texts_.keep(path),
         .via = texts_.keep(via)});
}

void Journal::mountIs(std::string_view path, Name typeName, std::string_view description,
                      const void* object) {
   push({.event = Event::mount,
         .type = texts_.keep(typeName),
         .object = object,
         .note = texts_.keep(path),
         .via = texts_.keep(description)});
}

void Journal::toggleIs(std::string_view name, std::string_view file, bool on) {
   // Outside a pass the name is not even remembered, so kept is false there. Within one, the first
   // read of a name enters it in the set and later reads are marked kept, whichever file they
   // name.
   const bool kept = inPass_ && !togglesOfPass_.emplace(name).second;
   push({.event = Event::toggle,
         .active = on,
         .kept = kept,
         .note = texts_.keep(name),
         .via = texts_.keep(file)});
}

void Journal::registeredIs(Name registryType, const void* registry, const Arg& helper) {
   push({.event = Event::registration,
         .type = texts_.keep(registryType),
         .object = registry},
        {helper});
}

void Journal::traceIs(std::uint32_t level, std::string_view text) {
   push({.event = Event::trace, .level = level, .note = texts_.keep(text)});
}

void Journal::setIs(Name type, const void* object, const Arg& value) {
   push({.event = Event::set, .type = texts_.keep(type), .object = object}, {value});
}

// Spans are held apart from the records, so they appear in neither lines() nor jsonLines().
void Journal::spanIs(std::string_view what, double seconds) {
   spans_.push_back(Span{std::string(what), seconds});
}

std::string Journal::textOf(const ArgRecord& a) const {
   switch (a.kind) {
   case Arg::Kind::quoted:
      return fmt::format("\"{}\"", a.text());
   case Arg::Kind::object:
      return typeName(*a.value.type);
   case Arg::Kind::signedNumber:
      return std::to_string(a.value.n.s);
   case Arg::Kind::unsignedNumber:
      return std::to_string(a.value.n.u);
   case Arg::Kind::floating:
      // std::to_string writes six decimals, so 0.5 reads as 0.500000.
      return std::to_string(a.value.n.d);
   case Arg::Kind::word:
   case Arg::Kind::text:
   case Arg::Kind::control:
      break;
   }
   return std::string(a.text());
}

std::string_view Journal::noteOf(const Record& r) const noexcept {
   if (!carriesTexts(r.event)) {
      return {};
   }
   const TextsRecord& t = recordTexts_[r.first];
   return {t.noteData, t.noteSize};
}

std::string_view Journal::viaOf(const Record& r) const noexcept {
   if (!carriesTexts(r.event)) {
      return {};
   }
   const TextsRecord& t = recordTexts_[r.first];
   return {t.viaData, t.viaSize};
}

std::string_view Journal::typeOf(const Record& r) {
   return r.typeIsInfo() ? std::string_view(typeName(
                               *static_cast<const std::type_info*>(r.typeOrInfo)))
                         : r.typeText();
}

Journal::Entry Journal::entryOf(const Record& r) const {
   Entry e;
   e.event = r.event;
   e.type = typeOf(r);
   e.object = numbers_.object(r.number);
   e.active = r.active();
   e.note = noteOf(r);
   e.number = r.number;
   e.via = viaOf(r);
   e.found = r.found();
   e.level = carriesTexts(r.event) ? recordTexts_[r.first].level : 0;
   e.kept = r.kept();
   e.inputs.reserve(r.args);
   // Events that carry texts have no args, so the loop does not run for them although first then
   // indexes recordTexts_.
   for (std::uint32_t i = r.first; i < r.first + r.args; ++i) {
      const ArgRecord& a = args_[i];
      e.inputs.push_back(
          Input{std::string(a.name()), textOf(a), numbers_.object(a.number), a.number});
   }
   return e;
}

const std::vector<Journal::Entry>& Journal::entries() const {
   entries_.reserve(records_.size());
   // entries_[i] always belongs to records_[i], so the cache's size tells where to go on. Adding
   // to it may move the entries, so a reference into it should not be held across further
   // recording and reading.
   for (std::size_t i = entries_.size(); i < records_.size(); ++i) {
      entries_.push_back(entryOf(records_[i]));
   }
   return entries_;
}

std::string Journal::Entry::text() const {
   if (event == Event::notificationActive) {
      return fmt::format("{}.hasNotificationActiveIs({})", type, active);
   }
   if (event == Event::destroyed) {
      return fmt::format("destroy {}", type);
   }
   if (event == Event::note) {
      return fmt::format("{}: {}", type, note);
   }
   if (event == Event::lookup) {
      return fmt::format("lookup {} ({} {}): {}", note, via, type,
                         found == Found::present   ? "found"
                         : found == Found::missing ? "missing"
                                                   : "other type");
   }
   if (event == Event::mount) {
      return fmt::format("mount {} as {} ({})", note, type, via);
   }
   if (event == Event::toggle) {
      return fmt::format("toggle {} in {}: {}{}", note, via, active,
                         kept ? " (kept)" : "");
   }
   if (event == Event::registration) {
      return fmt::format("{} registers {}", type, inputs.empty() ? "" : inputs[0].text);
   }
   if (event == Event::trace) {
      return fmt::format("trace {}: {}", level, note);
   }
   if (event == Event::set) {
      // The input's name becomes the setter's: an input "mtu" of 9000 on type T reads
      // T.mtuIs(9000).
      return inputs.empty()
                 ? fmt::format("{}.set()", type)
                 : fmt::format("{}.{}Is({})", type, inputs[0].name, inputs[0].text);
   }
   // Only created is left at this point; inputs a of 1 and b of 2 on type T read create T(a=1,
   // b=2).
   std::string out = fmt::format("create {}(", type);
   for (std::size_t i = 0; i < inputs.size(); ++i) {
      out += fmt::format("{}{}={}", i ? ", " : "", inputs[i].name, inputs[i].text);
   }
   out += ")";
   return out;
}

std::vector<std::string> Journal::lines() const {
   std::vector<std::string> out;
   out.reserve(records_.size());
   for (const auto& e : entries()) {
      out.push_back(e.text());
   }
   return out;
}

std::string Journal::Entry::json() const {
   // Indexed by the value of Event, so the names must stay in the order of the enumerators.
   static constexpr const char* events[] = {
       "create", "notificationActive", "destroy", "note", "lookup", "mount",
       "toggle", "register",           "trace",   "set"};
   nlohmann::ordered_json j;
   j["event"] = events[static_cast<int>(event)];
   if (!type.empty()) {
      j["type"] = type;
   }
   // Number 0 means no object, and the key is then left out, as kept is further down unless it is
   // true.
   if (number) {
      j["object"] = number;
   }
   switch (event) {
   case Event::created:
   case Event::registration:
   case Event::set: {
      auto list = nlohmann::ordered_json::array();
      for (const auto& in : inputs) {
         nlohmann::ordered_json i;
         i["name"] = in.name;
         i["value"] = in.text;
         if (in.number) {
            i["object"] = in.number;
         }
         list.push_back(std::move(i));
      }
      j["inputs"] = std::move(list);
      break;
   }
   case Event::notificationActive:
      j["active"] = active;
      break;
   case Event::note:
      j["note"] = note;
      break;
   case Event::lookup:
      j["path"] = note;
      j["via"] = via;
      j["found"] = found == Found::present   ? "found"
                   : found == Found::missing ? "missing"
                                             : "otherType";
      break;
   case Event::mount:
      j["path"] = note;
      j["description"] = via;
      break;
   case Event::toggle:
      j["name"] = note;
      j["file"] = via;
      j["on"] = active;
      if (kept) {
         j["kept"] = true;
      }
      break;
   case Event::trace:
      j["level"] = level;
      j["text"] = note;
      break;
   case Event::destroyed:
      break;
   }
   return j.dump();
}

std::vector<std::string> Journal::jsonLines() const {
   std::vector<std::string> out;
   out.reserve(records_.size());
   for (const auto& e : entries()) {
      out.push_back(e.json());
   }
   return out;
}

std::vector<Journal::Entry> Journal::about(const void* object) const {
   const std::vector<Entry>& all = entries();
   std::vector<Entry> out;
   // Matches by address and not by number, unlike the grouping a reader gets from Entry::number.
   std::copy_if(all.begin(), all.end(), std::back_inserter(out),
                [object](const Entry& e) { return e.object == object; });
   return out;
}

std::vector<std::string> Journal::linesAbout(const void* object) const {
   std::vector<std::string> out;
   for (const auto& e : entries()) {
      if (e.object == object) {
         out.push_back(e.text());
      }
   }
   return out;
}

// Counts on the records themselves, which spares building the entries; lookups() does the same and
// counts a path whatever the lookup found.
std::size_t Journal::creations(std::string_view type) const {
   return static_cast<std::size_t>(
       std::count_if(records_.begin(), records_.end(), [type](const Record& e) {
          return e.event == Event::created && typeOf(e) == type;
       }));
}

std::size_t Journal::lookups(std::string_view path) const {
   return static_cast<std::size_t>(
       std::count_if(records_.begin(), records_.end(), [this, path](const Record& e) {
          return e.event == Event::lookup && noteOf(e) == path;
       }));
}

// Collects what lies between the mark of the given stage and the next mark, leaving out the marks
// themselves. The whole note is compared, so stage 1 does not pick up "stage 12", and a stage that
// ran in several passes gives the entries of all of them.
std::vector<Journal::Entry> Journal::ofStage(int stage) const {
   const std::string begins = fmt::format("{}{}", stagePrefix, stage);
   std::vector<Entry> out;
   bool in = false;
   for (std::size_t i = 0; i < records_.size(); ++i) {
      const Record& e = records_[i];
      if (passMark(e.event, e.typeText(), noteOf(e)) != PassMark::none) {
         in = noteOf(e) == begins;
      } else if (in) {
         out.push_back(entries()[i]);
      }
   }
   return out;
}

Journal::Arg Journal::objectInput(Name name, const Orv::PtrInterface* p) noexcept {
   return input(name, p);
}

const std::string& Journal::typeName(const std::type_info& type) {
   // Keyed by the name's address: a type seen from two libraries may have
   // two, which only costs a second entry of the same text.
   static std::unordered_map<const char*, std::string> names;
   // Elements of an unordered_map stay in place when it grows, so the returned reference, and the
   // views typeOf makes from it, remain valid as more types are added.
   auto [it, fresh] = names.try_emplace(type.name());
   if (fresh) {
      int status = 0;
      // __cxa_demangle allocates its result with malloc, hence std::free as the deleter. A name it
      // cannot read is kept in its mangled form.
      std::unique_ptr<char, void (*)(void*)> d(
          abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
      it->second = status == 0 && d ? std::string(d.get()) : std::string(type.name());
   }
   return it->second;
}

} // namespace Siblings
