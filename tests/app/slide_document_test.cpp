/*
 * Builds slide show documents in memory, loads them with LoadProjectFromBytes, and checks either
 * the loaded fields or the show played from them. Document puts the records of WriteSlide between
 * the project header and a resource manager, so a test describes a slide by a SlideSpec and gets
 * bytes back. A successful load makes the project's resource manager the current one; that pointer
 * is global, so both fixtures clear it after each test. The play tests also set a device and a
 * render context, then drive the root by calling Update with rising times and read its current
 * slide and fade alpha.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "../d3d/d3d_fixture.h"
#include "model/archive_writer.h"
#include "model/render_device.h"
#include "shell/project_loader.h"
#include "shell/camera.h"
#include "shell/render_context.h"
#include "shell/saver_errors.h"
#include "shell/sound_object.h"

namespace {

// The defaults give a version 6 slide with one object in each list. WriteSlide ignores a field
// that the chosen version lacks, so setting mode on a version 4 slide changes no byte.
struct SlideSpec {
  int version = 6;
  int mode = 0;
  float fadeIn = 1, fadeOut = 1, display = 10;
  unsigned legacy = 0;
  int objects = 1;       // list 1: manual-timeline sounds
  int slideObjects = 1;  // list 2
};

// A slide record of any version, written field by field as the older formats had them.
void WriteSlide(QM_IOF_W& ar, const SlideSpec& s) {
  WriteClassHeader(ar, u"QM_SlideContainer", s.version);
  // The order of the writes is the format: a field moved or left out here shifts the reading of
  // what follows it.
  if (s.version >= 5) {
    ar.WriteInt(s.mode);
    ar.WriteFloat(s.fadeIn);
    ar.WriteFloat(s.fadeOut);
    ar.WriteFloat(s.display);
  } else {
    // The older layout holds whole times, so a fade-in of 1.5 would be stored as 1. Converting a
    // negative or non-finite float to unsigned is undefined, so such times belong only in slides
    // of version 5 and up.
    ar.WriteUInt(static_cast<unsigned>(s.fadeIn));
    ar.WriteUInt(static_cast<unsigned>(s.fadeOut));
    ar.WriteUInt(static_cast<unsigned>(s.display));
  }
  ar.WriteInt(7);
  ar.WriteWString(u"Slide 0");
  // The loader hands this value to the objects as their period, which is how the tests see it
  // again.
  if (s.version >= 3 && s.version <= 5) ar.WriteUInt(s.legacy);
  QM_2D_Light layer;
  layer.Save(ar);
  auto writeList = [&](int n) {
    ar.WriteInt(n);
    for (int i = 0; i < n; ++i) {
      QM_WAV_Constructor c;
      c.timing.Set(2);  // a periodic timeline, whose period old records set
      c.Save(ar);
    }
  };
  writeList(s.objects);
  // A version 1 record ends after list 1; writing a count of 0 here instead would be read as the
  // start of the next part.
  if (s.version >= 2) writeList(s.slideObjects);
}

std::vector<BYTE> Document(const std::vector<SlideSpec>& slides) {
  QM_IOF_W ar;
  ar.WriteWString(kProjectHeader);
  WriteClassHeader(ar, u"QM_SlideShow_Light", 1);
  // The count has to match the number of records that follow, since nothing else marks where the
  // slides end.
  ar.WriteInt(static_cast<int>(slides.size()));
  for (const SlideSpec& s : slides) WriteSlide(ar, s);
  ar.WriteInt(0);
  // Even an empty manager writes its part, and it comes last, so cutting the final byte of a
  // document damages this part and leaves the slides whole.
  QM_DocResManager manager;
  manager.Save(ar);
  return ar.TakeBytes();
}

class SlideDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterShellReaders(); }
  void TearDown() override { SetCurrentDocResManager(nullptr); }
};

// A result of 0 means either a stored period of 0 or a current timeline of another kind.
unsigned PeriodOf(QM_ABObj_Constructor* c) {
  auto* t = dynamic_cast<VKI_ManualTimeLine*>(c->timing.Current());
  return t != nullptr ? t->period.value : 0;
}

TEST_F(SlideDocumentTest, SlideRecordsOfEveryVersion) {
  struct Row {
    int version;
    unsigned legacy;
    float fadeIn;
    unsigned expectedPeriod;  // a stored 0 stays 0
    bool hasList2;
    int expectedMode;
  };
  // Taken from a fresh constructor rather than written as a number, so the version 6 row follows
  // the timeline's default if that changes.
  const unsigned ownPeriod = [] {
    QM_WAV_Constructor c;
    c.timing.Set(2);
    return PeriodOf(&c);
  }();
  // Versions 1 and 2 store no period and get 1000. Version 3 stores it in units a hundred times
  // larger, so 20 becomes 2000, while versions 4 and 5 keep 20 and 35 as they are. Version 6
  // leaves each object the period of its own record, so the 99 is never written.
  const Row rows[] = {
      {1, 0, 2, 1000, false, 0}, {2, 0, 3, 1000, true, 0}, {3, 20, 4, 2000, true, 0},
      {3, 0, 4, 0, true, 0},     {4, 20, 5, 20, true, 0},   {4, 0, 5, 0, true, 0},
      {5, 35, 1.5f, 35, true, 1}, {5, 0, 1.5f, 0, true, 1}, {6, 99, 2.5f, ownPeriod, true, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.version);
    SlideSpec s;
    s.version = r.version;
    s.legacy = r.legacy;
    s.fadeIn = r.fadeIn;
    // Set for each row, yet expected back only from version 5 on, because the older records have
    // no place for it and load as mode 0.
    s.mode = 1;
    // Two objects show that the period reaches the whole list and not just its first entry.
    s.objects = 2;
    LoadedProject p;
    std::vector<BYTE> doc = Document({s});
    ASSERT_EQ(LoadProjectFromBytes(doc.data(), doc.size(), &p), S_OK);
    ASSERT_EQ(p.root->slides.size(), 1u);
    QM_SlideContainer& slide = *p.root->slides[0];
    EXPECT_FLOAT_EQ(slide.fadeIn.value, r.fadeIn);
    EXPECT_FLOAT_EQ(slide.display.value, 10.0f);
    EXPECT_EQ(slide.mode.value, r.expectedMode);
    EXPECT_EQ(slide.intValue.value, 7);
    EXPECT_EQ(slide.name.value, u"Slide 0");
    ASSERT_TRUE(slide.scene);
    ASSERT_EQ(slide.constructors.size(), 2u);
    for (QM_ABObj_Constructor* c : slide.constructors) EXPECT_EQ(PeriodOf(c), r.expectedPeriod);
    EXPECT_EQ(slide.slideConstructors.size(), r.hasList2 ? 1u : 0u);
    EXPECT_EQ(CurrentDocResManager(), p.manager.get());
  }
}

TEST_F(SlideDocumentTest, VersionThreeLegacyDurationsAreClamped) {
  SlideSpec s;
  s.version = 3;
  s.legacy = 0xFFFFFFFFu;  // times 100 overflows 32 bits
  LoadedProject p;
  std::vector<BYTE> doc = Document({s});
  ASSERT_EQ(LoadProjectFromBytes(doc.data(), doc.size(), &p), S_OK);
  // The product is 429496729500. Cut to 32 bits it would be 4294967196, so only a clamp made
  // before the narrowing gives 2147483647.
  EXPECT_EQ(PeriodOf(p.root->slides[0]->constructors.front()), static_cast<unsigned>(INT_MAX));
}

TEST_F(SlideDocumentTest, WrittenSlidesReadBackTheSame) {
  QM_SlideShow_Light root;
  for (int i = 0; i < 2; ++i) {
    auto* slide = new QM_SlideContainer;
    slide->mode.value = i;
    // The two slides differ in mode and fade-in (0.5 and 1.5), so slides read back in the wrong
    // order would fail.
    slide->fadeIn.value = 0.5f + i;
    slide->fadeOut.value = 2.0f;
    slide->display.value = 3.25f;
    slide->name.value = u"Slide " + vki_string(1, static_cast<char16_t>(u'0' + i));
    slide->scene = QM_SafePtr<QM_2D_Light>(new QM_2D_Light);
    // Only list 2 is filled; the counts of 0 and 1 checked below would show the lists being
    // swapped or merged.
    slide->slideConstructors.push_back(new QM_WAV_Constructor);
    root.slides.emplace_back(slide);
  }
  auto* music = new QM_AudioFile;
  music->name = u"tune";
  music->file.path = u"C:\\Show\\tune.mp3";
  music->file.bytes = {1, 2, 3};
  root.music.emplace_back(music);
  QM_DocResManager manager;
  std::vector<BYTE> doc = WriteProjectDocument(root, manager);

  LoadedProject p;
  ASSERT_EQ(LoadProjectFromBytes(doc.data(), doc.size(), &p), S_OK);
  ASSERT_EQ(p.root->slides.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const QM_SlideContainer& s = *p.root->slides[i];
    EXPECT_EQ(s.mode.value, i);
    EXPECT_FLOAT_EQ(s.fadeIn.value, 0.5f + i);
    EXPECT_FLOAT_EQ(s.fadeOut.value, 2.0f);
    EXPECT_FLOAT_EQ(s.display.value, 3.25f);
    EXPECT_EQ(s.constructors.size(), 0u);
    EXPECT_EQ(s.slideConstructors.size(), 1u);
  }
  ASSERT_EQ(p.root->music.size(), 1u);
  EXPECT_EQ(p.root->music[0]->file.path, u"C:\\Show\\tune.mp3");
  EXPECT_EQ(p.root->music[0]->file.bytes.size(), 3u);
}

TEST_F(SlideDocumentTest, BadTimesPlayAsZero) {
  SlideSpec s;
  // These values need the float layout of version 5 and up. The load still succeeds: each unusable
  // time is replaced by 0 instead of the document being refused.
  s.fadeIn = std::numeric_limits<float>::quiet_NaN();
  s.fadeOut = -4.0f;
  s.display = std::numeric_limits<float>::infinity();
  LoadedProject p;
  std::vector<BYTE> doc = Document({s});
  ASSERT_EQ(LoadProjectFromBytes(doc.data(), doc.size(), &p), S_OK);
  EXPECT_EQ(p.root->slides[0]->fadeIn.value, 0.0f);
  EXPECT_EQ(p.root->slides[0]->fadeOut.value, 0.0f);
  EXPECT_EQ(p.root->slides[0]->display.value, 0.0f);
}

TEST_F(SlideDocumentTest, DamagedDocumentsFailWithTheMediaCode) {
  const std::vector<BYTE> good = Document({SlideSpec{}});
  std::vector<std::vector<BYTE>> bad;
  bad.push_back({});                                    // empty
  bad.push_back(Document({}));                          // no slides
  // The cuts fall inside the header, in the middle, and one byte before the end.
  for (std::size_t cut : {std::size_t{3}, good.size() / 2, good.size() - 1})
    bad.emplace_back(good.begin(), good.begin() + static_cast<long>(cut));  // truncated, also in the resource part
  {
    // An unknown scene-object class in list 1.
    QM_IOF_W ar;
    ar.WriteWString(kProjectHeader);
    WriteClassHeader(ar, u"QM_SlideShow_Light", 1);
    ar.WriteInt(1);
    WriteClassHeader(ar, u"QM_SlideContainer", 6);
    ar.WriteInt(0);
    ar.WriteFloat(1);
    ar.WriteFloat(1);
    ar.WriteFloat(1);
    ar.WriteInt(0);
    ar.WriteWString(u"s");
    QM_2D_Light layer;
    layer.Save(ar);
    ar.WriteInt(1);
    // What comes before this point is a well-formed record, so the class name alone has to make
    // the load fail.
    WriteClassHeader(ar, u"NoSuchEffect", 1);
    ar.WriteInt(0);
    ar.WriteInt(0);
    QM_DocResManager m;
    m.Save(ar);
    bad.push_back(ar.TakeBytes());
  }
  {
    // An unknown picture-layer class, and an unknown slide class.
    for (const char16_t* which : {u"layer", u"slide"}) {
      QM_IOF_W ar;
      ar.WriteWString(kProjectHeader);
      WriteClassHeader(ar, u"QM_SlideShow_Light", 1);
      ar.WriteInt(1);
      // Compared as strings, since comparing the two pointers would not compare their text.
      if (vki_string(which) == u"slide") {
        WriteClassHeader(ar, u"QM_OtherSlide", 1);
      } else {
        WriteClassHeader(ar, u"QM_SlideContainer", 6);
        ar.WriteInt(0);
        ar.WriteFloat(1);
        ar.WriteFloat(1);
        ar.WriteFloat(1);
        ar.WriteInt(0);
        ar.WriteWString(u"s");
        WriteClassHeader(ar, u"QM_3D_Light", 1);
      }
      // Zeros follow the unknown class so that there is still data to read; the document must not
      // fail merely by ending at the class header.
      for (int i = 0; i < 16; ++i) ar.WriteInt(0);
      bad.push_back(ar.TakeBytes());
    }
  }
  {
    // A huge slide count.
    QM_IOF_W ar;
    ar.WriteWString(kProjectHeader);
    WriteClassHeader(ar, u"QM_SlideShow_Light", 1);
    // The count claims 2147483647 slides and no byte follows. The load has to report the media
    // code, not fail in an attempt to allocate for that many.
    ar.WriteInt(0x7FFFFFFF);
    bad.push_back(ar.TakeBytes());
  }
  for (std::size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    LoadedProject p;
    // A failed load must leave no trace: the project gets no root, and the manager that was
    // current before stays current.
    QM_DocResManager* before = CurrentDocResManager();
    EXPECT_EQ(LoadProjectFromBytes(bad[i].data(), bad[i].size(), &p), kSaverErrMediaNotFound);
    EXPECT_FALSE(p.root);
    EXPECT_EQ(CurrentDocResManager(), before);
  }
}

TEST(SlideFade, AlphaByTimeAndMode) {
  struct Row {
    float e;
    bool held;
    float alpha;
  };
  // Fade-in 1, display 10, fade-out 1.
  const Row rows[] = {{0.0f, false, 1.0f},  {0.5f, false, 0.5f}, {1.0f, false, 0.0f}, {11.0f, false, 0.0f},
                      {11.5f, false, 0.5f}, {12.0f, false, 1.0f}, {13.0f, false, 1.0f}, {0.5f, true, 0.5f},
                      {11.5f, true, 0.0f},  {-3.0f, false, 1.0f}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.e);
    // Alpha is the strength of the black quad, so 1 is black and 0 the full picture. The fade-out
    // starts at 1 + 10 = 11, which makes 11.5 give 0.5 and 12 or later stay at 1. A time before
    // the start counts as black too. Holding removes the fade-out but not the fade-in.
    EXPECT_FLOAT_EQ(QM_SlideShow_Light::FadeAlpha(r.e, 1, 10, 1, r.held), r.alpha);
  }
  // A NaN time fails each comparison, so it has no natural place among the phases; the rule is
  // that it shows the picture.
  EXPECT_EQ(QM_SlideShow_Light::FadeAlpha(std::nanf(""), 1, 10, 1, false), 0.0f);
}

// The root played on a device: slide changes, the fade quad's alpha, held and single slides.
class SlideShowPlayTest : public DeviceTest {
 protected:
  void SetUp() override {
    // The base class goes first because it provides dev_, which is made current below.
    DeviceTest::SetUp();
    RegisterShellReaders();
    SetCurrentDevice(dev_);
    SetBackBufferSize(64, 64);
    SetOffscreenScale(1);
    SetCurrentRenderContext(&context_);
  }
  void TearDown() override {
    // The global pointers are cleared before the base class takes the device down, so none of them
    // outlives what it points to.
    SetCurrentRenderContext(nullptr);
    SetCurrentDevice(nullptr);
    SetCurrentDocResManager(nullptr);
    DeviceTest::TearDown();
  }
  LoadedProject Load(const std::vector<SlideSpec>& specs) {
    LoadedProject p;
    std::vector<BYTE> doc = Document(specs);
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns one.
    EXPECT_EQ(LoadProjectFromBytes(doc.data(), doc.size(), &p), S_OK);
    for (auto& s : p.root->slides) s->Instantiate();
    return p;
  }
  RenderContext context_;
};

TEST_F(SlideShowPlayTest, TwoSlidesFadeThroughBlackAndWrap) {
  LoadedProject p = Load({SlideSpec{}, SlideSpec{}});
  QM_SlideShow_Light& root = *p.root;
  QM_SlideContainer* s0 = root.slides[0].Get();
  QM_SlideContainer* s1 = root.slides[1].Get();
  // A start other than 0 shows that the show counts from its first Update and not from the clock's
  // zero.
  const float t0 = 100.0f;
  struct Step {
    float t;
    QM_SlideContainer* slide;
    float alpha;
  };
  // The first slide begins with its fade-in already behind it: it is clear at t0, half faded out
  // at 10.5 and over at 11. The next slide's time starts at the frame that enters it, here 11.25,
  // so 11.75 is half way through its fade-in and 22.75 half way through its fade-out.
  const Step steps[] = {{t0, s0, 0.0f},          {t0 + 5.0f, s0, 0.0f},   {t0 + 10.5f, s0, 0.5f},
                        {t0 + 11.25f, s1, 1.0f}, {t0 + 11.75f, s1, 0.5f}, {t0 + 12.5f, s1, 0.0f},
                        {t0 + 22.75f, s1, 0.5f}, {t0 + 23.5f, s0, 1.0f}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.t);
    root.Update(s.t);
    EXPECT_EQ(root.current.Get(), s.slide);
    EXPECT_NEAR(root.fadeAlpha, s.alpha, 1e-4f);
  }
  // The document constructors became live objects; list 2 is on only while its slide shows.
  EXPECT_TRUE(s0->constructors.empty());
  EXPECT_TRUE(s0->slideConstructors.empty());
  ASSERT_EQ(s0->liveObjects.size(), 1u);
  ASSERT_EQ(s1->slideObjects.size(), 1u);
  // The cast to a reference throws if the object is not a sound, so a wrong type fails the test
  // instead of reading as switched off.
  auto soundOn = [](QM_SlideContainer* s) { return dynamic_cast<QM_Sound&>(*s->slideObjects[0]).soundEnabled; };
  EXPECT_FALSE(soundOn(s1));
  EXPECT_TRUE(soundOn(s0));
}

// The frame on which the show moves on fades by the old slide's times: after a slide without a
// fade-in the next one shows one frame at full brightness before it starts black.
TEST_F(SlideShowPlayTest, TheFrameOfAChangeFadesByTheOldSlidesTimes) {
  SlideSpec sharp;
  sharp.fadeIn = 0;
  SlideSpec soft;
  soft.fadeIn = 2;
  LoadedProject p = Load({sharp, soft});
  QM_SlideShow_Light& root = *p.root;
  root.Update(0.0f);
  root.Update(11.5f);  // past 0 + 10 + 1: slide 1 starts
  ASSERT_EQ(root.current.Get(), root.slides[1].Get());
  EXPECT_EQ(root.fadeAlpha, 0.0f) << "fade-in 0 of the old slide: no fade on this frame";
  root.Update(12.0f);
  // Slide 1 began at 11.5, so 0.5 of its 2 seconds have passed and 1 - 0.25 remains.
  EXPECT_NEAR(root.fadeAlpha, 0.75f, 1e-4f) << "its own fade-in of 2 from the next frame on";
}

// A slide's second showing plays as its first: its objects' timelines start over, and its camera
// starts its path again from the first key point.
TEST_F(SlideShowPlayTest, ASlideShownAgainRestartsItsObjectsAndItsCamera) {
  SlideSpec s;
  s.version = 5;
  s.legacy = 10000;  // object timelines of 100 s, so that no cycle wraps
  LoadedProject p = Load({s, s});
  QM_SlideShow_Light& root = *p.root;
  QM_SlideContainer* s0 = root.slides[0].Get();
  QMM_Camera& camera = s0->scene->camera;
  camera.mode.value = kCameraPath;
  const D3DXVECTOR3 first(10, 10, 0), second(50, 40, 0);
  camera.path.InsertPoint(DX_SmartPnt(first), nullptr);
  camera.path.InsertPoint(DX_SmartPnt(second), nullptr);
  auto cycle = [&] {
    auto* t = dynamic_cast<VKI_ManualTimeLine*>(s0->liveObjects[0]->data->timing.Current());
    // The -1 for a missing timeline fails the check for more than 9 below, so it cannot pass later
    // for a timeline that has started over.
    return t != nullptr ? t->cycleTime : -1.0f;
  };
  float t = 0.0f;
  root.Update(t);
  EXPECT_EQ(camera.position, first);
  // Small steps are needed because timeline and camera advance from frame to frame. The loop stops
  // just short of 11, where the first slide would end.
  for (; t < 11.0f; t += 0.1f) root.Update(t);
  ASSERT_EQ(root.current.Get(), s0);
  EXPECT_GT(cycle(), 9.0f);
  EXPECT_NE(camera.position, first) << "the camera moved on along its path";
  while (root.current.Get() == s0) root.Update(t += 0.1f);
  while (root.current.Get() != s0) root.Update(t += 0.1f);
  // The bound leaves room for two steps of 0.1 after the slide is entered again.
  EXPECT_LT(cycle(), 0.21f) << "the timeline started over";
  EXPECT_EQ(camera.position, first) << "the camera starts from its first key point";
}

TEST_F(SlideShowPlayTest, HeldSlideStaysAndStillFadesIn) {
  SlideSpec held;
  held.version = 6;
  held.mode = kSlideModeHold;
  LoadedProject p = Load({SlideSpec{}, held});
  QM_SlideShow_Light& root = *p.root;
  root.Update(0.0f);
  root.Update(11.5f);  // slide 1 entered
  EXPECT_EQ(root.current.Get(), root.slides[1].Get());
  EXPECT_NEAR(root.fadeAlpha, 1.0f, 1e-4f);  // the old slide's fade-out, at its end
  root.Update(12.0f);
  EXPECT_NEAR(root.fadeAlpha, 0.5f, 1e-4f);
  // A slide that was not held would end 12 seconds after it was entered, so 30 already lies well
  // past that.
  for (float t : {30.0f, 100.0f, 1000.0f}) {
    root.Update(t);
    EXPECT_EQ(root.current.Get(), root.slides[1].Get());
    EXPECT_EQ(root.fadeAlpha, 0.0f);
  }
}

TEST_F(SlideShowPlayTest, SingleSlideNeverFades) {
  LoadedProject p = Load({SlideSpec{}});
  QM_SlideShow_Light& root = *p.root;
  // The times cover what would be the fade-in, the fade-out and several rounds of the slide; with
  // nothing to change to, alpha stays 0 throughout.
  for (float t : {0.0f, 0.5f, 11.5f, 12.5f, 500.0f}) {
    root.Update(t);
    EXPECT_EQ(root.current.Get(), root.slides[0].Get());
    EXPECT_EQ(root.fadeAlpha, 0.0f);
  }
  // Direct3D accepts draw calls only between BeginScene and EndScene.
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  root.Render(false);
  dev_->EndScene();
}

}  // namespace

namespace {

// Every prefix of a document, and the document with single bytes changed, load or fail with
// the media code; nothing crashes or reads past the bytes.
TEST_F(SlideDocumentTest, EveryPrefixAndFlippedByteEndsCleanly) {
  SlideSpec a;
  SlideSpec b;
  // One slide of version 6 and one of version 3, so the cuts and changes fall in both layouts of
  // the times.
  b.version = 3;
  b.legacy = 20;
  const std::vector<BYTE> doc = Document({a, b});
  // The full length is left out, since that document is whole and would load.
  for (std::size_t cut = 0; cut < doc.size(); ++cut) {
    LoadedProject p;
    ASSERT_EQ(LoadProjectFromBytes(doc.data(), cut, &p), kSaverErrMediaNotFound) << cut;
  }
  std::vector<BYTE> m = doc;
  for (std::size_t i = 0; i < m.size(); i += 3) {
    for (BYTE flip : {BYTE{0x01}, BYTE{0x80}, BYTE{0xFF}}) {
      // The same XOR after the load restores the byte, so just one byte is wrong at a time.
      // Testing every third byte keeps the number of loads down.
      m[i] ^= flip;
      LoadedProject p;
      const HRESULT hr = LoadProjectFromBytes(m.data(), m.size(), &p);
      // Both results are right: a changed letter in a name still loads, while a changed count or
      // class name may not.
      EXPECT_TRUE(hr == S_OK || hr == kSaverErrMediaNotFound) << i;
      m[i] ^= flip;
    }
  }
}

}  // namespace
