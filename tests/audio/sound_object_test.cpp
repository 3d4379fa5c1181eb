// Sound objects: the WAV bytes, the volume and balance figures, the frame logic of WAV buffers
// and MP3 graphs against their timelines, and the saved records (legacy ones included).
#include "shell/sound_object.h"

#include <gtest/gtest.h>

#include <memory>

#include "audio_fixtures.h"
#include "model/archive_writer.h"
#include "model/class_registry.h"
#include "model/resource_manager.h"
#include "model/timing.h"
#include "testing/sound_testing.h"

namespace {

using namespace audio_fixtures;
namespace st = platform::sound::testing;

// A timeline whose state the test sets.
class ScriptedTimeline : public VKI_Timing {
 public:
  // Read afresh at each call, so a test can change `scripted` between two updates through the
  // pointer Script returned.
  int GetState() override { return scripted; }
  int scripted = kTimelineShown;
};

// Makes a scripted timeline current for the given kind; returns it (the timing owns it).
ScriptedTimeline* Script(QM_Sound_Ctrl& sound, int kind) {
  auto* t = new ScriptedTimeline();
  // Kind 0 is the continuous timeline on which a WAV sound loops. The callers here pass 1, which
  // makes a WAV sound play once per showing and an MP3 graph repeat.
  sound.timing.value = kind;
  sound.timing.SetTimeline(t);
  return t;
}

// ---------------------------------------------------------------------------------------------

TEST(WavBytes, Fixtures) {
  const Bytes tone = ToneData(44100);  // 88200 bytes
  // Each variant below copies plain and changes only the fields named, so a failing case points at
  // one property of the format chunk.
  Fmt plain;
  plain.rate = 44100;
  Fmt zeroRate = plain;
  zeroRate.zeroByteRate = true;
  Fmt adpcm = plain;
  adpcm.tag = WAVE_FORMAT_ADPCM;
  adpcm.bits = 4;
  Fmt extended = plain;
  // Sixteen bytes of format plus the two of cbSize make 18, so the 22 extra bytes that cbSize
  // announces are not in the chunk. The sound must still load, with cbSize reported as 0.
  extended.size = 18;
  extended.cbSize = 22;
  Fmt shortFmt = plain;
  // The bits-per-sample field occupies bytes 14 and 15, so a chunk of 14 bytes ends just before
  // it.
  shortFmt.size = 14;
  Fmt stereo8 = plain;
  stereo8.channels = 2;
  stereo8.bits = 8;
  Fmt sixChannels = plain;
  sixChannels.channels = 6;

  struct Case {
    const char* name;
    Bytes file;
    bool ok;
    // Compared only when ok is true; the zeros in the refused rows are filler.
    std::size_t dataBytes;
  };
  // A third value in a chunk's braces is the size its header declares. Declaring 1000000 with 100
  // bytes present gives 100, and 101 bytes of 2-byte frames give 50 whole frames, again 100. The
  // LIST and junk chunks have odd lengths, 7 and 3, so the parser must also find the next header
  // after an odd chunk.
  const Case cases[] = {
      {"plain 16-byte fmt", Riff({{"fmt ", FmtChunk(plain)}, {"data", tone}}), true, 88200},
      {"18-byte fmt with a stray cbSize", Riff({{"fmt ", FmtChunk(extended)}, {"data", tone}}), true, 88200},
      {"fmt after data", Riff({{"data", tone}, {"fmt ", FmtChunk(plain)}}), true, 88200},
      {"other chunks between", Riff({{"LIST", Bytes(7, 1)}, {"fmt ", FmtChunk(plain)}, {"junk", Bytes(3, 2)}, {"data", tone}}),
       true, 88200},
      {"8-bit stereo", Riff({{"fmt ", FmtChunk(stereo8)}, {"data", Bytes(1000, 128)}}), true, 1000},
      {"data size beyond the bytes", Riff({{"fmt ", FmtChunk(plain)}, {"data", Bytes(100, 0), 1000000}}), true, 100},
      {"odd data size keeps whole frames", Riff({{"fmt ", FmtChunk(plain)}, {"data", Bytes(101, 0)}}), true, 100},
      {"no data", Riff({{"fmt ", FmtChunk(plain)}}), false, 0},
      {"empty data", Riff({{"fmt ", FmtChunk(plain)}, {"data", {}}}), false, 0},
      {"no fmt", Riff({{"data", tone}}), false, 0},
      {"byte rate 0", Riff({{"fmt ", FmtChunk(zeroRate)}, {"data", tone}}), false, 0},
      {"ADPCM", Riff({{"fmt ", FmtChunk(adpcm)}, {"data", tone}}), false, 0},
      {"six channels", Riff({{"fmt ", FmtChunk(sixChannels)}, {"data", tone}}), false, 0},
      {"fmt of 14 bytes", Riff({{"fmt ", FmtChunk(shortFmt)}, {"data", tone}}), false, 0},
      {"RIFF header only", Bytes{'R', 'I', 'F', 'F', 200, 0, 0, 0, 'W', 'A', 'V', 'E'}, false, 0},
      {"not RIFF", Bytes(64, 'x'), false, 0},
      {"nothing", Bytes{}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WavSound wav;
    // An empty vector may return any pointer from data(), so the empty case passes null
    // explicitly: the parser has to accept null with size 0.
    EXPECT_EQ(ParseWavBytes(c.file.empty() ? nullptr : c.file.data(), c.file.size(), &wav), c.ok);
    if (c.ok) {
      EXPECT_EQ(wav.data.size(), c.dataBytes);
      EXPECT_EQ(wav.format.cbSize, 0);
    }
  }
}

TEST(SoundFigures, VolumeAndBalanceAreSigned) {
  // The WAV figures follow (volume - 100) * 50 and (balance - 50) * 100; the MP3 ones use factors
  // 40 and 80. Volume 40 thus gives -3000 and -2400, balance 0 gives -5000 and -4000. The inputs
  // are unsigned, so the subtraction must be done signed or volume 0 would wrap to a huge positive
  // number.
  struct Case {
    unsigned volume, balance;
    LONG wavVolume, wavPan, mp3Volume, mp3Balance;
  };
  const Case cases[] = {
      {100, 50, 0, 0, 0, 0},
      {0, 100, -5000, 5000, -4000, 4000},
      {40, 0, -3000, -5000, -2400, -4000},
      {250, 300, 0, 5000, 0, 4000},  // above 100 counts as 100
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.volume << " " << c.balance);
    EXPECT_EQ(BufferVolumeFigure(c.volume), c.wavVolume);
    EXPECT_EQ(BufferPanFigure(c.balance), c.wavPan);
    EXPECT_EQ(GraphVolumeFigure(c.volume), c.mp3Volume);
    EXPECT_EQ(GraphBalanceFigure(c.balance), c.mp3Balance);
  }
}

// ---------------------------------------------------------------------------------------------

class WavSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With manual mixing, playback moves forward when a test calls Mix, so the states checked
    // between two calls do not depend on the speed of the machine.
    st::SetManualMix(true);
    ASSERT_TRUE(StartDirectSound(FakeWindow()));
    SetCurrentDocResManager(&manager);
  }
  void TearDown() override {
    // The manager is a member of the fixture, so the global pointer is cleared before the fixture
    // is destroyed and the pointer would dangle.
    SetCurrentDocResManager(nullptr);
    st::SetManualMix(false);
  }

  // A document WAV sound whose bytes the manager carries.
  std::unique_ptr<QM_WAV_Constructor> Document(const Bytes& bytes, unsigned volume = 100, unsigned balance = 50) {
    auto w = std::make_unique<QM_WAV_Constructor>();
    // The key is made from the path and the number 77, and the bytes are filed under that same key
    // below. The link must therefore be set before the table entry is added.
    w->link.value = FileLinkKey(u"C:\\sounds\\ping.wav", 77);
    w->volume.value = volume;
    w->balance.value = balance;
    // Empty bytes add no table entry at all, which is how a test gets a sound whose file the
    // document does not carry.
    if (!bytes.empty()) {
      LinkedFileData d;
      d.file.path = w->link.value.name;
      d.file.bytes = bytes;
      manager.Tables().GetEntries(w->link.Key()).push_back(d);
    }
    return w;
  }

  // Reads the buffer without a null check, so call it only for a sound that has opened one. The
  // whole status word is returned, which lets the tests tell playing once from looping.
  static DWORD Status(QM_WAV_Constructor* w) {
    DWORD s = 0;
    EXPECT_TRUE(SUCCEEDED(w->buffer->GetStatus(&s)));
    return s;
  }

  QM_DocResManager manager;
};

TEST_F(WavSoundTest, TwoSecondsOfBytesGiveDuration200AndTheShownDefault) {
  // 88200 bytes at 44100 bytes per second.
  auto doc = Document(Riff({{"fmt ", FmtChunk(Fmt{WAVE_FORMAT_PCM, 1, 22050, 16})}, {"data", ToneData(44100, 22050)}}));
  // The live object is a QM_Sound that points to its own sound object, separate from the
  // document's. The two casts on the next line reach it, here and in the later tests; they are
  // unchecked and rely on a sound constructor creating a QM_Sound.
  std::unique_ptr<QM_ABObj> live(doc->CreateObject());
  auto* w = static_cast<QM_WAV_Constructor*>(static_cast<QM_Sound*>(live.get())->sound);
  ASSERT_NE(w->buffer, nullptr);
  // Duration counts hundredths of a second: 88200 / 44100 = 2 s gives 200. The timing defaults
  // checked next are in seconds, hence 2.0 for the same length.
  EXPECT_EQ(w->duration, 200);
  EXPECT_FLOAT_EQ(w->timing.defaultShown, 2.0f);
  EXPECT_FLOAT_EQ(w->timing.defaultFadeIn, 0.0f);
  EXPECT_FLOAT_EQ(w->timing.defaultFadeOut, 0.0f);
  EXPECT_EQ(w->tag, 1);
  // All four low flags must be set; the mask leaves the higher bits out of the comparison.
  EXPECT_EQ(w->timing.flags & 0x0F, 0x0F);
  EXPECT_EQ(live->GetObjectKind(), 1);
  // The document object itself stays unopened.
  EXPECT_EQ(doc->buffer, nullptr);
}

TEST_F(WavSoundTest, UnusableBytesLeaveTheSoundSilent) {
  Fmt zero;
  zero.zeroByteRate = true;
  // Three ways to have nothing playable: no entry in the manager, a format with byte rate 0, and
  // 50 bytes without a RIFF header.
  const Bytes cases[] = {Bytes{}, Riff({{"fmt ", FmtChunk(zero)}, {"data", ToneData(100)}}), Bytes(50, 1)};
  for (const Bytes& bytes : cases) {
    auto doc = Document(bytes);
    std::unique_ptr<QM_ABObj> live(doc->CreateObject());
    auto* w = static_cast<QM_WAV_Constructor*>(static_cast<QM_Sound*>(live.get())->sound);
    EXPECT_EQ(w->buffer, nullptr);
    EXPECT_EQ(w->duration, 0);
    live->Update(0.0f);  // nothing to play, nothing breaks
    // Each pass files its bytes under the same link key, so the old entry has to go or the next
    // pass would add a second one behind it.
    manager.Tables().rawEntries.clear();
  }
}

TEST_F(WavSoundTest, VolumeAndPanOfTheBuffer) {
  struct Case {
    unsigned volume, balance;
    LONG v, p;
  };
  const Case cases[] = {{100, 50, 0, 0}, {0, 100, -5000, 5000}, {40, 0, -3000, -5000}};
  for (const Case& c : cases) {
    auto doc = Document(Wav(0.05), c.volume, c.balance);
    std::unique_ptr<QM_ABObj> live(doc->CreateObject());
    auto* w = static_cast<QM_WAV_Constructor*>(static_cast<QM_Sound*>(live.get())->sound);
    ASSERT_NE(w->buffer, nullptr);
    // Both start at 1, a figure no case expects, so a getter that wrote nothing could not pass.
    LONG v = 1, p = 1;
    w->buffer->GetVolume(&v);
    w->buffer->GetPan(&p);
    EXPECT_EQ(v, c.v) << c.volume;
    EXPECT_EQ(p, c.p) << c.balance;
    manager.Tables().rawEntries.clear();
  }
}

TEST_F(WavSoundTest, AContinuousTimelineLoopsUntilTheSlideEnds) {
  auto doc = Document(Wav(0.05));
  std::unique_ptr<QM_ABObj> live(doc->CreateObject());
  auto* sound = static_cast<QM_Sound*>(live.get());
  auto* w = static_cast<QM_WAV_Constructor*>(sound->sound);
  ASSERT_EQ(w->timing.Kind(), 0);
  // Enabling stands for the slide being on show. The next Advance starts the loop.
  sound->SetEnabled(true);
  live->Advance(0.0f);
  EXPECT_EQ(Status(w), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  Mix(0.2);  // four times its length: still looping
  live->Advance(0.2f);
  EXPECT_EQ(Status(w), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  // Disabling stops the loop at once: the status is 0 before another Advance has run. A looping
  // buffer would otherwise never end by itself.
  sound->SetEnabled(false);
  EXPECT_EQ(Status(w), 0u);
  live->Advance(0.3f);  // disabled: stays quiet
  EXPECT_EQ(Status(w), 0u);
  // The slide comes back: the sound starts again from its beginning.
  sound->SetEnabled(true);
  live->Advance(0.4f);
  EXPECT_EQ(Status(w), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  DWORD play = 1, write = 0;
  w->buffer->GetCurrentPosition(&play, &write);
  // The play position is in bytes. The limit leaves room for a little playback after the restart
  // instead of demanding exactly 0.
  EXPECT_LT(play, 2000u);
}

TEST_F(WavSoundTest, AnotherTimelinePlaysOnceEachTimeItShowsTheSound) {
  auto doc = Document(Wav(0.05));
  std::unique_ptr<QM_ABObj> live(doc->CreateObject());
  auto* w = static_cast<QM_WAV_Constructor*>(static_cast<QM_Sound*>(live.get())->sound);
  ScriptedTimeline* t = Script(*w, 1);
  // Starting hidden makes the later change to shown a real transition, and shows that an update in
  // the hidden state starts nothing.
  t->scripted = kTimelineHidden;
  live->Update(0.0f);
  EXPECT_EQ(Status(w), 0u);
  t->scripted = kTimelineShown;
  live->Update(0.1f);
  EXPECT_EQ(Status(w), DSBSTATUS_PLAYING);
  // Hidden while playing once: it plays to its end by itself.
  t->scripted = kTimelineHidden;
  live->Update(0.2f);
  EXPECT_EQ(Status(w), DSBSTATUS_PLAYING);
  // 0.1 s is twice the length of the 0.05 s sound, so the single pass is over and the status falls
  // to 0.
  Mix(0.1);
  EXPECT_EQ(Status(w), 0u);
  live->Update(0.3f);
  EXPECT_EQ(Status(w), 0u);
  // The fade-in leading to the next showing must not start the sound; it starts when the state
  // reaches shown, at 0.5.
  t->scripted = kTimelineFadingIn;
  live->Update(0.4f);
  EXPECT_EQ(Status(w), 0u);
  t->scripted = kTimelineShown;
  live->Update(0.5f);
  EXPECT_EQ(Status(w), DSBSTATUS_PLAYING);
}

TEST_F(WavSoundTest, CopiesShareTheBuffer) {
  auto doc = Document(Wav(0.05));
  std::unique_ptr<QM_ABObj> live(doc->CreateObject());
  auto* w = static_cast<QM_WAV_Constructor*>(static_cast<QM_Sound*>(live.get())->sound);
  std::unique_ptr<QM_Sound_Ctrl> copy(w->Clone());
  EXPECT_EQ(static_cast<QM_WAV_Constructor*>(copy.get())->buffer, w->buffer);
  EXPECT_EQ(static_cast<QM_WAV_Constructor*>(copy.get())->link.Key(), w->link.Key());
  // The copy goes first, and the original's buffer must still answer. Destroying one sound may
  // give up only its own hold on the shared buffer.
  copy.reset();
  DWORD s = 0;
  EXPECT_TRUE(SUCCEEDED(w->buffer->GetStatus(&s)));
}

TEST_F(WavSoundTest, PreviewPlaysOnceAndGivesThePicture) {
  auto doc = Document(Wav(0.05));
  PreviewImageInfo info;
  // Set to a value other than 0 so that the reset checked below is visible.
  info.value1 = 5;
  // Called on the document object itself, which has no buffer until the preview opens one. The
  // result is the very info passed in, filled.
  ASSERT_EQ(doc->GetPreviewImage(info, true), &info);
  ASSERT_NE(info.image, nullptr);
  EXPECT_EQ(info.image->GetName(), u"common_res.dll");
  EXPECT_EQ(info.image->Key().key, 2016);
  EXPECT_EQ(info.value1, 0u);
  EXPECT_FLOAT_EQ(info.scale, 1.0f);
  ASSERT_NE(doc->buffer, nullptr);
  EXPECT_EQ(Status(doc.get()), DSBSTATUS_PLAYING);
}

TEST_F(WavSoundTest, DirectSoundStartsOncePerProcessAndThePrimaryBufferTakesTheSettings) {
  // A reference to the global state, so later reads see what the second start did. The device and
  // primary pointers are copied out first to have something to compare with.
  const DirectSoundState& ds = GlobalDirectSound();
  IDirectSound8* device = ds.device;
  IDirectSoundBuffer* primary = ds.primary;
  ASSERT_NE(device, nullptr);
  ASSERT_NE(primary, nullptr);
  EXPECT_EQ(ds.bufferFlags, DSBCAPS_STICKYFOCUS);
  EXPECT_TRUE(StartDirectSound(FakeWindow()));
  EXPECT_EQ(ds.device, device);
  EXPECT_EQ(ds.primary, primary);
  struct Case {
    int volume;
    bool muted;
    LONG expected;
  };
  // Unmuted values follow (volume - 100) * 50 with volume capped at 100, so 40 gives -3000 and 140
  // gives 0. Muting overrides the volume with -10000, DirectSound's minimum, well below the -5000
  // of volume 0.
  const Case cases[] = {{100, false, 0}, {0, false, -5000}, {40, false, -3000}, {40, true, -10000}, {140, false, 0}};
  for (const Case& c : cases) {
    SetPrimarySoundVolume(c.volume, c.muted);
    LONG v = 1;
    primary->GetVolume(&v);
    EXPECT_EQ(v, c.expected) << c.volume << " " << c.muted;
  }
  // The primary buffer outlives this test, so full volume is put back for whatever runs next in
  // the process.
  SetPrimarySoundVolume(100, false);
}

// ---------------------------------------------------------------------------------------------

class Mp3SoundTest : public ::testing::Test {
 protected:
  void SetUp() override { st::SetManualMix(true); }
  void TearDown() override { st::SetManualMix(false); }

  static OAFilterState State(QM_MP3_Constructor* m) {
    // -1 is not one of the filter states, so a GetState that wrote nothing cannot pass for
    // stopped. The control must exist before this is called.
    OAFilterState s = -1;
    m->control->GetState(0, &s);
    return s;
  }

  TempRoot root;
};

TEST_F(Mp3SoundTest, RepeatsWhileItsTimelineShowsItAndStopsWhenItHides) {
  const Bytes mp3 = Mp3((root.Root() / "scratch.mp3").string(), 1.2);
  ASSERT_FALSE(mp3.empty());
  QM_MP3_Constructor doc;
  doc.file.path = u"C:\\show\\sounds\\chime.mp3";
  doc.file.bytes = mp3;
  doc.volume.value = 40;
  doc.balance.value = 100;
  std::unique_ptr<QM_ABObj> live(doc.CreateObject());
  auto* m = static_cast<QM_MP3_Constructor*>(static_cast<QM_Sound*>(live.get())->sound);
  // Only the last part of the Windows path is used as the name in the temporary folder:
  // C:\show\sounds\chime.mp3 becomes chime.mp3.
  const std::filesystem::path temp = root.Temp() / "chime.mp3";
  EXPECT_EQ(crt::Utf8FromUtf16(m->temporaryPath), temp.string());
  EXPECT_EQ(ReadFile(temp), mp3);
  EXPECT_TRUE(doc.temporaryPath.empty());
  ASSERT_NE(m->control, nullptr);
  // Whole seconds only.
  EXPECT_EQ(m->duration, 100);
  EXPECT_FLOAT_EQ(m->timing.defaultShown, 1.0f);
  EXPECT_EQ(State(m), State_Stopped);

  ScriptedTimeline* t = Script(*m, 1);
  live->Update(0.0f);
  EXPECT_EQ(State(m), State_Running);
  LONG v = 0, b = 0;
  // (40 - 100) * 40 = -2400 for the volume and (100 - 50) * 80 = 4000 for the balance.
  m->audio->get_Volume(&v);
  m->audio->get_Balance(&b);
  EXPECT_EQ(v, -2400);
  EXPECT_EQ(b, 4000);

  // Played to its end: stopped, then started again from its beginning.
  Mix(1.4);
  // A repeat takes two updates: the one that finds the end reached stops the graph, and the one
  // after it runs it again.
  live->Update(1.4f);
  EXPECT_EQ(State(m), State_Stopped);
  live->Update(1.5f);
  EXPECT_EQ(State(m), State_Running);
  LONGLONG cur = -1;
  m->seeking->GetCurrentPosition(&cur);
  // Positions count 100 ns units, so the limit is 0.1 s from the start.
  EXPECT_LT(cur, 1000000);

  // Fades keep it playing; hidden stops it and it stays stopped.
  t->scripted = kTimelineFadingOut;
  Mix(0.2);
  live->Update(1.7f);
  EXPECT_EQ(State(m), State_Running);
  t->scripted = kTimelineHidden;
  live->Update(1.8f);
  EXPECT_EQ(State(m), State_Stopped);
  Mix(0.1);
  live->Update(1.9f);
  EXPECT_EQ(State(m), State_Stopped);

  // Shown again: plays; the slide ends: stops.
  t->scripted = kTimelineShown;
  live->Update(2.0f);
  EXPECT_EQ(State(m), State_Running);
  // The script still says shown here, so it is the disabling alone that stops the graph and keeps
  // it stopped through the next update.
  static_cast<QM_Sound*>(live.get())->SetEnabled(false);
  EXPECT_EQ(State(m), State_Stopped);
  live->Update(2.1f);
  EXPECT_EQ(State(m), State_Stopped);

  // Destroying the live object must also delete its temporary copy of the file.
  live.reset();
  EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST_F(Mp3SoundTest, AnExistingFileWithoutBytesIsCopiedToTheTemporaryFolder) {
  const std::filesystem::path local = root.Root() / "local.wav";
  WriteFile(local, Wav(1.0));
  QM_MP3_Constructor doc;
  // With no bytes in the record, the path of a file on disk is the source. The content is WAV,
  // which the graph of this class plays as well.
  doc.file.path = U16(local.string());
  std::unique_ptr<QM_ABObj> live(doc.CreateObject());
  auto* m = static_cast<QM_MP3_Constructor*>(static_cast<QM_Sound*>(live.get())->sound);
  EXPECT_EQ(ReadFile(root.Temp() / "local.wav"), ReadFile(local));
  EXPECT_EQ(m->duration, 100);
  live->Update(0.0f);
  EXPECT_EQ(State(m), State_Running);
}

TEST_F(Mp3SoundTest, HostileNamesWriteNothingOutsideTheFolder) {
  // A bare parent folder, a climb out of the folder, a path ending in a separator and an empty
  // path: none of them may decide where the bytes land.
  const char* paths[] = {"..", "x/../../evil.mp3", "C:\\snd\\", ""};
  for (const char* p : paths) {
    SCOPED_TRACE(p);
    QM_MP3_Constructor doc;
    doc.file.path = U16(p);
    doc.file.bytes = Wav(0.1);
    std::unique_ptr<QM_ABObj> live(doc.CreateObject());
    live->Update(0.0f);
    // rfind with start 0 matches only at the beginning, so this is a prefix test. Files inside the
    // temporary folder are allowed while the object lives.
    for (const std::string& f : root.Files()) EXPECT_EQ(f.rfind("private/tmp/", 0), 0u) << f;
  }
  EXPECT_FALSE(std::filesystem::exists(root.Root() / "evil.mp3"));
}

// ---------------------------------------------------------------------------------------------

class SoundRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reading a record finds the class by its name, so the readers must be registered before any
    // Read call.
    RegisterTimelineReaders();
    RegisterSoundReaders();
  }

  // "QM_WAV_Constructor" v1 with a "QM_Sound_Ctrl" part of the given version.
  static Bytes WavRecord(int soundVersion, int mode, unsigned a, unsigned b) {
    QM_IOF_W w;
    WriteClassHeader(w, u"QM_WAV_Constructor", 1);
    w.WriteWString(u"C:\\s\\a.wav");
    w.WriteInt64(12345);
    WriteClassHeader(w, u"QM_Sound_Ctrl", soundVersion);
    w.WriteUInt(30);
    w.WriteUInt(70);
    // Versions before 3 carry a timing mode and two numbers after volume and balance. Version 3
    // has none of them, so the last three arguments are then ignored.
    if (soundVersion < 3) {
      w.WriteInt(mode);
      w.WriteUInt(a);
      w.WriteUInt(b);
    }
    QM_WAV_Constructor base;
    // The qualified call writes only the base class part, which closes the record. A plain Save
    // would write a complete WAV record inside this one.
    base.QM_ABObj_Constructor::Save(w);
    return w.TakeBytes();
  }

  static std::unique_ptr<QM_ABObj_Constructor> Read(const Bytes& bytes) {
    ResourceBuffer buf(bytes.data(), bytes.size());
    QM_IOF_Reader r(&buf);
    std::unique_ptr<QM_ABObj_Constructor> obj(CreateObjectFromArchive(r));
    // Nothing may be left over: a reader that skipped a field or stopped early would show here,
    // even if the values it did read look right.
    EXPECT_EQ(buf.Remaining(), 0u);
    return obj;
  }
};

TEST_F(SoundRecords, LegacyRandomTimingBecomesARandomTimeline) {
  // Mode 1 with 3 and 7 seconds: the timeline stores hundredths, 300 and 700, while Draw returns
  // seconds again, between 3 and 7.
  auto obj = Read(WavRecord(2, 1, 3, 7));
  auto* w = dynamic_cast<QM_WAV_Constructor*>(obj.get());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->volume.value, 30u);
  EXPECT_EQ(w->balance.value, 70u);
  EXPECT_EQ(w->link.Key(), FileLinkKey(u"C:\\s\\a.wav", 12345));
  EXPECT_EQ(w->timing.Kind(), 1);
  auto* random = dynamic_cast<VKI_RandomTimeLine*>(w->timing.Current());
  ASSERT_NE(random, nullptr);
  EXPECT_EQ(random->hidden.minimum.value, 300u);
  EXPECT_EQ(random->hidden.maximum.value, 700u);
  const float drawn = random->hidden.Draw();
  EXPECT_GE(drawn, 3.0f);
  EXPECT_LE(drawn, 7.0f);
}

TEST_F(SoundRecords, LegacyModesZeroAndUnknownGiveTheContinuousTimeline) {
  // The values 1 and 2 mean nothing for these modes but are still in the record, so they have to
  // be read past; Read checks that no bytes remain.
  for (int mode : {0, 9, -4}) {
    SCOPED_TRACE(mode);
    auto obj = Read(WavRecord(2, mode, 1, 2));
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->timing.Kind(), 0);
    EXPECT_NE(dynamic_cast<VKI_ContinuesTimeLine*>(obj->timing.Current()), nullptr);
  }
}

TEST_F(SoundRecords, SavedFormsReadBack) {
  QM_MP3_Constructor mp3;
  mp3.file.path = u"C:\\m\\x.mp3";
  mp3.file.bytes = {1, 2, 3};
  mp3.volume.value = 12;
  mp3.balance.value = 90;
  QM_IOF_W w;
  mp3.Save(w);
  const Bytes bytes = w.TakeBytes();
  auto obj = Read(bytes);
  auto* back = dynamic_cast<QM_MP3_Constructor*>(obj.get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->file.path, mp3.file.path);
  EXPECT_EQ(back->file.bytes, mp3.file.bytes);
  EXPECT_EQ(back->volume.value, 12u);
  EXPECT_EQ(back->balance.value, 90u);
  EXPECT_TRUE(back->temporaryPath.empty());

  // The current version, without timing fields, leaves the sound on the continuous timeline.
  auto wav = Read(WavRecord(3, 0, 0, 0));
  ASSERT_NE(dynamic_cast<QM_WAV_Constructor*>(wav.get()), nullptr);
  EXPECT_EQ(wav->timing.Kind(), 0);
}

TEST_F(SoundRecords, FittingARandomTimelineShowsItForTheSoundsDuration) {
  QM_WAV_Constructor w;
  w.duration = 250;
  VKI_RandomTimeLine t;
  // Both fades start above 0 so that clearing them can be seen.
  t.fadeIn.Set(40);
  t.fadeOut.Set(60);
  // The call returns false although it changes the timeline. Minimum and maximum both become the
  // duration, 250 hundredths, so a random draw can only give 2.5 s.
  EXPECT_FALSE(w.FitTimeline(&t, 0));
  EXPECT_EQ(t.shown.minimum.value, 250u);
  EXPECT_EQ(t.shown.maximum.value, 250u);
  EXPECT_EQ(t.fadeIn.value, 0u);
  EXPECT_EQ(t.fadeOut.value, 0u);
}

}  // namespace
