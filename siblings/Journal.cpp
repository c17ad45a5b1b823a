#include "Siblings/Journal.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace Siblings {

Journal& Journal::instance() {
   static Journal journal;
   return journal;
}

void Journal::createdIs(std::string_view type, const void* object,
                        std::vector<Input> inputs) {
   entries_.push_back(
       Entry{Event::created, std::string(type), object, std::move(inputs), false, {}});
}

void Journal::notificationActiveIs(std::string_view type, const void* object,
                                   bool active) {
   entries_.push_back(
       Entry{Event::notificationActive, std::string(type), object, {}, active, {}});
}

void Journal::destroyedIs(std::string_view type, const void* object) {
   entries_.push_back(Entry{Event::destroyed, std::string(type), object, {}, false, {}});
}

void Journal::noteIs(std::string_view type, const void* object, std::string_view note) {
   entries_.push_back(
       Entry{Event::note, std::string(type), object, {}, false, std::string(note)});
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
