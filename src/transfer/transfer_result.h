// How a load or an export ended. The value picks the closing message the user sees.
#pragma once

namespace dv::transfer {

enum class TransferResult : int {
  Ok = 0,
  FileError = -1,  // the image file could not be opened, read or written
  Aborted = -2,    // the user aborted, or a load reached a forbidden disk location
  Quiet = -3,      // declined, a disk command failed (its box was shown), or verify differed
  BadFile = -4,    // not an image of the expected kind
  NoUnits = -6,    // a Simple FS run could not be claimed (its message was shown then)
  // LSI loads only, all found before anything is written:
  NoSpace = -7,    // the file does not fit the partition (or is 2 GiB or more)
  TableFull = -8,  // all 31 slots of the partition's file table are used
  NotLsi = -9,     // the partition holds an image of another kind
};

}  // namespace dv::transfer
