#include "platform/log_folder_internal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "tests/temp_folder.h"

#if defined(_WIN32)
#include <windows.h>

#include <sddl.h>
#include <share.h>

#include <cstdio>

#include "platform/support-win32.h"
#endif

namespace platform {
namespace {

TEST(ToolPathTest, SplitsRootTwoFoldersAndName) {
  struct Case {
    std::u16string path;
    char16_t separator;
    bool ok;
    std::u16string root, first, second, name;
  } cases[] = {
      {u"C:\\velsystem\\log\\flintmere.log", u'\\', true, u"C:", u"velsystem", u"log",
       u"flintmere.log"},
      {u"/velsystem/log/flintmere.log", u'/', true, u"", u"velsystem", u"log", u"flintmere.log"},
      {u"/tmp/case/sysdrive/velsystem/log/Varnock.log", u'/', true, u"/tmp/case/sysdrive",
       u"velsystem", u"log", u"Varnock.log"},
      {u"velsystem/log/flintmere.log", u'/', false, u"", u"", u"", u""},
      {u"/log/flintmere.log", u'/', false, u"", u"", u"", u""},
      {u"", u'/', false, u"", u"", u"", u""},
      {u"/velsystem//flintmere.log", u'/', false, u"", u"", u"", u""},
      {u"/velsystem/log/", u'/', false, u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    ToolPath parts;
    ASSERT_EQ(SplitToolPath(c.path, c.separator, &parts), c.ok);
    if (c.ok) {
      EXPECT_EQ(parts.root, c.root);
      EXPECT_EQ(parts.folders[0], c.first);
      EXPECT_EQ(parts.folders[1], c.second);
      EXPECT_EQ(parts.name, c.name);
    }
  }
}

TEST(ToolPathTest, ParentFolderKeepsTheSeparatorOfARoot) {
  EXPECT_EQ(ParentFolder(u"C:\\velsystem", u'\\'), u"C:\\");
  EXPECT_EQ(ParentFolder(u"C:\\velsystem\\log", u'\\'), u"C:\\velsystem");
  EXPECT_EQ(ParentFolder(u"/velsystem", u'/'), u"/");
  EXPECT_EQ(ParentFolder(u"/drive/velsystem", u'/'), u"/drive");
  EXPECT_EQ(ParentFolder(u"velsystem", u'/'), u".");
}

TEST(ToolPathTest, FinalPathMustNameTheExpectedFile) {
  const std::u16string expected = u"C:\\velsystem\\log\\flintmere.log";
  struct Case {
    std::u16string final_path;
    bool same;
  } cases[] = {
      {u"\\\\?\\C:\\velsystem\\log\\flintmere.log", true},
      {u"\\\\?\\c:\\VELSYSTEM\\Log\\Flintmere.LOG", true},
      {u"C:\\velsystem\\log\\flintmere.log", true},
      // Where a link or junction led the open instead.
      {u"\\\\?\\Z:\\tmp\\elsewhere\\flintmere.log", false},
      {u"\\\\?\\C:\\Windows\\System32\\config\\flintmere.log", false},
      {u"\\\\?\\C:\\velsystem\\log\\flintmere.log.old", false},
      {u"\\\\?\\UNC\\server\\share\\flintmere.log", false},
      {u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.final_path.begin(), c.final_path.end()));
    EXPECT_EQ(IsSameFinalPath(c.final_path, expected), c.same);
  }
  EXPECT_TRUE(IsSameFinalPath(u"\\\\?\\UNC\\server\\share\\a.log", u"\\\\server\\share\\a.log"));
  // Only ASCII letters are folded: anything else must match exactly.
  EXPECT_FALSE(IsSameFinalPath(u"\\\\?\\C:\\\u00e4.log", u"C:\\\u00c4.log"));
}

TEST(ToolPathTest, OpenedFileDecisions) {
  const uint32_t kNormal = 0x80, kArchive = 0x20, kDirectory = 0x10, kReparse = 0x400;
  struct Case {
    const char* what;
    OpenedFileFacts facts;
    bool want_folder;
    unsigned long refusal;
  } cases[] = {
      {"a log file", {true, true, kArchive, 1, true}, false, 0},
      {"a plain log file", {true, true, kNormal, 1, true}, false, 0},
      {"a symbolic link to a file", {true, true, kArchive | kReparse, 1, true}, false, ELOOP},
      {"a file reached through a link", {true, true, kArchive, 1, false}, false, ELOOP},
      {"a hard-linked file", {true, true, kArchive, 2, true}, false, EMLINK},
      {"a pipe", {false, false, 0, 0, true}, false, EINVAL},
      {"a pipe with information", {false, true, kNormal, 1, true}, false, EINVAL},
      {"a folder in place of the file", {true, true, kDirectory, 1, true}, false, EINVAL},
      {"no information", {true, false, 0, 0, true}, false, EINVAL},
      {"a log folder", {true, true, kDirectory, 1, true}, true, 0},
      {"a junction", {true, true, kDirectory | kReparse, 1, true}, true, ELOOP},
      {"a folder reached through a junction", {true, true, kDirectory, 1, false}, true, ELOOP},
      {"a file in place of the folder", {true, true, kArchive, 1, true}, true, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RefusalOfOpenedFacts(c.facts, c.want_folder), c.refusal);
  }
}

TEST(FolderTrustTest, OwnerAndAccessList) {
  const uint32_t kFullControl = 0x1f01ff;
  const uint32_t kReadAndExecute = 0x1200a9;
  const uint32_t kModify = 0x1301bf;
  const uint32_t kAppendData = 0x4;  // add a folder: what Authenticated Users get at C:\\ .
  const AccessEntry kSystemFull = {true, Trustee::kSystem, kFullControl};
  const AccessEntry kAdminsFull = {true, Trustee::kAdministrators, kFullControl};
  struct Case {
    const char* name;
    ObjectSecurity security;
    uint32_t rights;
    Verdict verdict;
  } cases[] = {
      {"the tool's own list",
       {true,
        Trustee::kAdministrators,
        true,
        {kSystemFull, kAdminsFull, {true, Trustee::kOther, kReadAndExecute}}},
       kFolderChangeRights,
       Verdict::kTrusted},
      {"owned by SYSTEM",
       {true, Trustee::kSystem, true, {kSystemFull}},
       kFolderChangeRights,
       Verdict::kTrusted},
      {"owned by the administrator running it",
       {true,
        Trustee::kRunningUser,
        true,
        {kSystemFull, {true, Trustee::kRunningUser, kFullControl}}},
       kFolderChangeRights,
       Verdict::kTrusted},
      {"creator owner may change what it creates",
       {true,
        Trustee::kAdministrators,
        true,
        {kAdminsFull, {true, Trustee::kCreatorOwner, kFullControl}}},
       kFolderChangeRights,
       Verdict::kTrusted},
      {"a deny entry for others",
       {true,
        Trustee::kAdministrators,
        true,
        {kAdminsFull, {false, Trustee::kOther, kFullControl}}},
       kFolderChangeRights,
       Verdict::kTrusted},
      {"made by hand: users may modify",
       {true, Trustee::kAdministrators, true, {kAdminsFull, {true, Trustee::kOther, kModify}}},
       kFolderChangeRights,
       Verdict::kPutRight},
      {"inherited from the drive: users may add folders",
       {true, Trustee::kAdministrators, true, {kAdminsFull, {true, Trustee::kOther, kAppendData}}},
       kFolderChangeRights,
       Verdict::kPutRight},
      {"generic write for others",
       {true, Trustee::kSystem, true, {{true, Trustee::kOther, 0x40000000}}},
       kFolderChangeRights,
       Verdict::kPutRight},
      {"change-permission for others",
       {true, Trustee::kSystem, true, {{true, Trustee::kOther, 0x40000}}},
       kFolderChangeRights,
       Verdict::kPutRight},
      {"a null list lets everyone in",
       {true, Trustee::kAdministrators, false, {}},
       kFolderChangeRights,
       Verdict::kPutRight},
      {"owned by a standard user",
       {true, Trustee::kOther, true, {kSystemFull, kAdminsFull}},
       kFolderChangeRights,
       Verdict::kRefused},
      {"owned by creator owner",
       {true, Trustee::kCreatorOwner, true, {kAdminsFull}},
       kFolderChangeRights,
       Verdict::kRefused},
      {"a descriptor that cannot be read",
       {false, Trustee::kSystem, true, {}},
       kFolderChangeRights,
       Verdict::kRefused},
      {"a foreign owner is refused whatever its list",
       {true, Trustee::kOther, false, {}},
       kFolderChangeRights,
       Verdict::kRefused},
      {"the lock file: users may read it",
       {true,
        Trustee::kAdministrators,
        true,
        {kAdminsFull, {true, Trustee::kOther, kReadAndExecute}}},
       kLockFileRights,
       Verdict::kPutRight},
      {"the lock file: users may read its attributes",
       {true, Trustee::kAdministrators, true, {kAdminsFull, {true, Trustee::kOther, 0x120080}}},
       kLockFileRights,
       Verdict::kTrusted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JudgeSecurity(c.security, c.rights), c.verdict);
  }
}

TEST(FolderTrustTest, PosixOwnerAndMode) {
  const uint32_t kEffective = 1000;
  struct Case {
    uint32_t owner;
    uint32_t mode;
    unsigned long refusal;
  } cases[] = {
      {0, 040755, 0},
      {kEffective, 040700, 0},
      {0, 040555, 0},
      {0, 040775, kUntrustedFolder},
      {0, 040757, kUntrustedFolder},
      {0, 041777, kUntrustedFolder},  // sticky, as /tmp: others may still create in it
      {kEffective, 040770, kUntrustedFolder},
      {1234, 040755, kUntrustedFolder},
      {1234, 040700, kUntrustedFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.owner << " " << std::oct << c.mode);
    EXPECT_EQ(RefusalOfFolderOwner(c.owner, c.mode, kEffective), c.refusal);
  }
  EXPECT_EQ(RefusalOfFolderOwner(0, 040755, 0), 0u);
  EXPECT_EQ(RefusalOfFolderOwner(1000, 040755, 0), kUntrustedFolder);
}

TEST(FolderTrustTest, ErrorNumberIsDistinctFromEveryOtherRefusal) {
  for (int other : {ELOOP, EMLINK, EINVAL, ENXIO, EISDIR, ENOTDIR, ENOENT, EACCES}) {
    EXPECT_NE(kUntrustedFolder, static_cast<unsigned long>(other));
  }
  EXPECT_EQ(kUntrustedFolder, 1u);  // the number the README documents
}

TEST(FolderTrustTest, ALastingRefusalIsRememberedAMomentaryOneIsNot) {
  const std::u16string path = u"/remembered/velsystem/log/flintmere.log";
  EXPECT_EQ(RememberedRefusal(path), 0u);
  RememberRefusal(path, EACCES);  // held by another run: tried again at the next line
  EXPECT_EQ(RememberedRefusal(path), 0u);
  RememberRefusal(path, ENOENT);
  EXPECT_EQ(RememberedRefusal(path), 0u);
  RememberRefusal(path, EMLINK);
  EXPECT_EQ(RememberedRefusal(path), static_cast<unsigned long>(EMLINK));
  RememberRefusal(path, ELOOP);  // the first refusal stands
  EXPECT_EQ(RememberedRefusal(path), static_cast<unsigned long>(EMLINK));
  EXPECT_EQ(RememberedRefusal(u"/remembered/velsystem/log/flintmere.lock"), 0u);
  for (int lasting :
       {ELOOP, EMLINK, EINVAL, ENXIO, EISDIR, ENOTDIR, static_cast<int>(kUntrustedFolder)}) {
    EXPECT_TRUE(IsLastingRefusal(static_cast<unsigned long>(lasting))) << lasting;
  }
}

TEST(FolderTrustTest, EachPutRightFolderIsToldOnce) {
  TakePutRightFolders();
  NotePutRightFolder(u"C:\\velsystem");
  NotePutRightFolder(u"C:\\velsystem\\log");
  EXPECT_EQ(TakePutRightFolders(),
            (std::vector<std::u16string>{u"C:\\velsystem", u"C:\\velsystem\\log"}));
  EXPECT_TRUE(TakePutRightFolders().empty());
}

TEST(LogFolderPathTest, VelsystemLogOnTheSystemDriveOrNothingWhenItDoesNotFit) {
  const std::u16string folder = LogFolderPath(260);
  const std::u16string tail =
      std::u16string(1, kPathSeparator) + u"velsystem" + kPathSeparator + u"log";
  ASSERT_GE(folder.size(), tail.size());
  EXPECT_EQ(folder.substr(folder.size() - tail.size()), tail);
  EXPECT_EQ(LogFolderPath(folder.size() + 1), folder);  // the terminator fits
  EXPECT_EQ(LogFolderPath(folder.size()), u"");
}

TEST(TemporaryFileTest, NamesAreTheirOwnersAndNothingElseIs) {
  const std::u16string record = u"flintmere-run.json";
  EXPECT_EQ(TemporaryFileName(record, 4242, 0), u".flintmere-run.json.4242.0.tmp");
  EXPECT_EQ(TemporaryFileName(record, 4294967295ul, kTemporaryAttempts - 1),
            u".flintmere-run.json.4294967295.99.tmp");
  for (int attempt : {0, 7, 10, kTemporaryAttempts - 1}) {
    unsigned long owner = 0;
    EXPECT_TRUE(TemporaryFileOwner(TemporaryFileName(record, 77, attempt), record, &owner));
    EXPECT_EQ(owner, 77u);
  }
  struct Case {
    std::u16string file_name;
    bool is_temporary;
    unsigned long owner;
  } cases[] = {
      {u".flintmere-run.json.12.00.tmp", true, 12},  // as earlier Windows runs named them
      {u".flintmere-run.json.1234567890.1.tmp", true, 1234567890},
      {u".flintmere-run.json.12345678901.1.tmp", false, 0},  // more digits than any process id
      {u".flintmere-run.json.12.100.tmp", false, 0},         // an attempt never made
      {u".flintmere-run.json.12.x.tmp", false, 0},
      {u".flintmere-run.json..0.tmp", false, 0},
      {u".flintmere-run.json.12.0.tmp.old", false, 0},
      {u".flintmere-run.json.12.0", false, 0},
      {u"flintmere-run.json.12.0.tmp", false, 0},
      {u".Varnock-run.json.12.0.tmp", false, 0},
      {u"flintmere-run.json", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file_name.begin(), c.file_name.end()));
    unsigned long owner = 0;
    EXPECT_EQ(TemporaryFileOwner(c.file_name, record, &owner), c.is_temporary);
    if (c.is_temporary) {
      EXPECT_EQ(owner, c.owner);
    }
  }
}

#if defined(_WIN32)

PSID WellKnown(WELL_KNOWN_SID_TYPE type, BYTE (&buffer)[SECURITY_MAX_SID_SIZE]) {
  DWORD size = sizeof(buffer);
  return CreateWellKnownSid(type, nullptr, buffer, &size) ? static_cast<PSID>(buffer) : nullptr;
}

// Wine keeps no DACL on a folder, so the descriptors are checked as Windows reads them: a
// protected DACL, inherited by what is made inside, that gives SYSTEM and Administrators full
// control and, on velsystem alone, Users read and execute.
TEST(ToolFolderSecurityTest, ProtectedDaclForSystemAdministratorsAndOnVelsystemUsers) {
  BYTE system[SECURITY_MAX_SID_SIZE], admins[SECURITY_MAX_SID_SIZE], users[SECURITY_MAX_SID_SIZE];
  struct Expected {
    PSID sid;
    DWORD mask;
  };
  const Expected kSystem = {WellKnown(WinLocalSystemSid, system), FILE_ALL_ACCESS};
  const Expected kAdmins = {WellKnown(WinBuiltinAdministratorsSid, admins), FILE_ALL_ACCESS};
  const Expected kUsers = {WellKnown(WinBuiltinUsersSid, users),
                           FILE_GENERIC_READ | FILE_GENERIC_EXECUTE};
  const struct {
    const char* name;
    const char16_t* sddl;
    std::vector<Expected> entries;
  } kCases[] = {{"velsystem", kToolFolderSecurity, {kSystem, kAdmins, kUsers}},
                {"log folder", kLogFolderSecurity, {kSystem, kAdmins}}};
  // Nothing that would let a standard user replace, rename or plant anything.
  const DWORD kWrites = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                        FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;
  EXPECT_EQ(kUsers.mask & kWrites, 0u);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(W(c.sddl), SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "the DACL must not inherit from the drive";
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl != nullptr);
    ASSERT_EQ(dacl->AceCount, c.entries.size());
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      SCOPED_TRACE(i);
      void* ace = nullptr;
      ASSERT_TRUE(GetAce(dacl, i, &ace));
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
      EXPECT_EQ(allowed->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
      EXPECT_TRUE(EqualSid(&allowed->SidStart, c.entries[i].sid));
      EXPECT_EQ(allowed->Mask, c.entries[i].mask);
    }
    LocalFree(descriptor);
  }
}

// The error numbers of a failed open are those the C library reported before the log was
// opened through the Win32 API, so that the console text stays the same.
TEST(ToolFileErrorsTest, SameNumbersAsTheCLibrary) {
  testing_support::TempFolder folder;
  std::filesystem::create_directories(folder.path() / "a" / "b" / "folder.log");
  std::filesystem::create_directories(folder.path() / "f");
  std::ofstream(folder.path() / "f" / "b", std::ios::binary) << "a file, not a folder";
  std::filesystem::create_directories(folder.path() / "h" / "b");
  const std::filesystem::path held = folder.path() / "h" / "b" / "held.log";
  std::ofstream(held, std::ios::binary) << "held";
  FILE* holder = _wfsopen(held.wstring().c_str(), L"rb", _SH_DENYRW);
  ASSERT_NE(holder, nullptr);

  const std::filesystem::path paths[] = {
      folder.path() / "a" / "missing" / "x.log",  // a folder that is not there
      folder.path() / "f" / "b" / "x.log",        // a file where a folder should be
      folder.path() / "a" / "b" / "folder.log",   // a folder where the file should be
      held,                                       // held by another open
  };
  for (const std::filesystem::path& path : paths) {
    SCOPED_TRACE(path.string());
    errno = 0;
    FILE* stream = _wfsopen(path.wstring().c_str(), L"ab", _SH_DENYWR);
    int expected = errno;
    ASSERT_EQ(stream, nullptr);
    unsigned long error = 0;
    LogFile* file = OpenLogFile(testing_support::ToU16(path).c_str(), &error);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(error, static_cast<unsigned long>(expected));
  }
  std::fclose(holder);
}

#endif

}  // namespace
}  // namespace platform
