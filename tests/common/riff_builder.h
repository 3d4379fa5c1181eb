// RIFF files built in memory for the tests: little-endian fields, four-character tags, and a
// form of chosen chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/windef.h"

namespace test_riff {

using Bytes = std::vector<BYTE>;

inline void PutU16(Bytes& b, unsigned v) {
  b.push_back(static_cast<BYTE>(v));
  b.push_back(static_cast<BYTE>(v >> 8));
}
inline void PutU32(Bytes& b, DWORD v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}
inline void PutTag(Bytes& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(tag[i]));
}

struct Chunk {
  std::string id;
  Bytes data;
  // The size written in the header; the data's size when negative.
  std::int64_t stored_size = -1;
};

// "RIFF" <size> <form> and the chunks, each padded to an even size.
inline Bytes Riff(const std::vector<Chunk>& chunks, const char* form = "WAVE") {
  Bytes body;
  PutTag(body, form);
  for (const Chunk& c : chunks) {
    PutTag(body, c.id.c_str());
    PutU32(body, c.stored_size < 0 ? static_cast<DWORD>(c.data.size()) : static_cast<DWORD>(c.stored_size));
    body.insert(body.end(), c.data.begin(), c.data.end());
    if (c.data.size() & 1) body.push_back(0);
  }
  Bytes out;
  PutTag(out, "RIFF");
  PutU32(out, static_cast<DWORD>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace test_riff
