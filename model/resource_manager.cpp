/*
 * Holds the resources of a document: linked images, other linked files, mask snapshots and
 * animation frames, with the textures, meshes, effects and render targets made from them. Load
 * reads the tables from an archive, decodes their pictures in one batch and builds the texture
 * sets; the getters fill in the rest at first use, by link key. The Collect methods copy what is
 * in use into the tables that Save writes. The current manager is kept per thread, and the free
 * functions and link services find it there. Around a device reset, ReleaseAllDeviceObjects has to
 * come before and RestoreAllDeviceObjects after.
 */
#include "model/resource_manager.h"

#include "model/decoded_pictures.h"

#include "model/guid_text.h"
#include "model/render_device.h"
#include "win32/objbase.h"
#include "win32/tls.h"
#include "win32/winres.h"

#if __has_include("d3dx9/d3dx9effect.h")
#include "d3dx9/d3dx9effect.h"
#define ORVALIS_HAVE_D3DX_EFFECT 1
#endif

using platform::SafeRelease;

namespace {

// Pictures, image lists and frame files are all looked up under this type; effects are stored as
// RT_RCDATA instead.
constexpr LPCWSTR kDdsType = u"DDS";
// Smallest encodings, for checking counts against the bytes that remain.
constexpr std::size_t kMinKeyedEntry = 4 + 8 + 4;    // key name, key, record count
constexpr std::size_t kMinLinkedFile = 4 + 4 + 4 + 4;  // id, module, size, path
// The fields in the order ReadSnapshotTable takes them: guid, name, flag byte, then the embedded
// file; 17 bytes in all.
constexpr std::size_t kMinSnapshot = 4 + 4 + 1 + 4 + 4;
// Tag, size and float value of a frame with no bytes, which WriteFrameTable can produce.
constexpr std::size_t kMinFrame = 4 + 4 + 4;

// The slot is allocated once, on the first call from any thread, and is shared by all of them. A
// thread that has stored nothing reads null, which CurrentDocResManager passes on as no manager.
DWORD TlsSlot() {
  static const DWORD slot = TlsAlloc();
  return slot;
}

WORD ResourceIdOf(const QM_FileLink3& link) { return static_cast<WORD>(link.Key().key & 0xFFFF); }

// A table of keyed lists: the count of keys, then each key with its list. Each element is
// read by `read` and takes at least `minElement` bytes, for checking counts against the bytes
// that remain.
template <class List, class ReadElement>
void ReadKeyedLists(QM_IOF_Virtual& ar, FileLinkMap<List>& table, std::size_t minElement, ReadElement read) {
  // Counts come from the archive and are checked before they are used. With 160 bytes left, no
  // more than 10 keys of at least 16 bytes can follow.
  int count = 0;
  ar.ReadInt(count);
  const std::size_t n = ar.CheckCount(count, kMinKeyedEntry);
  for (std::size_t i = 0; i < n; ++i) {
    FileLinkKey key;
    ReadFileLinkKey(ar, key);
    int m = 0;
    ar.ReadInt(m);
    // The list creates all its elements at once, so its count has to pass the check first.
    List list(ar.CheckCount(m, minElement));
    for (auto& element : list) read(element);
    table[key] = std::move(list);  // a key met again replaces the earlier entry
  }
}

// Counterpart of ReadKeyedLists and bound to the same order: number of keys, then key, list length
// and elements. A key with an empty list is written too, with a length of zero.
template <class List, class WriteElement>
void WriteKeyedLists(QM_IOF_Virtual& ar, const FileLinkMap<List>& table, WriteElement write) {
  ar.WriteInt(static_cast<int>(table.size()));
  for (const auto& [key, list] : table) {
    WriteFileLinkKey(ar, key);
    ar.WriteInt(static_cast<int>(list.size()));
    for (const auto& element : list) write(element);
  }
}

// Keyed lists of linked files (tables 1 and 3).
void ReadLinkedTable(QM_IOF_Virtual& ar, FileLinkMap<LinkedFileList>& table) {
  ReadKeyedLists(ar, table, kMinLinkedFile, [&](LinkedFileData& rec) { ar.ReadLinkedFile(rec); });
}

void WriteLinkedTable(QM_IOF_Virtual& ar, const FileLinkMap<LinkedFileList>& table) {
  WriteKeyedLists(ar, table, [&](const LinkedFileData& rec) { ar.WriteLinkedFile(rec); });
}

void ReadFloatTable(QM_IOF_Virtual& ar, FileLinkMap<std::vector<float>>& table) {
  ReadKeyedLists(ar, table, 4, [&](float& f) { ar.ReadFloat(f); });
}

void WriteFloatTable(QM_IOF_Virtual& ar, const FileLinkMap<std::vector<float>>& table) {
  WriteKeyedLists(ar, table, [&](float f) { ar.WriteFloat(f); });
}

void ReadSnapshotTable(QM_IOF_Virtual& ar, std::map<ResourceKey, EmbeddedFile>& table) {
  int count = 0;
  ar.ReadInt(count);
  const std::size_t n = ar.CheckCount(count, kMinSnapshot);
  for (std::size_t i = 0; i < n; ++i) {
    ResourceKey key;
    LoadGuid(ar, &key.guid);
    ar.ReadWString(key.name);
    ar.ReadByte(key.flag);
    EmbeddedFile file;
    ar.ReadEmbeddedFile(file);
    // emplace leaves an existing entry alone, so the old one is erased first and the last of
    // several equal keys wins. The erase also has to come before the key is moved from.
    table.erase(key);
    table.emplace(std::move(key), std::move(file));
  }
}

void WriteSnapshotTable(QM_IOF_Virtual& ar, const std::map<ResourceKey, EmbeddedFile>& table) {
  ar.WriteInt(static_cast<int>(table.size()));
  for (const auto& [key, file] : table) {
    SaveGuid(ar, key.guid);
    ar.WriteWString(key.name);
    ar.WriteByte(key.flag);
    ar.WriteEmbeddedFile(file);
  }
}

void ReadFrameTable(QM_IOF_Virtual& ar, FileLinkMap<FrameBufferList>& table) {
  ReadKeyedLists(ar, table, kMinFrame, [&](FrameBuffer& f) {
    int tag = 0;
    ar.ReadInt(tag);  // written as 1, not used
    int size = 0;
    ar.ReadInt(size);
    // A size below zero has no meaning and ends the load with an exception. The check that follows
    // counts single bytes, so the frame has to fit in what remains before its block is allocated.
    if (size < 0) throw DocumentError("negative frame size");
    const std::size_t bytes = ar.CheckCount(size, 1);
    f.Allocate(static_cast<DWORD>(bytes));
    if (bytes > 0) ar.ReadBytes(static_cast<DWORD>(bytes), f.block->data());
    ar.ReadFloat(f.value);
  });
}

void WriteFrameTable(QM_IOF_Virtual& ar, const FileLinkMap<FrameBufferList>& table) {
  WriteKeyedLists(ar, table, [&](const FrameBuffer& f) {
    // The length written is that of the block itself, so it always agrees with the bytes that
    // follow. A frame without a block is written with length zero.
    const DWORD size = f.block ? static_cast<DWORD>(f.block->size()) : 0;
    ar.WriteInt(1);
    ar.WriteInt(static_cast<int>(size));
    if (size > 0) ar.WriteBytes(f.block->data(), size);
    ar.WriteFloat(f.value);
  });
}

// ---- Services installed for the links --------------------------------------------------------

bool ImportImageService(const vki_string& path, FileLinkKey* key) {
  // The services are plain functions without a manager argument, so they act on the current
  // manager of the calling thread. The value 0 passed on leaves the floats of the set unchanged,
  // because ImportImageFile only stores values above zero.
  QM_DocResManager* m = CurrentDocResManager();
  if (!m) return false;
  *key = m->ImportImageFile(path, 0.0f).Key();
  return true;
}

void CollectImageService(const QM_ImageFileLink& link) {
  // With no current manager the link is simply not collected.
  if (QM_DocResManager* m = CurrentDocResManager()) m->CollectImage(link);
}

HMODULE ModuleHandleService(const vki_string& module) { return GetResourceModule(module); }

}  // namespace

// ---- Current manager and screen block ---------------------------------------------------------

QM_DocResManager* CurrentDocResManager() { return static_cast<QM_DocResManager*>(TlsGetValue(TlsSlot())); }

// Stores a plain pointer for the calling thread only. It takes no ownership and stays in place
// until it is set again.
void SetCurrentDocResManager(QM_DocResManager* manager) { TlsSetValue(TlsSlot(), manager); }

IDirect3DTexture9* CurrentFrameTexture(const QM_FileLink3& link) {
  QM_DocResManager* manager = CurrentDocResManager();
  // GetTextures may decode the image at this point, so the first call for a link can be much
  // slower than later ones.
  const TextureSet* set = manager != nullptr ? manager->GetTextures(link) : nullptr;
  return set != nullptr ? set->CurrentTexture() : nullptr;
}

// Never returns null: without a manager the caller gets one block shared by all threads in that
// state.
ScreenBlock* GetScreenBlock() {
  if (QM_DocResManager* m = CurrentDocResManager()) return &m->Screen();
  static ScreenBlock fallback;
  return &fallback;
}

// ---- Tables -----------------------------------------------------------------------------------

DocResTables::~DocResTables() {
  // Render targets are made from the snapshot textures, so they go before the textures are
  // released.
  renderTargets.clear();
#ifdef ORVALIS_HAVE_D3DX_EFFECT
  for (auto& [key, fx] : effects) SafeRelease(fx);
#endif
  for (auto& [key, t] : snapshotTextures) SafeRelease(t);
}

// The texture is lent without an added reference; the table keeps ownership.
IDirect3DTexture9* DocResTables::GetSnapshotTexture(const ResourceKey& key) const {
  auto it = snapshotTextures.find(key);
  return it == snapshotTextures.end() ? nullptr : it->second;
}

// ---- Manager ----------------------------------------------------------------------------------

QM_DocResManager::QM_DocResManager()
    : cache_(std::make_unique<ResourceCache>()),
      tables_(std::make_unique<DocResTables>()),
      screen_(std::make_unique<ScreenBlock>()) {
  // Each manager installs the same three functions. They look up the current manager when called,
  // so it does not matter which manager was constructed last.
  SetFileLinkServices({&ImportImageService, &CollectImageService, &ModuleHandleService});
}

QM_DocResManager::~QM_DocResManager() {
  // Has to run while the objects are still registered, because it notifies them through losable_.
  ReleaseAllDeviceObjects();
  // Members whose registry this was must not reach it any more.
  for (auto& [key, object] : losable_) object->Detach();
  losable_.clear();
}

// Returns a manager owned by the caller. Until the load has finished it is held by the unique_ptr,
// so an exception from a damaged archive frees it.
QM_DocResManager* LoadDocResManager(QM_IOF_Virtual& ar, const std::vector<FileLinkKey>& first) {
  const ClassHeader header = ReadClassHeader(ar);
  auto manager = std::make_unique<QM_DocResManager>();
  manager->Load(ar, header.version, first);
  return manager.release();
}

// Fills the saved tables first, then derives the working ones from them. Reading comes before any
// decoding, so a DocumentError in the tables stops the load before a texture is made.
bool QM_DocResManager::Load(QM_IOF_Virtual& ar, int version, const std::vector<FileLinkKey>& first) {
  DocResTables& t = *tables_;
  // Version 1: the pictures carried by the document; 2 adds effects, meshes and other files,
  // 3 mask snapshots, 4 (and any other) animation frames. The image entries stay, so that a
  // save writes back what was read.
  ReadLinkedTable(ar, t.imageEntries);
  ReadFloatTable(ar, t.imageFloatLists);
  if (version != 1) ReadLinkedTable(ar, t.fileEntries);
  if (version != 1 && version != 2) ReadSnapshotTable(ar, t.snapshotImages);
  if (version != 1 && version != 2 && version != 3) ReadFrameTable(ar, collectedFrameBuffers);

  // The pictures are decoded together, the first keys' first, then made into textures.
  std::vector<D3DXPictureBytes> pictures;
  // The pictures are listed as pointers into the records and the modules, not as copies. The
  // tables must not change from here until the textures have been made.
  auto addEntries = [&](const LinkedFileList& records) {
    for (const LinkedFileData& rec : records) {
      const D3DXPictureBytes bytes = cache_->BytesToDecode(rec);
      if (bytes.data != nullptr && bytes.size != 0) pictures.push_back(bytes);
    }
  };
  for (const FileLinkKey& key : first) {
    auto it = t.imageEntries.find(key);
    if (it != t.imageEntries.end()) addEntries(it->second);
  }
  // Goes through all entries, including those of the first keys. The loop above only moves their
  // pictures to the front of the list.
  for (const auto& [key, records] : t.imageEntries) addEntries(records);
  for (const auto& [key, file] : t.snapshotImages)
    if (file.Size() != 0) pictures.push_back({file.Data(), file.Size()});
  // Built before the loops below because their texture creation asks DecodedPictures::Current()
  // for finished pictures. It lives to the end of the function, past the last use.
  const DecodedPictures decoded(pictures);

  for (const auto& [key, records] : t.imageEntries) {
    t.rawEntries[key] = records;
    TextureSet& set = t.textureSets[key];
    set.ReleaseTextures();
    for (const LinkedFileData& rec : records) set.Append(cache_->GetTexture(rec));
    // Floats belong to sets of several pictures; a single picture takes none from the table here.
    if (records.size() > 1) {
      // Looked up without adding an empty list, which a save would write as a new entry.
      auto floats = t.imageFloatLists.find(key);
      set.floats = floats != t.imageFloatLists.end() ? floats->second : std::vector<float>{};
    }
  }
  // emplace does not overwrite, so a key that also has image entries keeps the records stored in
  // the loop above.
  for (const auto& [key, records] : t.fileEntries) t.rawEntries.emplace(key, records);
  for (const auto& [key, file] : t.snapshotImages) {
    TextureInfo info = ResourceCache::LoadTextureFromMemory(file.Data(), file.Size());
    IDirect3DTexture9*& slot = t.snapshotTextures[key];
    // The slot is a reference into the table, so a texture already there is released before the
    // pointer is replaced.
    SafeRelease(slot);
    slot = info.texture;
    info.texture = nullptr;  // the reference moves into the table
  }
  for (const auto& [key, frames] : collectedFrameBuffers) frameBuffers.emplace(key, frames);
  return true;
}

bool QM_DocResManager::Save(QM_IOF_Virtual& ar) {
  // The current version is written whatever version was read, and WriteTables accordingly writes
  // all five tables, empty ones included.
  WriteClassHeader(ar, u"QM_DocResManager", 4);
  WriteTables(ar);
  return true;
}

// The order is the file format: Load reads the tables in this sequence, and nothing between them
// tells them apart.
void QM_DocResManager::WriteTables(QM_IOF_Virtual& ar) {
  const DocResTables& t = *tables_;
  WriteLinkedTable(ar, t.imageEntries);
  WriteFloatTable(ar, t.imageFloatLists);
  WriteLinkedTable(ar, t.fileEntries);
  WriteSnapshotTable(ar, t.snapshotImages);
  WriteFrameTable(ar, collectedFrameBuffers);
}

// Copies the entries of a link into the table that is saved. A link with an empty name has nothing
// to carry and counts as done.
bool QM_DocResManager::CollectFile(const QM_FileLink3& link) {
  if (link.GetName().empty()) return true;
  tables_->fileEntries[link.Key()] = tables_->GetEntries(link.Key());
  return true;
}

bool QM_DocResManager::CollectImage(const QM_ImageFileLink& link) {
  if (link.GetName().empty()) return true;
  const FileLinkKey& key = link.Key();
  DocResTables& t = *tables_;
  auto frames = frameTextureSets.find(key);
  // An entry in frameTextureSets marks the link as an animation, which is saved as frame buffers
  // with their floats. Any other image is saved as linked file records, and its floats are added
  // only when the set has some.
  if (frames == frameTextureSets.end()) {
    auto set = t.textureSets.find(key);
    if (set != t.textureSets.end() && !set->second.floats.empty()) t.imageFloatLists[key] = set->second.floats;
    t.imageEntries[key] = t.GetEntries(key);
  } else {
    t.imageFloatLists[key] = frames->second.floats;
    collectedFrameBuffers[key] = frameBuffers[key];
  }
  return true;
}

// Always returns true, so success has to be judged by frames. It is left as it was when the
// resource is missing and for a .gif; otherwise it ends with exactly one frame.
bool QM_DocResManager::LoadFileBytes(const QM_FileLink3& link, FrameBufferList& frames) {
  const vki_string ext = link.GetExtension();
  if (ext == u".dll") {
    HMODULE module = GetResourceModule(link.GetName());
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!FindResourceBytes(module, ResourceIdOf(link), kDdsType, &data, &size)) return true;
    FrameBuffer f;
    f.Allocate(size);
    // The frame gets its own copy, since the resource bytes are read-only memory of the module.
    if (size > 0) std::memcpy(f.block->data(), data, size);
    f.name = link.GetFileName();
    frames.assign(1, std::move(f));
    return true;
  }
  if (ext == u".gif") return true;
  FrameBuffer f;
  f.LoadFile(link.GetName());
  f.name = link.GetFileName();
  frames.assign(1, std::move(f));
  return true;
}

FrameTextureSet* VKI_DocResManagerTmp::GetFrameTextures(const QM_FileLink3& link) {
  FrameTextureSet& set = frameTextureSets[link.Key()];
  if (set.HasTextures()) return &set;
  FrameBufferList& frames = frameBuffers[link.Key()];
  // Buffers already present, for example those from the document, are used as they are; the link's
  // file is read only when there are none.
  if (frames.empty()) LoadFileBytes(link, frames);
  set.Build(frames, link.GetExtension() == u".gif");
  return &set;
}

// Never returns null, but the set can be empty. An empty name refers to the program's own
// resources and is decoded like a .dll link, while any other file is only registered here and not
// decoded.
TextureSet* QM_DocResManager::GetTextures(const QM_FileLink3& link) {
  TextureSet& set = tables_->textureSets[link.Key()];
  if (set.HasTextures()) return &set;
  if (link.GetExtension() == u".dll" || link.GetName().empty()) {
    DecodeLinkedImage(set, link);
  } else {
    RegisterImageFile(link);
  }
  return &set;
}

// One set for each link, in the order of the links. The pointers are borrowed from the manager's
// table, and a link that occurs twice gives the same set twice.
std::vector<TextureSet*> QM_DocResManager::GetTexturesForLinks(const std::vector<QM_ImageFileLink>& links) {
  std::vector<TextureSet*> sets;
  sets.reserve(links.size());
  for (const QM_ImageFileLink& l : links) sets.push_back(GetTextures(l));
  return sets;
}

// The entry made here holds only the id and the module's name, without bytes. An existing entry is
// kept, as it may carry bytes from the document.
bool QM_DocResManager::DecodeLinkedImage(TextureSet& set, const QM_FileLink3& link) {
  LinkedFileData e(ResourceIdOf(link), link.GetName());
  LinkedFileList& raw = tables_->GetEntries(link.Key());
  if (raw.empty()) raw.push_back(e);
  set.AssignSingle(cache_->GetTexture(e));
  return true;
}

bool QM_DocResManager::RegisterImageFile(const QM_FileLink3& link) {
  tables_->GetEntries(link.Key());
  return true;
}

// The resource is not a picture but a small archive: a count and that many floats, then a count
// and that many linked file records, each of which gives one texture.
TextureSet* QM_DocResManager::GetImageListTextures(const QM_FileLink3& link) {
  TextureSet& set = tables_->textureSets[link.Key()];
  if (set.HasTextures()) return &set;
  const BYTE* data = nullptr;
  DWORD size = 0;
  if (!FindResourceBytes(GetResourceModule(link.GetName()), ResourceIdOf(link), kDdsType, &data, &size)) return &set;
  // The resource is read within its own bytes; one that does not parse whole gives nothing.
  std::vector<float> floats;
  LinkedFileList records;
  // Everything is parsed into local lists, so an exception halfway leaves the set and the raw
  // entries as they were.
  try {
    ResourceBuffer buffer(data, size);
    QM_IOF_Reader ar(&buffer);
    unsigned int n = 0;
    ar.ReadUInt(n);
    floats.resize(ar.CheckCount(static_cast<DWORD>(n), 4));
    for (float& f : floats) ar.ReadFloat(f);
    ar.ReadUInt(n);
    records.resize(ar.CheckCount(static_cast<DWORD>(n), kMinLinkedFile));
    for (LinkedFileData& rec : records) ar.ReadLinkedFile(rec);
  } catch (const DocumentError&) {
    return &set;
  }
  set.floats = std::move(floats);
  tables_->rawEntries[link.Key()] = records;
  set.ReleaseTextures();
  for (const LinkedFileData& rec : records) set.Append(cache_->GetTexture(rec));
  return &set;
}

std::vector<TextureSet*> QM_DocResManager::GetImageListsForLinks(const std::vector<QM_ImageFileLink>& links) {
  std::vector<TextureSet*> sets;
  sets.reserve(links.size());
  for (const QM_ImageFileLink& l : links) sets.push_back(GetImageListTextures(l));
  return sets;
}

// The key comes from the record itself. Adding the same record again keeps the first raw entry but
// replaces the texture of the set.
QM_ImageFileLink QM_DocResManager::AddImageEntry(const LinkedFileData& e) {
  QM_ImageFileLink link(QM_FileLink3::ConstructFromFileData(e));
  LinkedFileList& raw = tables_->GetEntries(link.Key());
  if (raw.empty()) raw.push_back(e);
  tables_->textureSets[link.Key()].AssignSingle(cache_->GetTexture(e));
  return link;
}

QM_ImageFileLink QM_DocResManager::AddImageListEntries(const LinkedFileList& records, const std::vector<float>& floats) {
  // A list is known by the key of its first record, so without records there is nothing to link to
  // and an empty link is returned.
  if (records.empty()) return QM_ImageFileLink();
  QM_ImageFileLink link(QM_FileLink3::ConstructFromFileData(records.front()));
  TextureSet& set = tables_->textureSets[link.Key()];
  if (!set.HasTextures()) {
    LinkedFileList& raw = tables_->GetEntries(link.Key());
    for (const LinkedFileData& rec : records) {
      set.Append(cache_->GetTexture(rec));
      raw.push_back(rec);
    }
    set.floats = floats;
  }
  return link;
}

QM_ImageFileLink QM_DocResManager::ImportImageFile(const vki_string& path, float value) {
  QM_ImageFileLink link(QM_FileLink3::ConstructFromPath(path));
  TextureSet* set = GetTextures(link);
  // A value above zero becomes the only float of a single image: 0.5 turns an empty list into
  // {0.5}. A set with two or more floats keeps them.
  if (value > 0.0f && set->floats.size() <= 1) set->floats = {value};
  return link;
}

// Returns a pointer into the stored list, which the caller must not free. Stored records are used
// first; without them, only a .dll link can be loaded on demand and any other link gives null.
LinkedFileData* QM_DocResManager::GetFileData(const QM_FileLink3& link) {
  LinkedFileList& raw = tables_->GetEntries(link.Key());
  if (!raw.empty()) return &raw.front();
  if (link.GetExtension() != u".dll") return nullptr;
  raw.emplace_back(ResourceIdOf(link), link.GetName());
  raw.back().LoadFromModule();
  return &raw.back();
}

// The result is never null, so callers have to check that the mesh is loaded. A loaded mesh is
// returned as it is, so vertexSize counts only for the call that builds it.
MeshResource* QM_DocResManager::GetMesh(const QM_FileLink3& link, DWORD vertexSize) {
  MeshResource& mesh = tables_->meshes[link.Key()];
  if (mesh.Loaded()) return &mesh;
  LinkedFileList& raw = tables_->GetEntries(link.Key());
  if (raw.empty()) {
    raw.emplace_back(ResourceIdOf(link), link.GetName());
    raw.back().LoadFromModule();
  }
  const EmbeddedFile& bytes = raw.front().file;
  LoadMeshFromMemory(bytes.Data(), bytes.Size(), vertexSize, mesh);
  return &mesh;
}

// Each non-null result carries a reference for the caller, who must release it, besides the one
// the table keeps.
ID3DXEffect* QM_DocResManager::GetEffect(const QM_FileLink3& link) {
#ifdef ORVALIS_HAVE_D3DX_EFFECT
  // A reference to the table's pointer, so the assignment further down stores the new effect.
  ID3DXEffect*& fx = tables_->effects[link.Key()];
  if (fx) {
    fx->AddRef();
    return fx;
  }
  LinkedFileList& raw = tables_->GetEntries(link.Key());
  if (raw.empty()) raw.emplace_back(ResourceIdOf(link), link.GetName());
  const BYTE* data = nullptr;
  DWORD size = 0;
  // Bytes from the module replace those in the entry. When the resource is not found, the entry's
  // own bytes are compiled instead, such as those read from the document.
  if (FindResourceBytes(GetResourceModule(link.GetName()), ResourceIdOf(link), RT_RCDATA, &data, &size)) {
    raw.back().file.SetBytes(data, size);
  }
  const EmbeddedFile& bytes = raw.back().file;
  IDirect3DDevice9* device = GetCurrentDevice();
  ID3DXEffect* created = nullptr;
  // Without a device or bytes nothing is compiled and null is stored, which makes the next call
  // try again.
  if (device && bytes.Size() > 0 &&
      FAILED(D3DXCreateEffect(device, bytes.Data(), bytes.Size(), nullptr, nullptr, 0, nullptr, &created, nullptr))) {
    created = nullptr;
  }
  SafeRelease(fx);
  fx = created;
  if (fx) fx->AddRef();
  return fx;
#else
  (void)link;
  return nullptr;
#endif
}

RenderTargetPair* QM_DocResManager::GetRenderTarget(const ResourceKey& key) {
  auto& slot = tables_->renderTargets[key];
  if (slot) return slot.get();
  slot = std::make_unique<RenderTargetPair>();
  // A new target starts at 512 by 512; after a device reset it is made again at the size it has by
  // then.
  slot->CreateFromSurface(tables_->snapshotTextures[key], 512, 512);
  return slot.get();
}

// Direct3D refuses to reset a device while resources outside the managed pool exist. Textures and
// mesh buffers made by the cache are managed and need no step here. The render target pairs stay
// in the table, since their sizes are needed for the restore.
void QM_DocResManager::ReleaseAllDeviceObjects() {
  NotifyDeviceLost(losable_);
#ifdef ORVALIS_HAVE_D3DX_EFFECT
  for (auto& [key, fx] : tables_->effects) {
    if (fx) fx->OnLostDevice();
  }
#endif
  for (auto& [key, pair] : tables_->renderTargets) {
    if (pair) pair->Release();
  }
}

void QM_DocResManager::RestoreAllDeviceObjects() {
  NotifyDeviceReset(losable_);
#ifdef ORVALIS_HAVE_D3DX_EFFECT
  for (auto& [key, fx] : tables_->effects) {
    if (fx) fx->OnResetDevice();
  }
#endif
  for (auto& [key, pair] : tables_->renderTargets) {
    // The target is made again from its snapshot, so what was drawn into it before the reset does
    // not come back.
    if (pair) pair->CreateFromSurface(tables_->snapshotTextures[key], pair->Width(), pair->Height());
  }
}
