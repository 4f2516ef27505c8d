// Byte streams: the one input and output abstraction of the readers and writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumra {

class TObject {
 public:
  virtual ~TObject() = default;
};

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// One of several buffers written together.
using TWritePiece = std::span<const uint8_t>;

class TStream : public TObject {
 public:
  // Reads up to count bytes; returns how many were read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes up to count bytes; returns how many were written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position. Positions beyond the end are allowed.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t size);
  // Bytes from the position to the end (0 when the position is past the end).
  int64_t Remaining();

  // Exact read and write: "Stream read error" (EReadError) / "Stream write error"
  // (EWriteError) when fewer bytes move than asked.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Writes the pieces one after another; returns how many bytes were written in all. Small
  // pieces are gathered into blocks of about 1 MiB, one Write each; file streams hand the
  // pieces to the system as they are, without the copy.
  virtual int64_t WriteGathered(std::span<const TWritePiece> pieces);
  // Exact WriteGathered: "Stream write error" (EWriteError) when fewer bytes are written.
  void WriteBuffers(std::span<const TWritePiece> pieces);
  // Copies count bytes from source (the whole source from its start when count is 0).
  int64_t CopyFrom(TStream& source, int64_t count);
};

// Restores a stream's position when it goes out of scope, on every path.
class StreamPositionGuard {
 public:
  explicit StreamPositionGuard(TStream& stream) : stream_(stream), position_(stream.Position()) {}
  ~StreamPositionGuard() { stream_.SetPosition(position_); }
  StreamPositionGuard(const StreamPositionGuard&) = delete;
  StreamPositionGuard& operator=(const StreamPositionGuard&) = delete;

 private:
  TStream& stream_;
  int64_t position_;
};

// Open modes, as the platform spells them: one access mode or'ed with one sharing mode.
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyNone = 0x0040;
constexpr uint16_t fmCreate = 0xFF00;  // create or truncate, read and write

// A file on disk. Opening failures raise EFOpenError (or EFCreateError) naming the file.
// Deny-write sharing takes a shared advisory lock: POSIX hosts cannot forbid other writers.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& fileName, uint16_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t WriteGathered(std::span<const TWritePiece> pieces) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;

  const std::string& FileName() const { return fileName_; }
  int Handle() const { return fd_; }

 protected:
  // Adopts an open descriptor. The tag keeps `TFileStream(name, fmOpenRead | fmShareDenyWrite)`
  // (an int expression) from choosing this constructor.
  struct AdoptDescriptor {};
  TFileStream(const std::string& fileName, int fd, AdoptDescriptor) : fileName_(fileName), fd_(fd) {}

 private:
  std::string fileName_;
  int fd_ = -1;
};

// How TAtomicFileStream::Commit makes the new file last. cmFlushToDisk waits until the bytes
// are on disk before the rename, so that even a system crash leaves the old file or the whole
// new one; cmRenameOnly skips that wait, for files that can be made again (a batch
// conversion's outputs): a failed program still never leaves a partial file, a crashed
// system may.
enum TCommitMode { cmFlushToDisk, cmRenameOnly };

// Writes a file so that readers see either the old file or the whole new one: the bytes go
// to a temporary file beside the target, and Commit() flushes it to disk and renames it into
// place. Without Commit() (a failure on the way) the temporary file is removed. A target that
// is a symbolic link keeps its link: the file it points to is the one replaced.
class TAtomicFileStream : public TFileStream {
 public:
  explicit TAtomicFileStream(const std::string& fileName);
  ~TAtomicFileStream() override;
  // A write the system refuses (disk full, file too large) raises EWriteError naming the
  // target and the system's reason, so the user learns why nothing was saved.
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t WriteGathered(std::span<const TWritePiece> pieces) override;
  void Commit(TCommitMode mode = cmFlushToDisk);

  struct TemporaryFile {
    std::string Name;
    int Fd;
    std::string Replaces;  // the file the rename replaces: the target, or what its link points to
  };

 private:
  TAtomicFileStream(const std::string& fileName, TemporaryFile temp);
  [[noreturn]] void RaiseCannotWrite() const;

  std::string targetName_;    // as the caller named it, for messages
  std::string replacedName_;  // the file replaced on Commit
  bool committed_ = false;
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }
  void SetSize(int64_t size) override;

  uint8_t* Memory() { return bytes_.data(); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  void Clear();
  void LoadFromStream(TStream& stream);
  void LoadFromFile(const std::string& fileName);
  void SaveToStream(TStream& stream);
  void SaveToFile(const std::string& fileName);

 private:
  std::vector<uint8_t> bytes_;
  int64_t position_ = 0;
};

}  // namespace lumra
