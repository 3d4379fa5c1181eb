/*
 * Builds a show as live slide and music objects and saves them together with a resource manager's
 * file tables. Slides link pictures and sounds by keys numbered from one counter, while music
 * entries hold their own bytes. Preloaded module resources are filed under module name and id
 * instead. Write saves what has been added so far, so it comes last.
 */
#include "show_writer.h"

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "shell/camera.h"
#include "shell/project_loader.h"
#include "shell/sound_object.h"

ShowWriter::ShowWriter() : manager_(std::make_unique<QM_DocResManager>()) {
  RegisterShellReaders();
  previous_ = CurrentDocResManager();
  SetCurrentDocResManager(manager_.get());
}

// Members die in reverse order of declaration, which would take manager_ before root_. Clearing
// the lists here lets slides and music go while the manager still exists.
ShowWriter::~ShowWriter() {
  root_.slides.clear();
  root_.music.clear();
  if (CurrentDocResManager() == manager_.get()) SetCurrentDocResManager(previous_);
}

FileLinkKey ShowWriter::AddFile(const vki_string& path, std::vector<BYTE> bytes) {
  // The whole contents are compared, so one path with changed bytes gets a new key.
  auto known = added_.find({path, bytes});
  if (known != added_.end()) return known->second;
  FileLinkKey key(path, nextKey_++);
  // The map takes its copy here, before the move below empties the bytes.
  added_.emplace(std::make_pair(path, bytes), key);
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
  // The count is taken before the slide is added, so the first is Slide 0.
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

// Unlike AddSlideSound, this bypasses AddFile, so the same music added twice is held twice.
void ShowWriter::AddMusic(const vki_string& name, const vki_string& path, std::vector<BYTE> bytes) {
  auto* entry = new QM_AudioFile;
  entry->name = name;
  entry->file.path = path;
  entry->file.bytes = std::move(bytes);
  root_.music.emplace_back(entry);
}

int ShowWriter::PreloadModuleResources(const vki_string& moduleName, const std::string& scriptPath,
                                       const std::string& idsHeaderPath) {
  std::map<std::string, long> ids;
  {
    std::ifstream in(idsHeaderPath);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string define, name;
      long id = 0;
      // An include guard has no number, so the read fails and the line is passed over.
      if (words >> define >> name >> id && define == "#define") ids[name] = id;
    }
  }
  // res/a.rc gives res/; without a slash, npos + 1 wraps to 0 and the folder is empty.
  const std::string folder = scriptPath.substr(0, scriptPath.find_last_of('/') + 1);
  std::ifstream in(scriptPath);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name, type, file;
    if (!(words >> name >> type) || (type != "RCDATA" && type != "DDS")) continue;
    std::getline(words >> std::ws, file);
    if (file.size() < 2 || file.front() != '"') continue;
    file = file.substr(1, file.find('"', 1) - 1);
    long id = 0;
    if (auto it = ids.find(name); it != ids.end()) {
      id = it->second;
    } else {
      char* end = nullptr;
      id = std::strtol(name.c_str(), &end, 10);
      // A name missing from the header must be wholly a number, so 12ab is dropped.
      if (end == nullptr || *end != 0) continue;
    }
    std::vector<BYTE> bytes = ReadFileBytes(folder + file);
    // Ids must fit 16 bits and be above zero; unreadable or empty files are not counted.
    if (bytes.empty() || id <= 0 || id > 0xFFFF) continue;
    LinkedFileData entry(static_cast<DWORD>(id), moduleName);
    entry.file.bytes = std::move(bytes);
    LinkedFileList& list = manager_->Tables().GetEntries(FileLinkKey(moduleName, id));
    list.clear();
    list.push_back(std::move(entry));
    ++count;
  }
  return count;
}

// Saves with this writer's manager current, then puts back whichever was current before.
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
  // An empty file gives the same result as an unreadable one.
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
