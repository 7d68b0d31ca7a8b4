/*
 * Builds a DiskStack over image files and checks it from the command layer down. Each image
 * becomes one target on a single adapter at its list position, and capacity and writes reach the
 * right target. An injected write fault comes back as a command error message carrying the
 * target's sense bytes. An image that cannot be opened leaves the stack not ok, with an error
 * naming the file.
 */
#include "support/disk_stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "support/temp_dir.h"

namespace dv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(DiskStack, ImagesSitOnOneAdapterAtTheirPosition) {
  TempDir dir;
  ASSERT_TRUE(makeSparseFile(dir.file("a.img"), 100 * 512));
  ASSERT_TRUE(makeSparseFile(dir.file("b.img"), 300 * 512));
  DiskStack stack({dir.file("a.img"), dir.file("b.img")});
  ASSERT_TRUE(stack.ok()) << stack.error();
  EXPECT_EQ(stack.supportWord(), 0x101u);
  EXPECT_EQ(stack.commands().adapterCount(), 1);
  EXPECT_EQ(stack.commands().adapterName(0), "Disk Image");
  EXPECT_EQ(stack.address(1), (scsi::DeviceAddress{0, 1, 0}));

  uint32_t count = 0, size = 0;
  stack.commands().readCapacity10(stack.address(1), &count, &size);
  EXPECT_EQ(count, 300u);
  EXPECT_EQ(size, 512u);

  std::vector<uint8_t> sector(512, 0x5A);
  EXPECT_EQ(stack.commands().writeSectors(stack.address(0), 512, 7, 1, sector.data(), false), 0);
  EXPECT_THAT(stack.target(0).writes(), ElementsAre(test::WriteRecord{7, 1}));
  EXPECT_TRUE(stack.target(1).writes().empty());

  // A failed write shows the command error box with the target's sense data.
  stack.target(0).faults().failWriteNumber = 2;
  EXPECT_EQ(stack.commands().writeSectors(stack.address(0), 512, 8, 1, sector.data(), false), -1);
  ASSERT_EQ(stack.messages().shown.size(), 1u);
  EXPECT_THAT(stack.messages().shown[0].text, HasSubstr("03h / 0ch / 00h"));
}

TEST(DiskStack, ImageThatDoesNotOpenIsReported) {
  TempDir dir;
  DiskStack stack({dir.file("missing.img")});
  EXPECT_FALSE(stack.ok());
  EXPECT_THAT(stack.error(), HasSubstr("missing.img"));
}

}  // namespace
}  // namespace dv::test
