// What the generator writes for the sample table, compared with a checked-in
// copy, so that a change of the generator shows in review as a change of the
// C++ it writes.
//
// After a deliberate change of the generator, build, then refresh the copy
// from the build and review its diff:
//   for f in Sample.gen.h Sample.members.h Sample.byname.h Sample.gen.cpp; do
//     cp build/generated/generated/$f tests/fixtures/golden/$f.golden; done
#include "fixtures/Golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Fixtures::firstDifference;
using Fixtures::linesOf;

TEST(DeclgenGolden, SampleTableGivesTheCheckedInCode) {
   const char* tmp = std::getenv("ZELK_TEST_TMP");
   const fs::path out = fs::path(tmp ? tmp : "/tmp") / "declgen-golden";
   fs::remove_all(out);
   fs::create_directories(out);
   const fs::path fixtures = ZELK_FIXTURES;
   const std::string cmd = std::string(ZELK_PYTHON) + " " + ZELK_DECLGEN + " " +
                           (fixtures / "Sample.decl").string() + " --header " +
                           (out / "Sample.gen.h").string() + " --members " +
                           (out / "Sample.members.h").string() + " --source " +
                           (out / "Sample.gen.cpp").string();
   ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
   for (const char* file :
        {"Sample.gen.h", "Sample.members.h", "Sample.byname.h", "Sample.gen.cpp"}) {
      SCOPED_TRACE(file);
      const auto golden = linesOf(fixtures / "golden" / (std::string(file) + ".golden"));
      ASSERT_FALSE(golden.empty()) << "no golden copy";
      EXPECT_EQ(firstDifference(linesOf(out / file), golden), "");
   }
}

} // namespace
