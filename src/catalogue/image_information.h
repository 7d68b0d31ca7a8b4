// The image information box of the manager window: the disc information report of the
// selected row's image, or for an LSI partition its file listing.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/records.h"
#include "catalogue/title_editor.h"

namespace dv::catalogue {

// BTN_ImageInfoClick: the disc information box (caption "Image Information"), or for an
// LSI partition its file listing. Returns the text shown in the information box (empty
// when none was shown).
std::string showImageInformation(TitleFlowContext& ctx, const SelectedRow* row);

// The report text of the row's image without showing it (empty for no image and LSI).
std::string imageInformationText(TitleFlowContext& ctx, const SelectedRow& row, ImageKind& kind);

// The file listing of the LSI partition the row starts (what the listing box shows).
std::string lsiListingText(TitleFlowContext& ctx, const SelectedRow& row);

// Shows that listing in its box; it stands in for the report and the editor on LSI rows.
void showLsiListingOf(TitleFlowContext& ctx, uint64_t firstSector);

}  // namespace dv::catalogue
