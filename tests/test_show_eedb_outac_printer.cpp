// The CLI renderer: the same calls give the operator's text or one JSON
// object, streamed to the descriptor as it grows.
#include "clitext/Printer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using clitext::BoolAttrInfo;
using clitext::IntAttrInfo;
using clitext::Printer;
using clitext::StringAttrInfo;

// A file the printer writes to, read back whole.
class OutFile {
public:
   OutFile()
       : f_(std::tmpfile()) {}
   // Closes the descriptor that fd() hands out, so the file has to outlive each printer that
   // writes to it.
   ~OutFile() { std::fclose(f_); }
   int fd() const { return ::fileno(f_); }
   // Reads from its own offset and leaves the descriptor's position alone, so it can be called
   // between two writes of a printer without moving where the next one lands.
   std::string text() const {
      std::string out;
      char buf[4096];
      ssize_t n;
      off_t at = 0;
      while ((n = ::pread(fd(), buf, sizeof buf, at)) > 0) {
         out.append(buf, static_cast<std::size_t>(n));
         at += n;
      }
      return out;
   }

private:
   std::FILE* f_;
};

// One small report through every call of the renderer.
void render(Printer& p, std::string_view name) {
   StringAttrInfo key("", name);
   p.start();
   p.startDict("faps");
   p.startDictEntry(key);
   // The name is passed as an argument and not as part of the format, so braces or percent signs
   // in it come out unchanged. This title goes to the text form only.
   p.addFrills("{} - {}:\n", "Title", name);
   p.startDict("rows");
   // The second value does not fit in 32 signed bits and serves as both a key and an attribute.
   for (std::int64_t i : {std::int64_t{7}, std::int64_t{3000000000}}) {
      p.startDictEntry(IntAttrInfo("", i));
      // The widths are minimums: 7 is padded to four places, while 3000000000 takes its ten digits
      // and pushes the next column to the right.
      p.addAttributes("{:<6} {:>4} {:<5}", StringAttrInfo("label", name),
                      IntAttrInfo("n", i), BoolAttrInfo("on", i == 7));
      // Appears in the structured form only; the expected text below has no column for it.
      p.addAttributesJson(IntAttrInfo("extra", -1));
      p.endDictEntry();
      p.addFrills("\n");
   }
   p.endDict();
   p.endDictEntry();
   p.endDict();
   p.addFrills("\n");
   p.end();
}

TEST(CliText, TextAndStructuredFromTheSameCalls) {
   struct Case {
      const char* name;
      std::string fapName;
   };
   const std::vector<Case> cases = {
       {"plain", "fap0"},
       {"format characters stay text", "a%s{}%d"},
       {"quotes, backslash and control bytes", "q\"\\\t\x01"},
       {"not UTF-8", "bad\xff\xc3"},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      OutFile text, json;
      Printer t(text.fd(), clitext::outputFormatText);
      render(t, c.fapName);
      Printer s(json.fd(), clitext::outputFormatStructured);
      render(s, c.fapName);

      // True is padded to five places, so a blank stands before the line break, while False fills
      // the column.
      EXPECT_EQ(text.text(), fmt::format("Title - {0}:\n{0:<6}    7 True \n{0:<6} "
                                         "3000000000 False\n\n",
                                         c.fapName));
      // The parser rejects broken escapes and bytes that are not UTF-8, so getting past this line
      // already shows that the printer wrote valid JSON for such names.
      const auto doc = nlohmann::json::parse(json.text());
      const auto& fap = doc.at("faps").begin().value();
      ASSERT_EQ(doc.at("faps").size(), 1u);
      EXPECT_EQ(fap.at("rows").at("7"),
                (nlohmann::json{{"label", fap.at("rows").at("7").at("label")},
                                {"n", 7},
                                {"on", true},
                                {"extra", -1}}));
      EXPECT_EQ(fap.at("rows").at("3000000000").at("n"), 3000000000);
      EXPECT_EQ(fap.at("rows").at("3000000000").at("on"), false);
      // Member order is the order of the calls.
      EXPECT_NE(json.text().find(R"({"label":)"), std::string::npos);
   }
   OutFile json;
   Printer s(json.fd(), clitext::outputFormatStructured);
   render(s, "q\"");
   EXPECT_EQ(nlohmann::json::parse(json.text())["faps"].begin().key(), "q\"");
}

// With no entry at all, the text consists of the closing line break alone, while JSON still names
// the empty dictionary.
TEST(CliText, EmptyOutputs) {
   OutFile text, json;
   for (auto [file, format] : {std::pair{&text, clitext::outputFormatText},
                               std::pair{&json, clitext::outputFormatStructured}}) {
      Printer p(file->fd(), format);
      p.start();
      p.startDict("faps");
      p.endDict();
      p.addFrills("\n");
      p.end();
   }
   EXPECT_EQ(text.text(), "\n");
   EXPECT_EQ(json.text(), R"({"faps":{}})");
}

TEST(CliText, StreamsBeforeTheEnd) {
   OutFile file;
   Printer p(file.fd(), clitext::outputFormatText);
   p.start();
   const std::string line(99, 'x');
   std::size_t produced = 0;
   while (produced < 3 * Printer::streamBytes) {
      p.addFrills("{}\n", line);
      produced += line.size() + 1;
      // Never more than one portion waits in the printer.
      ASSERT_LE(produced - file.text().size(), Printer::streamBytes + line.size() + 1);
   }
   // Three portions were produced and at most about one is still held, so two must have been
   // written before end(), which delivers the rest.
   EXPECT_GE(file.text().size(), 2 * Printer::streamBytes);
   p.end();
   EXPECT_EQ(file.text().size(), produced);
}

TEST(CliText, AClientThatIsGoneInterruptsTheOutput) {
   int fds[2];
   ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
   ::close(fds[1]);
   Printer p(fds[0], clitext::outputFormatText);
   p.start();
   p.addFrills("lost\n");
   // The short line waits in the printer, so the first write to the closed peer happens in end(),
   // and that is where the exception has to come from.
   EXPECT_THROW(p.end(), clitext::SigIntException);
   ::close(fds[0]);
}

} // namespace
