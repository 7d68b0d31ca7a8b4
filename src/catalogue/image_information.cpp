/*
 * Builds and shows the image information of a manager row. Each function opens an app::FlowDisk
 * over the caller's layout context and runs on flow.context(), reusing the caller's state and
 * editor. showImageInformation reads the image kind first. It sends LSI partitions to the listing
 * box; for other images it shows the disc information report in a box captioned by message text
 * 145.
 */
#include "catalogue/image_information.h"

#include <array>

#include "catalogue/disc_info.h"
#include "catalogue/layout.h"
#include "lsi/lsi_table.h"

namespace dv::catalogue {

namespace {

constexpr int kTextImageInformation = 145;

}  // namespace

std::string imageInformationText(TitleFlowContext& outer, const SelectedRow& row, ImageKind& kind) {
  app::FlowDisk flow(outer.layout);
  TitleFlowContext ctx{flow.context(), outer.state, outer.editor};
  kind = readImageKind(ctx.layout, ctx.state, row.firstSector);
  // Kind is still set for these, so a caller can tell an LSI partition from an empty report.
  if (kind == ImageKind::None || kind == ImageKind::Lsi) return {};
  std::array<uint8_t, kImageHeaderBytes> header{};
  // A failed read leaves the header zero-filled: the report then shows its headings only.
  readImageHeader(ctx.layout, ctx.state, kind, row.firstSector, header);
  return discInfoTextOfHeader(kind, header, ctx.layout.texts);
}

std::string lsiListingText(TitleFlowContext& outer, const SelectedRow& row) {
  app::FlowDisk flow(outer.layout);
  TitleFlowContext ctx{flow.context(), outer.state, outer.editor};
  const lsi::LsiHeader header = lsi::readLsiHeader(ctx.layout, row.firstSector);
  // The entry count comes from the partition's own LSI header.
  return lsi::buildLsiListing(ctx.layout, row.firstSector, lsi::lsiEntryCount(header));
}

void showLsiListingOf(TitleFlowContext& outer, uint64_t firstSector) {
  app::FlowDisk flow(outer.layout);
  TitleFlowContext ctx{flow.context(), outer.state, outer.editor};
  const lsi::LsiHeader header = lsi::readLsiHeader(ctx.layout, firstSector);
  lsi::showLsiListing(ctx.layout, firstSector, lsi::lsiEntryCount(header));
}

std::string showImageInformation(TitleFlowContext& outer, const SelectedRow* row) {
  app::FlowDisk flow(outer.layout);
  TitleFlowContext ctx{flow.context(), outer.state, outer.editor};
  // A null row shows nothing and returns empty text.
  if (row == nullptr) return {};
  ImageKind kind = ImageKind::None;
  std::string text = imageInformationText(ctx, *row, kind);
  // Checked before the empty test, since LSI rows always yield empty text.
  if (kind == ImageKind::Lsi) {
    showLsiListingOf(ctx, row->firstSector);
    return {};
  }
  if (text.empty()) return {};
  ctx.layout.messages.showMessage(text, ctx.layout.texts.messageText(kTextImageInformation),
                                  kBoxInformation);
  // The shown text is returned so callers can check what the box held.
  return text;
}

}  // namespace dv::catalogue
