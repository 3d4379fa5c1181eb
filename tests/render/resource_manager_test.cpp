// The document resource manager without a device: its document part read, looked up and
// written back, damaged parts refused, the screen block, the device-loss registry, and the
// module resources it reads (a resource module of the tests and an absent one).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "model/archive_writer.h"
#include "tests/render/doc_part.h"
#include "model/guid_text.h"
#include "model/resource_manager.h"
#include "res/resources.h"

namespace {
using render_test::Part;
using render_test::WritePart;

std::vector<BYTE> Bytes(const char* text) { return std::vector<BYTE>(text, text + std::strlen(text)); }

LinkedFileData Record(DWORD id, const vki_string& module, const char* bytes, const vki_string& path) {
  LinkedFileData r(id, module);
  r.file.path = path;
  r.file.bytes = Bytes(bytes);
  return r;
}

const FileLinkKey kSlide(u"C:\\show\\slide.jpg", 1700000000);
const FileLinkKey kModulePic(u"absent_res.dll", 5);
const FileLinkKey kList(u"C:\\show\\list.png", 3);
const FileLinkKey kEmpty(u"C:\\show\\nothing.png", 4);
const FileLinkKey kPair(u"C:\\show\\pair.png", 5);
const FileLinkKey kEffect(u"common_res.dll", 90);
const FileLinkKey kMesh(u"common_res.dll", 40);
const FileLinkKey kFrames(u"C:\\show\\anim.gif", 9);
const GUID kSnapshot = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

Part DemoPart() {
  Part p;
  p.images[kSlide] = {Record(0, u"", "JPEG bytes", kSlide.name)};
  p.images[kModulePic] = {Record(5, u"absent_res.dll", "PNG five", u"")};
  p.images[kList] = {Record(0, u"", "one", u"a.png"), Record(0, u"", "two", u"b.png"),
                     Record(0, u"", "three", u"c.png")};
  p.images[kEmpty] = {};
  p.floats[kList] = {0.5f, 1.0f, 1.5f};
  // Several records without a float list: the save adds none.
  p.images[kPair] = {Record(0, u"", "left", u"l.png"), Record(0, u"", "right", u"r.png")};
  p.files[kEffect] = {Record(90, u"common_res.dll", "\x01\x09\xFF\xFE effect", u"")};
  p.files[kMesh] = {Record(40, u"common_res.dll", "xof 0303txt", u"")};
  // Already carried by table 1: the raw entry stays as table 1 made it.
  p.files[kSlide] = {Record(0, u"", "other bytes", u"other.jpg")};
  p.snapshots.push_back({kSnapshot, Bytes("PNG snapshot")});
  p.frames[kFrames] = {{Bytes("frame one"), 0.1f}, {Bytes("frame two"), 0.2f}};
  return p;
}


std::unique_ptr<QM_DocResManager> Load(const std::vector<BYTE>& bytes, std::size_t* left = nullptr) {
  ResourceBuffer buffer(bytes.data(), bytes.size());
  QM_IOF_Reader reader(&buffer);
  std::unique_ptr<QM_DocResManager> m(LoadDocResManager(reader));
  if (left) *left = buffer.Remaining();
  return m;
}

std::vector<BYTE> Save(QM_DocResManager& m) {
  QM_IOF_W w;
  m.Save(w);
  return w.TakeBytes();
}

TEST(DocResPart, ReadLookedUpAndWrittenBackUnchanged) {
  const std::vector<BYTE> bytes = WritePart(DemoPart(), 4);
  std::size_t left = 1;
  auto m = Load(bytes, &left);
  EXPECT_EQ(left, 0u);
  DocResTables& t = m->Tables();

  // One texture entry per record (no device: the entries are null), floats only for several.
  EXPECT_EQ(t.textureSets[kList].textures.size(), 3u);
  EXPECT_EQ(t.textureSets[kList].floats, (std::vector<float>{0.5f, 1.0f, 1.5f}));
  EXPECT_EQ(t.textureSets[kSlide].textures.size(), 1u);
  EXPECT_TRUE(t.textureSets[kSlide].floats.empty());
  ASSERT_TRUE(t.textureSets.count(kEmpty));
  EXPECT_FALSE(t.textureSets[kEmpty].HasTextures());
  // A module picture decoded without its module records 800 x 600.
  EXPECT_EQ(t.textureSets[kModulePic].width, 800u);
  EXPECT_EQ(t.textureSets[kModulePic].height, 600u);
  // Table 3 does not replace what table 1 put into the raw entries.
  ASSERT_EQ(t.rawEntries[kSlide].size(), 1u);
  EXPECT_EQ(t.rawEntries[kSlide][0].file.bytes, Bytes("JPEG bytes"));
  EXPECT_EQ(t.fileEntries[kSlide][0].file.bytes, Bytes("other bytes"));
  // File data, frames and snapshots.
  QM_FileLink3 effect = QM_FileLink3::ConstructFromKey(kEffect);
  ASSERT_NE(m->GetFileData(effect), nullptr);
  EXPECT_EQ(m->GetFileData(effect)->file.bytes, Bytes("\x01\x09\xFF\xFE effect"));
  EXPECT_EQ(m->GetFileData(QM_FileLink3::ConstructFromKey({u"C:\\not\\carried.wav", 1})), nullptr);
  ASSERT_EQ(m->frameBuffers[kFrames].size(), 2u);
  EXPECT_EQ(m->frameBuffers[kFrames][1].value, 0.2f);
  EXPECT_EQ(m->frameBuffers[kFrames][1].size, 9u);
  ResourceKey snap;
  snap.guid = kSnapshot;
  EXPECT_EQ(t.snapshotImages.count(snap), 1u);
  // No device: the mesh stays unloaded, and is tried again later.
  EXPECT_FALSE(m->GetMesh(QM_FileLink3::ConstructFromKey(kMesh), 32)->Loaded());
  // A picture file that the document does not carry: an empty set, an empty raw entry.
  TextureSet* none = m->GetTextures(QM_FileLink3::ConstructFromKey({u"C:\\elsewhere.png", 2}));
  EXPECT_FALSE(none->HasTextures());
  EXPECT_TRUE(t.rawEntries.count({u"C:\\elsewhere.png", 2}));

  EXPECT_EQ(Save(*m), bytes);
  // Saving twice loses nothing either.
  EXPECT_EQ(Save(*m), bytes);
}

TEST(DocResPart, EachVersionReadsItsTables) {
  const Part p = DemoPart();
  for (int version = 1; version <= 5; ++version) {
    std::size_t left = 1;
    auto m = Load(WritePart(p, version), &left);
    EXPECT_EQ(left, 0u) << version;
    EXPECT_EQ(m->Tables().fileEntries.size(), version >= 2 ? 3u : 0u) << version;
    EXPECT_EQ(m->Tables().snapshotImages.size(), version >= 3 ? 1u : 0u) << version;
    EXPECT_EQ(m->frameBuffers.size(), version >= 4 ? 1u : 0u) << version;
  }
}

TEST(DocResPart, MinimalPartIsSixtyBytes) {
  QM_DocResManager m;
  EXPECT_EQ(Save(m).size(), 60u);
}

TEST(DocResPart, EveryTruncationIsRefused) {
  const std::vector<BYTE> bytes = WritePart(DemoPart(), 4);
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    std::vector<BYTE> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(Load(cut), DocumentError) << n;
  }
}

TEST(DocResPart, HostileCountsAndSizesAreRefused) {
  // A negative frame size.
  Part p;
  p.frames[kFrames] = {{Bytes("abcd"), 1.0f}};
  std::vector<BYTE> bytes = WritePart(p, 4);
  // The frame's size sits 4 + 4 + 4 bytes (value, bytes) before the end.
  const std::size_t sizeAt = bytes.size() - 4 - 4 - 4;
  const int negative = -4;
  std::memcpy(&bytes[sizeAt], &negative, 4);
  EXPECT_THROW(Load(bytes), DocumentError);
  // A count far beyond the bytes.
  std::vector<BYTE> empty = WritePart(Part{}, 4);
  const int huge = 0x7FFFFFFF;
  std::memcpy(&empty[empty.size() - 20], &huge, 4);  // table 1's count
  EXPECT_THROW(Load(empty), DocumentError);
}

TEST(DocResManagerSlot, CurrentManagerAndScreenBlock) {
  SetCurrentDocResManager(nullptr);
  ScreenBlock* def = GetScreenBlock();
  EXPECT_EQ(def->scaleX, 0.0f);
  EXPECT_EQ(def->height, 0);
  EXPECT_EQ(def->quad.v[0].v, 1.0f);
  QM_DocResManager m;
  SetCurrentDocResManager(&m);
  EXPECT_EQ(GetScreenBlock(), &m.Screen());
  SetCurrentDocResManager(nullptr);
  EXPECT_EQ(GetScreenBlock(), def);
}

TEST(DocResManagerCollect, CollectionFillsTheTablesThatAreWritten) {
  QM_DocResManager m;
  SetCurrentDocResManager(&m);
  m.Tables().GetEntries(kEffect) = {Record(90, u"common_res.dll", "fx", u"")};
  m.CollectFile(QM_FileLink3::ConstructFromKey(kEffect));
  m.CollectFile(QM_FileLink3());  // no name: nothing
  EXPECT_EQ(m.Tables().fileEntries.size(), 1u);
  // An image through the link service.
  QM_ImageFileLink image(QM_FileLink3::ConstructFromKey(kList));
  m.Tables().GetEntries(kList) = {Record(0, u"", "one", u"a.png")};
  m.Tables().textureSets[kList].floats = {2.0f};
  GetFileLinkServices().collectImage(image);
  EXPECT_EQ(m.Tables().imageEntries[kList].size(), 1u);
  EXPECT_EQ(m.Tables().imageFloatLists[kList], std::vector<float>{2.0f});
  // An image with frame textures hands its frames to table 5.
  m.frameTextureSets[kFrames].floats = {0.1f};
  m.frameBuffers[kFrames].resize(1);
  m.frameBuffers[kFrames][0].Allocate(3);
  m.CollectImage(QM_ImageFileLink(QM_FileLink3::ConstructFromKey(kFrames)));
  EXPECT_EQ(m.collectedFrameBuffers[kFrames].size(), 1u);
  auto again = Load(Save(m));
  EXPECT_EQ(again->Tables().fileEntries[kEffect][0].file.bytes, Bytes("fx"));
  EXPECT_EQ(again->frameBuffers[kFrames][0].size, 3u);
  SetCurrentDocResManager(nullptr);
}

TEST(DocResManagerEntries, ImportsAndAddedEntries) {
  QM_DocResManager m;
  SetCurrentDocResManager(&m);
  // An imported picture file the document does not carry: a key, an empty raw entry, no texture.
  QM_ImageFileLink link;
  link.ImportFromPath(u"C:\\pictures\\new.png", nullptr);
  EXPECT_EQ(link.GetName(), u"C:\\pictures\\new.png");
  EXPECT_TRUE(m.Tables().rawEntries.count(link.Key()));
  EXPECT_FALSE(m.Tables().textureSets[link.Key()].HasTextures());
  QM_ImageFileLink valued = m.ImportImageFile(u"C:\\pictures\\timed.png", 2.5f);
  EXPECT_EQ(m.Tables().textureSets[valued.Key()].floats, std::vector<float>{2.5f});
  // An added file entry is keyed by its path and the link counter; a module entry by module
  // and id.
  const DWORD counter = PeekLinkCounter();
  QM_ImageFileLink added = m.AddImageEntry(Record(0, u"", "bytes", u"C:\\a.png"));
  EXPECT_EQ(added.Key(), FileLinkKey(u"C:\\a.png", counter));
  EXPECT_EQ(m.Tables().textureSets[added.Key()].textures.size(), 1u);
  EXPECT_EQ(m.Tables().rawEntries[added.Key()].size(), 1u);
  QM_ImageFileLink list = m.AddImageListEntries(
      {Record(7, u"absent_res.dll", "x", u""), Record(8, u"absent_res.dll", "y", u"")}, {0.1f, 0.2f});
  EXPECT_EQ(list.Key(), FileLinkKey(u"absent_res.dll", 7));
  EXPECT_EQ(m.Tables().textureSets[list.Key()].textures.size(), 2u);
  EXPECT_EQ(m.Tables().textureSets[list.Key()].floats, (std::vector<float>{0.1f, 0.2f}));
  EXPECT_EQ(m.GetTexturesForLinks({list, added}).size(), 2u);
  // A second call for a set that has textures changes nothing.
  m.AddImageListEntries({Record(7, u"absent_res.dll", "x", u"")}, {});
  EXPECT_EQ(m.Tables().rawEntries[list.Key()].size(), 2u);
  SetCurrentDocResManager(nullptr);
}

class Recorder : public VKI_LosableObj {
 public:
  explicit Recorder(std::vector<const Recorder*>* log) : log_(log) {}
  void OnDeviceLost() override { log_->push_back(this); }
  void OnDeviceReset() override { log_->push_back(this); }

 private:
  std::vector<const Recorder*>* log_;
};

TEST(LosableRegistry, RegistrationOrderAndRemoval) {
  std::vector<const Recorder*> log;
  {
    Recorder outside(&log);  // no manager current: never told
    EXPECT_FALSE(outside.Registered());
  }
  QM_DocResManager m;
  SetCurrentDocResManager(&m);
  auto a = std::make_unique<Recorder>(&log);
  auto b = std::make_unique<Recorder>(&log);
  EXPECT_NE(a->Name().name, b->Name().name);
  EXPECT_EQ(a->Name().name.size(), 38u);
  EXPECT_EQ(m.LosableObjects().size(), 2u);
  // The same name twice keeps the first; null erases.
  RegisterLosableObj(m.LosableObjects(), a->Name(), b.get());
  EXPECT_EQ(m.LosableObjects().at(a->Name()), a.get());
  m.ReleaseAllDeviceObjects();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], a->Name() < b->Name() ? a.get() : b.get());  // key order
  // Destroyed while another manager is current: it still leaves its own registry.
  QM_DocResManager other;
  SetCurrentDocResManager(&other);
  b.reset();
  EXPECT_EQ(m.LosableObjects().size(), 1u);
  RegisterLosableObj(m.LosableObjects(), a->Name(), nullptr);
  EXPECT_TRUE(m.LosableObjects().empty());
  log.clear();
  m.RestoreAllDeviceObjects();
  EXPECT_TRUE(log.empty());
  SetCurrentDocResManager(nullptr);
}

#ifdef RENDER_TEST_BUILT
// Modules are opened once per process and a missing one is remembered: the search path is set
// before any test looks for one.
class ModulePathEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { res::SetModuleSearchPath({RENDER_TEST_BUILT}); }
};
[[maybe_unused]] ::testing::Environment* const kModulePath =
    ::testing::AddGlobalTestEnvironment(new ModulePathEnvironment);

// The module of the tests is "common_res.dll" in the build folder; "absent_res.dll" is nowhere.
class ResourceModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = res::ModuleSearchPath();
    res::SetModuleSearchPath({RENDER_TEST_BUILT});
  }
  void TearDown() override { res::SetModuleSearchPath(saved_); }
  std::vector<std::string> saved_;
};

std::vector<BYTE> FileBytes(const char* name) {
  std::ifstream in(std::string(RENDER_TEST_FIXTURES) + "/" + name, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ResourceModuleTest, ModuleFirstWithAndWithoutTheModule) {
  ASSERT_NE(GetResourceModule(u"common_res.dll"), nullptr);
  EXPECT_EQ(GetResourceModule(u"absent_res.dll"), nullptr);
  QM_DocResManager m;
  // File data of a module link not carried by the document: the module's bytes.
  LinkedFileData* fx = m.GetFileData(QM_FileLink3::ConstructResource(90, u"common_res.dll"));
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->file.bytes, FileBytes("effect90.bin"));
  // Without the module nothing is found (this program has no resources of its own).
  LinkedFileData* none = m.GetFileData(QM_FileLink3::ConstructResource(90, u"absent_res.dll"));
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->file.bytes.empty());
  // Frames of a module link: one buffer holding the resource.
  FrameBufferList frames;
  m.LoadFileBytes(QM_FileLink3::ConstructResource(78, u"common_res.dll"), frames);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size, FileBytes("picture78.png").size());
  frames.clear();
  m.LoadFileBytes(QM_FileLink3::ConstructFromKey({u"C:\\anim.gif", 1}), frames);
  EXPECT_TRUE(frames.empty());
  // A ".gif" link without frames in the document: a frame set without textures.
  FrameTextureSet* set = m.GetFrameTextures(QM_FileLink3::ConstructFromKey({u"C:\\anim.gif", 1}));
  EXPECT_FALSE(set->HasTextures());
  EXPECT_EQ(set->surfaceWidth, 0u);
}

TEST_F(ResourceModuleTest, ImageListsFromTheModuleOnly) {
  QM_DocResManager m;
  TextureSet* list = m.GetImageListTextures(QM_FileLink3::ConstructResource(60, u"common_res.dll"));
  EXPECT_EQ(list->floats, (std::vector<float>{0.5f, 1.5f}));
  EXPECT_EQ(list->textures.size(), 2u);
  const FileLinkKey key(u"common_res.dll", 60);
  ASSERT_EQ(m.Tables().rawEntries[key].size(), 2u);
  EXPECT_EQ(m.Tables().rawEntries[key][1].file.path, u"list\\blue.png");
  // A picture read as an image list: its first word is a huge count; nothing is made.
  TextureSet* hostile = m.GetImageListTextures(QM_FileLink3::ConstructResource(61, u"common_res.dll"));
  EXPECT_FALSE(hostile->HasTextures());
  EXPECT_TRUE(hostile->floats.empty());
}
#endif

}  // namespace
