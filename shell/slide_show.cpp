/*
 * Plays a list of slides against an absolute clock and fades between them with a full-screen quad
 * laid over the current slide. Update chooses the slide, starts it through StartSlide and writes
 * the quad's alpha; Render then draws the slide and the quad, so it shows nothing before Update
 * has picked a first slide. Save and LoadSlideShow pass the slides and the music through the
 * archive in the same order.
 */
#include "shell/slide_show.h"

#include <cmath>

#include "model/class_registry.h"
#include "model/render_device.h"

namespace {
// The smallest slide or audio record: a class header.
constexpr std::size_t kMinRecordBytes = 8;
}  // namespace

QM_SlideShow_Light::~QM_SlideShow_Light() = default;

bool QM_SlideShow_Light::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, u"QM_SlideShow_Light", 1);
  WriteSlideList(ar, slides);
  WriteAudioList(ar, music);
  return true;
}

float QM_SlideShow_Light::FadeAlpha(float e, float f, float d, float o, bool held) {
  float a = 0.0f;
  if (e < f) {
    a = (f - e) / f;
  } else if (!held && e > f + d) {
    a = (e - f - d) / o;
  }
  if (!(a > 0.0f)) return 0.0f;  // NaN too
  return a > 1.0f ? 1.0f : a;
}

void QM_SlideShow_Light::Update(float t) {
  if (slides.empty()) return;
  if (!current || !fadeQuad) {
    current = slides[0];
    if (!current) return;
    // Backdating the start by the fade-in shows the first slide at once: with a fade-in of 2 and t
    // = 10 the start is 8, so the elapsed time is already 2.
    slideStart = t - current->fadeIn.value;
    StartSlide();
    fadeQuad = std::make_unique<TexturedQuad>();
    fadeQuad->primitiveType = D3DPT_TRIANGLESTRIP;
    TexQuad full;
    fadeQuad->SetScreenColor(*FullScreenQuad(full), 0x00000000u);
    fadeAlpha = 0.0f;
  } else if (slides.size() > 1) {
    // The old slide's times are used for this frame's fade, also on the frame of a change.
    const float f = current->fadeIn.value;
    const float d = current->display.value;
    const float o = current->fadeOut.value;
    const bool held = current->IsHeld();
    if (!held && t - slideStart > f + d + o) {
      current->EnableSlideObjects(false);
      if (nextSlide >= slides.size()) nextSlide = 0;
      QM_SafePtr<QM_SlideContainer> next = slides[nextSlide];
      if (next) {
        current = next;
        slideStart = t;
        // The index returns to 0 after the last slide: with three slides it runs 1, 2, 0, 1.
        nextSlide = nextSlide + 1 >= slides.size() ? 0 : nextSlide + 1;
        StartSlide();
      }
    }
    // On the frame of a change the elapsed time is 0, so the quad is opaque if the old slide had a
    // fade-in.
    fadeAlpha = FadeAlpha(t - slideStart, f, d, o, held);
    fadeQuad->SetScreenAlpha(fadeAlpha, fadeAlpha, fadeAlpha, fadeAlpha);
  }
  current->Update(t - slideStart);
}

void QM_SlideShow_Light::StartSlide() {
  if (!current) return;
  QM_SafePtr<QM_2D_Light> scene = current->Scene();
  if (scene) {
    if (BackBufferWidth() != 0) {
      const float W = static_cast<float>(BackBufferWidth());
      const float H = static_cast<float>(BackBufferHeight());
      TexQuad q;
      q.Reset();
      const float corners[4][2] = {{0, H}, {0, 0}, {W, H}, {W, 0}};
      for (int i = 0; i < 4; ++i) {
        q.v[i].x = corners[i][0];
        q.v[i].y = corners[i][1];
      }
      scene->Layout(q);
    }
    scene->SetCameraMotion(true);
  }
  current->Restart();
  current->EnableSlideObjects(true);
}

void QM_SlideShow_Light::Render(bool keep) {
  if (!current) return;
  current->Render(keep);
  QM_SafePtr<QM_2D_Light> scene = current->Scene();
  if (fadeQuad && scene) scene->DrawColorQuad(fadeQuad.get());
}

void QM_SlideShow_Light::ReleaseDeviceObjects() {
  for (QM_SafePtr<QM_SlideContainer>& s : slides) {
    if (s) s->ReleaseDeviceObjects();
  }
}

void QM_SlideShow_Light::SetRenderStates() {
  if (!current) return;
  QM_SafePtr<QM_2D_Light> scene = current->Scene();
  if (scene) scene->SetRenderStates();
}

TexQuad* QM_SlideShow_Light::FullScreenQuad(TexQuad& out) {
  out.SetFullScreen();
  return &out;
}

QM_SlideShow_Light* LoadSlideShow(QM_IOF_Virtual& ar) {
  (void)ReadClassHeader(ar);
  // The unique_ptr frees the half-read show if a list throws; after release the caller owns it.
  auto root = std::make_unique<QM_SlideShow_Light>();
  ReadSlideList(ar, root->slides);
  ReadAudioList(ar, root->music);
  return root.release();
}

void ReadSlideList(QM_IOF_Virtual& ar, SlideList& slides) {
  int count = 0;
  ar.ReadInt(count);
  const std::size_t n = ar.CheckCount(count, kMinRecordBytes);
  for (std::size_t i = 0; i < n; ++i) {
    QM_SlideContainer* s = CreateSlideFromArchive(ar);
    if (s == nullptr) throw DocumentError("slide of an unknown class");
    slides.emplace_back(s);
  }
}

void ReadAudioList(QM_IOF_Virtual& ar, MusicList& music) {
  int count = 0;
  ar.ReadInt(count);
  const std::size_t n = ar.CheckCount(count, kMinRecordBytes);
  for (std::size_t i = 0; i < n; ++i) music.emplace_back(QM_AudioFile::Load(ar).release());
}

void WriteSlideList(QM_IOF_Virtual& ar, const SlideList& slides) {
  ar.WriteInt(static_cast<int>(slides.size()));
  // Entries must not be empty here; ReadSlideList throws rather than add an empty one.
  for (const QM_SafePtr<QM_SlideContainer>& s : slides) s->Save(ar);
}

void WriteAudioList(QM_IOF_Virtual& ar, const MusicList& music) {
  ar.WriteInt(static_cast<int>(music.size()));
  for (const QM_SafePtr<QM_AudioFile>& m : music) m->Save(ar);
}
