#include "show_writer.h"

#include <fstream>
#include <iterator>

#include "shell/camera.h"
#include "shell/project_loader.h"
#include "shell/sound_object.h"

ShowWriter::ShowWriter() : manager_(std::make_unique<QM_DocResManager>()) {
  RegisterShellReaders();
  previous_ = CurrentDocResManager();
  SetCurrentDocResManager(manager_.get());
}

ShowWriter::~ShowWriter() {
  root_.slides.clear();
  root_.music.clear();
  if (CurrentDocResManager() == manager_.get()) SetCurrentDocResManager(previous_);
}

FileLinkKey ShowWriter::AddFile(const vki_string& path, std::vector<BYTE> bytes) {
  FileLinkKey key(path, nextKey_++);
  LinkedFileData entry = LinkedFileData::ConstructFromName(path);
  entry.file.bytes = std::move(bytes);
  LinkedFileList& list = manager_->Tables().GetEntries(key);
  list.clear();
  list.push_back(std::move(entry));
  return key;
}

QM_SlideContainer& ShowWriter::AddSlide(const vki_string& picturePath, std::vector<BYTE> pictureBytes, float fadeIn,
                                        float display, float fadeOut) {
  auto* slide = new QM_SlideContainer;
  slide->fadeIn.value = fadeIn;
  slide->display.value = display;
  slide->fadeOut.value = fadeOut;
  slide->name.value = u"Slide " + crt::Utf16FromUtf8(std::to_string(root_.slides.size()));
  auto* layer = new QM_2D_Light;
  if (!pictureBytes.empty()) {
    const FileLinkKey key = AddFile(picturePath, std::move(pictureBytes));
    layer->picture.value = key;
  }
  slide->scene = QM_SafePtr<QM_2D_Light>(layer);
  root_.slides.emplace_back(slide);
  return *slide;
}

void ShowWriter::SetCamera(QM_SlideContainer& slide, int cameraMode, unsigned zoomPercent, unsigned speed) {
  QMM_Camera& c = slide.scene->camera;
  c.mode.Set(cameraMode);
  c.zoom.Set(zoomPercent);
  c.speed.Set(speed);
  c.motion.Set(cameraMode != kCameraNone ? 1 : 0);
}

void ShowWriter::AddSlideSound(QM_SlideContainer& slide, const vki_string& path, std::vector<BYTE> wavBytes) {
  auto* sound = new QM_WAV_Constructor;
  sound->link.value = AddFile(path, std::move(wavBytes));
  slide.slideConstructors.push_back(sound);
}

void ShowWriter::AddMusic(const vki_string& name, const vki_string& path, std::vector<BYTE> bytes) {
  auto* entry = new QM_AudioFile;
  entry->name = name;
  entry->file.path = path;
  entry->file.bytes = std::move(bytes);
  root_.music.emplace_back(entry);
}

std::vector<BYTE> ShowWriter::Write() {
  QM_DocResManager* before = CurrentDocResManager();
  SetCurrentDocResManager(manager_.get());
  std::vector<BYTE> bytes = WriteProjectDocument(root_, *manager_);
  SetCurrentDocResManager(before);
  return bytes;
}

std::vector<BYTE> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
