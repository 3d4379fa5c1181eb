// The writing archive: every encoding of the reading archive, into a byte vector. The show
// itself never saves; test fixtures and the demo show are made with this archive, through the
// Save operations of the document classes. Its read operations throw.
#pragma once

#include <vector>

#include "model/archive.h"

class QM_IOF_W final : public QM_IOF_Virtual {
 public:
  QM_IOF_W() = default;

  const std::vector<BYTE>& Bytes() const { return out_; }
  std::vector<BYTE> TakeBytes() { return std::move(out_); }

  void WriteLinkedFile(const LinkedFileData& f) override;
  void WriteEmbeddedFile(const EmbeddedFile& f) override;
  // Uses the shortest length form: 1 byte up to 254 units, FF + 16 bits up to 65534, else
  // FF FF FF + 32 bits.
  void WriteWString(const vki_string& s) override;
  void WriteQWord(std::uint64_t v) override;
  void WriteFloat(float v) override;
  void WritePair(LONG a, LONG b) override;
  void WriteInt(int v) override;
  void WriteShort(WORD v) override;
  void WriteUInt(unsigned int v) override;
  void WriteBool(bool v) override;
  void WriteByte(BYTE v) override;
  void WriteLong(LONG v) override;
  void WriteBytes(const void* data, DWORD count) override;

  // Not counterparts of any read: a narrow string (for tests of the reader) and a signed
  // 8-byte value (the key of a file link).
  void WriteString(const std::string& s);
  void WriteInt64(std::int64_t v) { WriteQWord(static_cast<std::uint64_t>(v)); }

  void ReadLinkedFile(LinkedFileData&) override { Refuse(); }
  void ReadEmbeddedFile(EmbeddedFile&) override { Refuse(); }
  void ReadString(std::string&) override { Refuse(); }
  void ReadWString(vki_string&) override { Refuse(); }
  void ReadQWord(std::uint64_t&) override { Refuse(); }
  void ReadInt64(std::int64_t&) override { Refuse(); }
  void ReadFloat(float&) override { Refuse(); }
  void ReadPair(LONG&, LONG&) override { Refuse(); }
  void ReadInt(int&) override { Refuse(); }
  void ReadShort(WORD&) override { Refuse(); }
  void ReadUInt(unsigned int&) override { Refuse(); }
  void ReadBool(bool&) override { Refuse(); }
  void ReadByte(BYTE&) override { Refuse(); }
  void ReadLong(LONG&) override { Refuse(); }
  void ReadBytes(DWORD, void*) override { Refuse(); }

  std::size_t BytesRemaining() const override { return 0; }

 private:
  [[noreturn]] static void Refuse();
  void Put(const void* p, std::size_t n);
  void PutLength(std::size_t n);

  std::vector<BYTE> out_;
};
