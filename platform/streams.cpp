/*
 * Implements the byte streams over POSIX descriptors and over memory. The base TStream builds
 * Size, exact reads and writes, gathered writes and copying out of the three virtual primitives
 * Read, Write and Seek, so a subclass that supplies only those gets the rest. TFileStream maps
 * each primitive onto a descriptor call and retries calls cut short by a signal. TAtomicFileStream
 * writes into a temporary file beside its target and renames it over the target only in Commit,
 * removing it otherwise. TMemoryStream keeps its bytes in a vector with its own position, and its
 * SaveToFile goes through TAtomicFileStream.
 */
#include "platform/streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/exceptions.h"

namespace lumra {

namespace {

constexpr const char* kReadError = "Stream read error";
constexpr const char* kWriteError = "Stream write error";

std::string SystemReason() { return std::strerror(errno); }

}  // namespace

// ---- TStream ----

int64_t TStream::Size() {
  // Learns the size by seeking to the end and then back, so the caller's position is unchanged;
  // the file stream overrides this with fstat.
  const int64_t position = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) { throw EStreamError("This stream cannot change its size"); }

// Seek allows positions past the end, hence the clamp: a size of 10 at position 15 gives 0, not
// -5.
int64_t TStream::Remaining() { return std::max<int64_t>(0, Size() - Position()); }

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A zero count makes no call at all, so an exact read of nothing never raises, even at the end.
  if (count != 0 && Read(buffer, count) != count) throw EReadError(kReadError);
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(kWriteError);
}

int64_t TStream::WriteGathered(std::span<const TWritePiece> pieces) {
  constexpr size_t kBlockBytes = size_t{1} << 20;
  std::vector<uint8_t> block;
  int64_t done = 0;
  // Writes what the block holds; false when the stream takes less.
  const auto flush = [&] {
    const auto size = static_cast<int64_t>(block.size());
    const int64_t written = size == 0 ? 0 : Write(block.data(), size);
    done += written;
    block.clear();
    return written == size;
  };
  for (const TWritePiece piece : pieces) {
    // A piece that would overflow the block flushes it first, and a short write ends the call, so
    // done counts only bytes the stream took. With 900 KiB held and a 200 KiB piece, the block
    // goes out and the piece starts a new one.
    if (block.size() + piece.size() > kBlockBytes && !flush()) return done;
    // Any non-empty block was flushed by the line above, since its size plus a piece of at least 1
    // MiB exceeds the limit, so the pieces keep their order.
    if (piece.size() >= kBlockBytes) {  // a large piece goes out on its own, uncopied
      const int64_t written = Write(piece.data(), static_cast<int64_t>(piece.size()));
      done += written;
      if (written != static_cast<int64_t>(piece.size())) return done;
    } else {
      if (block.empty()) block.reserve(kBlockBytes);
      block.insert(block.end(), piece.begin(), piece.end());
    }
  }
  // Its result needs no check: done already holds what this last write took.
  flush();
  return done;
}

namespace {

// The sum of the piece sizes, against which a gathered write's result tells a full write from a
// short one.
int64_t TotalBytes(std::span<const TWritePiece> pieces) {
  int64_t total = 0;
  for (const TWritePiece piece : pieces) total += static_cast<int64_t>(piece.size());
  return total;
}

}  // namespace

void TStream::WriteBuffers(std::span<const TWritePiece> pieces) {
  if (WriteGathered(pieces) != TotalBytes(pieces)) throw EWriteError(kWriteError);
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A zero count rewinds the source and copies its whole size, so this call cannot copy nothing.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // The buffer is at most 1 MiB, and smaller for a small count: 300 bytes allocate 300.
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));
  int64_t left = count;
  while (left > 0) {
    const int64_t part = std::min<int64_t>(left, static_cast<int64_t>(chunk.size()));
    // A short source raises EReadError after the earlier chunks have already been written.
    source.ReadBuffer(chunk.data(), part);
    WriteBuffer(chunk.data(), part);
    left -= part;
  }
  return count;
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : fileName_(fileName) {
  // fmCreate is tested as a whole value before the access bits are examined.
  if (mode == fmCreate) {
    fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw EFCreateError("Cannot create file \"" + fileName + "\". " + SystemReason());
    return;
  }
  int flags = O_RDONLY;
  // The low two bits pick the access: fmOpenReadWrite | fmShareDenyWrite is 0x22, and 0x22 & 3 is
  // 2, giving O_RDWR.
  if ((mode & 3) == fmOpenWrite) flags = O_WRONLY;
  if ((mode & 3) == fmOpenReadWrite) flags = O_RDWR;
  fd_ = ::open(fileName.c_str(), flags | O_CLOEXEC);
  if (fd_ < 0) throw EFOpenError("Cannot open file \"" + fileName + "\". " + SystemReason());
  struct stat info {};
  // Opening a directory read-only succeeds on POSIX, so it is rejected here. A constructor that
  // throws runs no destructor, so the descriptor is closed first.
  if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(EISDIR));
  }
  // Only exclusive and deny-write sharing take a lock; LOCK_NB keeps the open from waiting, and it
  // goes on whether or not the lock is granted.
  const uint16_t share = mode & 0xF0;
  if (share == fmShareExclusive || share == fmShareDenyWrite) {
    // Advisory only; it keeps our own writers (which lock exclusively) away.
    ::flock(fd_, (share == fmShareExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // read may return fewer bytes than asked, so the loop continues until count, end of file (0)
    // or an error; errno from a failed call stays for the caller.
    const ssize_t got = ::read(fd_, out + done, static_cast<size_t>(count - done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // A failed call leaves errno set on return, which TAtomicFileStream::Write reads to tell a
    // refused write from a short one.
    const ssize_t put = ::write(fd_, in + done, static_cast<size_t>(count - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += put;
  }
  return done;
}

// Up to IOV_MAX pieces a system call; a call that writes part of them continues where it
// stopped, inside a piece if need be.
int64_t TFileStream::WriteGathered(std::span<const TWritePiece> pieces) {
  std::vector<iovec> vectors;
  int64_t done = 0;
  size_t next = 0;    // the first piece not yet written whole
  size_t offset = 0;  // bytes of it already written
  while (next < pieces.size()) {
    vectors.clear();
    // At most IOV_MAX vectors go to one call; the rest follow in later rounds.
    for (size_t i = next; i < pieces.size() && vectors.size() < IOV_MAX; ++i) {
      const size_t skip = i == next ? offset : 0;
      vectors.push_back({const_cast<uint8_t*>(pieces[i].data()) + skip, pieces[i].size() - skip});
    }
    const ssize_t put = ::writev(fd_, vectors.data(), static_cast<int>(vectors.size()));
    // An interrupted call retries the same vectors, since next and offset have not moved.
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) break;
    done += put;
    auto left = static_cast<size_t>(put);
    // Marks pieces written whole and keeps the remainder as an offset into the next one. With
    // pieces of 4, 6 and 5 bytes and 7 bytes written, piece 0 is done and the next round starts 3
    // bytes into piece 1. Empty pieces pass here even when put is 0.
    while (next < pieces.size() && left >= pieces[next].size() - offset) {
      left -= pieces[next].size() - offset;
      ++next;
      offset = 0;
    }
    offset += left;
    // Without this stop, a call that keeps writing nothing would repeat forever.
    if (put == 0 && next < pieces.size()) break;  // nothing taken of a piece that has bytes
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  const off_t result = ::lseek(fd_, static_cast<off_t>(offset), whence);
  // A failed seek raises an error naming the file instead of returning a negative position.
  if (result < 0) throw EStreamError("Seek error in file \"" + fileName_ + "\". " + SystemReason());
  return result;
}

int64_t TFileStream::Size() {
  struct stat info {};
  // If fstat fails, the size comes from seeking instead.
  if (::fstat(fd_, &info) != 0) return TStream::Size();
  return info.st_size;
}

void TFileStream::SetSize(int64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) throw EWriteError(kWriteError);
}

// ---- TAtomicFileStream ----

namespace {

// O_EXCL refuses a name that already exists, so no existing file is taken over. Only such clashes
// are retried, up to 100 random names, and the file sits in the target's directory, so the later
// rename stays on one file system.
TAtomicFileStream::TemporaryFile CreateTemporaryBeside(const std::string& target) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    TAtomicFileStream::TemporaryFile temp{target + ".tmp-" + std::to_string(random() % 1000000000u), -1, target};
    temp.Fd = ::open(temp.Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (temp.Fd >= 0) return temp;
    if (errno != EEXIST) break;
  }
  // Reached after 100 clashes or any other open error, with errno's reason.
  throw EFCreateError("Cannot create file \"" + target + "\". " + SystemReason());
}

// A name that is a symbolic link is saved through: the file it points to is replaced and the
// link stays, as when the file is written in place. A dangling link is replaced as a name.
std::string FileBehindLinks(const std::string& name) {
  struct stat entry {};
  // lstat examines the name itself; a missing name or a plain file is used unchanged.
  if (::lstat(name.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) return name;
  // realpath follows every link in the chain and fails for a dangling one, which is then replaced
  // as a name. The result it allocates is released with free.
  char* resolved = ::realpath(name.c_str(), nullptr);
  if (resolved == nullptr) return name;
  std::string target(resolved);
  std::free(resolved);
  return target;
}

}  // namespace

TAtomicFileStream::TAtomicFileStream(const std::string& fileName)
    : TAtomicFileStream(fileName, CreateTemporaryBeside(FileBehindLinks(fileName))) {}

TAtomicFileStream::TAtomicFileStream(const std::string& fileName, TemporaryFile temp)
    : TFileStream(temp.Name, temp.Fd, AdoptDescriptor{}), targetName_(fileName), replacedName_(temp.Replaces) {}

TAtomicFileStream::~TAtomicFileStream() {
  // An uncommitted stream deletes its temporary file, leaving the target untouched.
  if (!committed_) ::unlink(FileName().c_str());
}

int64_t TAtomicFileStream::Write(const void* buffer, int64_t count) {
  // Cleared first so that only a failure this call reports raises: a short count with errno still
  // 0 is returned as it is, while a disk-full error raises.
  errno = 0;
  const int64_t written = TFileStream::Write(buffer, count);
  if (written < count && errno != 0) RaiseCannotWrite();
  return written;
}

int64_t TAtomicFileStream::WriteGathered(std::span<const TWritePiece> pieces) {
  errno = 0;
  const int64_t written = TFileStream::WriteGathered(pieces);
  if (written < TotalBytes(pieces) && errno != 0) RaiseCannotWrite();
  return written;
}

void TAtomicFileStream::Commit(TCommitMode mode) {
  // The file replaced keeps its permissions: a private file stays private.
  struct stat replaced {};
  // A new target has nothing to copy, so the temporary file keeps the mode it was created with.
  if (::stat(replacedName_.c_str(), &replaced) == 0) ::fchmod(Handle(), replaced.st_mode & 07777);
  // The flush comes before the rename, so the name never points at bytes that are not yet on disk.
  if (mode == cmFlushToDisk && ::fsync(Handle()) != 0) RaiseCannotWrite();
  // If the rename fails, committed_ stays false and the destructor removes the temporary file.
  if (::rename(FileName().c_str(), replacedName_.c_str()) != 0) RaiseCannotWrite();
  // From here the destructor leaves the file, which now lives under the target's name.
  committed_ = true;
}

void TAtomicFileStream::RaiseCannotWrite() const {
  throw EWriteError("Cannot write file \"" + targetName_ + "\". " + SystemReason());
}

// ---- TMemoryStream ----

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t size = Size();
  // A position past the end, which Seek allows, reads nothing.
  if (count <= 0 || position_ >= size) return 0;
  const int64_t part = std::min(count, size - position_);
  std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(part));
  position_ += part;
  return part;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = position_ + count;
  // Writing past the end grows the vector with zeros in any gap: at size 4 and position 10,
  // writing 2 bytes gives size 12, with bytes 4 to 9 zero.
  if (end > Size()) bytes_.resize(static_cast<size_t>(end));
  std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : Size();
  const int64_t target = base + offset;
  // Only a position before the start is refused; any position past the end is kept.
  if (target < 0) throw EStreamError("Seek before the start of a memory stream");
  position_ = target;
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  // A negative size empties the stream, and the position is pulled back inside the new size.
  bytes_.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
  position_ = std::min(position_, Size());
}

void TMemoryStream::Clear() {
  bytes_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  // Loads the whole source from its start, whatever its position, with an exact read that raises
  // if the source delivers less than its size.
  stream.SetPosition(0);
  bytes_.resize(static_cast<size_t>(stream.Size()));
  stream.ReadBuffer(bytes_.data(), Size());
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& stream) { stream.WriteBuffer(bytes_.data(), Size()); }

void TMemoryStream::SaveToFile(const std::string& fileName) {
  // Commit uses its default, flushing to disk. If saving raises first, the destructor removes the
  // temporary file and the old one stays.
  TAtomicFileStream file(fileName);
  SaveToStream(file);
  file.Commit();
}

}  // namespace lumra
