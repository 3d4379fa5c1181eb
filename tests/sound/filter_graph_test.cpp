// Filter graphs: rendering files, end of stream (one EC_COMPLETE and one message), seeking,
// switching sources, volume and balance, and the file kinds that are refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "crt/wstr.h"
#include "dshow/dshow.h"
#include "sound_fixtures.h"
#include "testing/sound_testing.h"

namespace {

using namespace sound_fixtures;
namespace st = platform::sound::testing;

// The start of the message range that Windows leaves to applications.
constexpr UINT kWmApp = 0x8000;
HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x2000)); }

// One notification as the graph sent it. The thread is kept so that a test can tell whether it
// came from the audio thread or its own.
struct Posted {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  std::thread::id thread;
};
// Guards g_posted, because with the device mixing by itself the poster is called from another
// thread than the one reading the list.
std::mutex g_posted_mutex;
std::vector<Posted> g_posted;

// Installed through SetNotifyPoster in place of real window messages, so no window or message loop
// is needed. It reports success every time.
BOOL RecordPost(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  std::lock_guard lock(g_posted_mutex);
  g_posted.push_back({w, m, wp, lp, std::this_thread::get_id()});
  return TRUE;
}
// Empties the list as it returns it, so each call gives only the messages posted since the one
// before.
std::vector<Posted> TakePosted() {
  std::lock_guard lock(g_posted_mutex);
  return std::exchange(g_posted, {});
}

// The five interfaces the players hold.
struct GraphSet {
  // All five pointers are owned references to one graph object, released in the destructor in
  // reverse order.
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;
  IMediaSeeking* seeking = nullptr;
  IMediaEventEx* events = nullptr;
  IBasicAudio* audio = nullptr;

  GraphSet() {
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                               IID_IGraphBuilder, reinterpret_cast<void**>(&graph)),
              S_OK);
    // EXPECT lets the constructor go on after a failure, so a missing graph has to be caught
    // before it is used. The other pointers then stay null, as SafeRelease expects to cope with.
    if (!graph) return;
    EXPECT_EQ(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
    EXPECT_EQ(graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
    EXPECT_EQ(graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events)), S_OK);
    EXPECT_EQ(graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio)), S_OK);
  }
  ~GraphSet() {
    platform::SafeRelease(audio);
    platform::SafeRelease(events);
    platform::SafeRelease(seeking);
    platform::SafeRelease(control);
    platform::SafeRelease(graph);
  }

  // What the players do for a file: add its source, then render it.
  bool Play(const std::string& path) {
    const std::u16string wpath = crt::Utf16FromUtf8(path);
    IBaseFilter* source = nullptr;
    // A file that cannot be added leaves at once, before the graph is stopped or rewound, so
    // whatever was playing is not touched.
    if (FAILED(graph->AddSourceFilter(wpath.c_str(), wpath.c_str(), &source))) return false;
    const bool ok = RenderOutput(source);
    // The local reference goes whether or not rendering worked; the graph holds its own while the
    // filter is in it.
    source->Release();
    return ok;
  }
  // Stop, take every filter out and put it back, render the source's "Output" pin, rewind, run.
  bool RenderOutput(IBaseFilter* source) {
    IPin* pin = nullptr;
    if (FAILED(source->FindPin(u"Output", &pin))) return false;
    control->Stop();
    std::vector<IBaseFilter*> all;
    IEnumFilters* e = nullptr;
    EXPECT_EQ(graph->EnumFilters(&e), S_OK);
    // The enumerator is walked once to count the filters and then reset to fetch them one at a
    // time.
    int count = 0;
    while (e->Skip(1) == S_OK) ++count;
    e->Reset();
    for (int i = 0; i < count; ++i) {
      IBaseFilter* f = nullptr;
      ULONG got = 0;
      // Next hands over a reference, and the list keeps it until the filter is back in the graph.
      if (e->Next(1, &f, &got) == S_OK && got == 1) all.push_back(f);
    }
    e->Release();
    // The filters are collected before any is removed, because changing the graph would upset an
    // enumeration still in progress. Removing a filter also breaks its pin connections, so an
    // earlier source goes back in unconnected and only the pin rendered below plays. The reference
    // in the list keeps each filter alive between the two calls.
    for (IBaseFilter* f : all) {
      EXPECT_EQ(graph->RemoveFilter(f), S_OK);
      EXPECT_EQ(graph->AddFilter(f, nullptr), S_OK);
      f->Release();
    }
    const HRESULT hr = graph->Render(pin);
    pin->Release();
    LONGLONG zero = 0;
    // The position outlives Stop, so without this rewind a new or restarted source would begin
    // where the last one left off.
    seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    // The graph runs even if rendering failed; only the render result is returned.
    control->Run();
    return SUCCEEDED(hr);
  }

  // Drains the queue and returns the codes in order. The timeout of 0 makes GetEvent return at
  // once when the queue is empty, and each event's parameters are freed before the next is read.
  std::vector<LONG> Events() {
    std::vector<LONG> codes;
    LONG code;
    LONG_PTR p1, p2;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
      events->FreeEventParams(code, p1, p2);
      codes.push_back(code);
    }
    return codes;
  }
  OAFilterState State() {
    // -1 is no valid state, so an answer that was never written cannot pass for one.
    OAFilterState s = -1;
    EXPECT_EQ(control->GetState(100, &s), S_OK);
    return s;
  }
};

// Combines manual mixing with the recording poster, so events and messages appear only as a test
// renders frames and can be tied to an exact one. Both are process-wide settings, and TearDown
// puts them back.
class FilterGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    st::SetNoAudioDevice(false);
    st::SetManualMix(true);
    platform::sound::SetNotifyPoster(&RecordPost);
    // Drops messages left over from an earlier test.
    TakePosted();
  }
  void TearDown() override {
    st::SetManualMix(false);
    platform::sound::SetNotifyPoster(nullptr);
    st::SetDecodeBlockFrames(0);
  }
  TempDir dir_;
};

TEST_F(FilterGraph, EndOfStreamGivesOneCompleteAndOneMessage) {
  st::SetDecodeBlockFrames(1000);  // the file ends within a decode block and across mix calls
  const auto ramp = Ramp(4410);
  const std::string path = dir_.Write("ramp.wav", Wav16(ramp));
  GraphSet g;
  // The 7 is instance data, which has to come back as the lparam of the message.
  ASSERT_EQ(g.events->SetNotifyWindow(reinterpret_cast<OAHWND>(FakeWindow()), kWmApp, 7), S_OK);
  ASSERT_TRUE(g.Play(path));
  EXPECT_EQ(g.State(), State_Running);
  LONGLONG duration = 0, cur = 0, stop = 0;
  ASSERT_EQ(g.seeking->GetDuration(&duration), S_OK);
  // Times are in units of 100 ns: 4410 / 44100 is 0.1 s, or 1000000 units.
  EXPECT_EQ(duration, 1000000);  // 4410 frames at 44100 Hz, exactly

  auto mix = st::RenderMix(4000);
  for (std::size_t k = 0; k < 4000; ++k) ASSERT_EQ(mix[2 * k], ramp[k] / 32768.0f) << k;
  ASSERT_EQ(g.seeking->GetPositions(&cur, &stop), S_OK);
  // Integer division rounds down: 4000 frames are 907029.47 units, reported as 907029.
  EXPECT_EQ(cur, 4000 * 10000000LL / 44100);
  EXPECT_EQ(stop, duration);
  // 410 frames are still to come, so neither a message nor an event may be out yet.
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_TRUE(g.Events().empty());

  mix = st::RenderMix(1000);
  for (std::size_t k = 0; k < 1000; ++k) ASSERT_EQ(mix[2 * k], k < 410 ? ramp[4000 + k] / 32768.0f : 0.0f) << k;
  const auto posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].window, FakeWindow());
  EXPECT_EQ(posted[0].message, kWmApp);
  EXPECT_EQ(posted[0].wparam, 0u);
  EXPECT_EQ(posted[0].lparam, 7);
  EXPECT_EQ(g.Events(), std::vector<LONG>{EC_COMPLETE});
  // The graph stays running at the end; the current position is the stop position.
  EXPECT_EQ(g.State(), State_Running);
  ASSERT_EQ(g.seeking->GetPositions(&cur, &stop), S_OK);
  EXPECT_EQ(cur, stop);
  EXPECT_EQ(cur, duration);
  // Mixing on past the end must not announce the same end twice.
  st::RenderMix(5000);
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_TRUE(g.Events().empty());
  EXPECT_EQ(st::ActiveVoices(), 0u);

  // Rewinding a running graph plays it again, to one more EC_COMPLETE.
  LONGLONG zero = 0;
  // No call to Run is needed, since reaching the end left the graph in the running state.
  ASSERT_EQ(g.seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
            S_OK);
  mix = st::RenderMix(5000);
  // Sample 100 at output frame 100 shows that playback really began at frame 0.
  EXPECT_EQ(mix[2 * 100], ramp[100] / 32768.0f);
  EXPECT_EQ(TakePosted().size(), 1u);
  EXPECT_EQ(g.Events(), std::vector<LONG>{EC_COMPLETE});
}

TEST_F(FilterGraph, StopKeepsThePositionAndStopPositionEndsEarly) {
  const auto ramp = Ramp(4410);
  GraphSet g;
  ASSERT_TRUE(g.Play(dir_.Write("a.wav", Wav16(ramp))));
  st::RenderMix(1000);
  ASSERT_EQ(g.control->Stop(), S_OK);
  EXPECT_EQ(g.State(), State_Stopped);
  auto mix = st::RenderMix(100);
  for (float s : mix) ASSERT_EQ(s, 0.0f);
  ASSERT_EQ(g.control->Run(), S_OK);
  mix = st::RenderMix(1);
  // The 100 frames mixed while stopped did not move the position, so frame 1000 comes next.
  EXPECT_EQ(mix[0], ramp[1000] / 32768.0f);
  // A stop position half-way: the stream ends there.
  LONGLONG half = 500000;  // frame 2205
  // The null current position, with AM_SEEKING_NoPositioning, leaves playback at frame 1001, after
  // the single frame just rendered.
  ASSERT_EQ(g.seeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &half, AM_SEEKING_AbsolutePositioning), S_OK);
  mix = st::RenderMix(2000);
  // Rendering resumed at frame 1001, so frame 2204 lands at index 2204 - 1001 = 1203. It is the
  // last one heard: the stop position is exclusive and index 1204 is silent.
  EXPECT_EQ(mix[2 * (2205 - 1001 - 1)], ramp[2204] / 32768.0f);
  EXPECT_EQ(mix[2 * (2205 - 1001)], 0.0f);
  EXPECT_EQ(g.Events(), std::vector<LONG>{EC_COMPLETE});
  LONGLONG cur = 0, stop = 0;
  ASSERT_EQ(g.seeking->GetPositions(&cur, &stop), S_OK);
  // The end is reported at the chosen stop position, not at the file's duration.
  EXPECT_EQ(cur, half);
  EXPECT_EQ(stop, half);
}

TEST_F(FilterGraph, SwitchingSourcesLeavesTheOldOneSilent) {
  const auto a = Ramp(3000);
  // The second file holds one constant value, so anything the first source still added to the mix
  // would show in every comparison.
  std::vector<std::int16_t> b(3000, -1234);
  GraphSet g;
  ASSERT_TRUE(g.Play(dir_.Write("a.wav", Wav16(a))));
  st::RenderMix(500);
  ASSERT_TRUE(g.Play(dir_.Write("b.wav", Wav16(b))));
  IEnumFilters* e = nullptr;
  ASSERT_EQ(g.graph->EnumFilters(&e), S_OK);
  IBaseFilter* f[3] = {};
  ULONG got = 0;
  // Three filters are asked for and two exist; S_FALSE marks the short answer, and got tells how
  // many pointers to release.
  EXPECT_EQ(e->Next(3, f, &got), S_FALSE);
  EXPECT_EQ(got, 2u);  // both sources stay in the graph
  for (ULONG i = 0; i < got; ++i) f[i]->Release();
  e->Release();
  const auto mix = st::RenderMix(3000);
  for (std::size_t k = 0; k < 3000; ++k) ASSERT_EQ(mix[2 * k], -1234 / 32768.0f) << k;
  // The source cut off after 500 frames never reached its end, so only the second file's
  // completion is queued.
  EXPECT_EQ(g.Events(), std::vector<LONG>{EC_COMPLETE});
}

// A sound object keeps its source and renders it again each time it restarts.
TEST_F(FilterGraph, KeptSourceRestartsFromItsStart) {
  const auto ramp = Ramp(1000);
  const std::string path = dir_.Write("kept.wav", Wav16(ramp));
  const std::u16string wpath = crt::Utf16FromUtf8(path);
  GraphSet g;
  IBaseFilter* source = nullptr;
  ASSERT_EQ(g.graph->AddSourceFilter(wpath.c_str(), wpath.c_str(), &source), S_OK);
  // Each round plays to the end and stops, so rounds two and three depend on RenderOutput
  // reconnecting the source and rewinding.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(g.RenderOutput(source));
    const auto mix = st::RenderMix(1000);
    for (std::size_t k = 0; k < 1000; ++k) ASSERT_EQ(mix[2 * k], ramp[k] / 32768.0f) << k;
    EXPECT_EQ(g.Events(), std::vector<LONG>{EC_COMPLETE});
    ASSERT_EQ(g.control->Stop(), S_OK);
    EXPECT_EQ(g.State(), State_Stopped);
  }
  // Once the file is gone, the source can no longer be rendered.
  std::filesystem::remove(path);
  EXPECT_FALSE(g.RenderOutput(source));
  // RenderOutput runs the graph even after a failed render, so this checks that nothing of the
  // earlier connection still sounds.
  for (float s : st::RenderMix(100)) ASSERT_EQ(s, 0.0f);
  source->Release();
}

TEST_F(FilterGraph, VolumeAndBalance) {
  const std::vector<std::int16_t> flat(1000, 16384);
  GraphSet g;
  ASSERT_TRUE(g.Play(dir_.Write("flat.wav", Wav16(flat))));
  struct Case {
    LONG volume, balance;
    double left, right;
  };
  // As with the buffers, values are hundredths of a decibel: -2400 gives 10^-1.2 = 0.0630957.
  // Volume and balance add up, so in the third row the left side is at -8000, a gain of 0.0001,
  // and the right at -4000, a gain of 0.01. -10000 is expected to be full silence.
  const Case cases[] = {
      {0, 0, 1.0, 1.0},
      {-2400, 0, 0.0630957, 0.0630957},  // music volume 40
      {-4000, 4000, 0.01 * 0.01, 0.01},  // a sound of volume 0, balance 100
      {0, -4000, 1.0, 0.01},
      {-10000, 0, 0.0, 0.0},  // muted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.volume << " " << c.balance);
    ASSERT_EQ(g.audio->put_Volume(c.volume), S_OK);
    ASSERT_EQ(g.audio->put_Balance(c.balance), S_OK);
    // Reading the very first frame shows that a change applies from the next mix on. Five rows of
    // 10 frames fit well within the 1000 of the file.
    const auto mix = st::RenderMix(10);
    EXPECT_NEAR(mix[0], 0.5 * c.left, 1e-6);
    EXPECT_NEAR(mix[1], 0.5 * c.right, 1e-6);
  }
  EXPECT_EQ(g.audio->put_Volume(1), E_INVALIDARG);
  EXPECT_EQ(g.audio->put_Balance(10001), E_INVALIDARG);
}

TEST_F(FilterGraph, FilesOfOtherKindsPlayNothing) {
  struct Case {
    const char* name;
    Bytes bytes;
    HRESULT expected;
  };
  const Bytes midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
  const Bytes wma = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};
  Format adpcm;
  adpcm.tag = 0x7777;
  // Two refusals are told apart: content of no known kind, and content that is recognised but
  // cannot be decoded.
  const Case cases[] = {
      {"midi", midi, VFW_E_UNKNOWN_FILE_TYPE},
      {"wma", wma, VFW_E_UNKNOWN_FILE_TYPE},
      {"empty", Bytes{}, VFW_E_UNKNOWN_FILE_TYPE},
      {"damaged wave", Riff({{"fmt ", Bytes(3)}}), VFW_E_INVALID_FILE_FORMAT},
      {"unknown wave tag", Riff({{"fmt ", FmtData(adpcm)}, {"data", Bytes(64)}}), VFW_E_INVALID_FILE_FORMAT},
      {"frame sync then noise", Bytes(4000, 0xFF), VFW_E_INVALID_FILE_FORMAT},
  };
  GraphSet g;
  ASSERT_EQ(g.events->SetNotifyWindow(reinterpret_cast<OAHWND>(FakeWindow()), kWmApp, 0), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string path = crt::Utf16FromUtf8(dir_.Write("file.bin", c.bytes));
    // A non-null start value shows that a failed call clears the pointer.
    IBaseFilter* src = reinterpret_cast<IBaseFilter*>(1);
    EXPECT_EQ(g.graph->AddSourceFilter(path.c_str(), path.c_str(), &src), c.expected);
    EXPECT_EQ(src, nullptr);
    EXPECT_EQ(g.graph->RenderFile(path.c_str(), nullptr), c.expected);
    // A graph with nothing to play still runs successfully, but gives neither sound nor a
    // completion event, so a player waiting for the end would hear nothing back.
    EXPECT_EQ(g.control->Run(), S_OK);
    for (float s : st::RenderMix(1000)) ASSERT_EQ(s, 0.0f);
    EXPECT_TRUE(g.Events().empty());
    EXPECT_TRUE(TakePosted().empty());
    g.control->Stop();
  }
  const std::u16string missing = crt::Utf16FromUtf8(dir_.Path("missing.mp3"));
  IBaseFilter* src = nullptr;
  EXPECT_EQ(g.graph->AddSourceFilter(missing.c_str(), missing.c_str(), &src), HRESULT_FILE_NOT_FOUND);
  IEnumFilters* e = nullptr;
  ASSERT_EQ(g.graph->EnumFilters(&e), S_OK);
  EXPECT_EQ(e->Skip(1), S_FALSE);  // nothing was added
  e->Release();
}

TEST_F(FilterGraph, DecodesOtherFormatsWithExactDurations) {
  struct Case {
    const char* name;
    const char* file;
    int format;
    int rate;
    // False where the codec works in blocks and the length may come out slightly off.
    bool exact;
  };
  const Case cases[] = {
      {"float wave", "f.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, true},
      {"flac", "f.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, true},
      {"ogg vorbis", "f.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, true},
      {"wave at 22050", "r.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, true},
      {"mp3", "f.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int frames = c.rate / 2;  // half a second
    std::vector<float> tone(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) tone[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / c.rate));
    const std::string path = dir_.Path(c.file);
    ASSERT_TRUE(WriteWithSndfile(path, c.format, c.rate, tone));
    GraphSet g;
    ASSERT_TRUE(g.Play(path));
    LONGLONG duration = 0;
    ASSERT_EQ(g.seeking->GetDuration(&duration), S_OK);
    if (c.exact) {
      EXPECT_EQ(duration, 5000000);
    } else {
      // The allowance is two MP3 frames of 1152 samples each, about 522449 units or 52 ms.
      EXPECT_NEAR(static_cast<double>(duration), 5000000.0, 2 * 1152 * 1e7 / 44100);
    }
    // Half a second of output plays the tone; the end comes soon after.
    const auto mix = st::RenderMix(22050 - 2000);
    double e = 0;
    // Starting at index 2000 skips the first 1000 stereo frames, where a codec may still be
    // settling. The step of 2 takes the left channel.
    for (std::size_t k = 2000; k < mix.size(); k += 2) e += mix[k] * mix[k];
    // A sine of amplitude 0.5 has a root mean square of 0.5 / sqrt(2), about 0.354. Comparing
    // levels instead of samples leaves room for lossy codecs.
    EXPECT_NEAR(std::sqrt(e / ((mix.size() - 2000) / 2)), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_TRUE(g.Events().empty());
    // Brings the total to 24050 frames, 2000 past the half second, to cover a slightly longer
    // decoded length.
    st::RenderMix(4000);
    EXPECT_EQ(g.Events(), std::vector<LONG>{EC_COMPLETE});
    LONGLONG cur = 0, stop = 0;
    ASSERT_EQ(g.seeking->GetPositions(&cur, &stop), S_OK);
    EXPECT_EQ(cur, duration);
    EXPECT_EQ(stop, duration);
  }
}

// Damaged files: a data chunk that claims more than the file holds, and an MP3 cut short, play
// what they hold and end with one EC_COMPLETE.
TEST_F(FilterGraph, TruncatedFilesPlayWhatTheyHold) {
  const auto ramp = Ramp(1000);
  Format f;
  // The header claims 2000000 bytes while the chunk holds 1000 x 2 = 2000.
  const Bytes long_data = Riff({{"fmt ", FmtData(f)}, {"data", Pcm16(ramp), 2000000}});
  std::vector<float> tone(44100);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * static_cast<float>(std::sin(i * 0.06));
  const std::string mp3 = dir_.Path("whole.mp3");
  ASSERT_TRUE(WriteWithSndfile(mp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, tone));
  Bytes mp3_bytes;
  {
    std::ifstream in(mp3, std::ios::binary);
    mp3_bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(mp3_bytes.size(), 1000u);
  mp3_bytes.resize(mp3_bytes.size() / 2);
  struct Case {
    const char* name;
    Bytes bytes;
    // Limits for the duration reported, in units of 100 ns. The wave is known exactly, 226757 for
    // its 1000 frames; half of a one-second MP3 may come out between 0.3 and 0.7 s.
    LONGLONG min_duration, max_duration;
  };
  const Case cases[] = {
      {"data chunk past the end", long_data, 1000 * 10000000LL / 44100, 1000 * 10000000LL / 44100},
      {"half an mp3", mp3_bytes, 3000000, 7000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphSet g;
    // Both kinds are written under the same .bin name, so the graph has to recognise them by
    // content.
    ASSERT_TRUE(g.Play(dir_.Write("cut.bin", c.bytes)));
    LONGLONG duration = 0;
    ASSERT_EQ(g.seeking->GetDuration(&duration), S_OK);
    EXPECT_GE(duration, c.min_duration);
    EXPECT_LE(duration, c.max_duration);
    // Converts the duration back to frames and adds 2000, so that rounding or a short overrun
    // cannot leave the end unreached.
    st::RenderMix(static_cast<std::size_t>(duration * 44100 / 10000000) + 2000);
    EXPECT_EQ(g.Events(), std::vector<LONG>{EC_COMPLETE});
  }
}

TEST_F(FilterGraph, EventQueueIsBounded) {
  GraphSet g;
  ASSERT_EQ(g.events->SetNotifyWindow(reinterpret_cast<OAHWND>(FakeWindow()), kWmApp, 0), S_OK);
  ASSERT_TRUE(g.Play(dir_.Write("short.wav", Wav16(Ramp(10)))));
  LONGLONG zero = 0;
  // Each round mixes 20 frames of a 10-frame file, reaching the end once, and rewinds. The queue
  // is not read in between, so 100 ends pile up against its limit.
  for (int i = 0; i < 100; ++i) {
    st::RenderMix(20);
    g.seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  }
  const auto events = g.Events();
  // The exact limit is left open: at least 16 events must be kept, and fewer than 100 shows that
  // some were dropped.
  EXPECT_GE(events.size(), 16u);
  EXPECT_LT(events.size(), 100u);
  EXPECT_EQ(TakePosted().size(), events.size());  // one message per queued event
  // The loop's last step was a rewind, so these 20 frames reach the end once more, and the drained
  // queue takes the event.
  st::RenderMix(20);
  EXPECT_EQ(g.Events().size(), 1u);  // room again
}

TEST_F(FilterGraph, NoAudioOutputRendersNothing) {
  const std::string path = dir_.Write("a.wav", Wav16(Ramp(100)));
  st::SetNoAudioDevice(true);
  // The graph is created without trouble when there is no device; the failure only shows on
  // rendering.
  GraphSet g;
  EXPECT_FALSE(g.Play(path));
  for (float s : st::RenderMix(200)) ASSERT_EQ(s, 0.0f);
  EXPECT_TRUE(g.Events().empty());
  const std::u16string wpath = crt::Utf16FromUtf8(path);
  ASSERT_EQ(g.control->Stop(), S_OK);
  // RenderFile reports the reason, which Play reduces to false.
  EXPECT_EQ(g.graph->RenderFile(wpath.c_str(), nullptr), VFW_E_NO_AUDIO_HARDWARE);
  st::SetNoAudioDevice(false);
}

TEST_F(FilterGraph, OnlyTheFilterGraphClassExists) {
  void* p = reinterpret_cast<void*>(1);
  // An interface id is passed where a class id belongs, so it matches no class.
  EXPECT_EQ(CoCreateInstance(IID_IPin, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
}

// With the device's own thread mixing, the end of the stream reaches the event queue and the
// poster from that thread.
TEST(FilterGraphThread, EndOfStreamFromTheAudioThread) {
  // Here the device's thread mixes in real time, so the test has to wait for results and cannot
  // step through them.
  st::SetManualMix(false);
  platform::sound::SetNotifyPoster(&RecordPost);
  TakePosted();
  TempDir dir;
  // 2205 frames last 50 ms, far below the waits used further on.
  const std::string path = dir.Write("short.wav", Wav16(Ramp(2205)));
  {
    // The inner scope releases the graph before the poster is taken away below.
    GraphSet g;
    ASSERT_EQ(g.events->SetNotifyWindow(reinterpret_cast<OAHWND>(FakeWindow()), kWmApp, 3), S_OK);
    ASSERT_TRUE(g.Play(path));
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // Blocks for up to ten seconds until the audio thread queues the event.
    ASSERT_EQ(g.events->GetEvent(&code, &p1, &p2, 10000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // The message is posted just after the event is queued.
    std::vector<Posted> posted;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls because the event can be seen before its message has been recorded; the deadline keeps
    // a lost message from hanging the test.
    while (posted.empty() && std::chrono::steady_clock::now() < deadline) {
      posted = TakePosted();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Leaves time for an unwanted second message, which the size check would then catch.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const Posted& p : TakePosted()) posted.push_back(p);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_NE(posted[0].thread, std::this_thread::get_id());
    EXPECT_EQ(posted[0].lparam, 3);
    // With the queue empty, GetEvent gives up after 50 ms with E_ABORT, so there was no second
    // event either.
    EXPECT_EQ(g.events->GetEvent(&code, &p1, &p2, 50), E_ABORT);
  }
  platform::sound::SetNotifyPoster(nullptr);
}

}  // namespace
