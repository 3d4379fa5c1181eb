// The document archive: the interface through which every document object reads and writes
// its fields, the bounded byte source the show is read from, and the records shared by all
// classes (class header, embedded and linked files).
//
// Encodings (little-endian, no padding):
//   wide string  FF FE FF, length (1 byte; FF then 16 bits; FFFF then 32 bits) in UTF-16 units,
//                then the units; the value ends at the first NUL unit, all units are consumed
//   narrow string the same length rule counted in bytes, no marker
//   int, long, unsigned  4 bytes; short 2; bool and byte 1; 8-byte values 8; float IEEE single
//   embedded file uint32 size, size bytes, wide string path
//   linked file   uint32 resource id, wide string module, embedded file
//   class header  wide string class name, int32 version
//
// The document is outside input. Every read checks the end of the bytes: a read past the end,
// a length or count larger than the bytes that remain, or records nested deeper than any real
// document is a DocumentError, which unwinds the whole load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "crt/wstr.h"
#include "win32/windef.h"

// A document that cannot be read: truncated, corrupt or hostile.
class DocumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Records nested deeper than this are refused.
inline constexpr int kMaxRecordDepth = 64;

// A file's bytes held in memory, with the path or name they were taken from.
struct EmbeddedFile {
  vki_string path;
  std::vector<BYTE> bytes;  // owned; copying deep-copies them

  // The bytes, or null when there are none.
  const BYTE* Data() const { return bytes.empty() ? nullptr : bytes.data(); }
  DWORD Size() const { return static_cast<DWORD>(bytes.size()); }

  // A different path drops the bytes first; the current path changes nothing.
  void SetPath(const vki_string& p);
  void SetBytes(const void* data, std::size_t size);
  // The text after the last backslash of the path.
  vki_string GetFileName() const;
};

// An embedded file together with where it came from: a module and resource id, or a plain
// file (id 0, empty module).
struct LinkedFileData {
  EmbeddedFile file;
  DWORD resourceId = 0;  // used as a 16-bit resource id
  vki_string module;

  LinkedFileData() = default;
  LinkedFileData(DWORD id, const vki_string& moduleName) : resourceId(id), module(moduleName) {}
  // Path set, no bytes, id 0, empty module.
  static LinkedFileData ConstructFromName(const vki_string& path);

  // Fills the bytes from the module's resource ("DDS", then RT_RCDATA, then "DDS" in the module
  // opened again through the module search). False, and nothing changed, when none is found.
  bool LoadFromModule();
};

// The bounded byte source the archive reads: a memory block (the locked show resource, or a
// module resource). With no block set (a default buffer), reads change nothing; a block, even
// an empty one, is input whose end every read checks.
class ResourceBuffer {
 public:
  ResourceBuffer() = default;
  ResourceBuffer(const void* data, std::size_t size) { SetMemory(data, size); }

  void SetMemory(const void* data, std::size_t size);
  bool HasInput() const { return begin_ != nullptr; }
  std::size_t Remaining() const { return static_cast<std::size_t>(end_ - cursor_); }
  std::size_t Position() const { return static_cast<std::size_t>(cursor_ - begin_); }

  // Takes n bytes at the cursor and advances it; null with no input. Throws DocumentError
  // when fewer than n bytes remain.
  const BYTE* Take(std::uint64_t n);
  // Throws DocumentError unless n bytes remain (with input).
  void Require(std::uint64_t n) const;

  // Direct reads (used by the resource manager on module resources).
  void ReadUInt32(DWORD& v);
  void ReadLinkedFile(LinkedFileData& f);
  void ReadUInt32Vector(std::vector<DWORD>& v);

  // Shared by the archive.
  void ReadWString(vki_string& s);
  void ReadString(std::string& s);
  void ReadEmbeddedFile(EmbeddedFile& f);

 private:
  // The length of a string (1 byte; FF then 16 bits; FFFF then 32 bits).
  bool ReadLength(DWORD& n);

  const BYTE* begin_ = nullptr;
  const BYTE* cursor_ = nullptr;
  const BYTE* end_ = nullptr;
};

// The archive interface.
class QM_IOF_Virtual {
 public:
  QM_IOF_Virtual() = default;
  QM_IOF_Virtual(const QM_IOF_Virtual&) = delete;
  QM_IOF_Virtual& operator=(const QM_IOF_Virtual&) = delete;
  virtual ~QM_IOF_Virtual() = default;

  virtual void WriteLinkedFile(const LinkedFileData& f) = 0;
  virtual void WriteEmbeddedFile(const EmbeddedFile& f) = 0;
  virtual void WriteWString(const vki_string& s) = 0;
  virtual void WriteQWord(std::uint64_t v) = 0;
  virtual void WriteFloat(float v) = 0;
  virtual void WritePair(LONG a, LONG b) = 0;
  virtual void WriteInt(int v) = 0;
  virtual void WriteShort(WORD v) = 0;
  virtual void WriteUInt(unsigned int v) = 0;
  virtual void WriteBool(bool v) = 0;
  virtual void WriteByte(BYTE v) = 0;
  virtual void WriteLong(LONG v) = 0;
  virtual void WriteBytes(const void* data, DWORD count) = 0;

  virtual void ReadLinkedFile(LinkedFileData& f) = 0;
  virtual void ReadEmbeddedFile(EmbeddedFile& f) = 0;
  virtual void ReadString(std::string& s) = 0;
  virtual void ReadWString(vki_string& s) = 0;
  virtual void ReadQWord(std::uint64_t& v) = 0;
  virtual void ReadInt64(std::int64_t& v) = 0;
  virtual void ReadFloat(float& v) = 0;
  virtual void ReadPair(LONG& a, LONG& b) = 0;
  virtual void ReadInt(int& v) = 0;
  virtual void ReadShort(WORD& v) = 0;
  virtual void ReadUInt(unsigned int& v) = 0;
  virtual void ReadBool(bool& v) = 0;
  virtual void ReadByte(BYTE& v) = 0;
  virtual void ReadLong(LONG& v) = 0;
  virtual void ReadBytes(DWORD count, void* dst) = 0;

  // Bytes left to read; 0 for an archive that only writes.
  virtual std::size_t BytesRemaining() const = 0;

  // Checks a count read from the document before anything is allocated or read from it:
  // count elements of at least minBytes each must fit in the bytes that remain, else
  // DocumentError. Returns the number of elements to read: 0 for a count of 0 or less.
  std::size_t CheckCount(int count, std::size_t minBytes) const;
  std::size_t CheckCount(DWORD count, std::size_t minBytes) const;

  // Nesting of object records (see RecordScope).
  int Depth() const { return depth_; }

 private:
  friend class RecordScope;
  int depth_ = 0;
};

// Marks one object record being read; records nested deeper than kMaxRecordDepth are a
// DocumentError.
class RecordScope {
 public:
  explicit RecordScope(QM_IOF_Virtual& ar);
  ~RecordScope();
  RecordScope(const RecordScope&) = delete;
  RecordScope& operator=(const RecordScope&) = delete;

 private:
  QM_IOF_Virtual& ar_;
};

// The base of every document class. Reading is each class's own read body
// `Load(QM_IOF_Virtual&, int version)`; Save writes the same fields in the same order: class
// name, version, own fields, then the base class's part.
class QM_IOF_Item {
 public:
  virtual ~QM_IOF_Item() = default;
  virtual bool Save(QM_IOF_Virtual& ar) = 0;
};

// The head of every object record and of every base part.
struct ClassHeader {
  vki_string name;
  int version = 0;
};

ClassHeader ReadClassHeader(QM_IOF_Virtual& ar);
void WriteClassHeader(QM_IOF_Virtual& ar, const vki_string& name, int version);

// The reading archive over a byte source. Its write operations write nothing.
template <class Stream>
class QM_IOF_R;

template <>
class QM_IOF_R<ResourceBuffer> final : public QM_IOF_Virtual {
 public:
  // The stream is not owned.
  explicit QM_IOF_R(ResourceBuffer* stream) : stream_(stream) {}

  void WriteLinkedFile(const LinkedFileData&) override {}
  void WriteEmbeddedFile(const EmbeddedFile&) override {}
  void WriteWString(const vki_string&) override {}
  void WriteQWord(std::uint64_t) override {}
  void WriteFloat(float) override {}
  void WritePair(LONG, LONG) override {}
  void WriteInt(int) override {}
  void WriteShort(WORD) override {}
  void WriteUInt(unsigned int) override {}
  void WriteBool(bool) override {}
  void WriteByte(BYTE) override {}
  void WriteLong(LONG) override {}
  void WriteBytes(const void*, DWORD) override {}

  void ReadLinkedFile(LinkedFileData& f) override { stream_->ReadLinkedFile(f); }
  void ReadEmbeddedFile(EmbeddedFile& f) override { stream_->ReadEmbeddedFile(f); }
  void ReadString(std::string& s) override { stream_->ReadString(s); }
  void ReadWString(vki_string& s) override { stream_->ReadWString(s); }
  void ReadQWord(std::uint64_t& v) override;
  void ReadInt64(std::int64_t& v) override;
  void ReadFloat(float& v) override;
  void ReadPair(LONG& a, LONG& b) override;
  void ReadInt(int& v) override;
  void ReadShort(WORD& v) override;
  void ReadUInt(unsigned int& v) override;
  void ReadBool(bool& v) override;
  void ReadByte(BYTE& v) override;
  void ReadLong(LONG& v) override;
  void ReadBytes(DWORD count, void* dst) override;

  std::size_t BytesRemaining() const override { return stream_->Remaining(); }

  ResourceBuffer* Stream() const { return stream_; }

 private:
  ResourceBuffer* stream_;
};

using QM_IOF_Reader = QM_IOF_R<ResourceBuffer>;
