/*
 * Shared steps of the LSI load, export and delete flows: turning the view's selection into an
 * LsiRow, walking an LSI chain with partition starts taken from the layout state, reading and
 * fencing each chain member's header sectors, and writing big-endian fields into a header copy.
 * readMemberHeaders and patchHeaderField work together: a caller patches `after` and can write
 * `before` back to undo the change.
 */
#include "transfer/lsi_chain.h"

#include "base/byte_order.h"
#include "catalogue/disk_session.h"

namespace dv::transfer {

bool selectedLsiRow(catalogue::ManagerContext& ctx, LsiRow& selected) {
  selected.position = ctx.view.selectedRow();
  // A negative position means there is no selection at all.
  if (selected.position < 0 || selected.position >= ctx.view.rowCount()) return false;
  selected.row = catalogue::DiskSession::selectedRowOf(ctx.view.row(selected.position));
  return true;
}

lsi::LsiChainWalk walkChain(catalogue::ManagerContext& ctx, uint32_t first, lsi::LsiLink link) {
  catalogue::LayoutState& state = ctx.state;
  return lsi::walkLsiChain(ctx.layout, first, link, state.entriesInUse(),
                           [&state](uint32_t n) { return catalogue::partitionStart(state, n); });
}

bool readMemberHeaders(catalogue::ManagerContext& ctx, const std::vector<uint32_t>& members,
                       std::vector<LsiMemberHeader>& headers) {
  headers.clear();
  for (uint32_t member : members) {
    LsiMemberHeader h;
    h.member = member;
    if (lsi::readLsiTable(ctx.layout, catalogue::partitionStart(ctx.state, member), h.before) !=
            0 ||
        !lsi::hasLsiSignature(h.before.data())) {
      return false;
    }
    // `after` starts equal to `before`, so it differs only in the fields a caller patches later.
    h.after = h.before;
    headers.push_back(h);
  }
  return true;
}

bool fenceMemberHeaders(catalogue::ManagerContext& ctx, catalogue::WriteFence& fence,
                        const std::vector<uint32_t>& members) {
  for (uint32_t member : members) {
    if (!catalogue::addLsiHeaderSectors(ctx.layout, ctx.state, fence, member)) return false;
  }
  return true;
}

void patchHeaderField(lsi::LsiTable& table, size_t offset, uint32_t value) {
  putBe32(table.data() + offset, value);
}

}  // namespace dv::transfer
