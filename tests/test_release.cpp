// The release's own descriptions: the version query, the programs' --version and the
// manual pages written from the header.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "nolvik.h"
#include "support/shell.h"

namespace {

namespace fs = std::filesystem;

nvtest::ShellRun Capture(const std::string& command) {
  return nvtest::Shell("timeout 20 " + command);
}

std::string HeaderVersion() {
  return std::to_string(NOLVIK_VERSION_MAJOR) + "." + std::to_string(NOLVIK_VERSION_MINOR) + "." +
         std::to_string(NOLVIK_VERSION_PATCH);
}

TEST(Version, TheLibraryReportsTheVersionOfItsHeader) {
  const char* version = NolvikGetVersion();
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version, HeaderVersion());
  // A static text: the same block at every call, nothing for the host to free.
  EXPECT_EQ(NolvikGetVersion(), version);
}

#if defined(NOLVIK_CLI_PATH) && defined(NOLVIK_SIM_PATH)
TEST(Version, ProgramsPrintTheirVersionAndTheLibrarys) {
  nvtest::ShellRun cli = Capture(std::string(NOLVIK_CLI_PATH) + " --version");
  EXPECT_EQ(cli.status, 0);
  EXPECT_EQ(cli.output, "nolvik " + HeaderVersion() + "\nlibnolvik " + HeaderVersion() + "\n");
  nvtest::ShellRun sim = Capture(std::string(NOLVIK_SIM_PATH) + " --version");
  EXPECT_EQ(sim.status, 0);
  EXPECT_EQ(sim.output, "nolvik-sim " + HeaderVersion() + "\n");
}
#endif

#ifdef NOLVIK_MAN_DIR
std::string Page(const fs::path& file) {
  return Capture("gzip -dc '" + file.string() + "'").output;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(ManualPages, OnePagePerExportOpeningWithItsSynopsis) {
  fs::path man3 = fs::path(NOLVIK_MAN_DIR) / "man3";
  std::string page = Page(man3 / "ReadAccelerationRate.3nolvik.gz");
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
    if (name.ends_with(".3nolvik.gz")) pages.insert(name.substr(0, name.size() - 11));
  }
  EXPECT_GE(pages.size(), 408u);
  EXPECT_TRUE(pages.count("WriteMotionOutputDualIO") && pages.count("WriteMotionOutputNSeries"));
  // man matches names without regard to case: none may shadow another program's page.
  for (const char* generic : {"open", "close", "status", "settings", "code", "command",
                              "description", "length", "data"}) {
    for (const std::string& name : pages) EXPECT_NE(Lower(name), generic);
  }
  std::string overview = Page(man3 / "nolvik.3.gz");
  EXPECT_EQ(overview.rfind(".TH nolvik 3 ", 0), 0u);
  EXPECT_NE(overview.find("int32_t \\fBClose\\fP(void);"), std::string::npos)
      << "the exports without a page of their own are described in the overview";
}

#ifdef NOLVIK_CLI_PATH
TEST(ManualPages, ProgramPagesCarryTheirOptionsExamplesAndExitCodes) {
  fs::path man1 = fs::path(NOLVIK_MAN_DIR) / "man1";
  if (!fs::exists(man1)) GTEST_SKIP() << "no section 1 pages in this build";
  for (const char* name : {"nolvik", "nolvik-sim"}) {
    std::string page = Page(man1 / (std::string(name) + ".1.gz"));
    SCOPED_TRACE(name);
    EXPECT_NE(page.find(" " + HeaderVersion() + "\" \"User Commands\""), std::string::npos)
        << page.substr(0, 300);
    for (const char* part : {".SH OPTIONS", "\\-\\-version", ".SH EXAMPLES", ".SH \"SEE ALSO\""}) {
      EXPECT_NE(page.find(part), std::string::npos) << part;
    }
    EXPECT_TRUE(page.find(".SH \"EXIT STATUS\"") != std::string::npos ||
                page.find("Exit codes:") != std::string::npos);
  }
  std::string cli = Page(man1 / "nolvik.1.gz");
  for (const char* subcommand :
       {"exec", "send", "ping", "get", "set", "status", "monitor", "shell", "demo"}) {
    EXPECT_NE(cli.find("\n" + std::string(subcommand) + "\n"), std::string::npos) << subcommand;
  }
}
#endif
#endif

}  // namespace
