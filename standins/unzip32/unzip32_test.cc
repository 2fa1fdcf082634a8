/*
 * Tests the unpacking library through its bound entry points: each test writes a ZIP with
 * encrypted deflated or stored members into its own temporary folder, unpacks members to memory
 * with various password callbacks, and checks the returned text, length, terminating zero and
 * release. Failure cases check that the answer is 0 and the buffer is left empty.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/zip/zip_writer.h"
#include "crumbwatch/unzip32_binding.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPassword[] = "qxCrumb2003";

// Refuses with 1 when the buffer cannot hold the password and its terminating zero; otherwise
// copies both.
int32_t QX_UZ_CALL GivePassword(char* buffer, int32_t size, const char*, const char*) {
  if (size < static_cast<int32_t>(sizeof kPassword)) return 1;
  std::memcpy(buffer, kPassword, sizeof kPassword);
  return 0;
}

// Gives an eleven-character password that is not kPassword, with its terminating zero in the
// twelfth byte.
int32_t QX_UZ_CALL GiveWrongPassword(char* buffer, int32_t, const char*, const char*) {
  std::memcpy(buffer, "qxCrumb2004", 12);
  return 0;
}

int32_t QX_UZ_CALL RefusePassword(char*, int32_t, const char*, const char*) { return 1; }

class Unzip32Test : public ::testing::Test {
 protected:
  // Any missing entry point fails the test here. The folder name joins the run's random seed and
  // the test name so tests do not share files, and it is wiped first in case an earlier run left
  // it behind.
  void SetUp() override {
    ASSERT_TRUE(BindUnzip32(&uz_));
    folder_ = fs::temp_directory_path() /
              ("qx_unzip32_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // By default every test supplies the right password.
    functions_.password = &GivePassword;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Archive(const std::vector<qx::ZipWriteEntry>& entries) {
    // Every call writes the same path, so a test's second archive replaces its first.
    const std::string path = (folder_ / "spyware.dat").string();
    EXPECT_TRUE(qx::WriteZip(path, entries));
    return path;
  }

  static qx::ZipWriteEntry Locked(const char* name, std::string content) {
    return {name, std::move(content), qx::ZipWriteEntry::Method::kDeflated, std::string(kPassword)};
  }

  Unzip32Entries uz_;
  UzpUserFunctions functions_{};
  fs::path folder_;
};

TEST_F(Unzip32Test, TheRightPasswordUnpacksEachMemberWithATerminatingZero) {
  const std::string cookies = "ads.com,Ad network\ntracker\n";
  const std::string keep = "site,bank,keepme\n";
  // "c" and "co" share a prefix, which shows members are matched by whole name; the stored member
  // has no password.
  const std::string path = Archive({Locked("c", cookies), Locked("co", keep),
                                    {"plain.txt", "open", qx::ZipWriteEntry::Method::kStored, {}}});
  struct Case {
    const char* member;
    const std::string& content;
  };
  const std::string plain = "open";
  for (const Case& c : {Case{"c", cookies}, Case{"co", keep}, Case{"plain.txt", plain}}) {
    SCOPED_TRACE(c.member);
    // A stale length of 99 shows that a successful unpack overwrites it.
    UzpBuffer buffer{99, nullptr};
    ASSERT_NE(0, uz_.unzip_to_memory(path.c_str(), c.member, &functions_, &buffer));
    ASSERT_NE(nullptr, buffer.text);
    EXPECT_EQ(c.content.size(), buffer.length);
    // Building the string from text alone reads up to the first zero, so equality also proves the
    // zero sits right after the content.
    EXPECT_EQ(c.content, std::string(buffer.text));  // read up to the zero
    uz_.free_buffer(&buffer);
    EXPECT_EQ(nullptr, buffer.text);
    EXPECT_EQ(0u, buffer.length);
  }
}

TEST_F(Unzip32Test, FailuresAnswerZeroAndLeaveTheBufferEmpty) {
  const std::string path = Archive({Locked("c", "ads\n")});
  const std::string missing_archive = (folder_ / "none.dat").string();
  const std::string damaged = (folder_ / "damaged.dat").string();
  {
    std::vector<char> bytes(fs::file_size(path));
    FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, in);
    ASSERT_EQ(bytes.size(), std::fread(bytes.data(), 1, bytes.size(), in));
    std::fclose(in);
    // Half the file keeps the start of the entry but loses the central directory at the end, so
    // the archive can no longer be read.
    bytes.resize(bytes.size() / 2);  // no central directory any more
    FILE* out = std::fopen(damaged.c_str(), "wb");
    ASSERT_NE(nullptr, out);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  UzpUserFunctions wrong{};
  wrong.password = &GiveWrongPassword;
  UzpUserFunctions refusing{};
  refusing.password = &RefusePassword;
  UzpUserFunctions none{};
  struct Case {
    const char* what;
    const char* archive;
    const char* member;
    UzpUserFunctions* functions;
  };
  const Case kCases[] = {
      {"wrong password", path.c_str(), "c", &wrong},
      {"password refused", path.c_str(), "c", &refusing},
      {"no password callback", path.c_str(), "c", &none},
      {"no callbacks at all", path.c_str(), "c", nullptr},
      {"missing member", path.c_str(), "co", &functions_},
      {"member names are exact", path.c_str(), "C", &functions_},
      {"missing archive", missing_archive.c_str(), "c", &functions_},
      {"damaged archive", damaged.c_str(), "c", &functions_},
      {"null archive", nullptr, "c", &functions_},
      {"null member", path.c_str(), nullptr, &functions_},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Length 7 and a text pointer to the buffer itself show that a failure overwrites both fields.
    UzpBuffer buffer{7, reinterpret_cast<char*>(&buffer)};
    EXPECT_EQ(0, uz_.unzip_to_memory(c.archive, c.member, c.functions, &buffer));
    EXPECT_EQ(0u, buffer.length);
    EXPECT_EQ(nullptr, buffer.text);
  }
  // A null buffer gives 0 instead of a crash.
  EXPECT_EQ(0, uz_.unzip_to_memory(path.c_str(), "c", &functions_, nullptr));
}

TEST_F(Unzip32Test, ALastLineWithoutLineFeedComesBackAsStored) {
  const std::string path = Archive({Locked("c", "first\nlast without line feed"), Locked("co", "")});
  UzpBuffer buffer{};
  ASSERT_NE(0, uz_.unzip_to_memory(path.c_str(), "c", &functions_, &buffer));
  // Content without a final line feed comes back byte for byte, with the zero just past length.
  EXPECT_EQ("first\nlast without line feed", std::string(buffer.text, buffer.length));
  EXPECT_EQ('\0', buffer.text[buffer.length]);
  uz_.free_buffer(&buffer);
  // An empty member is a buffer holding only the terminating zero.
  ASSERT_NE(0, uz_.unzip_to_memory(path.c_str(), "co", &functions_, &buffer));
  ASSERT_NE(nullptr, buffer.text);
  EXPECT_EQ(0u, buffer.length);
  EXPECT_EQ('\0', buffer.text[0]);
  uz_.free_buffer(&buffer);
}

TEST_F(Unzip32Test, AnEmptyArchiveHasNoMembers) {
  const std::string path = Archive({});
  UzpBuffer buffer{};
  // No entries means any member name is missing.
  EXPECT_EQ(0, uz_.unzip_to_memory(path.c_str(), "c", &functions_, &buffer));
  EXPECT_EQ(nullptr, buffer.text);
}

// Only the fixed answers of the other entry points are checked; freeing null or a zeroed buffer
// must simply return.
TEST_F(Unzip32Test, TheOtherEntryPointsArePresent) {
  EXPECT_EQ(1, uz_.init(nullptr, &functions_));
  EXPECT_EQ(1, uz_.set_options(nullptr));
  EXPECT_EQ(0, uz_.single_entry_unzip(0, nullptr, 0, nullptr, nullptr, &functions_));
  uz_.free_buffer(nullptr);
  UzpBuffer zeroed{};
  uz_.free_buffer(&zeroed);
}

}  // namespace
