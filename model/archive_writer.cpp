/*
 * Builds a document in memory by appending to out_ in the layout ResourceBuffer decodes. Composite
 * records break down into lengths, strings and scalars. Scalars are copied as they lie in memory,
 * so the little-endian layout relies on the host.
 */
#include "model/archive_writer.h"

#include <cstring>

void QM_IOF_W::Refuse() { throw std::logic_error("the writing archive cannot read"); }

void QM_IOF_W::Put(const void* p, std::size_t n) {
  const BYTE* b = static_cast<const BYTE*>(p);
  out_.insert(out_.end(), b, b + n);
}

void QM_IOF_W::PutLength(std::size_t n) {
  // 0xFF and 0xFFFF announce a longer form, so those lengths must move up themselves: 254 is
  // written as FE, 255 as FF FF 00.
  if (n < 0xFF) {
    WriteByte(static_cast<BYTE>(n));
  } else if (n < 0xFFFF) {
    WriteByte(0xFF);
    WriteShort(static_cast<WORD>(n));
  } else {
    WriteByte(0xFF);
    WriteShort(0xFFFF);
    WriteUInt(static_cast<unsigned int>(n));
  }
}

void QM_IOF_W::WriteWString(const vki_string& s) {
  static constexpr BYTE kMarker[3] = {0xFF, 0xFE, 0xFF};
  Put(kMarker, 3);
  PutLength(s.size());
  // A NUL inside s is written and counted, but the reader ends the value there.
  for (char16_t c : s) WriteShort(static_cast<WORD>(c));
}

void QM_IOF_W::WriteString(const std::string& s) {
  PutLength(s.size());
  Put(s.data(), s.size());
}

void QM_IOF_W::WriteEmbeddedFile(const EmbeddedFile& f) {
  // The size goes first, since the reader needs it to find where the path begins.
  WriteUInt(f.Size());
  if (!f.bytes.empty()) Put(f.bytes.data(), f.bytes.size());
  WriteWString(f.path);
}

void QM_IOF_W::WriteLinkedFile(const LinkedFileData& f) {
  WriteUInt(f.resourceId);
  WriteWString(f.module);
  WriteEmbeddedFile(f.file);
}

void QM_IOF_W::WriteQWord(std::uint64_t v) { Put(&v, 8); }
void QM_IOF_W::WriteFloat(float v) { Put(&v, 4); }
void QM_IOF_W::WritePair(LONG a, LONG b) {
  WriteLong(a);
  WriteLong(b);
}
void QM_IOF_W::WriteInt(int v) { Put(&v, 4); }
void QM_IOF_W::WriteShort(WORD v) { Put(&v, 2); }
void QM_IOF_W::WriteUInt(unsigned int v) { Put(&v, 4); }
void QM_IOF_W::WriteBool(bool v) { WriteByte(v ? 1 : 0); }
void QM_IOF_W::WriteByte(BYTE v) { out_.push_back(v); }
void QM_IOF_W::WriteLong(LONG v) { Put(&v, 4); }
void QM_IOF_W::WriteBytes(const void* data, DWORD count) {
  if (count != 0) Put(data, count);
}
