#include "checker/exports.h"

#include <cstdint>
#include <cstring>

#include "base/format.h"
#include "platform/files.h"
#include "vendor_library/entry_points.h"

namespace checker {

const char16_t kExportBounds[] =
    u"at most 256 sections, 65,536 names of at most 4,096 bytes, 16 MiB of names in all and a"
    u" file of 64 MiB";

const char16_t kUndecoratedFix[] =
    u"export each entry point under its plain name: define it extern \"C\" and __cdecl, as"
    u" oem_abi.h declares it (OEM_CALL), and rename none of them in a .def file";

namespace {

bool AllDigits(const std::string& text, size_t from) {
  if (from >= text.size()) {
    return false;
  }
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return false;
    }
  }
  return true;
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// How `name` decorates `entry`, or empty.
std::u16string HowDecorated(const std::string& name, const std::string& entry) {
  if (name == entry) {
    return std::u16string();
  }
  // __stdcall: entry@12, and _entry@12 as Microsoft's tools write it; __fastcall: @entry@12.
  for (const char* before : {"", "_", "@"}) {
    const std::string stem = before + entry + "@";
    if (StartsWith(name, stem) && AllDigits(name, stem.size())) {
      return base::Format(*before == '@' ? u"__fastcall's @ and @%s" : u"__stdcall's @%s",
                          base::Widen(name.c_str() + stem.size()));
    }
  }
  if (name == "_" + entry) {
    return u"a leading underscore";
  }
  // Microsoft's and the Itanium ABI's C++ names.
  if (StartsWith(name, "?" + entry + "@@") ||
      StartsWith(name, "_Z" + std::to_string(entry.size()) + entry)) {
    return u"C++ name mangling";
  }
  return std::u16string();
}

// Every read is checked against the file's end: the file is outside input.
class Bytes {
 public:
  explicit Bytes(const std::string& bytes) : bytes_(bytes) {}

  // The size is compared with what is left after the offset, because offset + size could wrap
  // around: in a file of 100 bytes, offset 90 with size 20 fails since 20 > 10.
  bool Has(uint64_t offset, uint64_t size) const {
    return offset <= bytes_.size() && size <= bytes_.size() - offset;
  }
  uint64_t Read(uint64_t offset, int size, bool big_endian = false) const {
    if (!Has(offset, static_cast<uint64_t>(size))) {
      ok_ = false;
      return 0;
    }
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
      // The most significant byte is taken first. A little-endian field of 4 bytes is read at
      // indexes 3, 2, 1, 0, so the bytes 50 45 00 00 give 0x00004550.
      int at = big_endian ? i : size - 1 - i;
      value = (value << 8) | static_cast<unsigned char>(bytes_[offset + static_cast<uint64_t>(at)]);
    }
    return value;
  }
  // A NUL-terminated name, searched for its terminator no further than the longest name
  // allowed: names may overlap, and a file of a few megabytes could otherwise make the reader
  // scan and copy gigabytes.
  std::string Name(uint64_t offset) const {
    if (offset >= bytes_.size()) {
      ok_ = false;
      return std::string();
    }
    size_t most = bytes_.size() - static_cast<size_t>(offset);
    if (most > kMaxExportNameBytes) {
      most = kMaxExportNameBytes;
    }
    const char* start = bytes_.data() + offset;
    const void* end = std::memchr(start, '\0', most);
    if (end == nullptr) {
      // A full window without a terminator means a name that is too long; a shorter window means
      // that the file ended first, which is only a malformed file.
      if (most == kMaxExportNameBytes) {
        past_bounds_ = true;
      }
      ok_ = false;
      return std::string();
    }
    size_t length = static_cast<size_t>(static_cast<const char*>(end) - start);
    // Summed over the whole file, so entries that share one long string still reach the limit:
    // 4,200 names of 4,000 bytes pass 16 MiB.
    name_bytes_ += length;
    if (name_bytes_ > kMaxAllNameBytes) {
      past_bounds_ = true;
      ok_ = false;
      return std::string();
    }
    return std::string(start, length);
  }
  void PastBounds() const {
    past_bounds_ = true;
    ok_ = false;
  }
  bool ok() const { return ok_; }
  ExportTable Outcome() const {
    // The bounds flag is asked first, because ok_ is cleared along with it.
    return past_bounds_ ? ExportTable::kPastBounds
           : ok_        ? ExportTable::kRead
                        : ExportTable::kNotOne;
  }

 private:
  const std::string& bytes_;
  // Mutable, as the parsers hold a const reference and a failed read must still be remembered.
  // Once cleared, it stays cleared.
  mutable bool ok_ = true;
  mutable bool past_bounds_ = false;
  mutable size_t name_bytes_ = 0;
};

// The file offset of a relative virtual address, through the section table.
bool PeOffset(const Bytes& b, uint64_t sections, int count, uint64_t rva, uint64_t* offset) {
  for (int i = 0; i < count; ++i) {
    uint64_t section = sections + 40 * static_cast<uint64_t>(i);
    uint64_t virtual_size = b.Read(section + 8, 4);
    uint64_t address = b.Read(section + 12, 4);
    uint64_t raw_size = b.Read(section + 16, 4);
    uint64_t raw = b.Read(section + 20, 4);
    // The larger size is the section's extent. With address 0x1000 and raw 0x400, rva 0x1010 gives
    // offset 0x410; the caller's next read checks that offset against the file.
    uint64_t size = virtual_size > raw_size ? virtual_size : raw_size;
    if (rva >= address && rva < address + size) {
      *offset = raw + (rva - address);
      return b.ok();
    }
  }
  return false;
}

bool ReadPe(const Bytes& b, std::vector<std::string>* names) {
  uint64_t pe = b.Read(0x3c, 4);
  if (b.Read(pe, 4) != 0x00004550) {  // "PE\0\0"
    return false;
  }
  uint64_t header = pe + 4;
  int sections = static_cast<int>(b.Read(header + 2, 2));
  uint64_t optional = header + 20;
  uint64_t optional_size = b.Read(header + 16, 2);
  uint64_t magic = b.Read(optional, 2);
  // The data directories start 112 bytes into a 64-bit optional header and 96 bytes into a 32-bit
  // one, with their count in the 4 bytes before them.
  uint64_t directories = optional + (magic == 0x20b ? 112 : 96);
  uint64_t directory_count = b.Read(directories - 4, 4);
  if (!b.ok() || (magic != 0x10b && magic != 0x20b)) {
    return false;
  }
  // The 16-bit field can claim 65,535 sections, and PeOffset scans them again for every name.
  if (static_cast<size_t>(sections) > kMaxSections) {
    b.PastBounds();
    return false;
  }
  if (directory_count == 0) {
    return true;  // no export directory: no exports
  }
  uint64_t export_rva = b.Read(directories, 4);
  uint64_t section_table = optional + optional_size;
  uint64_t table = 0;
  if (export_rva == 0) {
    return b.ok();
  }
  if (!PeOffset(b, section_table, sections, export_rva, &table)) {
    return false;
  }
  // Only the table of names is followed, so functions exported by ordinal alone do not appear.
  uint64_t count = b.Read(table + 24, 4);
  uint64_t names_rva = b.Read(table + 32, 4);
  uint64_t name_table = 0;
  if (count == 0) {
    return b.ok();
  }
  if (count > kMaxExportNames) {
    b.PastBounds();
    return false;
  }
  if (!b.ok() || !PeOffset(b, section_table, sections, names_rva, &name_table) ||
      !b.Has(name_table, count * 4)) {
    return false;
  }
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t name = 0;
    if (!PeOffset(b, section_table, sections, b.Read(name_table + 4 * i, 4), &name)) {
      return false;
    }
    names->push_back(b.Name(name));
    if (!b.ok()) {
      return false;
    }
  }
  return b.ok();
}

// Bytes 4 and 5 give the word size and the byte order. In each pair of offsets below, the 64-bit
// layout comes first.
bool ReadElf(const Bytes& b, std::vector<std::string>* names) {
  const bool wide = b.Read(4, 1) == 2;
  const bool big = b.Read(5, 1) == 2;
  const int word = wide ? 8 : 4;
  uint64_t section_headers = b.Read(wide ? 0x28 : 0x20, word, big);
  uint64_t entry_size = b.Read(wide ? 0x3a : 0x2e, 2, big);
  uint64_t count = b.Read(wide ? 0x3c : 0x30, 2, big);
  // Both factors of the table's size are 16-bit fields, so their product cannot wrap.
  if (!b.ok() || entry_size < static_cast<uint64_t>(wide ? 64 : 40) ||
      !b.Has(section_headers, count * entry_size)) {
    return false;
  }
  const uint32_t kDynamicSymbols = 11;  // SHT_DYNSYM
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t section = section_headers + i * entry_size;
    if (b.Read(section + 4, 4, big) != kDynamicSymbols) {
      continue;
    }
    uint64_t offset = b.Read(section + (wide ? 0x18 : 0x10), word, big);
    uint64_t size = b.Read(section + (wide ? 0x20 : 0x14), word, big);
    uint64_t link = b.Read(section + (wide ? 0x28 : 0x18), 4, big);
    uint64_t symbol_size = b.Read(section + (wide ? 0x38 : 0x24), word, big);
    uint64_t strings_header = section_headers + link * entry_size;
    uint64_t strings = b.Read(strings_header + (wide ? 0x18 : 0x10), word, big);
    if (!b.ok() || link >= count || symbol_size == 0 || !b.Has(offset, size)) {
      return false;
    }
    // Symbols imported are not names exported, but they are read too.
    if (size / symbol_size > 16 * kMaxExportNames) {
      b.PastBounds();
      return false;
    }
    // An incomplete last entry is left out: 50 bytes with entries of 24 give two symbols.
    for (uint64_t s = offset; s + symbol_size <= offset + size; s += symbol_size) {
      uint64_t name = b.Read(s, 4, big);
      uint64_t defined_in = b.Read(s + (wide ? 6 : 14), 2, big);
      if (name != 0 && defined_in != 0) {  // SHN_UNDEF: imported, not exported
        if (names->size() == kMaxExportNames) {
          b.PastBounds();
          return false;
        }
        names->push_back(b.Name(strings + name));
        if (!b.ok()) {
          return false;
        }
      }
    }
    return b.ok();
  }
  return true;  // no dynamic symbols: nothing exported
}

}  // namespace

ExportTable ReadExportNames(const std::string& bytes, std::vector<std::string>* names) {
  Bytes b(bytes);
  names->clear();
  bool read = false;
  if (bytes.size() > kMaxExportFileBytes) {
    b.PastBounds();
  } else if (bytes.compare(0, 2, "MZ") == 0) {
    read = ReadPe(b, names);
  } else if (bytes.compare(0, 4,
                           "\x7f"
                           "ELF") == 0) {
    read = ReadElf(b, names);
  }
  if (!read) {
    names->clear();
    // A file with neither magic has failed no read, so Outcome() would give kRead for it.
    // Everything but kPastBounds therefore becomes kNotOne here.
    return b.Outcome() == ExportTable::kPastBounds ? ExportTable::kPastBounds
                                                   : ExportTable::kNotOne;
  }
  return ExportTable::kRead;
}

ExportTable ReadExportFile(const std::u16string& path, std::vector<std::string>* names) {
  std::string bytes;
  if (!platform::ReadWholeFile(path.c_str(), kMaxExportFileBytes, &bytes)) {
    return ExportTable::kNotOne;
  }
  return ReadExportNames(bytes, names);
}

bool FindDecoration(const std::string& name, Decoration* decoration) {
  for (unsigned bit = 1; bit < vendor::kAllEntryPoints; bit <<= 1) {
    const char* entry = vendor::EntryPointName(static_cast<vendor::EntryPointBits>(bit));
    std::u16string how = HowDecorated(name, entry);
    if (!how.empty()) {
      decoration->entry_point = entry;
      decoration->how = how;
      return true;
    }
  }
  return false;
}

}  // namespace checker
