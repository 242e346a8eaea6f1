// The file-system seam: the in-memory file system behaves as a disk does for what the system
// uses (paths, folders, renaming over a file, removing, a bounded capacity), and the
// whole-file functions keep their promises when the faulty file system fails each operation
// in turn: a replaced file holds its old bytes or the new ones, never a mixture, and an append
// is all there or not at all.
#include "base/file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/file_io.h"

namespace tarvolen {
namespace {

TEST(MemoryFileSystem, PathsFoldersAndTheCurrentFolder) {
  MemoryFileSystem fs;
  EXPECT_EQ(fs.current_directory(), "/data");
  EXPECT_EQ(fs.Absolute("a/./b/../c.txt"), "/data/a/c.txt");
  EXPECT_EQ(fs.Absolute("../../../x"), "/x");
  EXPECT_EQ(fs.Absolute("//tmp//y"), "/tmp/y");
  const ScopedFileSystem scoped(fs);
  EXPECT_FALSE(ChangeDirectory("sub"));  // no such folder yet
  EXPECT_FALSE(ChangeDirectory(""));
  ASSERT_TRUE(MakeFolders("sub/deeper"));
  ASSERT_TRUE(ChangeDirectory("sub"));
  ASSERT_EQ(WriteWholeFile("f.txt", "one"), FileResult::kOk);
  EXPECT_TRUE(fs.IsFile("/data/sub/f.txt"));
  EXPECT_FALSE(fs.IsFile("/data/sub/f.txt.tmp~"));
  ASSERT_TRUE(ChangeDirectory(".."));
  std::string bytes;
  ASSERT_EQ(ReadWholeFile("sub/f.txt", bytes), FileResult::kOk);
  EXPECT_EQ(bytes, "one");
  // A file cannot be written into a missing folder, nor over a folder.
  EXPECT_EQ(WriteWholeFile("missing/f.txt", "x"), FileResult::kCannotOpen);
  EXPECT_EQ(WriteWholeFile("sub", "x"), FileResult::kWriteError);
  EXPECT_FALSE(RemoveFile("sub"));  // not empty
  EXPECT_TRUE(RemoveFile("sub/f.txt"));
  EXPECT_TRUE(RemoveFile("sub/deeper"));
  EXPECT_TRUE(RemoveFile("sub"));
  EXPECT_FALSE(CanOpenForReading("sub/f.txt"));
  const std::string folder = MakePrivateFolder("t-");
  const std::string file = MakeTemporaryFile("t-", ".html");
  EXPECT_TRUE(folder.starts_with("/tmp/t-"));
  EXPECT_TRUE(file.ends_with(".html"));
  EXPECT_TRUE(CanOpenForReading(file));
  EXPECT_NE(MakeTemporaryFile("t-", ".html"), file);
}

// The system calls take a path up to its first NUL byte, so "data.kdf\0.csv" would write
// comma-delimited text straight over data.kdf (its temporary name being the target itself).
TEST(FileSystems, PathsHoldingANulByteNameNoFile) {
  const std::string folder =
      std::filesystem::temp_directory_path() / ("tv_nul_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  MemoryFileSystem memory;
  RealFileSystem real;
  for (const std::string& dir : {std::string("/data"), folder}) {
    FileSystem& fs = dir == "/data" ? static_cast<FileSystem&>(memory) : real;
    const ScopedFileSystem scoped(fs);
    SCOPED_TRACE(dir);
    const std::string target = dir + "/data.kdf";
    const std::string nul_name = target + std::string(1, '\0') + ".csv";
    ASSERT_EQ(WriteWholeFile(target, "native bytes"), FileResult::kOk);
    EXPECT_EQ(WriteWholeFile(nul_name, "Date,x\n"), FileResult::kCannotOpen);
    EXPECT_EQ(AppendToFile(nul_name, "more"), FileResult::kCannotOpen);
    EXPECT_FALSE(CanOpenForReading(nul_name));
    EXPECT_FALSE(RemoveFile(nul_name));
    EXPECT_FALSE(ChangeDirectory(dir + std::string(1, '\0') + "x"));
    std::string bytes;
    ASSERT_EQ(ReadWholeFile(target, bytes), FileResult::kOk);
    EXPECT_EQ(bytes, "native bytes");
  }
  std::filesystem::remove_all(folder);
}

TEST(MemoryFileSystem, AFullDiskRefusesTheWriteAndKeepsTheOldFile) {
  MemoryFileSystem fs(100);
  const ScopedFileSystem scoped(fs);
  ASSERT_EQ(WriteWholeFile("a", std::string(40, 'a')), FileResult::kOk);
  // The temporary copy of 70 bytes does not fit beside the 40 already there.
  EXPECT_EQ(WriteWholeFile("a", std::string(70, 'b')), FileResult::kWriteError);
  std::string bytes;
  ASSERT_EQ(ReadWholeFile("a", bytes), FileResult::kOk);
  EXPECT_EQ(bytes, std::string(40, 'a'));
  EXPECT_EQ(fs.Listing().size(), 1U);
  ASSERT_EQ(WriteWholeFile("a", std::string(50, 'c')), FileResult::kOk);  // 40 + 50 fit
}

// Every operation of a replacing write and of an append fails in turn.
TEST(FaultyFileSystem, WholeFileWritesAreAllOrNothing) {
  for (std::int64_t k = 1;; ++k) {
    SCOPED_TRACE("k = " + std::to_string(k));
    MemoryFileSystem memory;
    memory.AddFile("data.txt", "old contents");
    memory.AddFile("log.txt", "line 1\n");
    FaultyFileSystem faulty(memory);
    const ScopedFileSystem scoped(faulty);
    faulty.FailAt(k);
    const FileResult written = WriteWholeFile("data.txt", "new contents, longer than before");
    const FileResult appended = AppendToFile("log.txt", "line 2\n");
    const bool fired = faulty.fired();
    faulty.FailAt(0);
    std::string data;
    std::string log;
    ASSERT_TRUE(memory.GetFile("data.txt", data));
    ASSERT_TRUE(memory.GetFile("log.txt", log));
    EXPECT_EQ(data,
              written == FileResult::kOk ? "new contents, longer than before" : "old contents");
    EXPECT_EQ(log, appended == FileResult::kOk ? "line 1\nline 2\n" : "line 1\n");
    EXPECT_EQ(memory.Listing().size(), 2U) << "a temporary file was left behind";
    if (!fired) {
      EXPECT_EQ(written, FileResult::kOk);
      EXPECT_EQ(appended, FileResult::kOk);
      EXPECT_GT(k, 5);  // open, write, close, rename; open, write, close: some k fired
      break;
    }
  }
}

TEST(FaultyFileSystem, FailsTheKthOperationOnceOrFromThenOn) {
  MemoryFileSystem memory;
  memory.AddFile("f", "abc");
  FaultyFileSystem faulty(memory);
  const ScopedFileSystem scoped(faulty);
  std::string bytes;
  faulty.FailAt(1);
  EXPECT_EQ(ReadWholeFile("f", bytes), FileResult::kCannotOpen);
  EXPECT_EQ(faulty.fired_operation(), FileOperation::kOpen);
  EXPECT_EQ(ReadWholeFile("f", bytes), FileResult::kOk);  // only the first failed
  faulty.FailAt(2, true);
  EXPECT_EQ(ReadWholeFile("f", bytes), FileResult::kReadError);
  EXPECT_EQ(faulty.fired_operation(), FileOperation::kRead);
  EXPECT_FALSE(CanOpenForReading("f"));  // and every one after it
  EXPECT_GE(faulty.operations(), 3);
}

}  // namespace
}  // namespace tarvolen
