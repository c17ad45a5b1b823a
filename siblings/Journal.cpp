#include "Siblings/Journal.h"

#include <cxxabi.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <utility>

namespace Siblings {

Journal& Journal::instance() {
   static Journal journal;
   return journal;
}

namespace {

Journal::Entry makeEntry(Journal::Event event, std::string type, const void* object,
                         std::vector<Journal::Input> inputs, bool active,
                         std::string note) {
   Journal::Entry e;
   e.event = event;
   e.type = std::move(type);
   e.object = object;
   e.inputs = std::move(inputs);
   e.active = active;
   e.note = std::move(note);
   return e;
}

} // namespace

std::uint64_t Journal::number(const void* object) {
   if (!object) {
      return 0;
   }
   auto [it, fresh] = numbers_.try_emplace(object, nextNumber_);
   if (fresh) {
      ++nextNumber_;
   }
   return it->second;
}

Journal::Entry& Journal::push(Entry e) {
   e.number = number(e.object);
   for (auto& in : e.inputs) {
      in.number = number(in.object);
   }
   entries_.push_back(std::move(e));
   tally(entries_.back());
   return entries_.back();
}

namespace {
constexpr std::string_view stagePrefix = "stage ";
constexpr std::string_view skippedPrefix = "skipped: ";
// An object the pass builds that hosts others of its own says what it holds
// in a note of its type that begins so.
constexpr std::string_view membersPrefix = "members:";
} // namespace

void Journal::tally(const Entry& e) {
   const bool stageBegun = std::exchange(stageJustBegun_, false);
   if (e.event == Event::note && e.type == passType) {
      if (e.note.starts_with(stagePrefix)) {
         if (!inPass_) {
            togglesOfPass_.clear();
         }
         stages_.emplace_back().number = std::atoi(e.note.c_str() + stagePrefix.size());
         inPass_ = true;
         stageJustBegun_ = true;
      } else if (e.note == "end") {
         inPass_ = false;
      } else if (inPass_ && stageBegun && e.note == notBuiltNote) {
         stages_.back().notBuilt = true;
      } else if (inPass_ && e.note.starts_with(skippedPrefix)) {
         stages_.back().skipped.push_back(e.note.substr(skippedPrefix.size()));
      }
      return;
   }
   if (!inPass_) {
      return;
   }
   Stage& stage = stages_.back();
   if (e.event == Event::note && e.note.starts_with(membersPrefix)) {
      stage.members.push_back(fmt::format("{} #{} {}", e.type, e.number, e.note));
   } else if (e.event == Event::created) {
      stage.objects.push_back({e.number, e.type});
   } else if (e.event == Event::toggle && !e.kept) {
      stage.toggles.push_back(
          fmt::format("{} ({}) {}", e.note, e.via, e.active ? "on" : "off"));
   }
}

void Journal::createdIs(std::string_view type, const void* object,
                        std::vector<Input> inputs) {
   // A new object at a freed address is another object.
   numbers_.erase(object);
   push(makeEntry(Event::created, std::string(type), object, std::move(inputs), false,
                  {}));
}

void Journal::notificationActiveIs(std::string_view type, const void* object,
                                   bool active) {
   push(makeEntry(Event::notificationActive, std::string(type), object, {}, active, {}));
}

void Journal::destroyedIs(std::string_view type, const void* object) {
   push(makeEntry(Event::destroyed, std::string(type), object, {}, false, {}));
   numbers_.erase(object);
}

void Journal::noteIs(std::string_view type, const void* object, std::string_view note) {
   push(makeEntry(Event::note, std::string(type), object, {}, false, std::string(note)));
}

void Journal::lookupIs(std::string_view path, std::string_view via, std::string_view type,
                       Found found, const void* object) {
   Entry e =
       makeEntry(Event::lookup, std::string(type), object, {}, false, std::string(path));
   e.via = via;
   e.found = found;
   push(std::move(e));
}

void Journal::mountIs(std::string_view path, std::string_view typeName,
                      std::string_view description, const void* object) {
   Entry e = makeEntry(Event::mount, std::string(typeName), object, {}, false,
                       std::string(path));
   e.via = description;
   push(std::move(e));
}

void Journal::toggleIs(std::string_view name, std::string_view file, bool on) {
   Entry e = makeEntry(Event::toggle, {}, nullptr, {}, on, std::string(name));
   e.via = file;
   e.kept = inPass_ && !togglesOfPass_.emplace(name).second;
   push(std::move(e));
}

void Journal::registeredIs(std::string_view registryType, const void* registry,
                           Input helper) {
   push(makeEntry(Event::registration, std::string(registryType), registry,
                  {std::move(helper)}, false, {}));
}

void Journal::traceIs(std::uint32_t level, std::string_view text) {
   Entry e = makeEntry(Event::trace, {}, nullptr, {}, false, std::string(text));
   e.level = level;
   push(std::move(e));
}

void Journal::setIs(std::string_view type, const void* object, Input value) {
   push(makeEntry(Event::set, std::string(type), object, {std::move(value)}, false, {}));
}

void Journal::spanIs(std::string_view what, double seconds) {
   spans_.push_back(Span{std::string(what), seconds});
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
      return inputs.empty()
                 ? fmt::format("{}.set()", type)
                 : fmt::format("{}.{}Is({})", type, inputs[0].name, inputs[0].text);
   }
   std::string out = fmt::format("create {}(", type);
   for (std::size_t i = 0; i < inputs.size(); ++i) {
      out += fmt::format("{}{}={}", i ? ", " : "", inputs[i].name, inputs[i].text);
   }
   out += ")";
   return out;
}

std::vector<std::string> Journal::lines() const {
   std::vector<std::string> out;
   out.reserve(entries_.size());
   for (const auto& e : entries_) {
      out.push_back(e.text());
   }
   return out;
}

std::string Journal::Entry::json() const {
   static constexpr const char* events[] = {
       "create", "notificationActive", "destroy", "note", "lookup", "mount",
       "toggle", "register",           "trace",   "set"};
   nlohmann::ordered_json j;
   j["event"] = events[static_cast<int>(event)];
   if (!type.empty()) {
      j["type"] = type;
   }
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
   out.reserve(entries_.size());
   for (const auto& e : entries_) {
      out.push_back(e.json());
   }
   return out;
}

std::vector<Journal::Entry> Journal::about(const void* object) const {
   std::vector<Entry> out;
   std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(out),
                [object](const Entry& e) { return e.object == object; });
   return out;
}

std::vector<std::string> Journal::linesAbout(const void* object) const {
   std::vector<std::string> out;
   for (const auto& e : entries_) {
      if (e.object == object) {
         out.push_back(e.text());
      }
   }
   return out;
}

std::size_t Journal::creations(std::string_view type) const {
   return static_cast<std::size_t>(
       std::count_if(entries_.begin(), entries_.end(), [type](const Entry& e) {
          return e.event == Event::created && e.type == type;
       }));
}

std::size_t Journal::lookups(std::string_view path) const {
   return static_cast<std::size_t>(
       std::count_if(entries_.begin(), entries_.end(), [path](const Entry& e) {
          return e.event == Event::lookup && e.note == path;
       }));
}

std::vector<Journal::Entry> Journal::ofStage(int stage) const {
   const std::string begins = fmt::format("{}{}", stagePrefix, stage);
   std::vector<Entry> out;
   bool in = false;
   for (const Entry& e : entries_) {
      if (e.event == Event::note && e.type == passType &&
          (e.note.starts_with(stagePrefix) || e.note == "end")) {
         in = e.note == begins;
      } else if (in) {
         out.push_back(e);
      }
   }
   return out;
}

Journal::Input Journal::input(std::string_view name, const Velto::String& s) {
   return Input{std::string(name), fmt::format("\"{}\"", s.view()), nullptr};
}

Journal::Input Journal::input(std::string_view name, const Qox::SmControl& c) {
   return Input{std::string(name),
                fmt::format("SmControl({}, {}, \"{}\", {}, {})",
                            c.object ? typeText(c.object.ptr()) : "null", c.value,
                            c.name.view(), c.byte0, c.byte1),
                nullptr};
}

Journal::Input Journal::input(std::string_view name, bool b) {
   return Input{std::string(name), b ? "true" : "false", nullptr};
}

std::string Journal::typeName(const char* mangled) {
   int status = 0;
   std::unique_ptr<char, void (*)(void*)> d(
       abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
   return status == 0 && d ? std::string(d.get()) : std::string(mangled);
}

} // namespace Siblings
