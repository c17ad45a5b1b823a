// What the generator writes for the sample tables, compared with checked-in
// copies, so that a change of the generator shows in review as a change of
// the C++ it writes: the class and stand-ins of Sample.decl, the second class
// of SampleInner.decl, the table shadows and chunk walk of SampleTables.decl
// and the class shared out over three sources of SampleParts.decl.
//
// After a deliberate change of the generator, build, then refresh the copies
// from the build and review their diff:
//   for f in build/generated/generated/Sample{,Inner,Tables,Parts}.*; do
//     cp $f tests/fixtures/golden/$(basename $f).golden; done
#include "fixtures/Golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using Fixtures::firstDifference;
using Fixtures::linesOf;

// The files of a stem: those the generator writes, or the golden copies.
std::set<std::string> filesOf(const fs::path& dir, const std::string& stem,
                              const std::string& suffix) {
   std::set<std::string> names;
   for (const auto& f : fs::directory_iterator(dir)) {
      const std::string name = f.path().filename().string();
      if (name.rfind(stem + ".", 0) == 0 && name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
         names.insert(name.substr(0, name.size() - suffix.size()));
      }
   }
   return names;
}

TEST(DeclgenGolden, SampleTablesGiveTheCheckedInCode) {
   const char* tmp = std::getenv("ZELK_TEST_TMP");
   const fs::path fixtures = ZELK_FIXTURES;
   const fs::path golden = fixtures / "golden";
   for (const std::string stem :
        {"Sample", "SampleInner", "SampleTables", "SampleParts"}) {
      SCOPED_TRACE(stem);
      const fs::path out = fs::path(tmp ? tmp : "/tmp") / "declgen-golden" / stem;
      fs::remove_all(out);
      fs::create_directories(out);
      const std::string cmd = std::string(ZELK_PYTHON) + " " + ZELK_DECLGEN + " " +
                              (fixtures / (stem + ".decl")).string() + " --header " +
                              (out / (stem + ".gen.h")).string() + " --members " +
                              (out / (stem + ".members.h")).string() + " --source " +
                              (out / (stem + ".gen.cpp")).string();
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
      // Every file written has its copy, and every copy is still written.
      const auto written = filesOf(out, stem, "");
      ASSERT_EQ(written, filesOf(golden, stem, ".golden"));
      for (const auto& file : written) {
         SCOPED_TRACE(file);
         EXPECT_EQ(
             firstDifference(linesOf(out / file), linesOf(golden / (file + ".golden"))),
             "");
      }
   }
}

} // namespace
