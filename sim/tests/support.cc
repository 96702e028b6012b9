/*
 * Gives the tests a real folder on disk, predictable temporary file names, valid image files and a
 * FIFO that blocks its reader. The folder, the scripted names and the FIFO are set up in a
 * constructor and undone in the destructor, so they last as long as the object in the test. The
 * scripted names work through file-level variables that a replacement random source reads, so only
 * one such object may be alive at a time. Setup problems are reported as test failures where the
 * gtest macros allow it.
 */
#include "sim/tests/support.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>

#include "sim/sha256.h"
#include "sim/sim_os.h"
#include "sim/text.h"

namespace sim_test {

TempFolder::TempFolder() {
  std::random_device entropy;
  // The clock is mixed into the seed so that two runs differ even where random_device yields the
  // same numbers each time.
  std::mt19937_64 generator(
      (static_cast<std::uint64_t>(entropy()) << 32) ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string suffix = sim::ToHex(static_cast<std::uint32_t>(generator()), 8);
    std::filesystem::path candidate =
        base / std::filesystem::path(u"flintmere sim \u00e9\u00df " + sim::ToUtf16(suffix));
    // create_directory returns false when the folder already exists, so a name taken by another
    // run leads to a new attempt. path_ is set only for a folder created here, which keeps the
    // destructor from deleting one that belongs to somebody else.
    if (std::filesystem::create_directory(candidate)) {
      path_ = std::move(candidate);
      return;
    }
  }
  ADD_FAILURE() << "cannot create a temporary folder under " << base.string();
}

TempFolder::~TempFolder() {
  if (!path_.empty()) {
    std::error_code ignored;
    // The error_code overload does not throw on a file that cannot be removed, which matters in a
    // destructor.
    std::filesystem::remove_all(path_, ignored);
  }
}

std::filesystem::path TempFolder::At(std::string_view name) const {
  // Going through UTF-16 makes the name mean the same on each platform, whatever the encoding of
  // its narrow paths.
  return path_ / std::filesystem::path(sim::ToUtf16(name));
}

void TempFolder::Write(std::string_view name, std::string_view content) const {
  std::ofstream out(At(name), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closed before the check, because a failed write of buffered data may show only at this point.
  out.close();
  ASSERT_TRUE(out) << "cannot write " << name;
}

std::string TempFolder::Read(std::string_view name) const {
  std::ifstream in(At(name), std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempFolder::Exists(std::string_view name) const {
  return std::filesystem::exists(At(name));
}

void TempFolder::Remove(std::string_view name) const {
  std::error_code error;
  // A file that does not exist is not an error here; only a removal that fails is.
  std::filesystem::remove(At(name), error);
  ASSERT_FALSE(error) << "cannot remove " << name;
}

std::vector<std::string> TempFolder::List() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(sim::ToUtf8(entry.path().filename().u16string()));
  }
  // The order of a directory iteration is unspecified, so sorting is what lets tests compare whole
  // lists.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

std::vector<unsigned char> scripted_bytes;
std::size_t scripted_calls = 0;
sim_os::RandomFill system_fill = nullptr;

// Fills the whole buffer with one byte per call and repeats the last byte once the script is used
// up: bytes {1, 2} give 1, 2, 2 and so on. The script must hold at least one byte, since the last
// index is size() - 1.
bool ScriptedFill(unsigned char* buffer, std::size_t size) {
  const std::size_t index =
      scripted_calls < scripted_bytes.size() ? scripted_calls : scripted_bytes.size() - 1;
  ++scripted_calls;
  std::fill(buffer, buffer + size, scripted_bytes[index]);
  return true;
}

}  // namespace

ScriptedTemporaryNames::ScriptedTemporaryNames(std::vector<unsigned char> bytes) {
  scripted_bytes = std::move(bytes);
  scripted_calls = 0;
  // The script is in place before the source is switched, and the previous source is kept for the
  // destructor to restore.
  system_fill = sim_os::SetRandomFillForTesting(ScriptedFill);
}

ScriptedTemporaryNames::~ScriptedTemporaryNames() {
  sim_os::SetRandomFillForTesting(system_fill);
}

// Eight equal bytes give the 16 digits: 0xAB becomes "abababababababab". The digits are lower
// case, unlike those of sim::ToHex.
std::string TemporaryName(std::string_view file_name, unsigned char byte) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (int i = 0; i < 8; ++i) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xF]);
  }
  return "." + std::string(file_name) + "." + hex + ".tmp";
}

// The checksum is computed from the payload given, so it matches by construction. The empty line
// ends the header, and the payload follows byte for byte.
std::string MakeImage(std::string_view type, std::string_view version, std::string_view payload) {
  return "FLINTMERE-SIM-IMAGE 1\ntype: " + std::string(type) +
         "\nversion: " + std::string(version) + "\npayload-sha256: " + sim::Sha256Hex(payload) +
         "\n\n" + std::string(payload);
}

#if !defined(_WIN32)
UnwrittenFifo::UnwrittenFifo(std::filesystem::path path) : path_(std::move(path)) {
  std::error_code ignored;
  // mkfifo fails when the path exists, so a leftover file is removed first.
  std::filesystem::remove(path_, ignored);
  if (::mkfifo(path_.c_str(), 0600) != 0) {
    ADD_FAILURE() << "cannot create the FIFO " << path_;
  }
  // Started last, once the FIFO exists and the members that Guard uses are initialized.
  guard_ = std::thread([this] { Guard(); });
}

UnwrittenFifo::~UnwrittenFifo() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that the guard cannot miss the notification between testing the flag
    // and going to sleep. The join must come before the members are destroyed.
    stopping_ = true;
  }
  stop_.notify_all();
  guard_.join();
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

void UnwrittenFifo::Guard() {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for gives up the mutex while it sleeps and returns the value of stopping_, so a test that
  // ends within 20 seconds leaves here without a rescue.
  if (stop_.wait_for(lock, std::chrono::seconds(20), [this] { return stopping_; })) {
    return;
  }
  rescued_ = true;
  // Opening the write end without blocking succeeds once a reader waits in open.
  while (!stop_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stopping_; })) {
    // With O_NONBLOCK this open fails at once while there is no reader, and the loop tries again
    // 10 ms later. When it succeeds, the waiting reader gets past its own open, and the close then
    // gives it end of file.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
    }
  }
}
#endif

std::string Utf8(const char16_t* text) {
  return text == nullptr ? std::string("(null)") : sim::ToUtf8(text);
}

void ExpectNamed(const std::string& detail, const char* label, const Mistake& mistake) {
  const std::string where = std::string(label) + " line " + std::to_string(mistake.line) + ": ";
  EXPECT_NE(detail.find(where), std::string::npos) << detail;
  EXPECT_NE(detail.find(mistake.message), std::string::npos) << detail;
}

}  // namespace sim_test
