// The music playlist: temporary copies of the show's files, the shared graph, the volume, and
// the playlist moving on at each end of track.
#include "shell/music_playlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "audio_fixtures.h"
#include "testing/sound_testing.h"

namespace {

using namespace audio_fixtures;
namespace st = platform::sound::testing;

// The path is the one stored in the show, which need not exist on this machine; the tests choose
// it to be missing or present. The caller owns the entry and passes plain pointers to the
// playlist.
std::unique_ptr<QM_AudioFile> Entry(const std::string& path, const Bytes& bytes) {
  auto e = std::make_unique<QM_AudioFile>();
  e->name = U16("track");
  e->file.path = U16(path);
  e->file.bytes = bytes;
  return e;
}

class MusicTempFiles : public ::testing::Test {
 protected:
  // Built anew for each test. It creates only the parent of the temporary folder, so the code
  // under test has to make the folder itself.
  TempRoot root;
};

TEST_F(MusicTempFiles, AMissingPathIsWrittenToTheTemporaryFolderUnderItsFileName) {
  const Bytes bytes = {1, 2, 3, 4, 5};
  auto e = Entry("C:\\m\\song.mp3", bytes);
  // The name is what follows the last separator, here song.mp3. Afterwards the entry points at the
  // copy and its bytes are gone, so the file is the only place that holds them.
  WriteAudioTempFile(*e);
  const std::filesystem::path target = root.Temp() / "song.mp3";
  EXPECT_EQ(ReadFile(target), bytes);
  EXPECT_EQ(crt::Utf8FromUtf16(e->file.path), target.string());
  EXPECT_TRUE(e->file.bytes.empty());
}

TEST_F(MusicTempFiles, AnExistingPathKeepsItsFileAndDropsTheBytes) {
  const std::filesystem::path local = root.Root() / "local.wav";
  // The file on disk differs from the entry's bytes, so the check below can tell that it was kept
  // and not overwritten.
  WriteFile(local, {9, 9});
  auto e = Entry(local.string(), {1, 2, 3});
  WriteAudioTempFile(*e);
  EXPECT_EQ(crt::Utf8FromUtf16(e->file.path), local.string());
  EXPECT_TRUE(e->file.bytes.empty());
  EXPECT_EQ(ReadFile(local), (Bytes{9, 9}));
  EXPECT_FALSE(std::filesystem::exists(root.Temp() / "local.wav"));
}

TEST_F(MusicTempFiles, AnEntryWithoutBytesIsLeftAlone) {
  auto e = Entry("C:\\m\\song.mp3", {});
  WriteAudioTempFile(*e);
  EXPECT_EQ(e->file.path, U16("C:\\m\\song.mp3"));
  EXPECT_TRUE(root.Files().empty());
}

TEST_F(MusicTempFiles, TwoEntriesOfTheSameNameShareOneFileAndTheSecondWins) {
  auto a = Entry("C:\\one\\song.mp3", {1, 1, 1});
  auto b = Entry("D:\\two\\song.mp3", {2, 2});
  WriteAudioTempFile(*a);
  // Only the file name decides the target, so the first entry now plays the second one's bytes.
  WriteAudioTempFile(*b);
  EXPECT_EQ(a->file.path, b->file.path);
  EXPECT_EQ(ReadFile(root.Temp() / "song.mp3"), (Bytes{2, 2}));
}

TEST_F(MusicTempFiles, StoredPathsNeverWriteOutsideTheTemporaryFolder) {
  struct Case {
    const char* path;
    const char* expected;  // file name inside the folder, or null: nothing written
  };
  // Both kinds of slash separate, and only the last part counts. A path that ends in a separator,
  // or whose last part is a dot name, leaves no usable file name, so nothing is written.
  const Case cases[] = {
      {"x/../../evil", "evil"},
      {"..\\..\\evil2", "evil2"},
      {"C:\\dir\\..", nullptr},
      {"..", nullptr},
      {".", nullptr},
      {"", nullptr},
      {"C:\\music\\", nullptr},
      {"a/b/", nullptr},
      {"plain.mp3", "plain.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto e = Entry(c.path, {7, 7, 7});
    WriteAudioTempFile(*e);
    for (const std::string& f : root.Files()) {
      // The root holds the temporary folder two levels down, so a name that climbed one or two
      // levels would still land where Files looks. Files of earlier cases remain and are checked
      // again.
      EXPECT_EQ(f.rfind("private/tmp/", 0), 0u) << f;
    }
    if (c.expected) {
      EXPECT_EQ(ReadFile(root.Temp() / c.expected), (Bytes{7, 7, 7}));
      EXPECT_TRUE(e->file.bytes.empty());
    } else {
      // A refused name keeps the entry's path (its bytes are dropped only when something
      // exists at that path, as "." and ".." do).
      EXPECT_EQ(e->file.path, U16(c.path));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(root.Root() / "evil"));
  EXPECT_FALSE(std::filesystem::exists(root.Root() / "private" / "evil"));
}

TEST(MusicVolume, FiguresOfTheSettings) {
  struct Case {
    int volume;
    LONG figure;
  };
  // The volume is first limited to 0 to 100, then gives (volume - 100) * 40: 40 becomes -60 * 40 =
  // -2400, while -5 counts as 0 and 250 as 100.
  const Case cases[] = {{100, 0}, {0, -4000}, {40, -2400}, {99, -40}, {-5, -4000}, {250, 0}};
  for (const Case& c : cases) EXPECT_EQ(MusicVolumeFigure(c.volume), c.figure) << c.volume;
}

class MusicGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    st::SetManualMix(true);
    platform::sound::SetNotifyPoster(&RecordPost);
    // Drops messages left by an earlier test, since the tests count them exactly.
    TakePosted();
    saved_ = GlobalSoundSettings();
  }
  void TearDown() override {
    // The graph goes first, while the recorder and the manual mix are still in place, and before
    // the temporary folder is deleted with the members. A test may have released it already, so a
    // second release has to be harmless.
    ReleaseMusicGraph();
    platform::sound::SetNotifyPoster(nullptr);
    GlobalSoundSettings() = saved_;
    st::SetManualMix(false);
  }

  static LONGLONG Duration() {
    // Times are in units of 100 ns, so 0.1 s is 1e6. The -1 stands for no graph or a failed call.
    LONGLONG d = -1;
    if (MusicGraph().seeking) MusicGraph().seeking->GetDuration(&d);
    return d;
  }
  static LONGLONG Current() {
    LONGLONG c = -1;
    if (MusicGraph().seeking) MusicGraph().seeking->GetCurrentPosition(&c);
    return c;
  }
  // Skip returns S_FALSE once no filter is left, which ends the count.
  static std::size_t FilterCount() {
    IEnumFilters* en = nullptr;
    if (FAILED(MusicGraph().graph->EnumFilters(&en))) return 0;
    std::size_t n = 0;
    while (en->Skip(1) == S_OK) ++n;
    en->Release();
    return n;
  }
  // Plays to the end of the current track; the one WM_APP it posts and its one event.
  static LONG FinishTrack(double seconds) {
    // The extra 0.05 s carries the mix past the end of the track, so rounding to whole frames
    // cannot leave it unfinished.
    Mix(seconds + 0.05);
    const auto posted = TakePosted();
    EXPECT_EQ(posted.size(), 1u);
    if (!posted.empty()) {
      EXPECT_EQ(posted[0].window, FakeWindow());
      EXPECT_EQ(posted[0].message, static_cast<UINT>(WM_APP));
    }
    const LONG code = NextMusicEvent();
    // A second read has to find the queue empty, which -1 reports; one end of track must not give
    // two events.
    EXPECT_EQ(NextMusicEvent(), -1);
    return code;
  }

  TempRoot root;
  SoundSettings saved_;
};

TEST_F(MusicGraphTest, VolumeOfTheSettingsAndMute) {
  ASSERT_TRUE(StartMusicGraph(FakeWindow()));
  struct Case {
    int volume;
    bool muted;
    LONG expected;
  };
  const Case cases[] = {{100, false, 0}, {0, false, -4000}, {40, false, -2400}, {40, true, -10000}};
  for (const Case& c : cases) {
    GlobalSoundSettings().volume = c.volume;
    ApplyMusicVolume(c.muted);
    // Starts at a value that no row expects.
    LONG v = 1;
    ASSERT_TRUE(SUCCEEDED(MusicGraph().audio->get_Volume(&v)));
    EXPECT_EQ(v, c.expected) << c.volume << " " << c.muted;
  }
}

TEST_F(MusicGraphTest, AfterReleaseNothingPlaysAndNoEventComes) {
  ASSERT_TRUE(StartMusicGraph(FakeWindow()));
  ReleaseMusicGraph();
  const MusicGraphState& g = MusicGraph();
  EXPECT_EQ(g.graph, nullptr);
  EXPECT_EQ(g.control, nullptr);
  EXPECT_EQ(g.seeking, nullptr);
  EXPECT_EQ(g.events, nullptr);
  EXPECT_EQ(g.audio, nullptr);
  WriteFile(root.Root() / "a.wav", Wav(0.05));
  // After the release these calls must do nothing rather than use the null pointers.
  PlayMusicFile(U16((root.Root() / "a.wav").string()));
  RestartMusic();
  ApplyMusicVolume(false);
  Mix(0.1);
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_EQ(NextMusicEvent(), -1);
}

TEST_F(MusicGraphTest, EndOfTrackPostsOneMessageAndGivesOneCompleteEvent) {
  ASSERT_TRUE(StartMusicGraph(FakeWindow()));
  const std::filesystem::path a = root.Root() / "a.wav";
  WriteFile(a, Wav(0.1));
  PlayMusicFile(U16(a.string()));
  EXPECT_NEAR(static_cast<double>(Duration()), 1e6, 1e3);
  // Half the track has played, so neither a message nor an event may have come yet.
  Mix(0.05);
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_EQ(NextMusicEvent(), -1);
  EXPECT_EQ(FinishTrack(0.05), EC_COMPLETE);
}

TEST_F(MusicGraphTest, JunkBytesPlayNothingAndGiveNoEvent) {
  ASSERT_TRUE(StartMusicGraph(FakeWindow()));
  const std::filesystem::path junk = root.Root() / "junk.mp3";
  WriteFile(junk, Bytes(4000, 0x37));
  // A file that cannot be decoded must stay silent in both ways, since an end event for it would
  // move a playlist on.
  PlayMusicFile(U16(junk.string()));
  Mix(0.2);
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_EQ(NextMusicEvent(), -1);
}

TEST_F(MusicGraphTest, ThePlaylistMovesOnAtEachEndOfTrackAndWraps) {
  ASSERT_TRUE(StartMusicGraph(FakeWindow()));
  auto a = Entry("C:\\show\\first.wav", Wav(0.1));
  // The lengths differ so that the duration, 1.0e6 or 2.5e6, tells which track is loaded.
  auto b = Entry("C:\\show\\second.wav", Wav(0.25));
  MusicPlaylist playlist;
  int refreshed = 0;
  playlist.refreshSettings = [&] {
    ++refreshed;
    // The graph's volume of -2400 after Start shows that the settings are refreshed before the
    // volume is applied.
    GlobalSoundSettings().volume = 40;
    GlobalSoundSettings().muted = 0;
  };
  playlist.SetEntries({a.get(), b.get()});
  playlist.WriteTempFiles();
  EXPECT_EQ(crt::Utf8FromUtf16(a->file.path), (root.Temp() / "first.wav").string());

  ASSERT_TRUE(playlist.Start());
  // The position is one past the playing entry's index: 1 for the first track, 2 for the second,
  // then 1 again after the wrap.
  EXPECT_EQ(playlist.Position(), 1u);
  EXPECT_EQ(refreshed, 1);
  LONG v = 0;
  MusicGraph().audio->get_Volume(&v);
  EXPECT_EQ(v, -2400);
  EXPECT_NEAR(static_cast<double>(Duration()), 1.0e6, 1e3);

  // Events other than the end of a track change nothing.
  playlist.OnMediaEvent(EC_USERABORT);
  EXPECT_EQ(playlist.Position(), 1u);

  playlist.OnMediaEvent(FinishTrack(0.1));
  EXPECT_EQ(playlist.Position(), 2u);
  EXPECT_NEAR(static_cast<double>(Duration()), 2.5e6, 1e3);
  EXPECT_LT(Current(), 1e5);

  playlist.OnMediaEvent(FinishTrack(0.25));
  EXPECT_EQ(playlist.Position(), 1u);
  EXPECT_NEAR(static_cast<double>(Duration()), 1.0e6, 1e3);
  EXPECT_EQ(refreshed, 3);

  // Track changes keep the graph at one source.
  for (int i = 0; i < 6; ++i) {
    // The length has to match the playing track; a wrong one would break the count of one message
    // in FinishTrack.
    const double len = playlist.Position() == 1 ? 0.1 : 0.25;
    playlist.OnMediaEvent(FinishTrack(len));
    EXPECT_EQ(FilterCount(), 1u);
  }
}

TEST_F(MusicGraphTest, ASingleTrackRestartsFromItsBeginning) {
  ASSERT_TRUE(StartMusicGraph(FakeWindow()));
  auto a = Entry("C:\\show\\only.wav", Wav(0.1));
  MusicPlaylist playlist;
  playlist.SetEntries({a.get()});
  playlist.WriteTempFiles();
  ASSERT_TRUE(playlist.Start());
  for (int i = 0; i < 3; ++i) {
    // The next entry is the same one, so it has to go back to its start even though it has just
    // ended.
    playlist.OnMediaEvent(FinishTrack(0.1));
    EXPECT_EQ(playlist.Position(), 1u);
    EXPECT_LT(Current(), 1e5);
    EXPECT_EQ(FilterCount(), 1u);
  }
}

TEST(MusicPlaylistEmpty, AnEmptyListStartsNothing) {
  MusicPlaylist playlist;
  EXPECT_FALSE(playlist.Start());
  // Without entries the event must not reach into the list, and the position stays 0.
  playlist.OnMediaEvent(EC_COMPLETE);
  EXPECT_EQ(playlist.Position(), 0u);
}

}  // namespace
