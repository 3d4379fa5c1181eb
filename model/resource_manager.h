// The document resource manager: one per loaded copy of the project document. It is the last
// record of the document and carries the bytes of every picture, compiled effect, mesh and
// animation frame the project's links refer to; every object that needs a texture, an
// effect, a mesh, a render target or the screen layout asks the current manager.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "model/archive.h"
#include "model/file_link.h"
#include "model/losable_obj.h"
#include "model/render_target_pair.h"
#include "model/resource_cache.h"
#include "model/resource_records.h"

struct ID3DXEffect;

using LinkedFileList = std::vector<LinkedFileData>;
using FrameBufferList = std::vector<FrameBuffer>;

class VKI_DocResManager {
 public:
  virtual ~VKI_DocResManager() = default;
  // The frames of an image link: a module's "DDS" resource, nothing for ".gif", else the
  // file. Always true.
  virtual bool LoadFileBytes(const QM_FileLink3& link, FrameBufferList& frames) = 0;
};

class VKI_DocResManagerTmp : public VKI_DocResManager {
 public:
  bool LoadFileBytes(const QM_FileLink3&, FrameBufferList&) override { return false; }

  // The frame textures of an image link, built from its frame buffers (loaded when missing).
  FrameTextureSet* GetFrameTextures(const QM_FileLink3& link);

  LosableRegistry& LosableObjects() { return losable_; }

  LosableRegistry losable_;
  FileLinkMap<FrameBufferList> frameBuffers;
  FileLinkMap<FrameBufferList> collectedFrameBuffers;
  FileLinkMap<FrameTextureSet> frameTextureSets;
};

// The tables of one document.
struct DocResTables {
  DocResTables() = default;
  DocResTables(const DocResTables&) = delete;
  DocResTables& operator=(const DocResTables&) = delete;
  ~DocResTables();

  // The raw-entry list of the key, created empty when absent.
  LinkedFileList& GetEntries(const FileLinkKey& key) { return rawEntries[key]; }
  // The snapshot texture under the key (null when none).
  IDirect3DTexture9* GetSnapshotTexture(const ResourceKey& key) const;

  FileLinkMap<LinkedFileList> fileEntries;
  FileLinkMap<LinkedFileList> imageEntries;
  FileLinkMap<std::vector<float>> imageFloatLists;
  std::map<ResourceKey, EmbeddedFile> snapshotImages;
  FileLinkMap<TextureSet> textureSets;
  FileLinkMap<MeshResource> meshes;
  std::map<ResourceKey, std::unique_ptr<RenderTargetPair>> renderTargets;
  FileLinkMap<ID3DXEffect*> effects;
  FileLinkMap<LinkedFileList> rawEntries;
  std::map<ResourceKey, IDirect3DTexture9*> snapshotTextures;
};

class QM_DocResManager : public QM_IOF_Item, public VKI_DocResManagerTmp {
 public:
  // Empty tables, a zeroed screen block; installs the link services of the managers.
  QM_DocResManager();
  QM_DocResManager(const QM_DocResManager&) = delete;
  QM_DocResManager& operator=(const QM_DocResManager&) = delete;
  ~QM_DocResManager() override;

  // Reads the tables of the document part (version 1 to 4; higher reads as 4) and decodes the
  // pictures it carries, all at once, those of the keys `first` first (the first slide's).
  // Throws DocumentError on a damaged part.
  bool Load(QM_IOF_Virtual& ar, int version, const std::vector<FileLinkKey>& first = {});
  // Class header "QM_DocResManager", version 4, then the tables.
  bool Save(QM_IOF_Virtual& ar) override;
  void WriteTables(QM_IOF_Virtual& ar);

  bool CollectFile(const QM_FileLink3& link);
  bool CollectImage(const QM_ImageFileLink& link);

  bool LoadFileBytes(const QM_FileLink3& link, FrameBufferList& frames) override;

  TextureSet* GetTextures(const QM_FileLink3& link);
  std::vector<TextureSet*> GetTexturesForLinks(const std::vector<QM_ImageFileLink>& links);
  TextureSet* GetImageListTextures(const QM_FileLink3& link);
  std::vector<TextureSet*> GetImageListsForLinks(const std::vector<QM_ImageFileLink>& links);
  bool DecodeLinkedImage(TextureSet& set, const QM_FileLink3& link);
  bool RegisterImageFile(const QM_FileLink3& link);
  QM_ImageFileLink AddImageEntry(const LinkedFileData& e);
  QM_ImageFileLink AddImageListEntries(const LinkedFileList& records, const std::vector<float>& floats);
  QM_ImageFileLink ImportImageFile(const vki_string& path, float value);
  LinkedFileData* GetFileData(const QM_FileLink3& link);
  MeshResource* GetMesh(const QM_FileLink3& link, DWORD vertexSize);
  // The effect of the link with a reference added; null when it cannot be created (tried
  // again at the next call).
  ID3DXEffect* GetEffect(const QM_FileLink3& link);
  RenderTargetPair* GetRenderTarget(const ResourceKey& key);

  void ReleaseAllDeviceObjects();
  void RestoreAllDeviceObjects();

  ResourceCache& Cache() { return *cache_; }
  DocResTables& Tables() { return *tables_; }
  ScreenBlock& Screen() { return *screen_; }

 private:
  std::unique_ptr<ResourceCache> cache_;
  std::unique_ptr<DocResTables> tables_;
  std::unique_ptr<ScreenBlock> screen_;
};

// Reads the class header and the manager's part; the caller owns the manager.
QM_DocResManager* LoadDocResManager(QM_IOF_Virtual& ar, const std::vector<FileLinkKey>& first = {});

// The thread's current manager (null: no document loaded for this thread).
QM_DocResManager* CurrentDocResManager();
void SetCurrentDocResManager(QM_DocResManager* manager);

// The texture a link shows at its frame index, through the current manager (null without a
// manager or without a texture there; no reference taken).
IDirect3DTexture9* CurrentFrameTexture(const QM_FileLink3& link);

// The current manager's screen block, or a process-wide default block.
ScreenBlock* GetScreenBlock();
