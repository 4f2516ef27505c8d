// Loading a reader from bytes built in a test or from a fixture under tests/data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/streams.h"
#include "tests/support/test_files.h"

namespace lumra::testing {

template <class Reader>
std::unique_ptr<Reader> LoadBytes(const std::vector<uint8_t>& file) {
  auto reader = std::make_unique<Reader>();
  TMemoryStream stream(file);
  reader->LoadFromStream(stream);
  return reader;
}

template <class Reader>
std::unique_ptr<Reader> LoadDataFile(const std::string& relativeName) {
  auto reader = std::make_unique<Reader>();
  reader->LoadFromFile(DataFile(relativeName));
  return reader;
}

}  // namespace lumra::testing
