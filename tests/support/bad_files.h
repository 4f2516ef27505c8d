// Tables of damaged files: each row a file and how loading it must fail. A failed load must
// also leave the reader empty, whatever it held before.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "platform/streams.h"

namespace lumra::testing {

// Runs a load that must fail and checks how it failed.
using FailureCheck = std::function<void(const std::function<void()>& load)>;

// The load throws E; given a message, exactly that message.
template <class E>
FailureCheck Raises(const std::string& message = "") {
  return [message](const std::function<void()>& load) {
    try {
      load();
      ADD_FAILURE() << "loaded";
    } catch (const E& e) {
      if (!message.empty()) {
        EXPECT_EQ(std::string(e.what()), message);
      }
    }
  };
}

// The load throws E with a message that starts with `start`.
template <class E>
FailureCheck RaisesStartingWith(const std::string& start) {
  return [start](const std::function<void()>& load) {
    try {
      load();
      ADD_FAILURE() << "loaded";
    } catch (const E& e) {
      EXPECT_EQ(std::string(e.what()).rfind(start, 0), 0u) << e.what();
    }
  };
}

// What a row expects: any check, or in short the start of a reader error's message, or
// nullptr for the stream's own read error.
class ExpectedFailure {
 public:
  ExpectedFailure(FailureCheck check) : check_(std::move(check)) {}
  ExpectedFailure(const char* messageStart)
      : check_(messageStart ? RaisesStartingWith<Exception>(messageStart) : Raises<EReadError>()) {}

  void Check(const std::function<void()>& load) const { check_(load); }

 private:
  FailureCheck check_;
};

struct BadFileCase {
  const char* name;
  std::vector<uint8_t> file;
  ExpectedFailure failure;
};

using BadFileTest = ::testing::TestWithParam<BadFileCase>;

inline std::string BadFileName(const ::testing::TestParamInfo<BadFileCase>& info) { return info.param.name; }

// Loads `good` first when one is given, then the row's file: that load must fail as the row
// says and leave the reader empty.
template <class Reader>
void ExpectFailsCleanly(Reader& reader, const BadFileCase& row, const std::vector<uint8_t>& good = {}) {
  if (!good.empty()) {
    TMemoryStream goodStream(good);
    reader.LoadFromStream(goodStream);
    ASSERT_FALSE(reader.Empty());
  }
  TMemoryStream stream(row.file);
  row.failure.Check([&] { reader.LoadFromStream(stream); });
  EXPECT_TRUE(reader.Empty());
}

}  // namespace lumra::testing
