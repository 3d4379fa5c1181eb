/*
 * Turns the bytes of a show document into a slide show and its resource manager, and writes the
 * two back in the same order. Loading parses into local owners and fills the caller's object only
 * when both parts have been read, then makes the manager the current one. The class readers must
 * be registered before a load.
 */
#include "shell/project_loader.h"

#include <new>

#include "model/archive_writer.h"
#include "model/resource_cache.h"
#include "model/timing.h"
#include "shell/saver_errors.h"
#include "shell/sound_object.h"

LoadedProject::~LoadedProject() {
  // Members are destroyed in reverse order of declaration, which would take the manager before the
  // root; the explicit reset turns that round.
  root.reset();
  if (manager && CurrentDocResManager() == manager.get()) SetCurrentDocResManager(nullptr);
}

HRESULT LoadProjectFromBytes(const void* data, std::size_t size, LoadedProject* out) {
  if (out == nullptr) return E_POINTER;
  out->root.reset();
  out->manager.reset();
  if (data == nullptr || size == 0) return kSaverErrMediaNotFound;
  try {
    ResourceBuffer buffer(data, size);
    vki_string header;
    buffer.ReadWString(header);
    QM_IOF_Reader ar(&buffer);
    std::unique_ptr<QM_SlideShow_Light> root(LoadSlideShow(ar));
    if (root->slides.empty()) return kSaverErrMediaNotFound;
    // The first slide's picture is made first.
    std::vector<FileLinkKey> first;
    if (const QM_SafePtr<QM_SlideContainer>& slide = root->slides.front(); slide && slide->scene)
      first.push_back(slide->scene->picture.Key());
    // The manager's record follows the root's in the stream, so the root must be read to its end
    // first.
    std::unique_ptr<QM_DocResManager> manager(LoadDocResManager(ar, first));
    out->root = std::move(root);
    out->manager = std::move(manager);
  } catch (const DocumentError&) {
    return kSaverErrMediaNotFound;
  } catch (const std::bad_alloc&) {
    return kSaverErrMediaNotFound;
  }
  if (out->manager) SetCurrentDocResManager(out->manager.get());
  return S_OK;
}

HRESULT LoadProjectDocument(LoadedProject* out) {
  const BYTE* data = nullptr;
  DWORD size = 0;
  if (!FindResourceBytes(nullptr, kProjectResourceId, u"DDS", &data, &size) || size == 0) {
    if (out != nullptr) {
      out->root.reset();
      out->manager.reset();
    }
    return kSaverErrMediaNotFound;
  }
  return LoadProjectFromBytes(data, size, out);
}

std::vector<BYTE> WriteProjectDocument(QM_SlideShow_Light& root, QM_DocResManager& manager) {
  QM_IOF_W ar;
  ar.WriteWString(kProjectHeader);
  root.Save(ar);
  manager.Save(ar);
  return ar.TakeBytes();
}

void RegisterShellReaders() {
  RegisterTimelineReaders();
  RegisterSlideReaders();
  RegisterPictureLayerReaders();
  RegisterSoundReaders();
}
