// manifest.json of a backup folder: which copier disk the images came from, and for every
// image its entry index, kind, titles, size and files with their SHA-256. Written and read
// field by field; a manifest that is not this shape is refused, never guessed at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/layout.h"
#include "catalogue/records.h"
#include "catalogue/title_texts.h"

namespace dv::transfer {

inline constexpr const char* kManifestName = "manifest.json";
inline constexpr int kManifestVersion = 1;

struct BackupFile {
  std::string name;  // relative to the folder, '/' between folders
  uint64_t bytes = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
  friend bool operator==(const BackupFile&, const BackupFile&) = default;
};

struct BackupImage {
  uint32_t entryIndex = 0;
  catalogue::ImageKind kind = catalogue::ImageKind::None;
  catalogue::TitleTexts titles;  // UTF-8, as the list shows them; empty for LSI partitions
  std::string size;              // the list's size column ("585.9 MB")
  uint64_t extentSectors = 0;    // the row's extent on the disk it came from
  uint32_t chainPosition = 0;    // LSI partitions: 1 for the first of the chain; else 0
  // DVD and Blu-ray images: the header's book-type byte. A .dvm file carries it only for
  // the DVD types the copier knows, so restore puts it back (a Blu-ray image stays one).
  int32_t bookType = -1;
  std::vector<BackupFile> files;
  friend bool operator==(const BackupImage&, const BackupImage&) = default;
};

struct BackupManifest {
  catalogue::DiskKind diskKind = catalogue::DiskKind::VeRevuve;
  uint64_t diskSectors = 0;
  std::vector<BackupImage> images;
  friend bool operator==(const BackupManifest&, const BackupManifest&) = default;
};

// "cd", "dvd", "iso", "lsi", "bd"; empty for kinds without an export.
const char* imageKindName(catalogue::ImageKind kind);
const char* diskKindName(catalogue::DiskKind kind);

std::string encodeManifest(const BackupManifest& manifest);
// False with `error` saying which field is missing or wrong.
bool decodeManifest(const std::string& text, BackupManifest& manifest, std::string& error);

// Writes `manifest` as <dir>/manifest.json through a temporary name, so a reader never
// sees half a manifest. False when the folder cannot be written.
bool writeManifestFile(const std::string& dir, const BackupManifest& manifest);
// Reads <dir>/manifest.json. False with `error` set (missing, unreadable or malformed).
bool readManifestFile(const std::string& dir, BackupManifest& manifest, std::string& error);

}  // namespace dv::transfer
