// The release's own descriptions: the version query, the programs' --version and the
// manual pages written from the header.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "nolvik.h"
#include "support/shell.h"

namespace {

namespace fs = std::filesystem;

// Checks what a build says about itself against the macros of the public header. Shell commands
// run through Capture, which limits each to 20 seconds so that a hanging program fails its test
// instead of blocking the run. Page unpacks a manual page through it, and the tests then search
// the raw roff text, so line breaks and escapes have to match exactly. The program and page tests
// are compiled only if the build defines the matching paths.
nvtest::ShellRun Capture(const std::string& command) {
  return nvtest::Shell("timeout 20 " + command);
}

// Fixed when the test is compiled, so comparing it with the running library exposes a header and a
// library of different releases.
std::string HeaderVersion() {
  return std::to_string(NOLVIK_VERSION_MAJOR) + "." + std::to_string(NOLVIK_VERSION_MINOR) + "." +
         std::to_string(NOLVIK_VERSION_PATCH);
}

TEST(Version, TheLibraryReportsTheVersionOfItsHeader) {
  const char* version = NolvikGetVersion();
  // Fatal, because comparing a null pointer with a std::string below would be undefined.
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version, HeaderVersion());
  // A static text: the same block at every call, nothing for the host to free.
  EXPECT_EQ(NolvikGetVersion(), version);
}

#if defined(NOLVIK_CLI_PATH) && defined(NOLVIK_SIM_PATH)
TEST(Version, ProgramsPrintTheirVersionAndTheLibrarys) {
  nvtest::ShellRun cli = Capture(std::string(NOLVIK_CLI_PATH) + " --version");
  EXPECT_EQ(cli.status, 0);
  // The whole output is compared, so an extra line or a missing final newline fails too.
  EXPECT_EQ(cli.output, "nolvik " + HeaderVersion() + "\nlibnolvik " + HeaderVersion() + "\n");
  nvtest::ShellRun sim = Capture(std::string(NOLVIK_SIM_PATH) + " --version");
  EXPECT_EQ(sim.status, 0);
  EXPECT_EQ(sim.output, "nolvik-sim " + HeaderVersion() + "\n");
}
#endif

#ifdef NOLVIK_MAN_DIR
std::string Page(const fs::path& file) {
  // The quotes keep a path with spaces in one piece for the shell.
  return Capture("gzip -dc '" + file.string() + "'").output;
}

std::string Lower(std::string s) {
  // tolower is defined for unsigned char values and EOF; a plain char above 127 may be negative.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(ManualPages, OnePagePerExportOpeningWithItsSynopsis) {
  fs::path man3 = fs::path(NOLVIK_MAN_DIR) / "man3";
  std::string page = Page(man3 / "ReadAccelerationRate.3nolvik.gz");
  // rfind with position 0 can match only at the start, so this tests that the page begins with the
  // text.
  EXPECT_EQ(page.rfind(".TH ReadAccelerationRate 3nolvik ", 0), 0u) << page;
  EXPECT_NE(page.find(".SH NAME\nReadAccelerationRate \\- Reads \"AC\" acceleration rate (real)\n"
                      ".SH SYNOPSIS\n.nf\n.B #include <nolvik.h>\n.PP\n"
                      "int32_t \\fBReadAccelerationRate\\fP(uint16_t \\fInode\\fP, double* "
                      "\\fIvalue\\fP);\n"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(".TP\n.I value \" (out)\"\nreceives the value"), std::string::npos) << page;
  EXPECT_NE(page.find(".SH RETURN VALUE\n1 when read;"), std::string::npos) << page;
  EXPECT_NE(page.find(".BR WriteAccelerationRate (3nolvik),"), std::string::npos) << page;
  EXPECT_NE(Page(man3 / "NolvikGetVersion.3nolvik.gz")
                .find("const char* \\fBNolvikGetVersion\\fP(void);"),
            std::string::npos);

  // 409 interface names and the extensions, less the two whose names are libc's.
  std::set<std::string> pages;
  for (const auto& entry : fs::directory_iterator(man3)) {
    std::string name = entry.path().filename().string();
    // The suffix ".3nolvik.gz" has 11 characters: "NolvikGetVersion.3nolvik.gz" has 27 and leaves
    // the 16 of the name. The overview page, nolvik.3.gz, does not match and stays out of the set.
    if (name.ends_with(".3nolvik.gz")) pages.insert(name.substr(0, name.size() - 11));
  }
  // A lower bound, so new exports do not break it: 409 less 2 is 407, and at least one extension
  // makes 408.
  EXPECT_GE(pages.size(), 408u);
  EXPECT_TRUE(pages.count("WriteMotionOutputDualIO") && pages.count("WriteMotionOutputNSeries"));
  // man matches names without regard to case: none may shadow another program's page.
  for (const char* generic : {"open", "close", "status", "settings", "code", "command",
                              "description", "length", "data"}) {
    // Without lowering the case, a page named "Close" would pass although man finds it for
    // "close".
    for (const std::string& name : pages) EXPECT_NE(Lower(name), generic);
  }
  std::string overview = Page(man3 / "nolvik.3.gz");
  EXPECT_EQ(overview.rfind(".TH nolvik 3 ", 0), 0u);
  EXPECT_NE(overview.find("int32_t \\fBClose\\fP(void);"), std::string::npos)
      << "the exports without a page of their own are described in the overview";
}

#ifdef NOLVIK_CLI_PATH
// The page's lines from `.SH heading` to the next section.
std::string Section(const std::string& page, const std::string& heading) {
  // The newline in front ties the match to the start of a line. The heading is given as it stands
  // in the page, with its quotes if it has a space.
  size_t start = page.find("\n.SH " + heading + "\n");
  // Searches in the empty text find nothing, so a missing section fails the caller's check.
  if (start == std::string::npos) return "";
  // Starts one past this section's own newline, or the search would find the same heading again.
  size_t end = page.find("\n.SH ", start + 1);
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(ManualPages, ProgramPagesCarryTheirOptionsExamplesAndExitCodes) {
  fs::path man1 = fs::path(NOLVIK_MAN_DIR) / "man1";
  if (!fs::exists(man1)) GTEST_SKIP() << "no section 1 pages in this build";
  for (const char* name : {"nolvik", "nolvik-sim"}) {
    std::string page = Page(man1 / (std::string(name) + ".1.gz"));
    SCOPED_TRACE(name);
    EXPECT_NE(page.find(" " + HeaderVersion() + "\" \"User Commands\""), std::string::npos)
        << page.substr(0, 300);
    for (const char* part : {"\\-\\-version", ".SH EXAMPLES", ".SH \"SEE ALSO\""}) {
      EXPECT_NE(page.find(part), std::string::npos) << part;
    }
    // roff writes a literal minus as "\-", hence the escaped backslashes in the expected option
    // names.
    EXPECT_NE(Section(page, "OPTIONS").find(".TP\n\\fB\\-h,\\-\\-help\\fR\n"), std::string::npos);
    std::string exit_status = Section(page, "\"EXIT STATUS\"");
    EXPECT_NE(exit_status.find(".TP\n"), std::string::npos) << exit_status;
    EXPECT_NE(exit_status.find("bad arguments"), std::string::npos) << exit_status;
    // The version's other lines stay out of the page.
    EXPECT_EQ(page.find("libnolvik"), std::string::npos);
    // The description is the include file's; the help's own first line is not repeated.
    std::string program = name == std::string("nolvik") ? NOLVIK_CLI_PATH : NOLVIK_SIM_PATH;
    nvtest::ShellRun help = Capture(program + " --help");
    std::string first_line = help.output.substr(0, help.output.find('\n'));
    // substr(1) below throws on an empty string.
    ASSERT_FALSE(first_line.empty());
    // Compared without its first character, so a repeat is found even if its initial letter has
    // another case.
    EXPECT_EQ(page.find(first_line.substr(1)), std::string::npos) << first_line;
  }
  std::string cli = Page(man1 / "nolvik.1.gz");
  std::string subcommands = Section(cli, "SUBCOMMANDS");
  for (const char* subcommand :
       {"exec", "send", "ping", "get", "set", "status", "monitor", "shell", "demo"}) {
    EXPECT_NE(subcommands.find("\n.SS " + std::string(subcommand) + "\n"), std::string::npos)
        << subcommand;
  }
  // A subcommand's description, its lists' headings and their entries stay apart: each
  // heading is a line of its own, before the list's entries.
  EXPECT_NE(subcommands.find("\n.SS exec\n.PP\n"), std::string::npos) << subcommands;
  EXPECT_NE(subcommands.find("\n.PP\nPositionals:\n.RS\n.TP\n"), std::string::npos);
  std::istringstream lines(subcommands);
  for (std::string line; std::getline(lines, line);) {
    for (const char* heading : {"Positionals:", "Options:"}) {
      if (line.find(heading) != std::string::npos) {
        // Finding the heading is not enough: a line that also holds a description or an entry
        // means the formatting ran them together.
        EXPECT_EQ(line, heading);
      }
    }
  }
  for (const char* section : {"ENVIRONMENT", "FILES"}) {
    EXPECT_NE(Section(cli, section).find(".TP\n"), std::string::npos) << section;
  }
  EXPECT_NE(Section(cli, "ENVIRONMENT").find(".TP\n\\fBNOLVIK_DRIVES\\fR\n"), std::string::npos);
}
#endif
#endif

}  // namespace
