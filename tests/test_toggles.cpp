/*
 * Checks how getToggleState looks up a boolean by name in a JSON file of the toggle directory and
 * falls back on the caller's default when it finds none. The fixture points ZELK_TOGGLE_DIR at a
 * temporary directory and fills it with files, so a test controls what the next read sees. A test
 * outside the fixture covers how toggleDir derives the directory from that variable.
 */
#include "QoToggles/QoToggles.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A fresh toggle directory per test, named by ZELK_TOGGLE_DIR while it lives.
class Toggles : public ::testing::Test {
protected:
   void SetUp() override { env_.set("ZELK_TOGGLE_DIR", tmp_.path()); }
   // The stream is a temporary, closed at the end of the statement, so the text is on disk before
   // the next read. Opening it truncates, so a second call replaces the file.
   void fileIs(const std::string& name, const std::string& text) {
      std::ofstream(dir_ / name) << text;
   }
   // Must stay ahead of dir_, which is initialised from its path in declaration order.
   Fixtures::TempDir tmp_{"toggles"};
   Fixtures::ScopedEnv env_;
   fs::path dir_{tmp_.path()};
};

TEST_F(Toggles, EachReadGivesTheDocumentedAnswer) {
   fileIs("Zelk.json", R"({"J2SRv6": false, "J2Pvlan": true, "Count": 1, "Text": "true",
                           "Nothing": null})");
   fileIs("Broken.json", R"({"J2SRv6": false,)");
   fileIs("List.json", R"([{"J2SRv6": false}])");
   fileIs("Empty.json", "");
   fs::create_directory(dir_ / "Dir.json");

   struct Case {
      const char* what;
      const char* name;
      const char* file;
      bool def;
      bool expected;
   };
   // The default is chosen to expose a wrong read. Broken.json and List.json both hold false for
   // J2SRv6 and the default is true, so true proves the content was not used. The number 1 and the
   // text "true" are paired with false for the same reason.
   const Case cases[] = {
       {"false in the file wins over default true", "J2SRv6", "Zelk.json", true, false},
       {"true in the file wins over default false", "J2Pvlan", "Zelk.json", false, true},
       {"missing name, default true", "J2PimBidir", "Zelk.json", true, true},
       {"missing name, default false", "J2PimBidir", "Zelk.json", false, false},
       {"missing file", "J2SRv6", "Cfm.json", true, true},
       {"malformed JSON", "J2SRv6", "Broken.json", true, true},
       {"top level not an object", "J2SRv6", "List.json", true, true},
       {"empty file", "J2SRv6", "Empty.json", false, false},
       {"a directory in place of a file", "J2SRv6", "Dir.json", true, true},
       {"number is not a boolean", "Count", "Zelk.json", false, false},
       {"string is not a boolean", "Text", "Zelk.json", false, false},
       {"null is not a boolean", "Nothing", "Zelk.json", true, true},
       {"names are case-sensitive", "j2srv6", "Zelk.json", true, true},
   };
   for (const Case& c : cases) {
      EXPECT_EQ(QoToggles::getToggleState(c.name, c.file, c.def), c.expected) << c.what;
   }
}

TEST_F(Toggles, FileNameCannotLeaveTheToggleDirectory) {
   fs::create_directory(dir_ / "inner");
   fileIs("inner/Zelk.json", R"({"J2SRv6": false})");
   fileIs("Zelk.json", R"({"J2SRv6": false})");
   // Moves the toggle directory one level down, so "../Zelk.json" names a file that really exists.
   // Both files say false, so an answer of true can only be the default.
   env_.set("ZELK_TOGGLE_DIR", (dir_ / "inner").string());
   EXPECT_FALSE(QoToggles::getToggleState("J2SRv6", "Zelk.json", true));
   EXPECT_TRUE(QoToggles::getToggleState("J2SRv6", "../Zelk.json", true));
   EXPECT_TRUE(QoToggles::getToggleState("J2SRv6", "", true));
}

TEST_F(Toggles, EveryReadSeesTheFileAsItIsNow) {
   fileIs("ZelkTunnel.json", R"({"ZelkTunnelSplitHorizonGroup": false})");
   EXPECT_FALSE(
       QoToggles::getToggleState("ZelkTunnelSplitHorizonGroup", "ZelkTunnel.json", true));
   // Rewrites the same file with the opposite value, which a cached answer would miss. In both
   // reads the default contradicts the file, so neither result can come from the fallback.
   fileIs("ZelkTunnel.json", R"({"ZelkTunnelSplitHorizonGroup": true})");
   EXPECT_TRUE(QoToggles::getToggleState("ZelkTunnelSplitHorizonGroup", "ZelkTunnel.json",
                                         false));
}

TEST(ToggleDir, DefaultsToTogglesUnderTheWorkingDirectory) {
   Fixtures::ScopedEnv env;
   env.unset("ZELK_TOGGLE_DIR");
   EXPECT_EQ(QoToggles::toggleDir(), "toggles");
   // An empty variable counts as unset. A non-empty one is returned unchanged, with no need for
   // the directory to exist.
   env.set("ZELK_TOGGLE_DIR", "");
   EXPECT_EQ(QoToggles::toggleDir(), "toggles");
   env.set("ZELK_TOGGLE_DIR", "/etc/zelk/toggles");
   EXPECT_EQ(QoToggles::toggleDir(), "/etc/zelk/toggles");
}

} // namespace
