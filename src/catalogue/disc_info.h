// The disc information report: sessions and tracks of a CD or ISO image, extents of a DVD
// or BD image, in the user's language. Shown by the image information box, the title
// editor's memo and the loaders' confirmation.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "app/text_table.h"
#include "catalogue/records.h"

namespace dv::catalogue {

// Kinds Cd and Iso. The kind line is "ISO\n" for Iso, else "CD\n".
std::string discInfoText(ImageKind kind, const CpmFileRecord& record, app::TextTable& texts);
// Kinds Dvd and BluRay. The kind line is "Bule Ray\n" for BluRay (the copier's own
// spelling, which its users know), else "DVD\n".
std::string discInfoText(ImageKind kind, const DvmFileRecord& record, app::TextTable& texts);

// The report of a 2048-byte image header of `kind`, through the file record the header
// converts to. Empty for kinds without a report (LSI, no image) or a short buffer.
std::string discInfoTextOfHeader(ImageKind kind, std::span<const uint8_t> header,
                                 app::TextTable& texts);

}  // namespace dv::catalogue
