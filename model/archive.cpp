/*
 * Decodes the document's bytes by moving one cursor through a memory block. The ResourceBuffer
 * reads and the scalar reads of QM_IOF_R end in Take, which has Require check the remaining bytes
 * before the cursor moves. A null from Take means no block was set, and the target then keeps its
 * value. CheckCount and RecordScope bound element counts and nesting, so that a corrupt document
 * ends in a DocumentError.
 */
#include "model/archive.h"

#include <cstring>

namespace {

template <class T>
T LoadLE(const BYTE* p) {
  // Copied rather than cast: fields are packed without padding, so p may be unaligned for T.
  T v;
  std::memcpy(&v, p, sizeof v);  // the host is little-endian, as the document
  return v;
}

}  // namespace

// ---- EmbeddedFile, LinkedFileData ------------------------------------------------------------

void EmbeddedFile::SetPath(const vki_string& p) {
  if (p == path) return;
  bytes.clear();
  // clear alone keeps the capacity; this asks the vector to give the old memory back.
  bytes.shrink_to_fit();
  path = p;
}

void EmbeddedFile::SetBytes(const void* data, std::size_t size) {
  const BYTE* b = static_cast<const BYTE*>(data);
  if (size == 0 || b == nullptr) {
    bytes.clear();
    return;
  }
  // data must not point into bytes itself, since assign overwrites them.
  bytes.assign(b, b + size);
}

vki_string EmbeddedFile::GetFileName() const {
  const auto slash = path.rfind(u'\\');
  // A path without a backslash gives an empty name, not the whole path: "a.dds" gives "",
  // "x\a.dds" gives "a.dds".
  return slash == vki_string::npos ? vki_string{} : path.substr(slash + 1);
}

LinkedFileData LinkedFileData::ConstructFromName(const vki_string& path) {
  LinkedFileData f;
  f.file.path = path;
  return f;
}

// ---- ResourceBuffer ---------------------------------------------------------------------------

void ResourceBuffer::SetMemory(const void* data, std::size_t size) {
  // A block without bytes is still input: every read from it fails.
  static const BYTE kNoBytes[1] = {0};
  // The block is not copied, so it must outlive the buffer and the pointers Take hands out.
  begin_ = cursor_ = data != nullptr ? static_cast<const BYTE*>(data) : kNoBytes;
  end_ = begin_ + (data != nullptr ? size : 0);
}

void ResourceBuffer::Require(std::uint64_t n) const {
  // Comparing n with the remainder, instead of adding it to the cursor, cannot overflow for a huge
  // n.
  if (begin_ != nullptr && n > Remaining()) throw DocumentError("document ends inside a record");
}

const BYTE* ResourceBuffer::Take(std::uint64_t n) {
  if (begin_ == nullptr) return nullptr;
  Require(n);
  const BYTE* p = cursor_;
  cursor_ += n;
  return p;
}

bool ResourceBuffer::ReadLength(DWORD& n) {
  const BYTE* b = Take(1);
  if (b == nullptr) return false;
  n = b[0];
  if (n != 0xFF) return true;
  // Take cannot return null here, because the first byte proved that there is input. The bytes FF
  // 2C 01 give 300.
  n = LoadLE<WORD>(Take(2));
  if (n != 0xFFFF) return true;
  n = LoadLE<DWORD>(Take(4));
  return true;
}

void ResourceBuffer::ReadWString(vki_string& s) {
  if (Take(3) == nullptr) return;  // FF FE FF, not compared
  DWORD n = 0;
  ReadLength(n);
  // Widened before doubling: in 32 bits, 0x80000000 units would wrap to 0 bytes and pass the
  // check.
  const BYTE* units = Take(std::uint64_t{n} * 2);  // checked against the bytes before anything is made
  std::size_t len = 0;
  while (len < n && LoadLE<WORD>(units + 2 * len) != 0) ++len;
  s.resize(len);
  if (len != 0) std::memcpy(s.data(), units, len * 2);
}

void ResourceBuffer::ReadString(std::string& s) {
  DWORD n = 0;
  if (!ReadLength(n)) return;
  const BYTE* chars = Take(n);
  std::size_t len = 0;
  while (len < n && chars[len] != 0) ++len;
  s.assign(reinterpret_cast<const char*>(chars), len);
}

void ResourceBuffer::ReadEmbeddedFile(EmbeddedFile& f) {
  DWORD size = 0;
  ReadUInt32(size);
  // Without a block, leaving here keeps the bytes f already holds; SetBytes would clear them.
  if (!HasInput()) return;
  const BYTE* data = Take(size);
  // The old bytes are always replaced, so that a record of size 0 leaves none behind.
  f.SetBytes(data, size);
  // Written straight into the field, because SetPath would drop the bytes just stored when the
  // path differs.
  ReadWString(f.path);
}

void ResourceBuffer::ReadUInt32(DWORD& v) {
  if (const BYTE* p = Take(4)) v = LoadLE<DWORD>(p);
}

void ResourceBuffer::ReadLinkedFile(LinkedFileData& f) {
  ReadUInt32(f.resourceId);
  ReadWString(f.module);
  ReadEmbeddedFile(f.file);
}

void ResourceBuffer::ReadUInt32Vector(std::vector<DWORD>& v) {
  DWORD count = 0;
  ReadUInt32(count);
  if (!HasInput()) return;
  // Checked before the resize, so a corrupt count cannot cause a huge allocation; a count of 5
  // needs 20 bytes.
  Require(std::uint64_t{count} * 4);
  v.resize(count);
  for (DWORD& x : v) ReadUInt32(x);
}

// ---- QM_IOF_Virtual ---------------------------------------------------------------------------

std::size_t QM_IOF_Virtual::CheckCount(int count, std::size_t minBytes) const {
  // Negative counts stop here; the cast below would turn -1 into 4294967295.
  if (count <= 0) return 0;
  return CheckCount(static_cast<DWORD>(count), minBytes);
}

std::size_t QM_IOF_Virtual::CheckCount(DWORD count, std::size_t minBytes) const {
  if (count == 0) return 0;
  // A minimum of 0 is taken as 1, so the count stays bounded by the remaining bytes.
  const std::uint64_t need = std::uint64_t{count} * (minBytes == 0 ? 1 : minBytes);
  if (need > BytesRemaining()) throw DocumentError("count larger than the document");
  return count;
}

RecordScope::RecordScope(QM_IOF_Virtual& ar) : ar_(ar) {
  // Thrown before the increment: the destructor does not run for a constructor that throws, so the
  // depth stays balanced. 64 records may be open at once, and the next is refused.
  if (ar_.depth_ >= kMaxRecordDepth) throw DocumentError("records nested too deeply");
  ++ar_.depth_;
}

RecordScope::~RecordScope() { --ar_.depth_; }

ClassHeader ReadClassHeader(QM_IOF_Virtual& ar) {
  ClassHeader h;
  ar.ReadWString(h.name);
  ar.ReadInt(h.version);
  return h;
}

void WriteClassHeader(QM_IOF_Virtual& ar, const vki_string& name, int version) {
  ar.WriteWString(name);
  ar.WriteInt(version);
}

// ---- QM_IOF_R<ResourceBuffer> -------------------------------------------------------------------

#define ORVALIS_READ_SCALAR(Method, Type, Bytes)                   \
  void QM_IOF_R<ResourceBuffer>::Method(Type& v) {                 \
    if (const BYTE* p = stream_->Take(Bytes)) v = LoadLE<Type>(p); \
  }

// In each line the byte count must equal the size of the type, or the cursor and the decoded value
// would disagree.
ORVALIS_READ_SCALAR(ReadQWord, std::uint64_t, 8)
ORVALIS_READ_SCALAR(ReadInt64, std::int64_t, 8)
ORVALIS_READ_SCALAR(ReadFloat, float, 4)
ORVALIS_READ_SCALAR(ReadInt, int, 4)
ORVALIS_READ_SCALAR(ReadShort, WORD, 2)
ORVALIS_READ_SCALAR(ReadUInt, unsigned int, 4)
ORVALIS_READ_SCALAR(ReadByte, BYTE, 1)
ORVALIS_READ_SCALAR(ReadLong, LONG, 4)
#undef ORVALIS_READ_SCALAR

void QM_IOF_R<ResourceBuffer>::ReadBool(bool& v) {
  // Any nonzero byte reads as true.
  if (const BYTE* p = stream_->Take(1)) v = p[0] != 0;
}

void QM_IOF_R<ResourceBuffer>::ReadPair(LONG& a, LONG& b) {
  ReadLong(a);
  ReadLong(b);
}

void QM_IOF_R<ResourceBuffer>::ReadBytes(DWORD count, void* dst) {
  if (count == 0) return;
  if (const BYTE* p = stream_->Take(count)) std::memcpy(dst, p, count);
}
