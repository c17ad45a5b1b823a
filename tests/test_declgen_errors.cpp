// The generator refuses a malformed table with "TABLE:LINE: problem" and
// writes nothing, not even a partial output, and removes stale ones; a good
// table gives the outputs it lists and the tables it read.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the table generator as a child process and judges it by its exit status, its printed text
// and the files it leaves behind. Each test writes its tables below workDir(), starts from an
// emptied output directory, calls generate() and then looks at the Outcome and the directory. The
// refusals are data: one loop runs the rows of badCases, while the later tests build on the table
// in `good`, putting lines before or after it. The tables have to be closed on disk before
// generate() is called, since another process reads them.
struct Outcome {
   int status;
   std::string output;
};

// Gives the base directory, creating it and its parents if needed; an existing one is left as it
// is, with its files. Tests therefore clear their own output directories below it.
fs::path workDir() {
   const char* tmp = std::getenv("ZELK_TEST_TMP");
   fs::path d = fs::path(tmp ? tmp : "/tmp") / "declgen-errors";
   fs::create_directories(d);
   return d;
}

// Names three outputs on the command line, each as T.* in `out`; the by-name header and the
// numbered sources are not passed, so the generator derives their names. `more` is appended as it
// stands and has to begin with a space, as " --list-outputs" does.
Outcome generate(const fs::path& table, const fs::path& out,
                 const std::string& more = "") {
   // popen() hands over standard output alone, so 2>&1 joins the error stream to it and a message
   // is found in `output` whichever stream carried it.
   const std::string cmd = std::string(ZELK_PYTHON) + " " + ZELK_DECLGEN + " " +
                           table.string() + " --header " + (out / "T.gen.h").string() +
                           " --members " + (out / "T.members.h").string() + " --source " +
                           (out / "T.gen.cpp").string() + more + " 2>&1";
   Outcome r{0, {}};
   FILE* p = popen(cmd.c_str(), "r");
   if (!p) {
      // A status of -1 equals neither the 0 nor the 1 the tests expect, so a command that did not
      // start fails them and shows this text.
      return {-1, "popen failed"};
   }
   std::array<char, 512> buf{};
   // fgets() takes at most 511 characters at a time; a longer line arrives in pieces and is joined
   // again by the append. Reading goes on to the end of the output, so the child is not left
   // blocked on a full pipe when pclose() waits for it.
   while (fgets(buf.data(), buf.size(), p)) {
      r.output += buf.data();
   }
   const int st = pclose(p);
   // pclose() gives a wait status, not an exit code, so an exit with 1 has to be decoded before it
   // compares equal to 1. An end by signal becomes -1.
   r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
   return r;
}

// One refused table and the message expected for it. `what` is a label for the trace of a failure
// and is not compared with the output.
struct BadCase {
   const char* what;
   // Null stands for the `good` table with one bad row after it, which shows that rows already
   // accepted do not lead to partial output.
   const char* table;
   int line;
   // A part of the message, looked for anywhere in the output, so the wording around it may
   // change.
   const char* problem;
};

const char* const good = "class Ns::Owner header=\"x.h\" ids=10\n"
                         "input em Cordb::EntityManager\n"
                         "sm machine Ns::Machine\n"
                         "  in em Cordb::EntityManager\n";

const BadCase badCases[] = {
    {"unknown statement", "class Ns::Owner header=\"x.h\"\nslot a Ns::A\n", 2,
     "unknown statement 'slot'"},
    {"row before any block", "sm a Ns::A\n", 1, "outside a class or standin block"},
    {"missing type", "class Ns::Owner header=\"x.h\"\nsm a\n", 2,
     "needs exactly one type"},
    {"bad type form", "class Ns::Owner header=\"x.h\"\ninput a ptr:Ns::A\n", 2,
     "unknown type form 'ptr:'"},
    {"duplicate attribute",
     "class Ns::Owner header=\"x.h\"\nvalue a U32 0\n\nsm a Ns::A\n", 4,
     "declared twice"},
    {"duplicate input",
     "class Ns::Owner header=\"x.h\"\nsm a Ns::A\n  in x U32\n  in x bool\n", 4,
     "input 'x' given twice"},
    {"input under a row without inputs",
     "class Ns::Owner header=\"x.h\"\nentity a Ns::A\n  in x U32\n", 3,
     "takes no inputs"},
    {"half a subscription",
     "class Ns::Owner header=\"x.h\"\nref a Ns::A dispatch=aDispatch ids=7\n", 2,
     "missing 'handler='"},
    {"subscription ids",
     "class Ns::Owner header=\"x.h\"\nwatched a Ns::A dispatch=d ids=7,x handler=h\n", 2,
     "'x' is not a number"},
    {"value literal", "class Ns::Owner header=\"x.h\"\nvalue a U32 -1\n", 2, "negative"},
    {"alias to nothing", "class Ns::Owner header=\"x.h\"\nalias a b\n", 2,
     "no attribute 'b'"},
    {"alias to a bare slot",
     "class Ns::Owner header=\"x.h\"\nref b Ns::B bare\nalias a b\n", 3, "'b' is bare"},
    {"bare slot with a setter",
     "class Ns::Owner header=\"x.h\"\nref b Ns::B bare setter=hand\n", 2,
     "bare slot 'b' has no members"},
    {"alias to a value", "class Ns::Owner header=\"x.h\"\nvalue b bool\nalias a b\n", 3,
     "'b' is a value, not a slot"},
    {"unterminated quote", "class Ns::Owner header=\"x.h\"\nop a \"void a(\n", 2,
     "cannot read the line"},
    {"op declaration of another name",
     "class Ns::Owner header=\"x.h\"\nop a \"void b()\"\n", 2,
     "does not declare 'a(...)'"},
    {"class without header", "class Ns::Owner\n", 1, "needs header="},
    {"second class block", "class Ns::A header=\"a.h\"\nclass Ns::B header=\"b.h\"\n", 2,
     "at most one class block"},
    {"stand-in kind", "standin Ns::A machine\n", 1, "stand-in kind must be one of"},
    {"stand-in with a slot row", "standin Ns::A sm\nsm b Ns::B\n", 2,
     "a stand-in has only"},
    {"recording base", "standin Ns::A sm\nstandin Ns::B sm base=Ns::A\n", 2,
     "is a recording stand-in"},
    {"reactor on a value", "standin Ns::A sm\n  in n U32 reactor=r\n", 2,
     "only a pointer input can be watched"},
    {"parts of no source", "parts 0\nclass Ns::Owner header=\"x.h\"\n", 1,
     "'parts' takes one number"},
    {"parts not a number", "class Ns::Owner header=\"x.h\"\nparts many\n", 2,
     "'parts' takes one number"},
    {"parts twice", "parts 2\nparts 3\nclass Ns::Owner header=\"x.h\"\n", 2,
     "'parts' given twice"},
    {"use naming no class", "use \"a.h\" Ns::A 3b\nclass Ns::Owner header=\"x.h\"\n", 1,
     "'3b' is not a class name"},
    {"use of a table naming classes",
     "use \"Other.decl\" Ns::A\nclass Ns::Owner header=\"x.h\"\n", 1,
     "'use' of a table names none"},
    {"use of a missing table", "use \"Missing.decl\"\nclass Ns::Owner header=\"x.h\"\n",
     1, "cannot read Missing.decl"},
    {"table without its name first", "table Ns::T id=1 width=4 capacity=8\n  in n U32\n",
     1, "takes its name first"},
    {"table capacity of no input",
     "table Ns::T id=1 width=4 capacity=n\n  in name string\n", 1,
     "capacity 'n' is no U32 input"},
    {"table of entries of no bytes", "table Ns::T id=1 width=0 capacity=8\n", 1,
     "entries of no bytes"},
    {"table ids shared",
     "table Ns::A id=1 width=4 capacity=8\n  in name string\n"
     "table Ns::B id=0x1 width=4 capacity=8\n  in name string\n",
     3, "table id 1 is already that of 'Ns::A'"},
    {"table on a table",
     "table Ns::A id=1 width=4 capacity=8\n  in name string\n"
     "table Ns::B id=2 width=4 capacity=8 base=A\n  in name string\n",
     3, "make it abstract"},
    {"table with a value row",
     "table Ns::T id=1 width=4 capacity=8\n  in name string\nvalue v U32\n", 3,
     "only 'in', 'op' and 'chunk' rows"},
    {"chunk probe of no input",
     "table Ns::T id=1 width=4 capacity=8\n  in name string\n"
     "chunk t generation=3 probe=t from=size\n",
     3, "probe input 'size' is no input"},
    {"chunk entry twice",
     "table Ns::A id=1 width=4 capacity=8\n  in name string\nchunk t generation=3 "
     "probe=a\n"
     "table Ns::B id=2 width=4 capacity=8\n  in name string\nchunk t generation=3 "
     "probe=b\n",
     6, "chunk entry 't' is already that of 'Ns::A'"},
    {"ring under a class slot",
     "class Ns::Owner header=\"x.h\"\nsm a Ns::A\n  ring feedCmdRing\n", 3,
     "a ring belongs to a stand-in's inputs"},
    {"ring of no name", "standin Ns::A object\n  ring\n", 2, "a ring line is"},
    {"mark of no borrowed input",
     "class Ns::Owner header=\"x.h\"\nsm a Far::Machine inputs=Other.decl:Far::Machine\n"
     "  in gone nofill\n",
     3, "borrows no input 'gone' to mark"},
    {"borrowed input typed again",
     "class Ns::Owner header=\"x.h\"\nsm a Far::Machine inputs=Other.decl:Far::Machine\n"
     "  in count U32\n",
     3, "is borrowed; mark it without a type"},
    {"input added without a maker",
     "class Ns::Owner header=\"x.h\"\nsm a Far::Machine inputs=Other.decl:Far::Machine\n"
     "  in extra U32\n",
     3, "its creator is then make="},
    {"mark under a slot that borrows nothing",
     "class Ns::Owner header=\"x.h\"\nsm a Ns::A\n  in count nofill\n", 3,
     "an input line is"},
    {"path of a number", "class Ns::Owner header=\"x.h\"\ninput a U32 path=a/b\n", 2,
     "at a path is a counted pointer"},
    {"rooted without a path", "class Ns::Owner header=\"x.h\"\ninput a Ns::A rooted\n", 2,
     "'rooted' qualifies a path="},
    {"rooted path outside the root",
     "class Ns::Owner header=\"x.h\"\ninput a Ns::A path=a/b rooted\n", 2,
     "a rooted path starts with '/'"},
    {"shared tables of two types",
     "class Ns::Owner header=\"x.h\"\ninput a Ns::A path=a shared\n"
     "input b Ns::B path=b shared\n",
     3, "the shared tables are all 'Ns::A'"},
    {"fill from a table without the class",
     "class Ns::Owner header=\"x.h\"\nnamed a Ns::A fill=Other.decl\n", 2,
     "declares no class 'Ns::A'"},
    {"builds without a stand-in", "class Ns::Owner header=\"x.h\"\nbuilds Other.decl\n",
     2, "'builds' is 'builds TABLE:NS::Name"},
    {"builds outside a class", "builds Other.decl:Far::Machine\n", 1,
     "belongs to a class block"},
    {"builds named as a filled slot",
     "class Ns::Owner header=\"x.h\"\nsm machine Ns::Machine\n  in n U32\n"
     "builds Other.decl:Far::Machine\n",
     4, "a slot filled by name too"},
    {"accessor without a type", "class Ns::Owner header=\"x.h\"\naccessor cellId\n", 2,
     "'accessor' is 'accessor NAME TYPE'"},
    {"error after good rows", nullptr, 5, "unknown option 'wat='"},
};

TEST(DeclgenErrors, MalformedRowsFailWithFileAndLineAndWriteNothing) {
   const fs::path dir = workDir();
   // What the bad tables borrow from.
   std::ofstream(dir / "Other.decl") << "standin Far::Machine sm\n  in count U32\n";
   // The checks in the loop are EXPECTs, so one failing case does not hide those after it.
   for (const auto& c : badCases) {
      SCOPED_TRACE(c.what);
      const fs::path table = dir / "Bad.decl";
      {
         // The inner block closes the stream, and so flushes the table, before the generator opens
         // it.
         std::ofstream f(table);
         if (c.table) {
            f << c.table;
         } else {
            // `good` has four lines, so this row is the fifth, the line its case expects.
            f << good << "sm other Ns::Other wat=1\n";
         }
      }
      const fs::path out = dir / "out";
      // Cases share one output directory; without this, a file left by one case would be blamed on
      // the next.
      fs::remove_all(out);
      fs::create_directories(out);
      // A stale output of an earlier run must not survive either.
      std::ofstream(out / "T.gen.h") << "stale";
      // This name is not on the command line and the table asks for no second part, so the
      // generator has to find the file by its numbered name to remove it.
      std::ofstream(out / "T.gen.2.cpp") << "stale";
      const Outcome r = generate(table, out);
      // Python also exits with 1 on an uncaught exception, so the status alone does not prove a
      // refusal; the two checks of the text below do.
      EXPECT_EQ(r.status, 1) << r.output;
      const std::string where = table.string() + ":" + std::to_string(c.line) + ": ";
      // rfind() from position 0 can match only at the start, so this asks whether the output
      // begins with, say, "Bad.decl:2: " after its directory. A warning or a traceback printed
      // first fails it.
      EXPECT_EQ(r.output.rfind(where, 0), 0u) << r.output;
      EXPECT_NE(r.output.find(c.problem), std::string::npos) << r.output;
      EXPECT_TRUE(fs::is_empty(out)) << "outputs written for a bad table";
   }
}

// The counterpart of the refusals: without it a generator that refused every table would pass the
// test above.
TEST(DeclgenErrors, GoodTableWritesAllItsOutputs) {
   const fs::path dir = workDir();
   const fs::path table = dir / "Good.decl";
   std::ofstream(table) << good;
   const fs::path out = dir / "good";
   fs::remove_all(out);
   fs::create_directories(out);
   const Outcome r = generate(table, out);
   EXPECT_EQ(r.status, 0) << r.output;
   // The creator of a slot with inputs gives the header of creators filled
   // by name.
   for (const char* f : {"T.gen.h", "T.members.h", "T.gen.cpp", "T.byname.h"}) {
      EXPECT_TRUE(fs::exists(out / f)) << f;
   }
   // Nothing but the outputs: temporary files are gone.
   EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 4);
}

// A file that cannot be opened reads as an empty string without an error. A search that expects
// text to be absent would then pass, so each file read needs a search that expects something
// present as well.
std::string readAll(const fs::path& p) {
   std::ifstream f(p);
   return std::string(std::istreambuf_iterator<char>(f),
                      std::istreambuf_iterator<char>());
}

// With three parts the two rows of `good` are split: `em` goes to the second source, `machine` to
// the third, and T.gen.cpp, the first, holds neither.
TEST(DeclgenErrors, PartsShareTheRowsAndTheFirstKeepsTheRest) {
   const fs::path dir = workDir();
   const fs::path table = dir / "Parts.decl";
   const fs::path out = dir / "parts";
   fs::remove_all(out);
   fs::create_directories(out);
   std::ofstream(table) << "parts 3\n" << good;
   Outcome r = generate(table, out);
   // Fatal, because the searches below mean nothing without the sources.
   ASSERT_EQ(r.status, 0) << r.output;
   const std::string first = readAll(out / "T.gen.cpp");
   const std::string second = readAll(out / "T.gen.2.cpp");
   const std::string third = readAll(out / "T.gen.3.cpp");
   // Each row's members in one part, in declaration order; the records, the
   // walks and the creator of the class in the first.
   EXPECT_NE(second.find("Owner::em() const"), std::string::npos);
   // Each member is looked for in the other parts too, since a definition repeated in two sources
   // would break the link of a program built from both.
   EXPECT_EQ(third.find("Owner::em() const"), std::string::npos);
   EXPECT_NE(third.find("Owner::machineIs("), std::string::npos);
   EXPECT_EQ(second.find("Owner::machineIs("), std::string::npos);
   EXPECT_EQ(first.find("Owner::machineIs("), std::string::npos);
   EXPECT_NE(first.find("orvRecords_Ns_Owner"), std::string::npos);
   EXPECT_NE(first.find("Owner::orvTeardown()"), std::string::npos);
   EXPECT_EQ(second.find("orvRecords_Ns_Owner"), std::string::npos);
   EXPECT_NE(third.find("orvAttrReadPart3"), std::string::npos);

   // Fewer parts later leave no stale part behind.
   std::ofstream(table) << "parts 2\n" << good;
   // `out` is deliberately not emptied here: T.gen.3.cpp of the first run is still there, and this
   // run has to delete it.
   r = generate(table, out);
   ASSERT_EQ(r.status, 0) << r.output;
   EXPECT_TRUE(fs::exists(out / "T.gen.2.cpp"));
   EXPECT_FALSE(fs::exists(out / "T.gen.3.cpp"));
}

// The build takes the list of outputs from the generator and the tables to
// watch from its dependency file, the borrowed ones too.
TEST(DeclgenErrors, ListedOutputsAreTheWrittenOnesAndTheDepfileNamesEveryTable) {
   const fs::path dir = workDir() / "listed";
   fs::remove_all(dir);
   fs::create_directories(dir / "out");
   std::ofstream(dir / "Other.decl") << "class Ns::Other header=\"o.h\"\ninput x U32\n";
   const fs::path table = dir / "Listed.decl";
   // Two parts put a numbered source into the list, and the last row borrows from Other.decl,
   // which makes that table a dependency.
   std::ofstream(table) << "parts 2\n"
                        << good << "sm other Ns::Other inputs=Other.decl\n";

   const Outcome listed = generate(table, dir / "out", " --list-outputs");
   // Error text is merged into the output, so a stray warning would count as a file name below.
   ASSERT_EQ(listed.status, 0) << listed.output;
   EXPECT_TRUE(fs::is_empty(dir / "out"));
   std::vector<std::string> names;
   std::istringstream lines(listed.output);
   for (std::string line; std::getline(lines, line);) {
      names.push_back(fs::path(line).filename().string());
   }
   // Compared before sorting, so the order of the printed list is checked as well as its names.
   EXPECT_EQ(names, (std::vector<std::string>{"T.gen.h", "T.members.h", "T.byname.h",
                                              "T.gen.cpp", "T.gen.2.cpp"}));

   // The dependency file goes beside `out`, not into it, so it is not counted among the outputs
   // written.
   const Outcome r = generate(table, dir / "out", " --depfile " + (dir / "T.d").string());
   ASSERT_EQ(r.status, 0) << r.output;
   std::vector<std::string> written;
   for (const auto& f : fs::directory_iterator(dir / "out")) {
      written.push_back(f.path().filename().string());
   }
   // Directory iteration has no set order, so both lists are sorted; equality then catches a file
   // missing from either side.
   std::sort(written.begin(), written.end());
   std::sort(names.begin(), names.end());
   EXPECT_EQ(written, names);
   const std::string deps = readAll(dir / "T.d");
   // The rule begins with the header as its target, followed directly by the colon.
   EXPECT_EQ(deps.rfind((dir / "out" / "T.gen.h").string() + ":", 0), 0u) << deps;
   EXPECT_NE(deps.find(table.string()), std::string::npos) << deps;
   EXPECT_NE(deps.find((dir / "Other.decl").string()), std::string::npos) << deps;
}

} // namespace

// A slot may take the creation inputs of a stand-in of another table: its
// creator then takes that stand-in's input struct, and a class name the
// stand-in leaves unqualified keeps the stand-in's namespace.
TEST(DeclgenErrors, SlotBorrowsTheInputsOfAStandIn) {
   const fs::path dir = workDir() / "borrowed";
   fs::remove_all(dir);
   fs::create_directories(dir / "out");
   // `Status` is written without a namespace and declared after its use, so resolving it to
   // Far::Status takes the namespace of Far::Machine and the whole table.
   std::ofstream(dir / "Other.decl") << "standin Far::Machine sm\n"
                                        "  in status ro:Status\n"
                                        "  in count U32\n"
                                        "standin Far::Status entity\n";
   const fs::path table = dir / "Borrow.decl";
   std::ofstream(table) << good
                        << "sm machine2 Far::Machine inputs=Other.decl:Far::Machine\n";
   Outcome r = generate(table, dir / "out");
   ASSERT_EQ(r.status, 0) << r.output;
   const std::string header = readAll(dir / "out" / "T.members.h");
   EXPECT_NE(header.find("machine2Is(const Far::MachineInputs&"), std::string::npos)
       << header;
   // The ro: form shows here as a pointer to const.
   EXPECT_NE(header.find("const Velto::Ptr<const Far::Status>& status"),
             std::string::npos)
       << header;

   std::ofstream(table) << good
                        << "sm machine2 Far::Machine inputs=Other.decl:Far::Gone\n";
   r = generate(table, dir / "out");
   EXPECT_EQ(r.status, 1) << r.output;
   EXPECT_NE(r.output.find("has no sm or object stand-in or table 'Far::Gone'"),
             std::string::npos)
       << r.output;
}
