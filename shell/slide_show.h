// The root of a show: its slides, its music list, and the slide show that plays one slide at a
// time and fades through black from each slide to the next.
#pragma once

#include <memory>
#include <vector>

#include "model/audio_file.h"
#include "model/safe_ptr.h"
#include "shell/slide_container.h"
#include "shell/textured_quad.h"

using SlideList = std::vector<QM_SafePtr<QM_SlideContainer>>;
using MusicList = std::vector<QM_SafePtr<QM_AudioFile>>;

class QM_SlideShow_Light : public QM_IOF_Item {
 public:
  QM_SlideShow_Light() = default;
  QM_SlideShow_Light(const QM_SlideShow_Light&) = delete;
  QM_SlideShow_Light& operator=(const QM_SlideShow_Light&) = delete;
  ~QM_SlideShow_Light() override;

  // "QM_SlideShow_Light", version 1, the slides, the music.
  bool Save(QM_IOF_Virtual& ar) override;
  virtual void Render(bool keep);
  virtual void ReleaseDeviceObjects();
  virtual void SetRenderStates();
  // One frame at absolute time t (seconds).
  virtual void Update(float t);
  virtual void StartSlide();
  virtual TexQuad* FullScreenQuad(TexQuad& out);

  // The fade alpha of a slide with the given times at e seconds after its start.
  static float FadeAlpha(float e, float fadeIn, float display, float fadeOut, bool held);

  QM_SafePtr<QM_SlideContainer> current;
  SlideList slides;
  MusicList music;
  float slideStart = 0.0f;
  unsigned nextSlide = 1;
  std::unique_ptr<TexturedQuad> fadeQuad;
  // The alpha last written into the fade quad (for inspection).
  float fadeAlpha = 0.0f;
};

// Reads the root record (class header not compared), its slides and its music.
QM_SlideShow_Light* LoadSlideShow(QM_IOF_Virtual& ar);
// An int count, then that many slide records; an unknown slide class is a DocumentError.
void ReadSlideList(QM_IOF_Virtual& ar, SlideList& slides);
void ReadAudioList(QM_IOF_Virtual& ar, MusicList& music);
void WriteSlideList(QM_IOF_Virtual& ar, const SlideList& slides);
void WriteAudioList(QM_IOF_Virtual& ar, const MusicList& music);
