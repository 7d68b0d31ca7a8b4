/*
 * Converts a backup manifest to JSON text and back, and stores it in a folder. encodeManifest
 * writes the format name, the version, a disk object and one entry per image with its titles,
 * sizes and file list. decodeManifest reads the same layout back through Reader, which checks each
 * field; the first problem becomes the error text and stops decoding. Both directions turn kinds
 * into names and back through the two name tables. writeManifestFile writes a ".partial" file and
 * renames it onto the manifest; readManifestFile loads the whole file and hands it to
 * decodeManifest.
 */
#include "transfer/backup_manifest.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

namespace dv::transfer {

namespace {

using Json = nlohmann::ordered_json;
using catalogue::DiskKind;
using catalogue::ImageKind;

constexpr const char* kFormatName = "discvault-backup";
// Indexed by title field number, so titles.text[f] is stored under the same key by both encode and
// decode.
constexpr const char* kTitleKeys[catalogue::kTitleFieldCount] = {"title1", "title2", "title3",
                                                                 "comment"};

struct KindName {
  ImageKind kind;
  const char* name;
};
// Encoding and decoding both search this table. A kind missing from it encodes as an empty name,
// which matches no row when decoded.
constexpr KindName kImageKinds[] = {{ImageKind::Cd, "cd"},
                                    {ImageKind::Dvd, "dvd"},
                                    {ImageKind::Iso, "iso"},
                                    {ImageKind::Lsi, "lsi"},
                                    {ImageKind::BluRay, "bd"}};

struct DiskKindName {
  DiskKind kind;
  const char* name;
};
constexpr DiskKindName kDiskKinds[] = {{DiskKind::VeRevuve, "VeRevuve"},
                                       {DiskKind::AutoPartition, "AutoPartition"},
                                       {DiskKind::SimpleFs, "SimpleFs"},
                                       {DiskKind::VizAdozodCdPartitions, "VizAdozodCdPartitions"}};

// Reading one field: present and of the wanted type, or the error names it.
class Reader {
 public:
  Reader(std::string& error) : error_(error) {}

  // The where prefix is a dotted path such as "images[2].", so a missing field reads
  // "images[2].size is missing".
  const Json* field(const Json& object, const char* key, const std::string& where) {
    if (!object.is_object() || !object.contains(key)) {
      fail(where + key + " is missing");
      return nullptr;
    }
    return &object.at(key);
  }
  bool text(const Json& object, const char* key, const std::string& where, std::string& out) {
    const Json* value = field(object, key, where);
    if (value == nullptr) return false;
    if (!value->is_string()) return fail(where + key + " is not a text");
    out = value->get<std::string>();
    return true;
  }
  // Only unsigned integers pass, so a negative value or a fraction such as 1.5 reports "is not a
  // whole number".
  bool number(const Json& object, const char* key, const std::string& where, uint64_t& out) {
    const Json* value = field(object, key, where);
    if (value == nullptr) return false;
    if (!value->is_number_unsigned()) return fail(where + key + " is not a whole number");
    out = value->get<uint64_t>();
    return true;
  }
  // Keeps only the first message, so later failures cannot hide the cause. It always returns
  // false, so callers can return its result directly.
  bool fail(const std::string& message) {
    if (error_.empty()) error_ = message;
    return false;
  }

 private:
  std::string& error_;
};

// Only 64 lowercase hex digits pass; a digest written in uppercase is rejected.
bool isSha256(const std::string& hex) {
  if (hex.size() != 64) return false;
  for (char c : hex) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A name inside the folder: relative, no way out of it.
bool isInsideName(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  std::istringstream parts(name);
  for (std::string part; std::getline(parts, part, '/');) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return name.back() != '/';
}

bool hasBookType(ImageKind kind) {
  return kind == ImageKind::Dvd || kind == ImageKind::BluRay;
}

}  // namespace

// Returns an empty name for a kind not in the table.
const char* imageKindName(ImageKind kind) {
  for (const KindName& k : kImageKinds) {
    if (k.kind == kind) return k.name;
  }
  return "";
}

const char* diskKindName(DiskKind kind) {
  for (const DiskKindName& k : kDiskKinds) {
    if (k.kind == kind) return k.name;
  }
  return "";
}

std::string encodeManifest(const BackupManifest& manifest) {
  Json root = Json::object();
  root["format"] = kFormatName;
  root["version"] = kManifestVersion;
  Json disk = Json::object();
  disk["kind"] = diskKindName(manifest.diskKind);
  disk["sectors"] = manifest.diskSectors;
  // Derived from the sector count, for example 1000 sectors times kSectorBytes. Decoding reads
  // only sectors and ignores bytes.
  disk["bytes"] = manifest.diskSectors * catalogue::kSectorBytes;
  root["disk"] = disk;
  Json images = Json::array();
  for (const BackupImage& image : manifest.images) {
    Json entry = Json::object();
    entry["entry"] = image.entryIndex;
    entry["kind"] = imageKindName(image.kind);
    for (size_t f = 0; f < catalogue::kTitleFieldCount; ++f) {
      entry[kTitleKeys[f]] = image.titles.text[f];
    }
    entry["size"] = image.size;
    entry["extentSectors"] = image.extentSectors;
    // chainPosition is written only for Lsi and bookType only for Dvd and BluRay. decodeManifest
    // requires each field for exactly those kinds, so the two functions must stay in step.
    if (image.kind == ImageKind::Lsi) entry["chainPosition"] = image.chainPosition;
    // A negative bookType is written as 0 because decoding accepts only unsigned values up to
    // 0xFF.
    if (hasBookType(image.kind)) entry["bookType"] = std::max(image.bookType, 0);
    Json files = Json::array();
    for (const BackupFile& file : image.files) {
      Json f = Json::object();
      f["name"] = file.name;
      f["bytes"] = file.bytes;
      f["sha256"] = file.sha256;
      files.push_back(std::move(f));
    }
    entry["files"] = std::move(files);
    images.push_back(std::move(entry));
  }
  root["images"] = std::move(images);
  // Titles are kept as the UTF-8 they are; a bad byte (never made by the decoder) is
  // replaced rather than stopping the backup.
  return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool decodeManifest(const std::string& text, BackupManifest& manifest, std::string& error) {
  error.clear();
  // Reset first so nothing from an earlier value survives. After a failure the manifest still
  // holds whatever was read before the error.
  manifest = {};
  // Parses with exceptions off: malformed text gives a discarded value instead of throwing.
  const Json root = Json::parse(text, nullptr, false);
  Reader read(error);
  if (root.is_discarded() || !root.is_object()) return read.fail("it is not a JSON object");
  std::string format;
  uint64_t version = 0;
  if (!read.text(root, "format", "", format) || !read.number(root, "version", "", version)) {
    return false;
  }
  if (format != kFormatName) return read.fail("format is not " + std::string(kFormatName));
  if (version != kManifestVersion) {
    return read.fail("version " + std::to_string(version) + " is not one this program reads");
  }
  const Json* disk = read.field(root, "disk", "");
  if (disk == nullptr) return false;
  std::string kind;
  if (!read.text(*disk, "kind", "disk.", kind) ||
      !read.number(*disk, "sectors", "disk.", manifest.diskSectors)) {
    return false;
  }
  bool known = false;
  // The names are distinct, so at most one row matches even without a break.
  for (const DiskKindName& k : kDiskKinds) {
    if (kind == k.name) {
      manifest.diskKind = k.kind;
      known = true;
    }
  }
  if (!known) return read.fail("disk.kind \"" + kind + "\" is unknown");

  const Json* images = read.field(root, "images", "");
  if (images == nullptr) return false;
  if (!images->is_array()) return read.fail("images is not a list");
  for (size_t i = 0; i < images->size(); ++i) {
    const Json& entry = images->at(i);
    const std::string where = "images[" + std::to_string(i) + "].";
    BackupImage image;
    uint64_t index = 0;
    std::string kindText;
    if (!read.number(entry, "entry", where, index) || !read.text(entry, "kind", where, kindText)) {
      return false;
    }
    // An index above 32 bits is rejected rather than truncated by the cast below.
    if (index > UINT32_MAX) return read.fail(where + "entry is out of range");
    image.entryIndex = static_cast<uint32_t>(index);
    for (const KindName& k : kImageKinds) {
      if (kindText == k.name) image.kind = k.kind;
    }
    if (image.kind == ImageKind::None) {
      return read.fail(where + "kind \"" + kindText + "\" is unknown");
    }
    for (size_t f = 0; f < catalogue::kTitleFieldCount; ++f) {
      if (!read.text(entry, kTitleKeys[f], where, image.titles.text[f])) return false;
    }
    // size is stored as text, not as a number, and is read that way.
    if (!read.text(entry, "size", where, image.size) ||
        !read.number(entry, "extentSectors", where, image.extentSectors)) {
      return false;
    }
    if (image.kind == ImageKind::Lsi) {
      uint64_t position = 0;
      if (!read.number(entry, "chainPosition", where, position)) return false;
      image.chainPosition = static_cast<uint32_t>(position);
    }
    if (hasBookType(image.kind)) {
      uint64_t book = 0;
      if (!read.number(entry, "bookType", where, book)) return false;
      // For example, 255 is accepted and 256 fails.
      if (book > 0xFF) return read.fail(where + "bookType is not a byte");
      image.bookType = static_cast<int32_t>(book);
    }
    const Json* files = read.field(entry, "files", where);
    if (files == nullptr) return false;
    // An empty list is rejected with the same message as a value that is not a list, so each image
    // needs at least one file.
    if (!files->is_array() || files->empty()) return read.fail(where + "files is not a list");
    for (size_t k = 0; k < files->size(); ++k) {
      const std::string at = where + "files[" + std::to_string(k) + "].";
      BackupFile file;
      if (!read.text(files->at(k), "name", at, file.name) ||
          !read.number(files->at(k), "bytes", at, file.bytes) ||
          !read.text(files->at(k), "sha256", at, file.sha256)) {
        return false;
      }
      if (!isInsideName(file.name)) {
        return read.fail(at + "name \"" + file.name + "\" leaves the folder");
      }
      if (!isSha256(file.sha256)) return read.fail(at + "sha256 is not a SHA-256 digest");
      image.files.push_back(std::move(file));
    }
    manifest.images.push_back(std::move(image));
  }
  return true;
}

bool writeManifestFile(const std::string& dir, const BackupManifest& manifest) {
  const std::string path = dir + "/" + kManifestName;
  const std::string temporary = path + ".partial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << encodeManifest(manifest);
    out.flush();
    // Checking after flush catches both a failed open and a failed write. Either way the partial
    // file is removed and the existing manifest is left untouched.
    if (!out) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  // The manifest is replaced only after the new text was written in full. When the rename fails
  // the result is false and the ".partial" file stays behind.
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool readManifestFile(const std::string& dir, BackupManifest& manifest, std::string& error) {
  // The error is set here only for a file that cannot be opened; otherwise decodeManifest fills
  // it.
  std::ifstream in(dir + "/" + kManifestName, std::ios::binary);
  if (!in) {
    error = std::string(kManifestName) + " cannot be read";
    return false;
  }
  // Reads the whole file unchanged, since the stream was opened in binary mode.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return decodeManifest(text, manifest, error);
}

}  // namespace dv::transfer
