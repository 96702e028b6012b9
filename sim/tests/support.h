// Fixtures shared by the unit tests: temporary firmware folders and image files built
// independently of the parser under test.
#ifndef FLINTMERE_SIM_TESTS_SUPPORT_H_
#define FLINTMERE_SIM_TESTS_SUPPORT_H_

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sim_test {

// A fresh folder under the system temporary folder, removed with everything in it. Its
// name holds non-ASCII letters and a space, so UTF-16 path handling is exercised too.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::u16string U16() const { return path_.u16string(); }
  // name is UTF-8, relative to the folder.
  std::filesystem::path At(std::string_view name) const;
  std::u16string U16(std::string_view name) const { return At(name).u16string(); }

  void Write(std::string_view name, std::string_view content) const;
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  void Remove(std::string_view name) const;
  // Names of the entries in the folder, sorted, UTF-8.
  std::vector<std::string> List() const;

 private:
  std::filesystem::path path_;
};

// While alive, the random part of the names of temporary files is scripted, so that a test
// can plant files at the names a write will try: the n-th name is made of bytes[n] (the last
// one repeats), see TemporaryName.
class ScriptedTemporaryNames {
 public:
  explicit ScriptedTemporaryNames(std::vector<unsigned char> bytes);
  ~ScriptedTemporaryNames();
  ScriptedTemporaryNames(const ScriptedTemporaryNames&) = delete;
  ScriptedTemporaryNames& operator=(const ScriptedTemporaryNames&) = delete;
};

// The temporary name a write of file_name tries when the random bytes are all byte:
// ".<file_name>.<16 hex digits>.tmp".
std::string TemporaryName(std::string_view file_name, unsigned char byte);

// An image file in the documented format with a correct checksum.
std::string MakeImage(std::string_view type, std::string_view version,
                      std::string_view payload = "simulated payload\n");

#if !defined(_WIN32)
// A FIFO nobody writes to, so that a reader that opens it waits. Should anything still wait on
// it after a generous while, a guard opens it for writing once to release the reader, so that
// the test fails instead of hanging; rescued() tells whether that was needed.
class UnwrittenFifo {
 public:
  explicit UnwrittenFifo(std::filesystem::path path);
  ~UnwrittenFifo();
  UnwrittenFifo(const UnwrittenFifo&) = delete;
  UnwrittenFifo& operator=(const UnwrittenFifo&) = delete;

  bool Rescued() const { return rescued_; }

 private:
  void Guard();

  std::filesystem::path path_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::atomic<bool> rescued_{false};
  std::thread guard_;
};
#endif

// The UTF-8 form of a library text, for assertions.
std::string Utf8(const char16_t* text);

// A text that a reader refuses, and how it must say so: the line, and words of the message.
struct Mistake {
  const char* name;
  std::string text;
  int line;
  const char* message;
};
// Expects `detail`, a refusal's Status::detail, to name the mistake: "<label> line <n>: " and
// the message.
void ExpectNamed(const std::string& detail, const char* label, const Mistake& mistake);

}  // namespace sim_test

#endif  // FLINTMERE_SIM_TESTS_SUPPORT_H_
