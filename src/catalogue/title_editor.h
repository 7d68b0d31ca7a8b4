// The title editor of the manager window, as a flow over small interfaces: the window supplies the
// selected row and the dialog, the flows read and write the disk. The CLI drives the same open /
// commit steps without a dialog.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "catalogue/layout.h"
#include "catalogue/records.h"
#include "catalogue/title_texts.h"

namespace dv::catalogue {

// What every action takes from the selected row of the partition list.
struct SelectedRow {
  uint32_t entryIndex = 0;   // sub-item 6
  uint64_t firstSector = 0;  // sub-item 7, layoutBase included
  uint64_t sectorCount = 0;  // sub-item 8, first to last sector of the extent
  uint32_t entries = 1;      // the row's data value: table entries it spans
};

// Set by the first run of the title editor and kept until the program ends; from then on
// simpleFsRunEnd no longer looks for the older run end 112 sectors early.
struct TitleEditorState {
  bool titleEditRan = false;
};

// The title editor dialog as the flow sees it (Form_Edit in the windows).
class TitleEditorDialog {
 public:
  virtual ~TitleEditorDialog() = default;
  virtual void setDiscInfo(const std::string& text) = 0;
  virtual void setTexts(const TitleTexts& texts) = 0;
  // Shows the dialog modally; true when the user confirmed with OK.
  virtual bool showModal() = 0;
  virtual TitleTexts texts() const = 0;
};

struct TitleFlowContext {
  LayoutContext& layout;  // commands, device, texts, messages
  LayoutState& state;
  TitleEditorState& editor;
};

// The row's image, its title block and where that block lives, as the editor opens it.
struct OpenedTitles {
  ImageKind kind = ImageKind::None;
  uint64_t lastSector = 0;
  std::array<uint8_t, kTitleBlockBytes> block{};  // zeros when the sector had no block
  std::string discInfo;
  TitleTexts texts;
};

enum class OpenTitlesResult {
  Opened,
  NoImage,
  Lsi,            // an LSI partition has no titles; its file listing stands in
  BadLastSector,  // the block would lie outside the partition: refused, nothing written
};

// Reads the row's image kind, header and title block. `lastSector` follows the row's
// extent, or on Simple FS disks the run end. The title-edit flag is not touched.
OpenTitlesResult openTitles(TitleFlowContext& ctx, const SelectedRow& row, OpenedTitles& opened);

enum class CommitResult { Written, Refused, WriteFailed };

// Puts `texts` into the opened block (old bytes behind each new NUL stay) and writes it as
// one sector at the block's sector. Refused, with nothing written, when a text cannot be
// encoded in the language's code page or would not fit its field. A failed write has
// shown the command error box.
CommitResult commitTitles(TitleFlowContext& ctx, OpenedTitles& opened, const TitleTexts& texts);

enum class TitleEditOutcome {
  Nothing,     // no row, no image, or the edit button said titles cannot be edited
  LsiListing,  // the LSI file listing was shown instead
  Refused,     // a message said why nothing was written
  Cancelled,
  Written,      // `texts` are on the disk
  WriteFailed,  // the command error box was shown; the row still takes `texts`
};

struct TitleEditResult {
  TitleEditOutcome outcome = TitleEditOutcome::Nothing;
  TitleTexts texts;  // the new texts for sub-items 2 to 5 (Written and WriteFailed)
};

// BTN_EditTitleClick, the list's double click and Enter. `row` is null without a
// selection; `editButtonEnabled` is BTN_EditTitle's state, which keeps the double click
// from editing rows whose titles cannot be edited (LSI rows still show their listing).
TitleEditResult editTitles(TitleFlowContext& ctx, const SelectedRow* row, bool editButtonEnabled,
                           TitleEditorDialog& dialog);

}  // namespace dv::catalogue
