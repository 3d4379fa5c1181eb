// File links, their keys and module resources; the class-name registries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/ab_obj.h"
#include "model/archive_writer.h"
#include "model/class_registry.h"
#include "model/file_link.h"
#include "model/record_io.h"
#include "model/static_text_params.h"
#include "res/resources.h"

namespace {

using Bytes = std::vector<BYTE>;

// ---- Keys and links ----------------------------------------------------------------------------

TEST(FileLinkKey, Order) {
  // In each pair the first key must sort strictly before the second. The loop tests both
  // directions, so a comparison that answered true both ways would fail.
  struct Case {
    FileLinkKey a, b;
  } lessThan[] = {
      {{u"common_res.dll", 78}, {u"common_res.dll", 79}},
      {{u"a.dll", 1000}, {u"common_res.dll", 5}},  // names first, whatever the keys
      {{u"x", -1}, {u"x", 1}},                    // signed keys
      {{u"abc", 99}, {u"abcd", 0}},               // a proper prefix first
      {{u"z", 0}, {std::u16string(1, char16_t(0xD800)), 0}},  // units compare unsigned
      {{u"", 0}, {u"a", -5}},
  };
  for (const Case& c : lessThan) {
    SCOPED_TRACE(crt::Utf8FromUtf16(c.a.name) + " / " + crt::Utf8FromUtf16(c.b.name));
    EXPECT_TRUE(c.a < c.b);
    EXPECT_FALSE(c.b < c.a);
    EXPECT_NE(c.a, c.b);
  }
  EXPECT_EQ(FileLinkKey(u"n", 3), FileLinkKey(u"n", 3));
  // A key must not be less than an equal key; ordered containers depend on this to recognise
  // duplicates.
  EXPECT_FALSE(FileLinkKey(u"n", 3) < FileLinkKey(u"n", 3));
}

// The extension runs from the last dot and comes back in lower case. The file name is what follows
// the last backslash and keeps its case, so a name without a backslash, such as common_res.dll,
// has an extension but an empty file name.
TEST(FileLink, ExtensionAndFileName) {
  struct Case {
    const char16_t* name;
    const char16_t* extension;
    const char16_t* fileName;
  } cases[] = {
      {u"C:\\a\\B.PNG", u".png", u"B.PNG"},
      {u"common_res.dll", u".dll", u""},
      {u"noext", u"", u""},
      {u"C:\\dir.d\\file", u".d\\file", u"file"},  // the last dot, wherever it is
      {u"C:\\pics\\", u"", u""},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(crt::Utf8FromUtf16(c.name));
    const QM_FileLink3 link = QM_FileLink3::ConstructFromKey(FileLinkKey(c.name, 0));
    EXPECT_EQ(link.GetExtension(), c.extension);
    EXPECT_EQ(link.GetFileName(), c.fileName);
    EXPECT_EQ(link.GetName(), c.name);
  }
}

TEST(FileLink, Constructions) {
  EXPECT_EQ(QM_FileLink3().value, FileLinkKey(u"", 0));
  EXPECT_EQ(QM_FileLink3::ConstructResource(5, u"common_res.dll").value, FileLinkKey(u"common_res.dll", 5));
  EXPECT_EQ(QM_FileLink3::ConstructResource(-2, u"m").value.key, -2);  // sign-extended
  const LinkedFileData module5(5, u"common_res.dll");
  EXPECT_EQ(QM_FileLink3::ConstructFromFileData(module5).value, QM_FileLink3::ConstructResource(5, u"common_res.dll").value);
  // The same 32 bits give different keys by the two routes: -2 passed as an int stays -2, while
  // the unsigned id 0xFFFFFFFE becomes 4294967294. The routes agree for small ids such as the 5
  // above.
  const LinkedFileData high(0xFFFFFFFEu, u"m");
  EXPECT_EQ(QM_FileLink3::ConstructFromFileData(high).value.key, 0xFFFFFFFEll);  // zero-extended

  // Embedded bytes without a resource id take consecutive counter values, from 0 in a fresh
  // process (nothing else in this program takes them).
  const LinkedFileData plain = LinkedFileData::ConstructFromName(u"C:\\p.jpg");
  // Peeking does not use up a value: the first link built below still gets the number seen here.
  const DWORD first = PeekLinkCounter();
  EXPECT_EQ(first, 0u);
  for (DWORD i = 0; i < 3; ++i) {
    const QM_FileLink3 l = QM_FileLink3::ConstructFromFileData(plain);
    EXPECT_EQ(l.value, FileLinkKey(u"C:\\p.jpg", first + i));
  }
  // Three links were built, so the counter moved by exactly three. The resource links built
  // earlier took no number, or the first peek would not have been 0.
  EXPECT_EQ(PeekLinkCounter(), first + 3);

  // A disk file is keyed by its modification time; an unreadable one by 0.
  const std::string self = std::string(LINK_TEST_FIXTURES) + "/named.bin";
  // Only the sign is checked, because the modification time depends on when the fixture was
  // written to this disk.
  const QM_FileLink3 disk = QM_FileLink3::ConstructFromPath(crt::Utf16FromUtf8(self));
  EXPECT_GT(disk.value.key, 0);
  EXPECT_EQ(QM_FileLink3::ConstructFromPath(u"C:\\no\\such.png").value.key, 0);
}

// Counts the notifications a parameter sends. The tests declare it after the parameter it listens
// to, so it is destroyed first; each test therefore removes it before returning, or the parameter
// would keep a pointer to a dead object.
struct Counter : MediaControl {
  int calls = 0;
  void OnParamChanged(MediaControl*) override { ++calls; }
};

TEST(FileLink, AssignAndReadDoNotNotify) {
  QM_ImageFileLink link;
  Counter counter;
  link.AddControl(&counter);
  // Assign replaces the value without telling the listeners, unlike the Undo, Redo and successful
  // import calls in the tests below.
  link.Assign(QM_FileLink3::ConstructResource(6, u"common_res.dll"));
  EXPECT_EQ(link.value, FileLinkKey(u"common_res.dll", 6));

  QM_IOF_W w;
  WriteFileLinkKey(w, FileLinkKey(u"C:\\new.png", -7));
  ResourceBuffer buf(w.Bytes().data(), w.Bytes().size());
  QM_IOF_Reader ar(&buf);
  ReadImageFileLink(ar, link);
  EXPECT_EQ(link.value, FileLinkKey(u"C:\\new.png", -7));
  EXPECT_EQ(counter.calls, 0);
  // The value has changed twice by now, yet the undo snapshot is still the empty key, because it
  // moves on with a notification and none was sent.
  EXPECT_EQ(link.UndoControl().Saved(), FileLinkKey(u"", 0));  // the snapshot taken at construction
  link.RemoveControl(&counter);
}

TEST(ImageFileLink, UndoFollowsNameAndKey) {
  QM_ImageFileLink link;
  Counter counter;
  link.AddControl(&counter);
  // The link registers its own undo control when it is constructed, so that one comes first and
  // the counter second.
  ASSERT_EQ(link.ControlCount(), 2u);
  EXPECT_EQ(link.ControlAt(0), &link.UndoControl());

  link.UndoControl().PushHistory();  // remembers ("", 0)
  link.value = FileLinkKey(u"a.png", 1);
  // Writing to value directly informs nobody. This call makes the undo control take its new
  // snapshot and raises the counter to 1.
  link.Notify(nullptr);
  EXPECT_EQ(link.UndoControl().Saved(), FileLinkKey(u"a.png", 1));
  EXPECT_EQ(counter.calls, 1);

  // Undo puts the remembered key back and notifies, so listeners see it as an ordinary change: the
  // counter goes from 1 to 2, and Redo takes it to 3.
  link.UndoControl().Undo();
  EXPECT_EQ(link.value, FileLinkKey(u"", 0));
  EXPECT_EQ(counter.calls, 2);
  link.UndoControl().Redo();
  EXPECT_EQ(link.value, FileLinkKey(u"a.png", 1));
  EXPECT_EQ(counter.calls, 3);
  link.UndoControl().Redo();  // nothing to redo: restores and notifies all the same
  EXPECT_EQ(counter.calls, 4);

  // Copies have their own history and bind it to themselves.
  QM_ImageFileLink copy(link);
  EXPECT_EQ(copy.value, link.value);
  // The listeners of the source are not copied. The counter stays with the original, and the copy
  // holds just its own undo control.
  EXPECT_EQ(copy.ControlCount(), 1u);
  EXPECT_TRUE(copy.UndoControl().History().Empty());
  // Filling the vector copies the links, and the emplace_back after it can move them to new
  // storage. Each element must still point at the undo control inside itself; a pointer carried
  // over from the old place would dangle.
  std::vector<QM_ImageFileLink> many(3, copy);
  many.emplace_back();
  for (auto& l : many) EXPECT_EQ(l.ControlAt(0), &l.UndoControl());
  link.RemoveControl(&counter);
}

TEST(ImageFileLink, ImportWithoutAPathChangesNothing) {
  QM_ImageFileLink link(QM_FileLink3::ConstructResource(5, u"common_res.dll"));
  Counter counter;
  link.AddControl(&counter);
  // None of these three calls yields a path, so the key must stay as it was and no notification
  // may go out. The final count of 1 covers this as well.
  link.Import(0, nullptr);
  link.Import(-1, nullptr);
  link.ImportFromPath(u"", nullptr);
  EXPECT_EQ(link.value, FileLinkKey(u"common_res.dll", 5));

  FileLinkServices services;
  // This replacement importer accepts any path and answers with key 42, so the test needs no real
  // picture on disk.
  services.importImageFile = [](const vki_string& path, FileLinkKey* key) {
    *key = FileLinkKey(path, 42);
    return true;
  };
  SetFileLinkServices(services);
  link.ImportFromPath(u"C:\\x.jpg", nullptr);
  // The services are shared by the whole process. Putting the default set back keeps the
  // replacement importer out of later tests.
  SetFileLinkServices(FileLinkServices{});
  EXPECT_EQ(link.value, FileLinkKey(u"C:\\x.jpg", 42));
  // The one notification comes from the successful import; the three calls without a path added
  // none.
  EXPECT_EQ(counter.calls, 1);
  link.RemoveControl(&counter);
}

TEST(NamedFileLink, OnlyTheImageListsCompare) {
  QM_NamedFileLinkData a;
  a.name = u"one";
  a.links.emplace_back(QM_FileLink3::ConstructResource(1, u"m"));
  QM_NamedFileLinkData b = a;
  b.name = u"two";
  b.number = 9;
  // Name and number both differ here, yet the values count as equal because only the links take
  // part in the comparison.
  EXPECT_TRUE(ParamTraits<QM_NamedFileLinkData>::Equal(a, b));
  // Changing the key of a single link is enough to make the lists differ, and so is a different
  // length, tested next.
  b.links[0].value.key = 2;
  EXPECT_FALSE(ParamTraits<QM_NamedFileLinkData>::Equal(a, b));
  b.links.clear();
  EXPECT_FALSE(ParamTraits<QM_NamedFileLinkData>::Equal(a, b));

  QM_NamedFileLink param;
  Counter counter;
  param.AddControl(&counter);
  // Set reports whether the value changed, and change is judged by the links alone. Both lists are
  // empty here, so the new name and number do not count and the listener is not called.
  EXPECT_FALSE(param.Set(QM_NamedFileLinkData{u"renamed", {}, 3}));  // same (empty) list
  EXPECT_TRUE(param.Set(a));
  EXPECT_EQ(param.value.links.size(), 1u);
  // Storing the value copies its links, and the stored link must be bound to its own undo control,
  // not to the one in a.
  EXPECT_EQ(param.value.links[0].ControlAt(0), &param.value.links[0].UndoControl());
  EXPECT_EQ(counter.calls, 1);
  param.RemoveControl(&counter);
}

TEST(EmbeddedFile, PathAndBytes) {
  EmbeddedFile f;
  f.SetPath(u"C:\\a\\b.png");
  f.SetBytes("1234", 4);
  // Setting the path it already has keeps the bytes; setting a different one, further down, drops
  // them.
  f.SetPath(u"C:\\a\\b.png");
  EXPECT_EQ(f.Size(), 4u);
  EXPECT_EQ(f.GetFileName(), u"b.png");
  // A copy owns separate storage. That is why it still has its four bytes after the path of the
  // original changes and the original becomes empty.
  EmbeddedFile copy = f;
  EXPECT_NE(copy.Data(), f.Data());
  EXPECT_EQ(copy.bytes, f.bytes);
  f.SetPath(u"C:\\other.png");
  EXPECT_EQ(f.Size(), 0u);
  EXPECT_EQ(f.Data(), nullptr);
  EXPECT_EQ(copy.Size(), 4u);
  EXPECT_EQ(EmbeddedFile{}.GetFileName(), u"");
}

// ---- Module resources -----------------------------------------------------------------------------

std::string Text(const EmbeddedFile& f) { return std::string(reinterpret_cast<const char*>(f.Data()), f.Size()); }

// Reads a fixture in blocks of up to 256 bytes, in binary mode so that no byte is translated. A
// file that cannot be opened gives an empty string.
std::string Fixture(const char* name) {
  std::string path = std::string(LINK_TEST_FIXTURES) + "/" + name;
  FILE* fp = std::fopen(path.c_str(), "rb");
  std::string out;
  if (fp == nullptr) return out;
  char buf[256];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
  std::fclose(fp);
  return out;
}

TEST(LoadFromModule, DdsThenRcdataThenProgramWhenAbsent) {
  // The search path is shared by the whole process, so it is saved here and restored after the
  // loop.
  const auto savedPath = res::ModuleSearchPath();
  res::SetModuleSearchPath({LINK_TEST_BUILT});
  // The program's own resources are consulted only when the named module is absent or no module is
  // named. Id 5 shows the difference: the program has it, but asking test_module.dll for it fails,
  // because that module loads and simply lacks it. For the id 0x10000 + 78 = 65614, the low 16
  // bits are 78, so it finds the same resource as 78.
  struct Case {
    const char* what;
    DWORD id;
    const char16_t* module;
    const char* fixture;  // null: not found
  } cases[] = {
      {"module DDS", 78, u"test_module.dll", "module78.bin"},
      {"module RT_RCDATA", 90, u"test_module.dll", "effect90.bin"},
      {"only 16 bits of the id", 0x10000 + 78, u"test_module.dll", "module78.bin"},
      {"not in the module", 5, u"test_module.dll", nullptr},
      {"absent module: the program's own", 5, u"absent.dll", "picture5.bin"},
      {"no module: the program's own", 90, u"", "effect90.bin"},
      {"nowhere", 77, u"absent.dll", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkedFileData d(c.id, c.module);
    // The object starts with known bytes so that a failed lookup can be seen to leave them alone,
    // while a successful one replaces them.
    d.file.SetBytes("untouched", 9);
    const bool found = d.LoadFromModule();
    EXPECT_EQ(found, c.fixture != nullptr);
    EXPECT_EQ(Text(d.file), c.fixture ? Fixture(c.fixture) : "untouched");
  }
  res::SetModuleSearchPath(savedPath);
}

// ---- Registries -----------------------------------------------------------------------------------

struct TestObject : QM_ABObj_Constructor {
  // The registry tests stop once Load has run, so nothing needs a drawable object from here.
  QM_ABObj* CreateObject() override { return nullptr; }
  // Keeps the version passed in from the class header and reads the single int that Record writes
  // after it. If that int is cut short, ReadInt throws and the error leaves through this method.
  bool Load(QM_IOF_Virtual& ar, int version) {
    readVersion = version;
    ar.ReadInt(field);
    return false;  // the result is not examined
  }
  int field = 0;
  // Starts at a value no test writes, so an object whose Load never ran cannot pass for one read
  // with version 3.
  int readVersion = -1;
};
// These types add nothing; they exist because registration distinguishes reader classes by type.
// Load is inherited, which lets the test cast the result for either registered name to TestObject.
struct OtherObject : TestObject {};
struct ThirdObject : TestObject {};
struct FourthObject : TestObject {};

// Builds the bytes of one object: the class header with name and version, then the four-byte field
// that TestObject::Load expects.
Bytes Record(const char16_t* name, int version, int field) {
  QM_IOF_W w;
  WriteClassHeader(w, name, version);
  w.WriteInt(field);
  return w.TakeBytes();
}

TEST(Registry, ExactNamesAndOneEntryPerReaderClass) {
  ReaderRegistryMap registry;
  RegisterObjectReader<TestObject>(registry, u"QM_TestObject");
  RegisterObjectReader<TestObject>(registry, u"QM_TestObjectAgain");  // same reader class: not entered
  RegisterObjectReader<OtherObject>(registry, u"QM_Other");
  EXPECT_EQ(registry.size(), 2u);
  EXPECT_EQ(registry.count(u"QM_TestObjectAgain"), 0u);
  // Another class under a taken name replaces the entry.
  ReaderRegistryMap replaced = registry;
  // The name QM_Other is already taken, so the entry count stays at 2 and only the reader behind
  // the name changes. The work is done on a copy, which leaves the first registry available for
  // comparison.
  RegisterObjectReader<FourthObject>(replaced, u"QM_Other");
  EXPECT_EQ(replaced.size(), 2u);
  EXPECT_NE(replaced.at(u"QM_Other"), registry.at(u"QM_Other"));

  // Names must match exactly: a different case, a missing last letter and a trailing space all
  // fail.
  struct Case {
    const char16_t* name;
    bool found;
  } cases[] = {{u"QM_TestObject", true}, {u"QM_Other", true},    {u"qm_testobject", false},
               {u"QM_TestObjec", false}, {u"QM_TestObject ", false}, {u"QM_2D_Light", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(crt::Utf8FromUtf16(c.name));
    const Bytes bytes = Record(c.name, 3, 77);
    ResourceBuffer buf(bytes.data(), bytes.size());
    QM_IOF_Reader ar(&buf);
    // The caller owns the returned object, so it goes straight into a unique_ptr. An unknown name
    // gives null here instead of an exception.
    std::unique_ptr<QM_ABObj_Constructor> object(CreateObjectFromArchive(ar, registry));
    EXPECT_EQ(object != nullptr, c.found);
    if (object) {
      auto* t = static_cast<TestObject*>(object.get());
      EXPECT_EQ(t->field, 77);
      EXPECT_EQ(t->readVersion, 3);
      EXPECT_EQ(buf.Remaining(), 0u);
    } else {
      EXPECT_EQ(buf.Remaining(), 4u);  // the header is consumed, the record is not
    }
  }
}

TEST(Registry, UnknownClassFailsTheLoad) {
  const Bytes bytes = Record(u"QM_NotBuilt", 1, 0);
  ResourceBuffer buf(bytes.data(), bytes.size());
  QM_IOF_Reader ar(&buf);
  // Where CreateObjectFromArchive returns null for an unknown name, this call throws, so a caller
  // need not test the result.
  EXPECT_THROW(RequireObjectFromArchive(ar), DocumentError);
}

TEST(Registry, ErrorInsideARecordFreesTheObject) {
  ReaderRegistryMap registry;
  RegisterObjectReader<ThirdObject>(registry, u"QM_Third");
  Bytes bytes = Record(u"QM_Third", 1, 5);
  // Three of the four bytes of the field remain, so the header reads normally, the object is
  // created, and the error strikes inside its Load.
  bytes.pop_back();  // the field is cut
  ResourceBuffer buf(bytes.data(), bytes.size());
  QM_IOF_Reader ar(&buf);
  EXPECT_THROW(CreateObjectFromArchive(ar, registry), DocumentError);  // leak checked by the sanitizer build
}

// ---- Records of parameter types ---------------------------------------------------------------------

TEST(Records, RoundTripWithoutNotification) {
  MediaRectangle rect;
  rect.xMin.value = -1;
  rect.xMax.value = 2;
  rect.yMin.value = -3;
  rect.yMax.value = 4;
  rect.offsetX.value = 5;
  rect.offsetY.value = -6;
  SmartColorHSB color;
  color.hue.value = 120;
  color.saturation.value = 50;
  color.brightness.value = 75;
  color.red = 0.25f;  // not what the HSB values give: stored as saved
  color.green = 0.5f;
  color.blue = 0.75f;
  color.alpha = 1.0f;
  std::vector<MediaParamT<int>> ints;
  ints.emplace_back(7);
  ints.emplace_back(-8);

  QM_IOF_W w;
  WriteMediaRectangle(w, rect);
  SaveSmartColorHSB(w, color);
  WriteIntParamVector(w, ints);
  // The rectangle is six ints (24 bytes), the colour three ints and four floats (28), and the list
  // a count with two ints (12), 64 bytes in all.
  ASSERT_EQ(w.Bytes().size(), 6u * 4 + 7u * 4 + 4 + 2 * 4);

  MediaRectangle rect2;
  SmartColorHSB color2;
  std::vector<MediaParamT<int>> ints2;
  // One counter listens to a field of the rectangle and a field of the colour. Both receive new
  // values while reading, and the count must stay 0.
  Counter counter;
  rect2.xMin.AddControl(&counter);
  color2.hue.AddControl(&counter);
  ResourceBuffer buf(w.Bytes().data(), w.Bytes().size());
  QM_IOF_Reader ar(&buf);
  ReadMediaRectangle(ar, rect2);
  LoadSmartColorHSB(ar, color2);
  ReadIntParamVector(ar, ints2);
  EXPECT_EQ(buf.Remaining(), 0u);
  EXPECT_EQ(counter.calls, 0);
  EXPECT_EQ(rect2.xMin.value, -1);
  EXPECT_EQ(rect2.yMax.value, 4);
  EXPECT_EQ(rect2.offsetY.value, -6);
  EXPECT_EQ(color2.hue.value, 120u);
  EXPECT_EQ(color2.brightness.value, 75u);
  EXPECT_EQ(color2.red, 0.25f);
  EXPECT_EQ(color2.alpha, 1.0f);
  ASSERT_EQ(ints2.size(), 2u);
  EXPECT_EQ(ints2[1].value, -8);
  rect2.xMin.RemoveControl(&counter);
  color2.hue.RemoveControl(&counter);

  // Writing the values read back and comparing all the bytes also covers the fields that are not
  // checked one by one above.
  QM_IOF_W again;
  WriteMediaRectangle(again, rect2);
  SaveSmartColorHSB(again, color2);
  WriteIntParamVector(again, ints2);
  EXPECT_EQ(again.Bytes(), w.Bytes());
}

struct Vec3 {
  float x, y, z;
};
struct TestQuad {
  MediaParamTB<Vec3> corners[4];
  // Returns a reference so that a corner can be filled in place; the const overload serves a quad
  // that is only read.
  MediaParamTB<Vec3>& Corner(int i) { return corners[i]; }
  const MediaParamTB<Vec3>& Corner(int i) const { return corners[i]; }
};

TEST(Records, QuadCornersInOrder) {
  TestQuad q;
  // Corner i holds (i, 10 + i, -i), so corners or axes written in the wrong order give different
  // floats at the positions checked below.
  for (int i = 0; i < 4; ++i) q.corners[i].value = Vec3{float(i), float(10 + i), float(-i)};
  QM_IOF_W w;
  WriteMediaQuad(w, q);
  // Four corners of three floats make 4 * 3 * 4 = 48 bytes, with no count in front.
  ASSERT_EQ(w.Bytes().size(), 48u);
  float f[12];
  std::memcpy(f, w.Bytes().data(), 48);
  // An axis of a corner sits at index 3 * corner + axis, so corner 1 starts at 3 and the z of
  // corner 3 is at 3 * 3 + 2 = 11.
  EXPECT_EQ(f[3], 1.0f);   // corner 1, x
  EXPECT_EQ(f[4], 11.0f);  // corner 1, y
  EXPECT_EQ(f[11], -3.0f); // corner 3, z
  TestQuad back;
  ResourceBuffer buf(w.Bytes().data(), w.Bytes().size());
  QM_IOF_Reader ar(&buf);
  ReadMediaQuad(ar, back);
  EXPECT_EQ(back.corners[2].value.y, 12.0f);
  EXPECT_EQ(buf.Remaining(), 0u);
}

TEST(Records, StaticTextParamsAsOneBlock) {
  StaticTextParams p;
  p.string1.value = u"first";
  p.string2.value = u"";
  p.unsigned1.value = 1;
  p.int1.value = -2;
  p.int2.value = 3;
  p.colour1.value = 0x00FF8040;
  p.int3.value = 4;
  p.int4.value = 5;
  p.int5.value = 6;
  p.colour2.value = 0xFFFFFFFF;
  p.unsigned2.value = 7;
  p.unsigned3.value = 8;
  p.int6.value = -9;
  p.colour3.value = 0;
  p.unsigned4.value = 10;
  QM_IOF_W w;
  SaveStaticTextParams(w, p);
  // The first string takes a four-byte length and five two-byte units, 14 bytes; the empty one is
  // just its length, 4; the thirteen numbers take 52. That makes 70.
  ASSERT_EQ(w.Bytes().size(), (4u + 10u) + 4u + 13u * 4u);
  StaticTextParams back;
  ResourceBuffer buf(w.Bytes().data(), w.Bytes().size());
  QM_IOF_Reader ar(&buf);
  LoadStaticTextParams(ar, back);
  EXPECT_EQ(buf.Remaining(), 0u);
  EXPECT_EQ(back.string1.value, u"first");
  EXPECT_EQ(back.colour1.value, 0x00FF8040u);
  EXPECT_EQ(back.colour2.value, 0xFFFFFFFFu);
  EXPECT_EQ(back.int6.value, -9);
  EXPECT_EQ(back.unsigned4.value, 10u);
  QM_IOF_W again;
  SaveStaticTextParams(again, back);
  EXPECT_EQ(again.Bytes(), w.Bytes());
}

struct TestPoint {
  Vec3 value{0, 0, 0};
};

TEST(Records, PointListsAndTheirCounts) {
  std::vector<QM_SafePtr<TestPoint>> points;
  points.emplace_back(new TestPoint{{1, 2, 3}});
  points.emplace_back(new TestPoint{{-4, 5.5f, 6}});
  QM_IOF_W w;
  WritePointVector(w, points);
  // A four-byte count and two points of three floats: 4 + 24 = 28 bytes.
  ASSERT_EQ(w.Bytes().size(), 4u + 2u * 12u);
  std::vector<QM_SafePtr<TestPoint>> back;
  {
    ResourceBuffer buf(w.Bytes().data(), w.Bytes().size());
    QM_IOF_Reader ar(&buf);
    ReadPointVector(ar, back);
    EXPECT_EQ(buf.Remaining(), 0u);
  }
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1]->value.y, 5.5f);
  // The list is the sole owner of each point it read; an extra reference left by the reader would
  // keep the point alive after the list is gone.
  EXPECT_EQ(back[0].UseCount(), 1);

  // A count whose points cannot fit in the bytes left is refused before anything is made.
  Bytes hostile = w.Bytes();
  // The lowest byte of the count comes first, so this turns 2 into 3. Three points need 36 bytes
  // and only 24 follow.
  hostile[0] = 3;
  ResourceBuffer buf(hostile.data(), hostile.size());
  QM_IOF_Reader ar(&buf);
  std::vector<QM_SafePtr<TestPoint>> none;
  EXPECT_THROW(ReadPointVector(ar, none), DocumentError);
  EXPECT_TRUE(none.empty());
}

}  // namespace
