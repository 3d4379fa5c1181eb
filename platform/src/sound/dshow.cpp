// Filter graphs over the mixer: source filters decode files, a running graph is a voice.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "crt/wstr.h"
#include "decoder.h"
#include "dshow/dshow.h"
#include "mixer.h"
#include "testing/sound_testing.h"

namespace platform::sound {
namespace {

constexpr LONGLONG kUnitsPerSecond = 10000000;  // 100 ns units
// The largest file a source filter reads into memory.
constexpr std::size_t kMaxFileBytes = std::size_t{512} << 20;
// Events a graph keeps until they are taken.
constexpr std::size_t kMaxEvents = 64;
constexpr std::size_t kDefaultBlockFrames = 4096;

// Read afresh for each block, so a change takes effect when the next block is decoded. It is
// atomic because the setter takes no lock.
std::atomic<std::size_t> g_block_frames{kDefaultBlockFrames};

// Rounds down: frame 1 at 44100 Hz lies at 226.76 units and becomes 226. The 128-bit product
// cannot overflow for any 64-bit frame count.
LONGLONG FramesToTime(std::int64_t frames, int rate) {
  return static_cast<LONGLONG>(static_cast<__int128>(frames) * kUnitsPerSecond / rate);
}
// Rounded up, so that the time of a frame (rounded down) leads back to the same frame.
std::int64_t TimeToFrames(LONGLONG t, int rate) {
  // For 226 units at 44100 Hz the product is 9966600, which is less than one whole frame; the
  // remainder lifts the result to 1, the frame that time came from. This holds because a frame at
  // the highest accepted rate still lasts more than one unit.
  const __int128 scaled = static_cast<__int128>(t) * rate;
  __int128 f = scaled / kUnitsPerSecond;
  if (scaled > 0 && scaled % kUnitsPerSecond != 0) ++f;
  return static_cast<std::int64_t>(f);
}

// The playing state of one source filter; guarded by the mixer's lock.
class SourceStream {
 public:
  // The stream is not ready to mix yet: SeekTo must run first to fill a_ and b_. step_ is the
  // number of source frames per output frame, so a stream at half the mixer's rate gets 0.5 and
  // each of its frames spans two output frames.
  explicit SourceStream(std::unique_ptr<Decoder> decoder) : dec_(std::move(decoder)) {
    step_ = static_cast<double>(dec_->rate()) / Mixer::kRate;
  }

  LONGLONG Duration() const { return FramesToTime(dec_->frames(), dec_->rate()); }
  // The position, never past the duration.
  LONGLONG Position() const { return FramesToTime(std::min(frame_, dec_->frames()), dec_->rate()); }
  bool ended() const { return ended_; }

  // Starts from the frame at time t (clamped to the stream).
  void SeekTo(LONGLONG t) {
    // A time equal to Duration() leads to the frame count itself, where nothing can be read, so
    // the stream ends at once.
    const std::int64_t f = std::clamp<std::int64_t>(TimeToFrames(std::max<LONGLONG>(t, 0), dec_->rate()), 0,
                                                    dec_->frames());
    frame_ = f;
    frac_ = 0.0;
    // Emptying the block makes Next go to the decoder, which is about to move; otherwise frames
    // from the old position would be played.
    block_len_ = block_pos_ = 0;
    decoded_ = f;
    // A failed seek is treated as the end of the data, so the stream ends instead of playing from
    // the wrong place.
    eof_ = !dec_->Seek(f);
    ended_ = false;
    if (!Next(a_)) {
      ended_ = true;
      return;
    }
    // With a single frame left, b_ repeats a_ and the interpolation holds that value.
    if (!Next(b_)) std::copy(a_, a_ + 2, b_);
  }

  // Adds up to `frames` frames of the stream, ending at end_frame at the latest. Returns false
  // once the stream has ended.
  bool Mix(float* out, std::size_t frames, std::int64_t end_frame, float gl, float gr) {
    if (ended_) return false;
    for (std::size_t k = 0; k < frames; ++k) {
      // Tested for each output frame, since the inner loop may have moved on by several source
      // frames. The rest of the buffer is then left as it is.
      if (AtEnd(end_frame)) break;
      const float f = static_cast<float>(frac_);
      // Linear interpolation between two source frames: from 0.2 to 0.6 at f 0.25 gives 0.3. The
      // result is added, so that several sources can share one buffer.
      out[2 * k] += (a_[0] + (b_[0] - a_[0]) * f) * gl;
      out[2 * k + 1] += (a_[1] + (b_[1] - a_[1]) * f) * gr;
      frac_ += step_;
      // A loop, because a step above 1 can cross several source frames: frac_ 0.5 plus step 2.5
      // makes 3.0, which advances three frames and leaves 0.
      while (frac_ >= 1.0) {
        frac_ -= 1.0;
        std::copy(b_, b_ + 2, a_);
        ++frame_;
        if (!Next(b_)) std::copy(a_, a_ + 2, b_);
      }
    }
    // The end counts as soon as the last frame has been mixed.
    if (AtEnd(end_frame)) ended_ = true;
    return !ended_;
  }

  // Each source has its own rate, so the graph's common stop time is converted per stream.
  std::int64_t FramesAt(LONGLONG t) const { return TimeToFrames(t, dec_->rate()); }

 private:
  // The stream ends at the requested frame or where the decoder ran dry, whichever comes first.
  // Playing 100 frames from the start, eof_ is set when frame 99 moves into a_; decoded_ is 100,
  // so frame 99 is still mixed, and the end comes when frame_ reaches 100.
  bool AtEnd(std::int64_t end_frame) const { return frame_ >= end_frame || (eof_ && frame_ >= decoded_); }
  // The next decoded frame as left and right.
  bool Next(float* lr) {
    // Once the data has ended the decoder is not asked again until SeekTo.
    if (eof_) return false;
    if (block_pos_ == block_len_) {
      // At least one frame is requested, because a read of zero frames would look like the end of
      // the stream.
      const std::size_t want = std::max<std::size_t>(1, g_block_frames.load());
      block_.resize(want * static_cast<std::size_t>(dec_->channels()));
      block_len_ = dec_->Read(block_.data(), want);
      block_pos_ = 0;
      if (block_len_ == 0) {
        eof_ = true;
        return false;
      }
    }
    const float* p = block_.data() + block_pos_ * static_cast<std::size_t>(dec_->channels());
    lr[0] = p[0];
    // Mono goes to both sides. Of streams with more than two channels only the first two are
    // heard.
    lr[1] = dec_->channels() > 1 ? p[1] : p[0];
    ++block_pos_;
    ++decoded_;
    return true;
  }

  std::unique_ptr<Decoder> dec_;
  std::vector<float> block_;
  std::size_t block_pos_ = 0;
  std::size_t block_len_ = 0;
  std::int64_t frame_ = 0;    // the frame in a_
  std::int64_t decoded_ = 0;  // frames taken from the decoder so far, counted from the start
  // The place between a_ and b_, from 0 up to but not including 1 once Mix has returned.
  double frac_ = 0.0;
  double step_ = 1.0;
  float a_[2] = {0, 0};
  float b_[2] = {0, 0};
  // No more frames can be taken from the decoder. This can come before ended_, while the frame in
  // a_ still has to be mixed.
  bool eof_ = false;
  bool ended_ = false;
};

struct Event {
  LONG code;
  LONG_PTR p1;
  LONG_PTR p2;
};

// A graph's event queue and notify window; its own lock may be taken under the mixer's.
class EventQueue {
 public:
  // Queues the event; when it fits and a window is set, the window's notice is added.
  void Push(const Event& e, std::vector<Notice>& notices) {
    {
      std::lock_guard lock(mutex_);
      // A full queue drops the new event and keeps the older ones, and no notice is sent for it.
      if (events_.size() >= kMaxEvents) return;
      events_.push_back(e);
      // The notice is only handed back to the caller here; nothing is sent to the window while the
      // locks are held.
      if (window_) notices.push_back({window_, message_, 0, instance_});
    }
    // Waiters are woken after the lock is released, so that they need not wait for it again.
    cv_.notify_all();
  }
  // A negative timeout waits without limit and 0 only looks. On a timeout e is left untouched. The
  // test on the queue guards against wake-ups without an event.
  bool Take(Event& e, LONG timeout_ms) {
    std::unique_lock lock(mutex_);
    auto ready = [&] { return !events_.empty(); };
    if (timeout_ms < 0) {
      cv_.wait(lock, ready);
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
      return false;
    }
    e = events_.front();
    events_.pop_front();
    return true;
  }
  // A null window turns notices off; events are still queued for Take.
  void SetWindow(HWND window, UINT message, LPARAM instance) {
    std::lock_guard lock(mutex_);
    window_ = window;
    message_ = message;
    instance_ = instance;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Event> events_;
  HWND window_ = nullptr;
  UINT message_ = 0;
  LPARAM instance_ = 0;
};

// What a source filter shares with its graph. A source holds its file's bytes and decoder only
// while it can play: taking it out of a graph drops them, and connecting it again reads the file
// anew. So the sources a graph gathers track after track cost no memory.
struct SourceCore {
  std::string path;  // UTF-8
  std::shared_ptr<SourceStream> stream;  // guarded by the mixer's lock
  // While this is true, stream must be set, because GraphVoice uses it without a check. Render
  // therefore sets stream first, and RemoveFilter clears both under one lock.
  bool connected = false;                // guarded by the mixer's lock
};

// Reads and opens a file for a source.
HRESULT OpenStream(const std::string& path, std::shared_ptr<SourceStream>& out) {
  // The steps tell three failures apart: a file that cannot be read or is over the limit, one
  // whose first bytes are unknown, and one of a known kind that does not decode. out is set on
  // success only.
  FileBytes bytes = ReadFileBytes(path.c_str(), kMaxFileBytes);
  if (!bytes) return HRESULT_FILE_NOT_FOUND;
  if (SniffMedia(bytes->data(), bytes->size()) == MediaKind::kUnknown) return VFW_E_UNKNOWN_FILE_TYPE;
  std::unique_ptr<Decoder> dec = OpenDecoder(bytes);
  if (!dec) return VFW_E_INVALID_FILE_FORMAT;
  out = std::make_shared<SourceStream>(std::move(dec));
  return S_OK;
}

// A graph's part in the mixer; guarded by the mixer's lock.
class GraphVoice final : public Voice {
 public:
  explicit GraphVoice(std::shared_ptr<EventQueue> events) : events_(std::move(events)) {}

  bool Mix(float* out, std::size_t frames, std::vector<Notice>& notices) override {
    if (state != State_Running || at_end) return false;
    bool any = false;
    bool playing = false;
    // Worked out once for the block, so all sources stop at the same time.
    const LONGLONG stop = StopTime();
    for (const auto& src : sources) {
      if (!src->connected) continue;
      any = true;
      SourceStream& s = *src->stream;
      // Every connected source is mixed, even when an earlier one is still playing. The graph is
      // complete only when none of them has anything left.
      if (s.Mix(out, frames, s.FramesAt(stop), left_, right_)) playing = true;
    }
    if (!any) return false;
    if (!playing) {
      // Set before the event is queued, so that later calls return at the top and the completion
      // is reported once. SeekAll and Render clear it. The state stays State_Running.
      at_end = true;
      events_->Push({EC_COMPLETE, S_OK, 0}, notices);
      return false;
    }
    return true;
  }

  // Over the connected sources; 0 when none is connected.
  LONGLONG Duration() const {
    LONGLONG d = 0;
    for (const auto& src : sources)
      if (src->connected) d = std::max(d, src->stream->Duration());
    return d;
  }
  // Without an explicit stop the longest connected source decides, so the value follows the
  // sources as they come and go.
  LONGLONG StopTime() const { return stop_set ? stop : Duration(); }
  LONGLONG CurrentTime() const {
    // A damaged stream may run out before its stated length, so at the end the stop time is
    // reported instead of the frame position.
    if (at_end) return StopTime();
    LONGLONG t = 0;
    for (const auto& src : sources)
      if (src->connected) t = std::max(t, src->stream->Position());
    // Rounding up to whole frames can overshoot the stop. A stop at 500 units at 44100 Hz becomes
    // frame 3, whose time is 680; the caller sees 500.
    return std::min(t, StopTime());
  }
  bool AnyConnected() const {
    return std::any_of(sources.begin(), sources.end(), [](const auto& s) { return s->connected; });
  }
  // Clearing at_end lets Mix run again and report another completion.
  void SeekAll(LONGLONG t) {
    for (const auto& src : sources)
      if (src->connected) src->stream->SeekTo(t);
    at_end = false;
  }
  // The two settings are folded into one factor per side here, so Mix only has to multiply.
  void SetGains(LONG volume, LONG balance) {
    float pl, pr;
    PanGains(balance, pl, pr);
    const float g = GainFromCentibels(volume);
    left_ = g * pl;
    right_ = g * pr;
  }

  std::vector<std::shared_ptr<SourceCore>> sources;
  FILTER_STATE state = State_Stopped;
  bool at_end = false;
  bool stop_set = false;
  // Has a meaning only while stop_set is true.
  LONGLONG stop = 0;

 private:
  std::shared_ptr<EventQueue> events_;
  float left_ = 1.0f;
  float right_ = 1.0f;
};

class Graph;
class SourceFilter;

class OutputPin final : public ComObject<IPin> {
 public:
  explicit OutputPin(SourceFilter* filter);
  SourceFilter* filter() const { return filter_; }

 protected:
  ~OutputPin() override;

 private:
  // Holds a counted reference, so a pin keeps its filter alive.
  SourceFilter* filter_;
};

class SourceFilter final : public ComObject<IBaseFilter> {
 public:
  explicit SourceFilter(std::shared_ptr<SourceCore> core) : core_(std::move(core)) {}

  HRESULT FindPin(LPCWSTR id, IPin** pin) override {
    if (!pin) return E_POINTER;
    *pin = nullptr;
    // Each successful call makes a new pin. Pins carry no state of their own; whether the source
    // is connected is kept in its SourceCore.
    if (!id || std::u16string_view(id) != u"Output") return VFW_E_NOT_FOUND;
    *pin = new OutputPin(this);
    return S_OK;
  }

  const std::shared_ptr<SourceCore>& core() const { return core_; }
  // Not a counted reference, since the graph already holds one on the filter and the two would
  // keep each other alive. The graph clears it on removal and in its destructor.
  Graph* graph = nullptr;  // the graph that holds the filter, if any

 private:
  std::shared_ptr<SourceCore> core_;
};

// Defined after SourceFilter, because the calls need the complete type.
OutputPin::OutputPin(SourceFilter* filter) : filter_(filter) { filter_->AddRef(); }
OutputPin::~OutputPin() { filter_->Release(); }

class FilterEnum final : public ComObject<IEnumFilters> {
 public:
  // Takes a copy of the list with a reference on each filter, so filters can be added or removed
  // while the caller enumerates.
  explicit FilterEnum(const std::vector<SourceFilter*>& filters) : filters_(filters) {
    for (SourceFilter* f : filters_) f->AddRef();
  }

  HRESULT Next(ULONG count, IBaseFilter** out, ULONG* fetched) override {
    // fetched may be null only for a count of 1, where the return value alone tells whether a
    // filter was given.
    if (!out || (!fetched && count != 1)) return E_POINTER;
    ULONG n = 0;
    while (n < count && next_ < filters_.size()) {
      out[n] = filters_[next_++];
      out[n]->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    // With three filters, Next(2) gives two and S_OK; a second Next(2) gives one and S_FALSE.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    const std::size_t left = filters_.size() - next_;
    // Comparing with what is left avoids adding a large count to next_. Skipping exactly to the
    // end is still S_OK.
    if (count > left) {
      next_ = filters_.size();
      return S_FALSE;
    }
    next_ += count;
    return S_OK;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 protected:
  ~FilterEnum() override {
    for (SourceFilter* f : filters_) f->Release();
  }

 private:
  std::vector<SourceFilter*> filters_;
  std::size_t next_ = 0;
};

class Graph final : public ComObject<IGraphBuilder>,
                    public IMediaControl,
                    public IMediaSeeking,
                    public IMediaEventEx,
                    public IBasicAudio {
 public:
  Graph() : events_(std::make_shared<EventQueue>()), voice_(std::make_shared<GraphVoice>(events_)) {}

  // Several bases declare these three methods. Forwarding them to ComObject gives all interfaces
  // one reference count.
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return ComObject::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return ComObject::AddRef(); }
  ULONG Release() override { return ComObject::Release(); }

  // ---- IFilterGraph ----
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR) override {
    if (!filter) return E_POINTER;
    auto* src = dynamic_cast<SourceFilter*>(filter);
    if (!src) return E_INVALIDARG;
    // Adding a filter twice to this graph does nothing; one held by another graph is refused.
    if (src->graph) return src->graph == this ? S_OK : VFW_E_WRONG_STATE;
    src->graph = this;
    src->AddRef();
    filters_.push_back(src);
    // Only the voice's list needs the lock, since mixing walks it. filters_ is used by the graph's
    // own methods alone.
    std::lock_guard lock(Mixer::Get().mutex());
    voice_->sources.push_back(src->core());
    return S_OK;
  }
  HRESULT RemoveFilter(IBaseFilter* filter) override {
    if (!filter) return E_POINTER;
    auto* src = dynamic_cast<SourceFilter*>(filter);
    auto it = std::find(filters_.begin(), filters_.end(), src);
    if (!src || it == filters_.end()) return VFW_E_NOT_FOUND;
    {
      std::lock_guard lock(Mixer::Get().mutex());
      // Both fields change under the lock, so mixing never meets a connected source without a
      // stream.
      src->core()->connected = false;
      src->core()->stream.reset();
      auto& v = voice_->sources;
      v.erase(std::remove(v.begin(), v.end(), src->core()), v.end());
    }
    filters_.erase(it);
    src->graph = nullptr;
    // Comes last, because it may destroy the filter.
    src->Release();
    return S_OK;
  }
  HRESULT EnumFilters(IEnumFilters** out) override {
    if (!out) return E_POINTER;
    *out = new FilterEnum(filters_);
    return S_OK;
  }

  // ---- IGraphBuilder ----
  HRESULT Render(IPin* pin) override {
    if (!pin) return E_POINTER;
    auto* out = dynamic_cast<OutputPin*>(pin);
    if (!out) return E_INVALIDARG;
    SourceFilter* src = out->filter();
    if (src->graph != this) return VFW_E_NOT_IN_GRAPH;
    SourceCore& core = *src->core();
    // The device is opened, and a dropped file read again, outside the mixer's lock, which the
    // device's thread takes.
    const bool have_output = Mixer::Get().EnsureOpen();
    std::shared_ptr<SourceStream> reopened;
    bool need_open;
    {
      // A first look under the lock, which avoids reading a file when the call is bound to fail.
      std::lock_guard lock(Mixer::Get().mutex());
      if (core.connected) return VFW_E_ALREADY_CONNECTED;
      if (voice_->state != State_Stopped) return VFW_E_NOT_STOPPED;
      if (!have_output) return VFW_E_NO_AUDIO_HARDWARE;
      need_open = !core.stream;
    }
    if (need_open && FAILED(OpenStream(core.path, reopened))) return VFW_E_CANNOT_RENDER;
    std::lock_guard lock(Mixer::Get().mutex());
    // Checked again, because another thread may have rendered the pin or started the graph while
    // the file was being read.
    if (core.connected) return VFW_E_ALREADY_CONNECTED;
    if (voice_->state != State_Stopped) return VFW_E_NOT_STOPPED;
    // Only a source that was taken out of a graph needs this; a new one still has the stream
    // AddSourceFilter opened.
    if (reopened) core.stream = std::move(reopened);
    core.connected = true;
    // Fills the first two frames, without which the stream cannot be mixed.
    core.stream->SeekTo(0);
    voice_->at_end = false;
    // Drops an explicit stop, so that the stop time again covers the longest source, including
    // this one.
    voice_->stop_set = false;
    return S_OK;
  }
  HRESULT RenderFile(LPCWSTR file, LPCWSTR) override {
    IBaseFilter* filter = nullptr;
    HRESULT hr = AddSourceFilter(file, file, &filter);
    if (FAILED(hr)) return hr;
    IPin* pin = nullptr;
    hr = filter->FindPin(u"Output", &pin);
    if (SUCCEEDED(hr)) {
      hr = Render(pin);
      pin->Release();
    }
    // Undoes AddSourceFilter, so a failed call leaves no source behind.
    if (FAILED(hr)) RemoveFilter(filter);
    // Gives up the reference from AddSourceFilter; on success the graph still has its own.
    filter->Release();
    return hr;
  }
  HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR, IBaseFilter** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!file || !*file) return E_POINTER;
    SourceFilter* src = nullptr;
    try {
      auto core = std::make_shared<SourceCore>();
      core->path = crt::Utf8FromUtf16(file);
      // The file is read now, so a bad one is reported before any filter exists.
      if (const HRESULT hr = OpenStream(core->path, core->stream); FAILED(hr)) return hr;
      src = new SourceFilter(std::move(core));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    // AddFilter takes a reference for the graph; the one from creation passes to the caller.
    AddFilter(src, nullptr);
    *out = src;
    return S_OK;
  }

  // ---- IMediaControl ----
  HRESULT Run() override {
    std::lock_guard lock(Mixer::Get().mutex());
    // A graph that is already running is not added to the mixer a second time.
    if (voice_->state == State_Running) return S_OK;
    voice_->state = State_Running;
    Mixer::Get().Add(voice_);
    return S_OK;
  }
  // The position is kept, so Run goes on from here. A graph that has reached its end needs a seek
  // before it plays again.
  HRESULT Stop() override {
    std::lock_guard lock(Mixer::Get().mutex());
    voice_->state = State_Stopped;
    Mixer::Get().Remove(voice_.get());
    return S_OK;
  }
  HRESULT GetState(LONG, OAFilterState* state) override {
    if (!state) return E_POINTER;
    std::lock_guard lock(Mixer::Get().mutex());
    *state = voice_->state;
    return S_OK;
  }

  // ---- IMediaSeeking ----
  HRESULT GetDuration(LONGLONG* duration) override {
    if (!duration) return E_POINTER;
    std::lock_guard lock(Mixer::Get().mutex());
    *duration = voice_->Duration();
    // The value is written in either case; without a connected source it is 0 unless a stop was
    // set, and the result says that it does not count.
    return voice_->AnyConnected() ? S_OK : E_NOTIMPL;
  }
  HRESULT GetStopPosition(LONGLONG* stop) override {
    if (!stop) return E_POINTER;
    std::lock_guard lock(Mixer::Get().mutex());
    *stop = voice_->StopTime();
    return voice_->AnyConnected() ? S_OK : E_NOTIMPL;
  }
  HRESULT GetCurrentPosition(LONGLONG* current) override {
    if (!current) return E_POINTER;
    std::lock_guard lock(Mixer::Get().mutex());
    *current = voice_->CurrentTime();
    return voice_->AnyConnected() ? S_OK : E_NOTIMPL;
  }
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override {
    std::lock_guard lock(Mixer::Get().mutex());
    if (current) *current = voice_->CurrentTime();
    if (stop) *stop = voice_->StopTime();
    return voice_->AnyConnected() ? S_OK : E_NOTIMPL;
  }
  HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) override {
    // The mask separates the positioning mode from the other flags, such as the request to return
    // the time.
    const DWORD cmode = current_flags & AM_SEEKING_PositioningBitsMask;
    const DWORD smode = stop_flags & AM_SEEKING_PositioningBitsMask;
    if ((cmode != AM_SEEKING_NoPositioning && !current) || (smode != AM_SEEKING_NoPositioning && !stop))
      return E_POINTER;
    // An incremental position is measured from the new current one, so it makes sense for the stop
    // only.
    if (cmode == AM_SEEKING_IncrementalPositioning) return E_INVALIDARG;
    std::lock_guard lock(Mixer::Get().mutex());
    GraphVoice& v = *voice_;
    if (!v.AnyConnected()) return E_NOTIMPL;
    const LONGLONG duration = v.Duration();
    const LONGLONG old_current = v.CurrentTime();
    LONGLONG new_current = old_current;
    if (cmode == AM_SEEKING_AbsolutePositioning) new_current = *current;
    if (cmode == AM_SEEKING_RelativePositioning) new_current = SaturatingAdd(old_current, *current);
    new_current = std::clamp<LONGLONG>(new_current, 0, duration);
    if (smode != AM_SEEKING_NoPositioning) {
      LONGLONG s = *stop;
      if (smode == AM_SEEKING_RelativePositioning) s = SaturatingAdd(v.StopTime(), *stop);
      // With the current position set to 20000000 and a stop of 10000000, the stop becomes
      // 30000000, if the duration allows. So the new current position must be settled first.
      if (smode == AM_SEEKING_IncrementalPositioning) s = SaturatingAdd(new_current, *stop);
      v.stop = std::clamp<LONGLONG>(s, 0, duration);
      v.stop_set = true;
    }
    // Setting only the stop leaves the streams where they are.
    if (cmode != AM_SEEKING_NoPositioning) {
      v.SeekAll(new_current);
      // A running graph plays on from the new position.
      if (v.state == State_Running) Mixer::Get().Add(voice_);
    }
    // Reports the time actually reached: asking for 100 units at 44100 Hz lands on frame 1, so 226
    // comes back.
    if ((current_flags & AM_SEEKING_ReturnTime) && current) *current = v.CurrentTime();
    if ((stop_flags & AM_SEEKING_ReturnTime) && stop) *stop = v.StopTime();
    return S_OK;
  }

  // ---- IMediaEventEx ----
  HRESULT GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG timeout_ms) override {
    if (!code || !p1 || !p2) return E_POINTER;
    Event e;
    // Waits without the mixer's lock, which the mixing needs in order to queue the event.
    if (!events_->Take(e, timeout_ms)) {
      *code = 0;
      *p1 = *p2 = 0;
      return E_ABORT;
    }
    *code = e.code;
    *p1 = e.p1;
    *p2 = e.p2;
    return S_OK;
  }
  // The events queued here carry plain numbers, so there is nothing to free.
  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
  HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance) override {
    events_->SetWindow(reinterpret_cast<HWND>(window), static_cast<UINT>(message), instance);
    return S_OK;
  }

  // ---- IBasicAudio ----
  HRESULT put_Volume(LONG volume) override {
    if (volume < -10000 || volume > 0) return E_INVALIDARG;
    std::lock_guard lock(Mixer::Get().mutex());
    // Both settings are stored, because each change recomputes the gains from the pair.
    volume_ = volume;
    voice_->SetGains(volume_, balance_);
    return S_OK;
  }
  HRESULT get_Volume(LONG* volume) override {
    if (!volume) return E_POINTER;
    *volume = volume_;
    return S_OK;
  }
  HRESULT put_Balance(LONG balance) override {
    if (balance < -10000 || balance > 10000) return E_INVALIDARG;
    std::lock_guard lock(Mixer::Get().mutex());
    balance_ = balance;
    voice_->SetGains(volume_, balance_);
    return S_OK;
  }
  HRESULT get_Balance(LONG* balance) override {
    if (!balance) return E_POINTER;
    *balance = balance_;
    return S_OK;
  }

 protected:
  ~Graph() override {
    {
      // The voice leaves the mixer and loses its sources under the lock, so no mixing can be under
      // way on them.
      std::lock_guard lock(Mixer::Get().mutex());
      voice_->state = State_Stopped;
      Mixer::Get().Remove(voice_.get());
      voice_->sources.clear();
    }
    for (SourceFilter* f : filters_) {
      // Someone else may still hold the filter, and it must not point to a graph that is gone.
      f->graph = nullptr;
      f->Release();
    }
  }
  // Each cast selects the base that matches the requested interface, since the bases lie at
  // different addresses within the object. IMediaEventEx also answers for IMediaEvent.
  void* QueryExtra(REFIID riid) override {
    if (riid == IID_IFilterGraph) return static_cast<IFilterGraph*>(this);
    if (riid == IID_IMediaControl) return static_cast<IMediaControl*>(this);
    if (riid == IID_IMediaSeeking) return static_cast<IMediaSeeking*>(this);
    if (riid == IID_IMediaEventEx || riid == IID_IMediaEvent) return static_cast<IMediaEventEx*>(this);
    if (riid == IID_IBasicAudio) return static_cast<IBasicAudio*>(this);
    return nullptr;
  }

 private:
  static LONGLONG SaturatingAdd(LONGLONG a, LONGLONG b) {
    LONGLONG r;
    // A sum can overflow only when both values have the same sign, so the sign of b tells the
    // direction. SetPositions then clamps the result to the duration.
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
  }

  // Must be declared before voice_, whose initialiser uses it.
  std::shared_ptr<EventQueue> events_;
  std::shared_ptr<GraphVoice> voice_;
  std::vector<SourceFilter*> filters_;  // each holds a reference
  LONG volume_ = 0;
  LONG balance_ = 0;
};

}  // namespace
}  // namespace platform::sound

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (clsid != CLSID_FilterGraph || (context & CLSCTX_INPROC) == 0) return REGDB_E_CLASSNOTREG;
  IGraphBuilder* graph = nullptr;
  try {
    graph = new platform::sound::Graph;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = graph->QueryInterface(iid, out);
  // Drops the reference from creation. If the interface was found, the caller's reference keeps
  // the graph; if not, the graph is destroyed here.
  graph->Release();
  return hr;
}

namespace platform::sound::testing {

// Zero restores the default size.
void SetDecodeBlockFrames(std::size_t frames) {
  g_block_frames.store(frames == 0 ? kDefaultBlockFrames : frames);
}

}  // namespace platform::sound::testing
