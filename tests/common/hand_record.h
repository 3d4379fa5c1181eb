// Records built by hand, field by field as their saved-form tables give them, for the record
// tests that check a reader against the table rather than against our own writer.
#pragma once

#include <cstdint>
#include <vector>

#include "model/archive.h"
#include "model/archive_writer.h"

namespace test_fx {

// A record built by hand: the class header with the version given, the fields written by the
// caller, then the base part as the current writer has it.
template <class Fields, class Base>
std::vector<BYTE> OldRecord(const char16_t* cls, int version, Fields fields, Base baseSave) {
  QM_IOF_W w;
  WriteClassHeader(w, cls, version);
  fields(w);
  baseSave(w);
  return w.TakeBytes();
}

// An image link's name and key as a record holds them.
inline void WriteLinkFields(QM_IOF_Virtual& w, const vki_string& name, std::int64_t key) {
  w.WriteWString(name);
  w.WriteQWord(static_cast<std::uint64_t>(key));
}

}  // namespace test_fx
