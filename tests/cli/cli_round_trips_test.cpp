// How many commands list, info and titles send to a copier disk (the --trace lines), on
// every sample disk the builder makes: no sector is read twice in one command, a list costs
// at most its rows' headers and title blocks plus a few commands per disk, and info or
// titles read what their row needs rather than a page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "builder/copier_disk_builder.h"
#include "cli/cli_run.h"
#include "cli/commands.h"
#include "support/temp_dir.h"

namespace dv::cli {
namespace {

using test::CliRun;

// What the trace says was sent: commands, and sectors read more than once.
struct Sent {
  size_t commands = 0;
  size_t repeatedSectors = 0;
};

uint64_t bigEndian(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) value = value << 8 | bytes[from + i];
  return value;
}

Sent sentOf(const std::string& trace) {
  Sent sent;
  std::set<std::pair<std::string, uint64_t>> read;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '[') continue;
    ++sent.commands;
    std::istringstream words(line.substr(0, line.find('|')));
    std::string address, word;
    words >> address;
    std::vector<uint8_t> cdb;
    while (words >> word) cdb.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    uint64_t lba = 0, count = 0;
    if (cdb.size() == 10 && cdb[0] == 0x28) {
      lba = bigEndian(cdb, 2, 4);
      count = bigEndian(cdb, 7, 2);
    } else if (cdb.size() == 16 && cdb[0] == 0x88) {
      lba = bigEndian(cdb, 2, 8);
      count = bigEndian(cdb, 10, 4);
    } else {
      continue;
    }
    if (line.find("status 01") == std::string::npos) continue;
    for (uint64_t s = lba; s < lba + count; ++s) {
      if (!read.insert({address, s}).second) ++sent.repeatedSectors;
    }
  }
  return sent;
}

size_t lineCount(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

class CliRoundTrips : public testing::Test {
 protected:
  void SetUp() override { setenv("LC_ALL", "C", 1); }
  void TearDown() override { unsetenv("LC_ALL"); }

  // Builds the sample disk `name` and returns its path.
  std::string sample(const std::string& name, builder::BuiltDisk& built) {
    const std::string path = dir.file(name + ".img");
    std::string error;
    EXPECT_TRUE(
        builder::buildCopierDisk(builder::findSampleDisk(name)->describe(), path, built, error))
        << name << ": " << error;
    return path;
  }

  static CliRun traced(const std::string& path, std::vector<std::string> command) {
    std::vector<std::string> args = {"--disk", path, "--trace"};
    args.insert(args.end(), command.begin(), command.end());
    args.insert(args.end(), {"--device", "0:0:0"});
    return test::runCliCaptured(args);
  }

  test::TempDir dir;
};

TEST_F(CliRoundTrips, ListReadsEachSectorOnceAndTwoCommandsPerRow) {
  for (const builder::SampleDisk& disk : builder::sampleDisks()) {
    SCOPED_TRACE(disk.name);
    builder::BuiltDisk built;
    const std::string path = sample(disk.name, built);
    const CliRun list = traced(path, {"list"});
    ASSERT_EQ(list.code, kExitOk) << list.err;
    const size_t rows = lineCount(list.out);
    ASSERT_GT(rows, 0u);
    const Sent sent = sentOf(list.err);
    EXPECT_EQ(sent.repeatedSectors, 0u);
    EXPECT_LE(sent.commands, 2 * rows + 6) << rows << " rows";
  }
}

// Without --device the disk is found first, as the main window finds it: every address that
// answers is asked once, even the adapter that is chosen at the end of the scan.
TEST_F(CliRoundTrips, FindingTheDiskAsksEachAddressOnce) {
  builder::BuiltDisk built;
  const std::string path = sample("cd", built);
  const CliRun list = test::runCliCaptured({"--disk", path, "--disk", path, "--trace", "list"});
  ASSERT_EQ(list.code, kExitOk) << list.err;
  std::map<std::string, int> inquiries;
  std::istringstream lines(list.err);
  for (std::string line; std::getline(lines, line);) {
    // A standard INQUIRY: 12 00 ...
    if (line.rfind('[', 0) == 0 && line.find("] 12 00 ") != std::string::npos) {
      ++inquiries[line.substr(0, line.find(']') + 1)];
    }
  }
  ASSERT_GE(inquiries.size(), 2u);  // both disks, each on an adapter of its own
  for (const auto& [address, count] : inquiries) EXPECT_EQ(count, 1) << address;
}

// The entry index of every row (the 8th TAB-separated field).
std::vector<std::string> rowIndexes(const std::string& rows) {
  std::vector<std::string> indexes;
  std::istringstream lines(rows);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string field;
    for (int f = 0; f < 8 && std::getline(fields, field, '\t'); ++f) {
    }
    indexes.push_back(field);
  }
  return indexes;
}

TEST_F(CliRoundTrips, InfoAndTitlesReadTheirRowNotThePage) {
  for (const builder::SampleDisk& disk : builder::sampleDisks()) {
    builder::BuiltDisk built;
    const std::string path = sample(disk.name, built);
    const CliRun list = traced(path, {"list"});
    ASSERT_EQ(list.code, kExitOk) << list.err;
    const std::vector<std::string> indexes = rowIndexes(list.out);
    ASSERT_FALSE(indexes.empty());
    // The sample disks put their images in the first rows; the large disk's 100 rows are
    // mostly empty units alike.
    for (size_t r = 0; r < std::min<size_t>(indexes.size(), 16); ++r) {
      const std::string& index = indexes[r];
      SCOPED_TRACE(std::string(disk.name) + " row " + index);
      const CliRun info = traced(path, {"info", index});
      const Sent sent = sentOf(info.err);
      EXPECT_LE(sent.commands, 8u);
      EXPECT_EQ(sent.repeatedSectors, 0u);
      const CliRun titles = traced(path, {"titles", index});
      EXPECT_LE(sentOf(titles.err).commands, 8u);
    }
    // An entry no row starts at reads no page either.
    const CliRun none = traced(path, {"info", "99999"});
    EXPECT_EQ(none.code, kExitFailed);
    EXPECT_LE(sentOf(none.err).commands, 6u);
  }
}

TEST_F(CliRoundTrips, EveryPageOfTheLargeDiskIsBuiltOnItsOwn) {
  builder::BuiltDisk built;
  const std::string path = sample("large", built);
  const CliRun first = traced(path, {"list"});
  ASSERT_EQ(first.code, kExitOk) << first.err;
  size_t total = 0;
  int pages = 0;
  for (int page = 1;; ++page) {
    const CliRun list = traced(path, {"list", "--page", std::to_string(page)});
    if (list.code != kExitOk) {
      EXPECT_THAT(list.err, testing::HasSubstr("page(s)"));
      break;
    }
    SCOPED_TRACE(page);
    const Sent sent = sentOf(list.err);
    EXPECT_LE(sent.commands, 130u);
    EXPECT_EQ(sent.repeatedSectors, 0u);
    // Page N's rows are entries 100 N - 99 .. 100 N: page 1 is not built first.
    const std::vector<std::string> indexes = rowIndexes(list.out);
    ASSERT_FALSE(indexes.empty());
    EXPECT_GE(std::stoul(indexes.front()), page * 100u - 99);
    EXPECT_LE(std::stoul(indexes.back()), page * 100u);
    if (page == 1) {
      EXPECT_EQ(list.out, first.out);
    }
    total += sent.commands;
    pages = page;
  }
  EXPECT_EQ(pages, 31);
  EXPECT_LE(total, 4000u);
}

}  // namespace
}  // namespace dv::cli
