/*
 * Turns picture and mesh bytes into Direct3D textures and buffers, taking them from module
 * resources, files on disk or bytes carried by a document record. GetTexture chooses the source,
 * and the routes from memory end in CreateFromMemory, which takes a picture decoded ahead when
 * there is one and calls the D3DX decoder otherwise. ResourceCache keeps results per source, while
 * the module handles below it are shared by the whole process. Meshes go through
 * LoadMeshFromMemory whatever their source, and FrameTextureSet::Build makes the textures of
 * animation frames. Creation needs the current device, so without one the loaders return an error
 * or an empty result.
 */
#include "model/resource_cache.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "model/decoded_pictures.h"
#include "model/render_device.h"
#include "win32/objbase.h"
#include "win32/winres.h"

// Mesh loading needs the D3DX mesh functions of the platform layer.
#if __has_include("d3dx9/d3dx9mesh.h")
#include "d3dx9/d3dx9mesh.h"
#define ORVALIS_HAVE_D3DX_MESH 1
#endif

using platform::SafeRelease;

namespace {

// The resource type says nothing of the content: LoadMeshFromResource looks up X meshes under this
// same type.
constexpr LPCWSTR kDdsType = u"DDS";

// Module handles by file name, for the whole process; null handles included.
std::map<vki_string, HMODULE>& ModuleCache() {
  static std::map<vki_string, HMODULE> cache;
  return cache;
}

// Both separators count, so "a\b/c.dll" is cut at the slash and gives "c.dll". A path without a
// separator is returned whole, and one that ends in a separator gives an empty name.
vki_string FileNamePart(const vki_string& path) {
  const auto cut = path.find_last_of(u"\\/");
  return cut == vki_string::npos ? path : path.substr(cut + 1);
}

TextureInfo InfoOf(IDirect3DTexture9* texture, const D3DXIMAGE_INFO& image) {
  TextureInfo info;
  info.texture = texture;  // the reference of the creation is handed on
  info.width = image.Width;
  info.height = image.Height;
  // Height over width of the picture itself, not of the texture surface, which may be rounded up:
  // 800 by 600 gives 0.75. A zero width, as left by a decode that wrote nothing, gives 1 instead
  // of a division by zero.
  info.aspect = image.Width != 0 ? static_cast<float>(image.Height) / static_cast<float>(image.Width) : 1.0f;
  return info;
}

// Common end of the loaders from memory. On success *out holds one reference that belongs to the
// caller, and on failure it is null, so callers may test either the result or the pointer.
HRESULT CreateFromMemory(const void* data, DWORD size, UINT levels, DWORD filter, DWORD mipFilter, D3DFORMAT format,
                         IDirect3DTexture9** out, D3DXIMAGE_INFO* info) {
  *out = nullptr;
  IDirect3DDevice9* device = GetCurrentDevice();
  if (!device || !data || size == 0) return E_FAIL;
  // Bytes decoded ahead by the load under way are not decoded again.
  const D3DXDecodedPicture* decoded = nullptr;
  const DecodedPictures* ahead = DecodedPictures::Current();
  HRESULT hr;
  // Find has two answers to tell apart. True with a null picture means the bytes were already
  // tried and are not a picture, so the error is returned without a second attempt; false means
  // they were not decoded ahead and the normal decoder runs.
  if (ahead != nullptr && ahead->Find(data, size, &decoded)) {
    hr = decoded == nullptr ? D3DXERR_INVALIDDATA
                            : D3DXCreateTextureFromDecodedPicture(device, *decoded, D3DX_DEFAULT, D3DX_DEFAULT, levels,
                                                                  0, format, D3DPOOL_MANAGED, filter, mipFilter, 0,
                                                                  info, nullptr, out);
  } else {
    hr = D3DXCreateTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, levels, 0, format,
                                             D3DPOOL_MANAGED, filter, mipFilter, 0, info, nullptr, out);
  }
  if (FAILED(hr)) {
    *out = nullptr;
    return hr;
  }
  // A success code without a texture is turned into a failure, so that S_OK guarantees a usable
  // pointer.
  return *out ? S_OK : E_FAIL;
}

}  // namespace

HMODULE GetResourceModule(const vki_string& path) {
  auto& cache = ModuleCache();
  const vki_string name = FileNamePart(path);
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  // Loading as a data file maps the module for its resources without running its entry point, and
  // the exclusive form keeps other processes from writing to the file meanwhile. An empty path
  // does not reach the loader and is stored as null.
  HMODULE h = path.empty() ? nullptr : LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE);
  cache.emplace(name, h);
  return h;
}

// The bytes returned lie inside the mapped module: they are read-only, must not be freed and last
// as long as the module stays loaded. Both outputs are cleared first, so a false result leaves
// null and zero.
bool FindResourceBytes(HMODULE module, WORD id, LPCWSTR type, const BYTE** data, DWORD* size) {
  *data = nullptr;
  *size = 0;
  HRSRC r = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (!r) return false;
  const DWORD n = SizeofResource(module, r);
  HGLOBAL g = LoadResource(module, r);
  if (!g) return false;
  const void* p = LockResource(g);
  if (!p) return false;
  *data = static_cast<const BYTE*>(p);
  *size = n;
  return true;
}

HRESULT LoadBuiltinTexture(int id, IDirect3DTexture9** out, bool allLevels) {
  *out = nullptr;
  const BYTE* data = nullptr;
  DWORD size = 0;
  if (!FindResourceBytes(nullptr, static_cast<WORD>(id), kDdsType, &data, &size)) return E_FAIL;
  D3DXIMAGE_INFO info{};
  // A level count of 0 asks D3DX for the full mip chain down to 1 by 1, and 1 asks for the top
  // level alone. The mip filter matters only in the first case.
  return CreateFromMemory(data, size, allLevels ? 0 : 1, D3DX_FILTER_NONE, allLevels ? D3DX_DEFAULT : D3DX_FILTER_NONE,
                          D3DFMT_UNKNOWN, out, &info);
}

HRESULT LoadModuleTexture(HMODULE module, int id, IDirect3DTexture9** out, D3DXIMAGE_INFO* info) {
  *out = nullptr;
  const BYTE* data = nullptr;
  DWORD size = 0;
  if (!FindResourceBytes(module, static_cast<WORD>(id), kDdsType, &data, &size)) return E_FAIL;
  // One level is enough here, so there is no mip filter. The linear filter stretches the picture
  // over the whole surface when its sides are rounded up to powers of two, so texture coordinates
  // still run from 0 to 1.
  return CreateFromMemory(data, size, 1, D3DX_FILTER_LINEAR, D3DX_FILTER_NONE, D3DFMT_UNKNOWN, out, info);
}

HRESULT LoadTextureFromMemory(const void* data, DWORD size, IDirect3DTexture9** out, D3DXIMAGE_INFO* info) {
  return CreateFromMemory(data, size, 1, D3DX_FILTER_LINEAR, D3DX_FILTER_NONE, D3DFMT_UNKNOWN, out, info);
}

// ---- ResourceCache ------------------------------------------------------------------------------

ResourceCache::~ResourceCache() {
  // The map owns one reference to each built-in texture. Those handed out by GetBuiltinTexture
  // were added separately and stay with the callers.
  for (auto& [id, t] : builtin_) SafeRelease(t);
}

// The result code is dropped because a failure shows as a null texture in the returned info. The
// leading :: picks the free function, as the plain name would find this member.
TextureInfo ResourceCache::LoadTextureFromMemory(const BYTE* data, DWORD size) {
  IDirect3DTexture9* t = nullptr;
  D3DXIMAGE_INFO image{};
  ::LoadTextureFromMemory(data, size, &t, &image);
  return InfoOf(t, image);
}

TextureInfo ResourceCache::LoadTextureFile(const vki_string& path) {
  auto it = fileTextures_.find(path);
  // An entry with a null texture does not count as a hit. A file that could not be loaded, or was
  // asked for before there was a device, is therefore tried again, and the new result replaces the
  // entry.
  if (it != fileTextures_.end() && it->second.texture) return it->second;
  IDirect3DTexture9* t = nullptr;
  D3DXIMAGE_INFO image{};
  if (IDirect3DDevice9* device = GetCurrentDevice()) {
    if (FAILED(D3DXCreateTextureFromFileExW(device, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                            D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_FILTER_NONE, 0, &image, nullptr,
                                            &t))) {
      t = nullptr;
    }
  }
  TextureInfo info = InfoOf(t, image);
  fileTextures_[path] = info;
  return info;
}

// True with a null handle is a valid answer and means the program's own resources, so callers must
// test the result and not the handle.
bool ResourceCache::GetModule(const vki_string& name, HMODULE* out) {
  auto it = modules_.find(name);
  if (it != modules_.end()) {
    *out = it->second;
    return true;
  }
  if (name.empty()) {
    modules_.emplace(name, nullptr);
    *out = nullptr;
    return true;
  }
  // A failure is not stored in modules_, but GetResourceModule remembers it for the process, so
  // asking again does not touch the disk.
  HMODULE h = GetResourceModule(name);
  if (!h) return false;
  modules_.emplace(name, h);
  *out = h;
  return true;
}

TextureInfo ResourceCache::GetTexture(const LinkedFileData& e) {
  if (!e.file.path.empty()) {
    // A record with a path and no bytes refers to a file on disk. With both, the carried bytes win
    // and the path is not opened; that result is not cached, so every such call makes a new
    // texture.
    if (e.file.bytes.empty()) return LoadTextureFile(e.file.path);
    return LoadTextureFromMemory(e.file.Data(), e.file.Size());
  }
  // Only the low 16 bits name the resource: 0x00030065 gives 0x65, which is 101. The lookups and
  // BytesToDecode must use the same mask to meet the same cache entries.
  const int id = static_cast<int>(e.resourceId & 0xFFFF);
  HMODULE module = nullptr;
  if (GetModule(e.module, &module)) {
    const auto key = std::make_pair(module, id);
    auto it = moduleTextures_.find(key);
    if (it != moduleTextures_.end() && it->second.texture) return it->second;
    IDirect3DTexture9* t = nullptr;
    D3DXIMAGE_INFO image{};
    TextureInfo info;
    if (SUCCEEDED(LoadModuleTexture(module, id, &t, &image))) {
      info = InfoOf(t, image);
    } else {
      // The module opened but has no usable picture under this id, so the bytes in the record
      // stand in. The result is kept under the module's key, like one from the module.
      info = LoadTextureFromMemory(e.file.Data(), e.file.Size());
    }
    moduleTextures_[key] = info;
    return info;
  }
  // With no handle to use as a key, the module's name takes its place.
  const auto key = std::make_pair(e.module, id);
  auto it = entryTextures_.find(key);
  if (it != entryTextures_.end() && it->second.texture) return it->second;
  IDirect3DTexture9* t = nullptr;
  D3DXIMAGE_INFO image{};
  image.Width = 800;  // what a failed decode records
  image.Height = 600;
  ::LoadTextureFromMemory(e.file.Data(), e.file.Size(), &t, &image);
  TextureInfo info = InfoOf(t, image);
  entryTextures_[key] = info;
  return info;
}

// Follows the branches of GetTexture without creating a texture, so that the bytes decoded ahead
// are the ones GetTexture will ask for. A change to the order of sources there has to be made here
// too. The call may open a module, and the bytes returned are borrowed from the record or the
// module.
D3DXPictureBytes ResourceCache::BytesToDecode(const LinkedFileData& e) {
  const D3DXPictureBytes record{e.file.Data(), e.file.Size()};
  if (!e.file.path.empty()) return e.file.bytes.empty() ? D3DXPictureBytes{} : record;
  const int id = static_cast<int>(e.resourceId & 0xFFFF);
  HMODULE module = nullptr;
  if (GetModule(e.module, &module)) {
    auto it = moduleTextures_.find(std::make_pair(module, id));
    if (it != moduleTextures_.end() && it->second.texture) return {};
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (FindResourceBytes(module, static_cast<WORD>(id), kDdsType, &data, &size)) return {data, size};
    return record;
  }
  auto it = entryTextures_.find(std::make_pair(e.module, id));
  if (it != entryTextures_.end() && it->second.texture) return {};
  return record;
}

IDirect3DTexture9* ResourceCache::GetBuiltinTexture(int id) {
  auto it = builtin_.find(id);
  // A null left by a failed load is retried, and the existing entry is then filled in place.
  if (it == builtin_.end() || !it->second) {
    IDirect3DTexture9* t = nullptr;
    LoadBuiltinTexture(id, &t, true);
    if (it == builtin_.end()) {
      it = builtin_.emplace(id, t).first;
    } else {
      it->second = t;
    }
  }
  // The caller gets a reference of its own and has to release it; the one held by the map stays
  // until the destructor.
  if (it->second) it->second->AddRef();
  return it->second;
}

MeshResource ResourceCache::GetMesh(const LinkedFileData& e, DWORD vertexSize) {
  const int id = static_cast<int>(e.resourceId & 0xFFFF);
  auto it = meshes_.find(id);
  if (it != meshes_.end() && it->second.size() == 1) return it->second.front();
  MeshResource mesh;
  HMODULE module = nullptr;
  // Only a mesh from a module goes into meshes_. One from the record's bytes or from a file is
  // built again on each call.
  if (GetModule(e.module, &module)) {
    LoadMeshFromResource(id, module, vertexSize, mesh);
    meshes_[id] = {mesh};
  } else if (!e.file.bytes.empty()) {
    LoadMeshFromMemory(e.file.Data(), e.file.Size(), vertexSize, mesh);
  } else {
    LoadMeshFromFile(e.file.path, vertexSize, mesh);
  }
  return mesh;
}

// ---- Meshes -------------------------------------------------------------------------------------

#ifdef ORVALIS_HAVE_D3DX_MESH
namespace {

constexpr DWORD kMeshFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;  // 0x112, 32 bytes
// Three floats of position, three of normal and two of texture coordinates: 12 + 12 + 8 bytes. The
// value has to follow kMeshFvf, since the vertex copy and the bounding sphere step through the
// clone by it.
constexpr DWORD kMeshStride = 32;

void CopyMeshIndexBuffer(ID3DXMesh* mesh, IDirect3DIndexBuffer9** out) {
  IDirect3DDevice9* device = GetCurrentDevice();
  // Three indices of two bytes for each face, so 12 faces take 72 bytes. The width is fixed
  // because the clone is made without the option for 32-bit indices.
  const UINT bytes = mesh->GetNumFaces() * 3 * 2;
  if (!device || FAILED(device->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, out,
                                                  nullptr))) {
    *out = nullptr;
    return;
  }
  void* src = nullptr;
  void* dst = nullptr;
  if (SUCCEEDED(mesh->LockIndexBuffer(D3DLOCK_READONLY, &src)) && src) {
    if (SUCCEEDED((*out)->Lock(0, 0, &dst, 0)) && dst) {
      std::memcpy(dst, src, bytes);
      (*out)->Unlock();
    }
    mesh->UnlockIndexBuffer();
  }
}

void CopyMeshVertexBuffer(ID3DXMesh* mesh, IDirect3DVertexBuffer9** out, DWORD vertexSize) {
  IDirect3DDevice9* device = GetCurrentDevice();
  const UINT count = mesh->GetNumVertices();
  if (!device || FAILED(device->CreateVertexBuffer(count * vertexSize, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, out,
                                                   nullptr))) {
    *out = nullptr;
    return;
  }
  void* src = nullptr;
  void* dst = nullptr;
  if (SUCCEEDED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &src)) && src) {
    if (SUCCEEDED((*out)->Lock(0, 0, &dst, 0)) && dst) {
      // The clone holds 32 bytes a vertex; a larger vertex size is zero-filled, not over-read.
      auto* d = static_cast<BYTE*>(dst);
      const auto* s = static_cast<const BYTE*>(src);
      // A vertex size of 48 copies 32 bytes and clears 16, while 24 keeps position and normal and
      // drops the texture coordinates.
      const DWORD copy = std::min(vertexSize, kMeshStride);
      for (UINT i = 0; i < count; ++i) {
        std::memcpy(d + std::size_t{i} * vertexSize, s + std::size_t{i} * kMeshStride, copy);
        if (vertexSize > copy) std::memset(d + std::size_t{i} * vertexSize + copy, 0, vertexSize - copy);
      }
      (*out)->Unlock();
    }
    mesh->UnlockVertexBuffer();
  }
}

}  // namespace

// Works on meshes in system memory and copies only the finished result into device buffers. The
// early returns leave out untouched, because it is released only after both the load and the clone
// have succeeded.
void LoadMeshFromMemory(const void* data, DWORD size, DWORD vertexSize, MeshResource& out) {
  IDirect3DDevice9* device = GetCurrentDevice();
  if (!device || !data || size == 0 || vertexSize == 0) return;
  ID3DXMesh* mesh = nullptr;
  ID3DXBuffer* adjacency = nullptr;
  if (FAILED(D3DXLoadMeshFromXInMemory(data, size, D3DXMESH_SYSTEMMEM, device, &adjacency, nullptr, nullptr, nullptr,
                                       &mesh)) ||
      !mesh) {
    SafeRelease(adjacency);
    return;
  }
  ID3DXMesh* clone = nullptr;
  // The file decides the vertex layout of the loaded mesh. The clone forces the one layout the
  // copy functions expect, and the adjacency computed at loading still fits it because the faces
  // keep their order.
  if (FAILED(mesh->CloneMeshFVF(D3DXMESH_SYSTEMMEM, kMeshFvf, device, &clone)) || !clone) {
    SafeRelease(mesh);
    SafeRelease(adjacency);
    return;
  }
  // Normals are computed anew, replacing any from the file. This comes before the optimisation,
  // which moves whole vertices and so carries the normals along.
  D3DXComputeNormals(clone, nullptr);
  clone->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
                         adjacency ? static_cast<const DWORD*>(adjacency->GetBufferPointer()) : nullptr, nullptr,
                         nullptr, nullptr);
  out.Release();
  // The counts are read after the optimisation, since compacting can remove unused vertices and
  // faces; earlier values could exceed what the buffers hold.
  out.vertexCount = clone->GetNumVertices();
  out.faceCount = clone->GetNumFaces();
  CopyMeshIndexBuffer(clone, &out.indexBuffer);
  CopyMeshVertexBuffer(clone, &out.vertexBuffer, vertexSize);
  void* vertices = nullptr;
  if (SUCCEEDED(clone->LockVertexBuffer(D3DLOCK_READONLY, &vertices)) && vertices) {
    // Computed from the clone, whose vertices start with the position at a known stride. The
    // device copy is write-only and its stride depends on vertexSize.
    D3DXComputeBoundingSphere(static_cast<const D3DXVECTOR3*>(vertices), out.vertexCount, kMeshStride, &out.centre,
                              &out.radius);
    clone->UnlockVertexBuffer();
  }
  SafeRelease(clone);
  SafeRelease(mesh);
  SafeRelease(adjacency);
}
#else
void LoadMeshFromMemory(const void*, DWORD, DWORD, MeshResource&) {}
#endif

void LoadMeshFromFile(const vki_string& path, DWORD vertexSize, MeshResource& out) {
  // Only regular files: a device or a pipe named by a document could block or never end.
  const std::string name = crt::Utf8FromUtf16(path);
  std::error_code ec;
  if (name.empty() || !std::filesystem::is_regular_file(name, ec)) return;
  std::ifstream in(name, std::ios::binary | std::ios::ate);
  if (!in) return;
  const std::streamoff end = in.tellg();
  // Covers a failed position query, which gives -1, and an empty file, and bounds the allocation
  // below.
  if (end <= 0 || end > static_cast<std::streamoff>(kMaxFrameFileBytes)) return;
  std::vector<BYTE> bytes(static_cast<std::size_t>(end));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), end);
  // A read that comes up short sets the stream's fail state, so a partly filled buffer is never
  // parsed.
  if (!in) return;
  LoadMeshFromMemory(bytes.data(), static_cast<DWORD>(bytes.size()), vertexSize, out);
}

void LoadMeshFromResource(int id, HMODULE module, DWORD vertexSize, MeshResource& out) {
  const BYTE* data = nullptr;
  DWORD size = 0;
  if (!FindResourceBytes(module, static_cast<WORD>(id), kDdsType, &data, &size)) return;
  LoadMeshFromMemory(data, size, vertexSize, out);
}

// ---- Frame textures -----------------------------------------------------------------------------

void FrameTextureSet::Build(const std::vector<FrameBuffer>& frames, bool gif) {
  ReleaseTextures();
  // Every frame has a slot from the start. One that cannot be decoded stays null, so the index of
  // a texture always matches that of its float and its frame.
  textures.assign(frames.size(), nullptr);
  floats.assign(frames.size(), 0.0f);
  imageWidth = imageHeight = surfaceWidth = surfaceHeight = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    D3DXIMAGE_INFO image{};
    IDirect3DTexture9* t = nullptr;
    const FrameBuffer& f = frames[i];
    // The stated size is limited to what the block really holds, and a frame without a block
    // counts as empty, which CreateFromMemory rejects.
    const DWORD size = f.block ? static_cast<DWORD>(std::min<std::size_t>(f.size, f.block->size())) : 0;
    // No filter means the picture is not stretched but sits in the top left corner of the rounded
    // surface, which is why the scales below are needed. DXT1 takes half a byte a pixel, so a 512
    // by 256 frame of a gif needs 64 KB instead of 512 KB at 32 bits.
    if (SUCCEEDED(CreateFromMemory(f.Data(), size, 1, D3DX_FILTER_NONE, D3DX_FILTER_NONE,
                                   gif ? D3DFMT_DXT1 : D3DFMT_UNKNOWN, &t, &image))) {
      textures[i] = t;
      imageWidth = image.Width;
      imageHeight = image.Height;
    }
    floats[i] = f.value;
  }
  D3DSURFACE_DESC desc{};
  if (!textures.empty() && textures.front() && SUCCEEDED(textures.front()->GetLevelDesc(0, &desc)) &&
      desc.Width != 0 && desc.Height != 0 && imageWidth != 0) {
    surfaceWidth = desc.Width;
    surfaceHeight = desc.Height;
    // The part of the surface the picture covers. A 300 by 200 picture on a 512 by 256 surface
    // gives 0.586 and 0.781, and an aspect of 0.667.
    uScale = static_cast<float>(imageWidth) / static_cast<float>(surfaceWidth);
    vScale = static_cast<float>(imageHeight) / static_cast<float>(surfaceHeight);
    aspect = static_cast<float>(imageHeight) / static_cast<float>(imageWidth);
  } else {
    // Without a first texture or a known size there is nothing to divide by, so all the measures
    // are zero rather than left from an earlier build.
    surfaceWidth = surfaceHeight = 0;
    uScale = vScale = aspect = 0.0f;
  }
}
