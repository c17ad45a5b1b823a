// Every file the build generates from the declaration tables keeps to the
// column limit of the repository's .clang-format, as the hand-written code
// does, so that it reads the same without a formatter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::size_t columnLimit() {
   std::ifstream f(ZELK_CLANG_FORMAT);
   const std::string key = "ColumnLimit:";
   for (std::string line; std::getline(f, line);) {
      if (line.rfind(key, 0) == 0) {
         return std::stoul(line.substr(key.size()));
      }
   }
   return 0;
}

// Columns as the formatter counts them: a UTF-8 sequence is one, a tab runs
// to the next multiple of eight.
std::size_t columns(const std::string& line) {
   std::size_t n = 0;
   for (const char c : line) {
      if (c == '\t') {
         n += 8 - n % 8;
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
         ++n;
      }
   }
   return n;
}

TEST(DeclgenLayout, GeneratedLinesKeepToTheColumnLimit) {
   const std::size_t limit = columnLimit();
   ASSERT_GT(limit, 0u) << "no ColumnLimit in " << ZELK_CLANG_FORMAT;
   std::size_t files = 0;
   std::vector<std::string> over;
   for (const auto& e : fs::recursive_directory_iterator(ZELK_GENERATED_DIR)) {
      const auto ext = e.path().extension();
      if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) {
         continue;
      }
      ++files;
      std::ifstream f(e.path());
      std::size_t n = 0;
      for (std::string line; std::getline(f, line);) {
         ++n;
         if (columns(line) > limit) {
            over.push_back(e.path().string() + ":" + std::to_string(n) + ": " + line);
         }
      }
   }
   EXPECT_GT(files, 0u) << "nothing generated in " << ZELK_GENERATED_DIR;
   std::string shown;
   for (std::size_t i = 0; i < over.size() && i < 20; ++i) {
      shown += over[i] + "\n";
   }
   EXPECT_TRUE(over.empty()) << over.size() << " generated lines are longer than "
                             << limit << " columns, the first:\n"
                             << shown;
}

} // namespace
