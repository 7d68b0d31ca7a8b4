#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "cli/commands.h"
#include "support/temp_dir.h"

namespace dv::cli {
namespace {

// The version CMake's project() declares, handed to this test by the build.
constexpr const char* kProjectVersion = DV_PROJECT_VERSION;

// --version answers before any device is opened, wherever it stands among the options.
TEST(CliVersionTest, PrintsTheProjectVersionAndStops) {
  const std::vector<std::vector<std::string>> calls = {
      {"--version"},
      {"--trace", "--yes", "--version"},
      {"--disk", "/nonexistent/copier.img", "--version"},
      {"--version", "list", "--page", "x"},
  };
  for (const auto& args : calls) {
    SCOPED_TRACE(args.size() > 1 ? args[args.size() - 2] + " " + args.back() : args.back());
    test::CliRun r = test::runCliCaptured(args);
    EXPECT_EQ(r.code, kExitOk);
    EXPECT_EQ(r.out, std::string("discvault-cli ") + kProjectVersion + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(CliVersionTest, HelpNamesTheVersionOption) {
  test::CliRun r = test::runCliCaptured({"--help"});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
}

// After the command's name it is the command's argument, not the program's option.
TEST(CliVersionTest, BelongsToTheCommandAfterItsName) {
  // A disk, so that the command runs and reads its own arguments.
  test::TempDir dir;
  ASSERT_TRUE(test::makeSparseFile(dir.file("d.img"), 1 << 20));
  test::CliRun r = test::runCliCaptured({"--disk", dir.file("d.img"), "list", "--version"});
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("list: unexpected argument --version"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace dv::cli
