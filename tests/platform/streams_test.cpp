#include "platform/streams.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/exceptions.h"
#include "tests/platform/file_size_limit.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using testing::ReadFileBytes;
using testing::ScratchDir;
using testing::WriteFileBytes;

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> list) { return list; }

TEST(StreamTest, ReadBufferShortReadRaisesReadError) {
  TMemoryStream stream(Bytes({1, 2, 3}));
  uint8_t buffer[4] = {};
  try {
    stream.ReadBuffer(buffer, 4);
    FAIL() << "a short read must raise";
  } catch (const EReadError& error) {
    EXPECT_EQ(error.Message, "Stream read error");
  }
  stream.SetPosition(0);
  EXPECT_NO_THROW(stream.ReadBuffer(buffer, 3));
  EXPECT_EQ(buffer[2], 3);
}

TEST(StreamTest, OpeningAMissingFileNamesIt) {
  ScratchDir dir;
  const std::string missing = dir.File("no-such-picture.bmp");
  try {
    TFileStream stream(missing, fmOpenRead | fmShareDenyWrite);
    FAIL() << "opening a missing file must raise";
  } catch (const EFOpenError& error) {
    EXPECT_NE(error.Message.find(missing), std::string::npos) << error.Message;
  }
}

TEST(StreamTest, MemoryStreamSeeksGrowsAndTruncates) {
  TMemoryStream stream;
  EXPECT_EQ(stream.Size(), 0);
  stream.WriteBuffer("abc", 3);
  EXPECT_EQ(stream.Position(), 3);

  // Writing past the end grows the stream and zero-fills the gap.
  EXPECT_EQ(stream.Seek(2, soEnd), 5);
  stream.WriteBuffer("Z", 1);
  EXPECT_EQ(stream.Bytes(), Bytes({'a', 'b', 'c', 0, 0, 'Z'}));

  EXPECT_EQ(stream.Seek(-2, soCurrent), 4);
  EXPECT_EQ(stream.Remaining(), 2);
  EXPECT_EQ(stream.Seek(-1, soEnd), 5);
  EXPECT_EQ(stream.Seek(10, soBeginning), 10);
  EXPECT_EQ(stream.Remaining(), 0);
  uint8_t byte = 0;
  EXPECT_EQ(stream.Read(&byte, 1), 0);
  EXPECT_THROW(stream.Seek(-1, soBeginning), EStreamError);

  stream.SetSize(2);  // the position follows a truncation
  EXPECT_EQ(stream.Size(), 2);
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_EQ(stream.Bytes(), Bytes({'a', 'b'}));
}

TEST(StreamTest, FileStreamWritesReadsAndSeeks) {
  ScratchDir dir;
  const std::string name = dir.File("data.bin");
  {
    TFileStream out(name, fmCreate);
    out.WriteBuffer("hello world", 11);
    EXPECT_EQ(out.Size(), 11);
  }
  TFileStream in(name, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(in.Seek(-5, soEnd), 6);
  char word[5];
  in.ReadBuffer(word, 5);
  EXPECT_EQ(std::string(word, 5), "world");
  EXPECT_THROW(in.ReadBuffer(word, 1), EReadError);
}

TEST(StreamTest, AtomicFileStreamReplacesOnlyOnCommit) {
  ScratchDir dir;
  const std::string name = dir.File("target.bin");
  WriteFileBytes(name, Bytes({'o', 'l', 'd'}));

  {
    TAtomicFileStream abandoned(name);
    abandoned.WriteBuffer("new", 3);
    EXPECT_EQ(ReadFileBytes(name), Bytes({'o', 'l', 'd'})) << "visible before Commit";
  }
  EXPECT_EQ(ReadFileBytes(name), Bytes({'o', 'l', 'd'}));

  {
    TAtomicFileStream committed(name);
    committed.WriteBuffer("brand new", 9);
    committed.Commit();
  }
  EXPECT_EQ(ReadFileBytes(name), Bytes({'b', 'r', 'a', 'n', 'd', ' ', 'n', 'e', 'w'}));

  // The replaced file's permissions carry over.
  std::filesystem::permissions(name, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  {
    TAtomicFileStream replacing(name);
    replacing.WriteBuffer("private", 7);
    replacing.Commit();
  }
  EXPECT_EQ(std::filesystem::status(name).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // No temporary file is left beside the target on either path.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 1);
}

// Saving over a symbolic link (a settings file kept elsewhere, a picture linked into a folder)
// writes the file it points to; replacing the link itself would leave the real file old.
TEST(StreamTest, AtomicFileStreamWritesThroughASymbolicLink) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.File("real"));
  const std::string real = dir.File("real/target.bin");
  const std::string link = dir.File("link.bin");
  WriteFileBytes(real, Bytes({'o', 'l', 'd'}));
  std::filesystem::create_symlink(real, link);
  {
    TAtomicFileStream stream(link);
    stream.WriteBuffer("new", 3);
    stream.Commit();
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFileBytes(real), Bytes({'n', 'e', 'w'}));
  int besideLink = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++besideLink;
  EXPECT_EQ(besideLink, 2) << "a temporary file left beside the link";

  // A link to nothing yet is replaced as a name, as before.
  const std::string dangling = dir.File("dangling.bin");
  std::filesystem::create_symlink(dir.File("missing.bin"), dangling);
  {
    TAtomicFileStream stream(dangling);
    stream.WriteBuffer("x", 1);
    stream.Commit();
  }
  EXPECT_FALSE(std::filesystem::is_symlink(dangling));
  EXPECT_EQ(ReadFileBytes(dangling), Bytes({'x'}));
}

// Pieces written together arrive in order whatever their number and sizes: more pieces than one
// system call takes, empty ones, and one larger than the other streams' blocks.
TEST(StreamTest, GatheredWritesKeepEveryPieceInOrder) {
  std::vector<std::vector<uint8_t>> buffers;
  for (size_t i = 0; i < 2500; ++i) buffers.emplace_back(i % 7 == 0 ? 0 : i % 50, static_cast<uint8_t>(i));
  buffers.emplace_back((size_t{1} << 20) + 3, 0xAB);
  buffers.emplace_back(5, 0xCD);
  std::vector<TWritePiece> pieces(buffers.begin(), buffers.end());
  std::vector<uint8_t> expected;
  for (const auto& buffer : buffers) expected.insert(expected.end(), buffer.begin(), buffer.end());

  ScratchDir dir;
  const std::string name = dir.File("pieces.bin");
  {
    TAtomicFileStream file(name);
    file.WriteBuffers(pieces);
    file.Commit(cmRenameOnly);
  }
  EXPECT_EQ(ReadFileBytes(name), expected);
  TMemoryStream memory;
  memory.WriteBuffers(pieces);
  EXPECT_EQ(memory.Bytes(), expected);
}

// A write the system refuses half-way (here: past the file size cap, as on a full disk) names
// the target and the reason, and leaves the old file whole with no temporary file beside it.
TEST(StreamTest, AtomicFileStreamFailingHalfWayKeepsTheOldFile) {
  ScratchDir dir;
  const std::string name = dir.File("target.bin");
  const std::vector<uint8_t> old(100, 'o');
  WriteFileBytes(name, old);
  try {
    testing::FileSizeLimit cap(1000);
    TAtomicFileStream stream(name);
    const std::vector<uint8_t> big(5000, 'n');
    stream.WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
    stream.Commit();
    ADD_FAILURE() << "wrote past the cap";
  } catch (const EWriteError& failure) {
    EXPECT_EQ(std::string(failure.what()), "Cannot write file \"" + name + "\". File too large");
  }
  EXPECT_EQ(ReadFileBytes(name), old);
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 1);

  // The same refusal met by pieces written together.
  try {
    testing::FileSizeLimit cap(1000);
    TAtomicFileStream stream(name);
    const std::vector<uint8_t> row(600, 'n');
    const std::vector<TWritePiece> rows(4, TWritePiece(row));
    stream.WriteBuffers(rows);
    ADD_FAILURE() << "wrote past the cap";
  } catch (const EWriteError& failure) {
    EXPECT_EQ(std::string(failure.what()), "Cannot write file \"" + name + "\". File too large");
  }
  EXPECT_EQ(ReadFileBytes(name), old);
}

}  // namespace
}  // namespace lumra
