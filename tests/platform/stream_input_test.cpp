/*
 * Tests the byte-order helpers, the overflow-checked CheckedProduct, and two buffered ways of
 * reading a TMemoryStream: TReadAhead, which hands out bytes one by one or in blocks from a range
 * of the stream, and TStreamWindow, which returns spans at offsets from a fixed start. The
 * positions given to both are absolute stream offsets, while Fetch offsets count from the window's
 * start. CountingStream wraps the memory stream so tests can tell how many Read calls reached the
 * stream. All data comes from Counting, so any expected byte can be worked out from its offset.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/stream_input.h"
#include "platform/streams.h"

namespace lumra {
namespace {

// The bytes are uint8_t, so iota wraps after 255 and the byte at offset n is n % 256, which is why
// the expectations below are written with % 256.
std::vector<uint8_t> Counting(size_t size) {
  std::vector<uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}

// A memory stream that counts its reads, to show what a buffer saves.
class CountingStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  // Counts every call whatever its size, so a count of 1 means one large read and not many buffer
  // refills.
  int64_t Read(void* buffer, int64_t count) override {
    ++reads;
    return TMemoryStream::Read(buffer, count);
  }
  int reads = 0;
};

TEST(ByteOrder, LoadsAndStoresBothOrders) {
  const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(LoadLE16(bytes), 0x3412);
  EXPECT_EQ(LoadBE16(bytes), 0x1234);
  EXPECT_EQ(LoadLE32(bytes), 0x78563412u);
  EXPECT_EQ(LoadBE32(bytes), 0x12345678u);
  uint8_t out[4] = {};
  StoreLE32(out, 0xA1B2C3D4u);
  EXPECT_EQ(LoadLE32(out), 0xA1B2C3D4u);
  StoreBE32(out, 0xA1B2C3D4u);
  EXPECT_EQ(out[0], 0xA1);
  EXPECT_EQ(LoadBE32(out), 0xA1B2C3D4u);
}

// After the four reads, 12 of the 13 bytes are used and one is left for the two-byte read;
// position 11 leaves two bytes for a four-byte read, so both reads fail.
TEST(ByteOrder, StreamReadsTakeExactlyTheirBytes) {
  TMemoryStream stream(std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 1, 2, 3, 4, 5});
  EXPECT_EQ(ReadBE16(stream), 0x1234);
  EXPECT_EQ(ReadLE16(stream), 0x7856);
  EXPECT_EQ(ReadBE32(stream), 0x9ABCDEF0u);
  EXPECT_EQ(ReadLE32(stream), 0x04030201u);
  EXPECT_THROW(ReadBE16(stream), EReadError);  // one byte left
  stream.SetPosition(11);
  EXPECT_THROW(ReadBE32(stream), EReadError);
}

TEST(CheckedProduct, RefusesWhatDoesNotFit) {
  EXPECT_EQ(CheckedProduct({4000, 3000, 4}), 48'000'000u);
  EXPECT_EQ(CheckedProduct({}), 1u);
  // UINT32_MAX squared is just under 2^64 and still fits; one more factor of 2 does not, so the
  // next call gives no value.
  EXPECT_EQ(CheckedProduct({UINT32_MAX, UINT32_MAX}), uint64_t{UINT32_MAX} * UINT32_MAX);
  EXPECT_FALSE(CheckedProduct({UINT32_MAX, UINT32_MAX, 2}).has_value());
  EXPECT_FALSE(CheckedProduct({0x100000000u, 0x100000000u, 0}).has_value());  // overflow before the 0
}

// The reader starts where the stream stands (10): Next gives 10 and moves on, and Peek shows 11
// without moving. Read takes bytes 11..110, Skip passes 500 more, and Next gives 611. That leaves
// 1000 − 612 = 388 bytes, so Ensure(1000) fails, Available is 388, Skip stops at 388, and after
// that Next gives −1 and Take gives nothing.
TEST(ReadAhead, HandsOutBytesAcrossChunksAndEndsCleanly) {
  CountingStream stream(Counting(1000));
  stream.SetPosition(10);
  TReadAhead input(stream, 64);
  EXPECT_EQ(input.Next(), 10);
  EXPECT_EQ(input.Peek(), 11);
  uint8_t out[100];
  ASSERT_EQ(input.Read(out, 100), 100u);  // crosses chunk boundaries
  EXPECT_EQ(out[0], 11);
  EXPECT_EQ(out[99], 110);
  EXPECT_EQ(input.Skip(500), 500u);
  EXPECT_EQ(input.Next(), 611 % 256);
  EXPECT_FALSE(input.Ensure(1000));  // the stream holds fewer
  EXPECT_EQ(input.Available(), 388u);
  EXPECT_EQ(input.Skip(1000), 388u);
  EXPECT_TRUE(input.AtEnd());
  EXPECT_EQ(input.Next(), -1);
  EXPECT_TRUE(input.Take(5).empty());
}

// The 50000 bytes are far more than the 256-byte buffer, so they come from a single stream Read
// and not from a series of refills; reading then goes on at offset 50000.
TEST(ReadAhead, LongReadsGoStraightFromTheStream) {
  CountingStream stream(Counting(100000));
  TReadAhead input(stream, 256);
  std::vector<uint8_t> out(50000);
  ASSERT_EQ(input.Read(out.data(), out.size()), out.size());
  EXPECT_EQ(stream.reads, 1);
  EXPECT_EQ(out[49999], 49999 % 256);
  EXPECT_EQ(input.Next(), 50000 % 256);
}

// The reader owns stream bytes 20..119. After Ensure(80) and Consume(30), it stands at 20 + 30 =
// 50 and has 120 − 50 = 70 bytes left. Consuming 5 more brings it to 55, and ReturnUnused moves
// the stream back to 55 even though the reader had fetched bytes beyond that.
TEST(ReadAhead, KeepsToItsLimitAndLeavesTheStreamAfterWhatWasConsumed) {
  TMemoryStream stream(Counting(300));
  TReadAhead input(stream, 20, 64, 100);
  ASSERT_TRUE(input.Ensure(80));
  input.Consume(30);
  EXPECT_EQ(input.Position(), 50);
  EXPECT_FALSE(input.Ensure(100));  // only 100 bytes from 20 belong to it
  EXPECT_EQ(input.Available(), 70u);
  input.Consume(5);
  input.ReturnUnused();
  EXPECT_EQ(stream.Position(), 55);
}

// Each reader keeps to its own range and its own position, even though the other reader moves the
// shared stream between calls; each gives −1 once its 100 bytes are done.
TEST(ReadAhead, SeveralTakeTurnsOnOneStream) {
  TMemoryStream stream(Counting(200));
  TReadAhead first(stream, 0, 16, 100);
  TReadAhead second(stream, 100, 16, 100);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(first.Next(), i);
    ASSERT_EQ(second.Next(), 100 + i);
  }
  EXPECT_EQ(first.Next(), -1);
  EXPECT_EQ(second.Next(), -1);
}

// Offsets count from stream byte 100, so Fetch(0, 10) starts at byte 100 and Fetch(200, 50) at
// byte 300. The window reaches offset 1000 − 100 = 900: a fetch from 880 gets only 20 bytes, and a
// fetch at or past 900 gets none.
TEST(StreamWindow, FetchesForwardsFromOneReadAndStopsAtTheEnd) {
  CountingStream stream(Counting(1000));
  TStreamWindow window(stream, 100, 256);
  std::span<const uint8_t> bytes = window.Fetch(0, 10);
  ASSERT_EQ(bytes.size(), 10u);
  EXPECT_EQ(bytes[0], 100);
  bytes = window.Fetch(200, 50);
  ASSERT_EQ(bytes.size(), 50u);
  EXPECT_EQ(bytes[0], 300 % 256);
  EXPECT_EQ(stream.reads, 1);  // both inside the first 256 bytes

  bytes = window.Fetch(880, 50);  // the stretch ends at 900
  EXPECT_EQ(bytes.size(), 20u);
  EXPECT_TRUE(window.Fetch(900, 4).empty());
  EXPECT_TRUE(window.Fetch(5000, 4).empty());

  bytes = window.Fetch(3, 2);  // backwards: fetched again
  ASSERT_EQ(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 103);
}

// Offsets count from byte 10, so offset 80 is byte 90. Asking for 6 bytes from offset 85 needs
// offsets up to 90, but the stream ends at offset 89, one byte short, so FetchExact throws where
// Fetch would return a shorter span.
TEST(StreamWindow, ExactFetchRaisesTheReadErrorWhereTheStreamEnds) {
  TMemoryStream stream(Counting(100));
  TStreamWindow window(stream, 10, 32);
  EXPECT_EQ(window.FetchExact(80, 10)[0], 90);
  EXPECT_TRUE(window.FetchExact(95, 0).empty());  // nothing asked, nothing missing
  try {
    window.FetchExact(85, 6);  // one byte past the end
    FAIL() << "no error";
  } catch (const EReadError& error) {
    EXPECT_STREQ(error.what(), "Stream read error");
  }
  EXPECT_THROW(window.FetchExact(500, 1), EReadError);
}

}  // namespace
}  // namespace lumra
