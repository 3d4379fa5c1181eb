// The document stream: encodings, the bounded reader, the writer and its round trip.
// The counting operator new below is paired with free() on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "doc_fixture.h"
#include "model/archive.h"
#include "model/archive_writer.h"
#include "model/audio_file.h"
#include "model/guid_text.h"

// The largest single allocation made while a test watches, to show that hostile counts are
// refused before anything is allocated from them.
static std::atomic<std::size_t> g_largestAllocation{0};

// Replaces the global allocator for the whole test program, so vectors and strings allocated
// inside the reader are seen as well. It records the largest single request, not a running total.
void* operator new(std::size_t n) {
  // The size is recorded before malloc runs, so a request too big to be granted still raises the
  // maximum.
  std::size_t seen = g_largestAllocation.load(std::memory_order_relaxed);
  // When the exchange fails, `seen` is reloaded with the current maximum, so the loop ends either
  // when this size is stored or when another thread has already stored one at least as large.
  while (n > seen && !g_largestAllocation.compare_exchange_weak(seen, n)) {
  }
  // malloc(0) may return null, but operator new must return a non-null pointer even for size 0,
  // hence the request for one byte.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both the plain and the sized delete
// have to hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Bytes = std::vector<BYTE>;

// Takes ints so that character literals and hex values can be mixed in one list without narrowing
// errors; the cast keeps the low 8 bits.
Bytes B(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) out.push_back(static_cast<BYTE>(x));
  return out;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Gives n UTF-16 units, low byte first, 2 * n bytes in all: u'q' (0x0071) becomes 0x71 0x00.
Bytes Units(std::size_t n, char16_t c) {
  Bytes out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(static_cast<BYTE>(c & 0xFF));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
  return out;
}

// ---- Wide strings ---------------------------------------------------------------------------------

TEST(WideString, DecodeTable) {
  // A wide string is three marker bytes, then a length in units. A length byte of 0xFF means that
  // a 16-bit length follows, and 0xFFFF there means that a 32-bit one follows. For 300 units the
  // length is 0x2C 0x01, so 4 + 2 + 600 = 606 bytes are consumed.
  struct Case {
    const char* what;
    Bytes bytes;
    std::u16string value;
    std::size_t consumed;
  } cases[] = {
      {"empty", B({0xFF, 0xFE, 0xFF, 0x00}), u"", 4},
      {"abc", B({0xFF, 0xFE, 0xFF, 0x03, 'a', 0, 'b', 0, 'c', 0}), u"abc", 10},
      {"NUL at the third unit", B({0xFF, 0xFE, 0xFF, 0x05, 'a', 0, 'b', 0, 0, 0, 'c', 0, 'd', 0}), u"ab", 14},
      {"markers are not compared", B({0x00, 0x00, 0x00, 0x01, 'x', 0}), u"x", 6},
      {"16-bit length", Concat(B({0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}), Units(300, u'q')), std::u16string(300, u'q'), 606},
      {"32-bit length", Concat(B({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}), Units(65535, u'z')),
       std::u16string(65535, u'z'), 10 + 2 * 65535},
      {"unpaired surrogate kept", B({0xFF, 0xFE, 0xFF, 0x01, 0x00, 0xD8}), std::u16string(1, char16_t(0xD800)), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The extra byte after the string lets a reader that takes too much show up as a wrong
    // position instead of stopping at the end of the input.
    Bytes input = Concat(c.bytes, B({0xAB}));
    ResourceBuffer buf(input.data(), input.size());
    QM_IOF_Reader ar(&buf);
    // Starts non-empty so that the "empty" case proves the old value is replaced.
    vki_string s = u"old";
    ar.ReadWString(s);
    EXPECT_EQ(s, c.value);
    // The position counts the full stored length even when the value is cut at a NUL: five units
    // take 4 + 10 = 14 bytes although the value is "ab".
    EXPECT_EQ(buf.Position(), c.consumed);
  }
}

TEST(WideString, WriterUsesTheShortestLengthForm) {
  // The sizes sit on both sides of each switch. 254 is the last length that fits in one byte,
  // because 255 is the escape value 0xFF; in the same way 65534 is the last 16-bit length and
  // 65535 needs the 32-bit form.
  struct Case {
    std::size_t n;
    Bytes head;
  } cases[] = {
      {0, B({0xFF, 0xFE, 0xFF, 0x00})},
      {254, B({0xFF, 0xFE, 0xFF, 0xFE})},
      {255, B({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00})},
      {300, B({0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01})},
      {65534, B({0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF})},
      {65535, B({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const vki_string s(c.n, u'w');
    QM_IOF_W w;
    w.WriteWString(s);
    const Bytes& out = w.Bytes();
    // Must be an ASSERT: std::equal below reads as many bytes from `out` as the head has, and
    // would run past the end of a shorter output.
    ASSERT_EQ(out.size(), c.head.size() + 2 * c.n);
    EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), out.begin()));
    ResourceBuffer buf(out.data(), out.size());
    QM_IOF_Reader ar(&buf);
    vki_string back;
    ar.ReadWString(back);
    EXPECT_EQ(back, s);
    EXPECT_EQ(buf.Remaining(), 0u);
  }
}

// ---- Primitive encodings ---------------------------------------------------------------------------

TEST(Encodings, EveryWriteHasTheBytesItsReadTakes) {
  QM_IOF_W w;
  w.WriteInt(-2);
  w.WriteLong(0x01020304);
  w.WriteUInt(0xFFFFFFFEu);
  w.WriteShort(0x1234);
  w.WriteBool(true);
  w.WriteByte(0x7F);
  w.WriteFloat(1.0f);
  w.WriteQWord(0x8000000000000001ull);
  w.WritePair(5, -6);
  w.WriteBytes("xyz", 3);
  w.WriteBytes(nullptr, 0);
  // The fields are packed low byte first with no tags or padding, so reads must come in the order
  // of the writes. -6 is 0xFA 0xFF 0xFF 0xFF, 1.0f (0x3F800000) is 0x00 0x00 0x80 0x3F, and the
  // empty WriteBytes adds nothing.
  const Bytes want = B({0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0x01,
                        0x7F, 0x00, 0x00, 0x80, 0x3F, 0x01, 0, 0, 0, 0, 0, 0, 0x80, 5, 0, 0, 0, 0xFA, 0xFF, 0xFF,
                        0xFF, 'x', 'y', 'z'});
  EXPECT_EQ(w.Bytes(), want);

  ResourceBuffer buf(want.data(), want.size());
  QM_IOF_Reader ar(&buf);
  int i = 0;
  LONG l = 0;
  unsigned u = 0;
  WORD s = 0;
  bool b = false;
  BYTE by = 0;
  float f = 0;
  std::int64_t q = 0;
  LONG p1 = 0, p2 = 0;
  char raw[3];
  ar.ReadInt(i);
  ar.ReadLong(l);
  ar.ReadUInt(u);
  ar.ReadShort(s);
  ar.ReadBool(b);
  ar.ReadByte(by);
  ar.ReadFloat(f);
  ar.ReadInt64(q);
  ar.ReadPair(p1, p2);
  const std::size_t before = buf.Position();
  ar.ReadBytes(0, nullptr);
  EXPECT_EQ(buf.Position(), before);  // a count of 0 consumes nothing
  ar.ReadBytes(3, raw);
  EXPECT_EQ(i, -2);
  EXPECT_EQ(l, 0x01020304);
  EXPECT_EQ(u, 0xFFFFFFFEu);
  EXPECT_EQ(s, 0x1234);
  EXPECT_TRUE(b);
  EXPECT_EQ(by, 0x7F);
  EXPECT_EQ(f, 1.0f);
  // The value is written unsigned and read signed; the 64 bits are the same, with the top bit now
  // the sign.
  EXPECT_EQ(q, static_cast<std::int64_t>(0x8000000000000001ull));
  EXPECT_EQ(p1, 5);
  EXPECT_EQ(p2, -6);
  EXPECT_EQ(std::string(raw, 3), "xyz");
  EXPECT_EQ(buf.Remaining(), 0u);
}

TEST(Encodings, NarrowStringCutsAtTheFirstNul) {
  // Three strings in a row: length 4 with a NUL inside, length 0, and length 3 in the longer form,
  // where 0xFF announces a 16-bit length. The reader accepts that form even though 3 would fit in
  // one byte.
  const Bytes in = B({0x04, 'a', 'b', 0, 'c', 0x00, 0xFF, 0x03, 0x00, 'x', 'y', 'z'});
  ResourceBuffer buf(in.data(), in.size());
  QM_IOF_Reader ar(&buf);
  std::string s;
  ar.ReadString(s);
  EXPECT_EQ(s, "ab");
  // All four characters are consumed, not just the two kept; otherwise the next read would take
  // the NUL as its length.
  EXPECT_EQ(buf.Position(), 5u);
  ar.ReadString(s);
  EXPECT_EQ(s, "");
  ar.ReadString(s);
  EXPECT_EQ(s, "xyz");
  EXPECT_EQ(buf.Remaining(), 0u);
}

TEST(Encodings, WritesOfTheReaderChangeNothing) {
  const Bytes in = B({1, 2, 3, 4});
  ResourceBuffer buf(in.data(), in.size());
  QM_IOF_Reader ar(&buf);
  LinkedFileData lf(3, u"m.dll");
  ar.WriteLinkedFile(lf);
  ar.WriteEmbeddedFile(lf.file);
  ar.WriteWString(u"abc");
  ar.WriteQWord(1);
  ar.WriteFloat(1);
  ar.WritePair(1, 2);
  ar.WriteInt(1);
  ar.WriteShort(1);
  ar.WriteUInt(1);
  ar.WriteBool(true);
  ar.WriteByte(1);
  ar.WriteLong(1);
  ar.WriteBytes("x", 1);
  EXPECT_EQ(buf.Position(), 0u);
  EXPECT_EQ(in, B({1, 2, 3, 4}));
}

TEST(Encodings, WithoutInputReadsLeaveTheirDestinations) {
  // A buffer built without input makes reads return quietly. This differs from input that ends too
  // early, which throws DocumentError.
  ResourceBuffer buf;
  QM_IOF_Reader ar(&buf);
  int i = 7;
  vki_string s = u"keep";
  EmbeddedFile f;
  f.SetBytes("abc", 3);
  std::vector<DWORD> v = {9};
  ar.ReadInt(i);
  ar.ReadWString(s);
  ar.ReadEmbeddedFile(f);
  buf.ReadUInt32Vector(v);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(s, u"keep");
  EXPECT_EQ(f.Size(), 3u);
  EXPECT_EQ(v, std::vector<DWORD>{9});
}

TEST(Encodings, EmbeddedFileOfSizeZeroDropsOldBytes) {
  QM_IOF_W w;
  EmbeddedFile empty;
  empty.path = u"C:\\a.png";
  w.WriteEmbeddedFile(empty);
  // Four bytes of file size, four of wide-string head, and eight path units of two bytes: 24
  // bytes.
  EXPECT_EQ(w.Bytes().size(), 4u + 4u + 2u * 8u);
  ResourceBuffer buf(w.Bytes().data(), w.Bytes().size());
  QM_IOF_Reader ar(&buf);
  EmbeddedFile into;
  into.SetBytes("old", 3);
  ar.ReadEmbeddedFile(into);
  EXPECT_EQ(into.Data(), nullptr);
  EXPECT_EQ(into.Size(), 0u);
  EXPECT_EQ(into.path, u"C:\\a.png");
}

// ---- Round trip ------------------------------------------------------------------------------------

TEST(RoundTrip, WriteReadWriteGivesTheSameBytes) {
  // Comparing the bytes of two writes would miss a value that the writer never stores, so the
  // fields are compared with the source document too.
  stream_fixture::Document d = stream_fixture::MakeDocument();
  const Bytes first = stream_fixture::Bytes(d);
  ResourceBuffer buf(first.data(), first.size());
  stream_fixture::Document back = stream_fixture::Read(buf);
  EXPECT_EQ(back.header, d.header);
  EXPECT_EQ(std::memcmp(&back.guid, &d.guid, sizeof(GUID)), 0);
  ASSERT_EQ(back.images.size(), 2u);
  EXPECT_EQ(back.images[0].value, FileLinkKey(u"common_res.dll", 5));
  EXPECT_EQ(back.images[1].value, FileLinkKey(u"C:\\pictures\\sea.jpg", -1));
  ASSERT_EQ(back.files.size(), 3u);
  EXPECT_EQ(back.files[0].resourceId, 90u);
  EXPECT_EQ(back.files[0].module, u"common_res.dll");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.files[0].file.Data()), back.files[0].file.Size()), "GLFX1");
  EXPECT_EQ(back.files[1].file.path, u"C:\\music\\a.mp3");
  EXPECT_EQ(back.files[2].file.Data(), nullptr);
  ASSERT_EQ(back.music.size(), 2u);
  EXPECT_EQ(back.music[0]->name, u"first");
  EXPECT_EQ(back.music[0]->file.Size(), 12u);
  EXPECT_EQ(back.music[1]->file.Size(), 0u);
  EXPECT_EQ(back.table, d.table);
  EXPECT_EQ(back.scale, 1.5f);
  EXPECT_EQ(back.stamp, d.stamp);
  EXPECT_EQ(stream_fixture::Bytes(back), first);
}

TEST(RoundTrip, GuidTextForm) {
  const GUID g{0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
  QM_IOF_W w;
  SaveGuid(w, g);
  ResourceBuffer buf(w.Bytes().data(), w.Bytes().size());
  QM_IOF_Reader ar(&buf);
  vki_string text;
  ar.ReadWString(text);
  EXPECT_EQ(text, u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
  const GUID parsedBack = GuidFromString(text);
  EXPECT_EQ(std::memcmp(&parsedBack, &g, sizeof g), 0);
  // Malformed text yields GUID_NULL rather than an exception; the second sample is one hex digit
  // short.
  for (const char16_t* bad : {u"", u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F}", u"not a guid at all, but 38 units long!"}) {
    const GUID parsed = GuidFromString(bad);
    EXPECT_EQ(std::memcmp(&parsed, &GUID_NULL, sizeof(GUID)), 0) << crt::Utf8FromUtf16(bad);
  }
}

TEST(RoundTrip, AudioFileHeaderIsNotChecked) {
  QM_IOF_W w;
  // Load still has to consume the header it does not compare, or the name after it would be read
  // from the wrong place.
  WriteClassHeader(w, u"SomethingElse", 9);
  w.WriteWString(u"tune");
  EmbeddedFile f;
  f.SetBytes("ab", 2);
  w.WriteEmbeddedFile(f);
  ResourceBuffer buf(w.Bytes().data(), w.Bytes().size());
  QM_IOF_Reader ar(&buf);
  auto audio = QM_AudioFile::Load(ar);
  EXPECT_EQ(audio->name, u"tune");
  EXPECT_EQ(audio->file.Size(), 2u);
  EXPECT_EQ(buf.Remaining(), 0u);
}

// ---- Truncated and hostile documents ------------------------------------------------------------------

TEST(Truncation, EveryPrefixFailsWithADocumentError) {
  stream_fixture::Document d = stream_fixture::MakeDocument();
  const Bytes full = stream_fixture::Bytes(d);
  // Stops one byte short of the full document, which reads successfully; the empty prefix is
  // included and must throw as well.
  for (std::size_t n = 0; n < full.size(); ++n) {
    // An exact copy, so that a read past it is seen by the address sanitizer.
    Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    ResourceBuffer buf(prefix.data(), prefix.size());
    EXPECT_THROW(stream_fixture::Read(buf), DocumentError) << "prefix of " << n << " bytes";
  }
}

TEST(Hostile, HugeLengthsAndCountsFailWithoutAllocating) {
  struct Case {
    const char* what;
    Bytes bytes;
    void (*read)(ResourceBuffer&);
  } cases[] = {
      {"string of 0xFFFFFFFF units", B({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}),
       [](ResourceBuffer& b) {
         // The input passes through both escapes, 0xFF and then 0xFFFF, to reach the 32-bit
         // length, with a single unit behind it.
         QM_IOF_Reader ar(&b);
         vki_string s;
         ar.ReadWString(s);
       }},
      {"narrow string of 0xFFFFFFFF bytes", B({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}),
       [](ResourceBuffer& b) {
         QM_IOF_Reader ar(&b);
         std::string s;
         ar.ReadString(s);
       }},
      {"embedded file of 0xFFFFFFFF bytes", B({0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}),
       [](ResourceBuffer& b) {
         QM_IOF_Reader ar(&b);
         EmbeddedFile f;
         ar.ReadEmbeddedFile(f);
       }},
      {"vector of 0xFFFFFFFF values", B({0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}),
       [](ResourceBuffer& b) {
         std::vector<DWORD> v;
         b.ReadUInt32Vector(v);
       }},
      {"image links 0x7FFFFFFF", B({0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFE, 0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}),
       [](ResourceBuffer& b) {
         QM_IOF_Reader ar(&b);
         std::vector<QM_ImageFileLink> v;
         ReadImageLinkVector(ar, v);
       }},
      {"linked files 0x40000000", B({0x00, 0x00, 0x00, 0x40, 0, 0, 0, 0}),
       [](ResourceBuffer& b) {
         QM_IOF_Reader ar(&b);
         std::vector<LinkedFileData> v;
         ReadLinkedFileList(ar, v);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResourceBuffer buf(c.bytes.data(), c.bytes.size());
    // Reset right before the read, so that building the table and the earlier cases do not count.
    g_largestAllocation = 0;
    EXPECT_THROW(c.read(buf), DocumentError);
    // The bound leaves room for small allocations on the way, while storage sized from even the
    // smallest count here, 0x40000000, would far exceed it.
    EXPECT_LT(g_largestAllocation.load(), 4096u);
  }
}

TEST(Hostile, NegativeCountsReadNothing) {
  // Two signed 32-bit counts, -1 and the lowest value, 0x80000000. Each list takes its four count
  // bytes and no elements, which leaves nothing remaining.
  const Bytes in = B({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80});
  ResourceBuffer buf(in.data(), in.size());
  QM_IOF_Reader ar(&buf);
  std::vector<QM_ImageFileLink> links;
  ReadImageLinkVector(ar, links);
  std::vector<LinkedFileData> files;
  ReadLinkedFileList(ar, files);
  EXPECT_TRUE(links.empty());
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(buf.Remaining(), 0u);
}

TEST(Hostile, NestingDeeperThanAnyDocumentIsRefused) {
  ResourceBuffer buf;
  QM_IOF_Reader ar(&buf);
  // A std::function, because the lambda has to call itself by name. nest(left) holds left + 1
  // scopes open at its deepest point.
  std::function<void(int)> nest = [&](int left) {
    RecordScope scope(ar);
    if (left > 0) nest(left - 1);
  };
  // Opens exactly kMaxRecordDepth scopes, the deepest nesting allowed; the call with
  // kMaxRecordDepth opens one more and is refused.
  EXPECT_NO_THROW(nest(kMaxRecordDepth - 1));
  EXPECT_EQ(ar.Depth(), 0);
  EXPECT_THROW(nest(kMaxRecordDepth), DocumentError);
  EXPECT_EQ(ar.Depth(), 0);  // unwinding restores the depth
}

}  // namespace
