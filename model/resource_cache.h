// Decoding of pictures and meshes into device objects, with the caches that keep them: the
// per-manager ResourceCache and the process-wide cache of resource modules.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "crt/wstr.h"
#include "d3dx9/d3dx9tex.h"
#include "model/archive.h"
#include "model/resource_records.h"
#include "win32/windef.h"

// The handle of a resource module named by a path, opened once as a data file and kept until
// the process ends; a module that cannot be opened is remembered as null. Keyed by the file
// name part of the path.
HMODULE GetResourceModule(const vki_string& path);

// Texture loaders (managed pool, the picture's format, sizes rounded up to powers of two).
// E_FAIL when the resource is missing or no texture was made, else the D3DX result.
HRESULT LoadBuiltinTexture(int id, IDirect3DTexture9** out, bool allLevels);
HRESULT LoadModuleTexture(HMODULE module, int id, IDirect3DTexture9** out, D3DXIMAGE_INFO* info);
HRESULT LoadTextureFromMemory(const void* data, DWORD size, IDirect3DTexture9** out, D3DXIMAGE_INFO* info);

// The bytes of a resource of the module (null: the program itself); false when it is missing
// or cannot be loaded.
bool FindResourceBytes(HMODULE module, WORD id, LPCWSTR type, const BYTE** data, DWORD* size);

// Meshes: loaded from X bytes, converted to position, normal and one texture coordinate pair,
// copied into managed buffers of vertexSize bytes per vertex. out stays unloaded on failure.
void LoadMeshFromMemory(const void* data, DWORD size, DWORD vertexSize, MeshResource& out);
void LoadMeshFromFile(const vki_string& path, DWORD vertexSize, MeshResource& out);
void LoadMeshFromResource(int id, HMODULE module, DWORD vertexSize, MeshResource& out);

class ResourceCache {
 public:
  ResourceCache() = default;
  ResourceCache(const ResourceCache&) = delete;
  ResourceCache& operator=(const ResourceCache&) = delete;
  ~ResourceCache();

  // The image decoder: a file path (cached), bytes (not cached), or a module resource (cached
  // by handle and id; without the module, from the record's bytes, cached by module name and
  // id). An entry without a texture is decoded again at the next request.
  TextureInfo GetTexture(const LinkedFileData& e);
  // The bytes GetTexture would decode for the entry now: none for a file path or a texture it
  // keeps already, else the record's bytes or the module's resource.
  D3DXPictureBytes BytesToDecode(const LinkedFileData& e);
  TextureInfo LoadTextureFile(const vki_string& path);
  static TextureInfo LoadTextureFromMemory(const BYTE* data, DWORD size);
  // One of the program's own "DDS" pictures with all its mip levels (reference added).
  IDirect3DTexture9* GetBuiltinTexture(int id);
  MeshResource GetMesh(const LinkedFileData& e, DWORD vertexSize);
  // An empty name gives the null handle (the program's own resources) and true; a module that
  // cannot be opened gives false.
  bool GetModule(const vki_string& name, HMODULE* out);

  std::size_t FileTextureCount() const { return fileTextures_.size(); }
  std::size_t ModuleTextureCount() const { return moduleTextures_.size(); }
  std::size_t EntryTextureCount() const { return entryTextures_.size(); }

 private:
  std::map<int, IDirect3DTexture9*> builtin_;
  std::map<vki_string, TextureInfo> fileTextures_;
  std::map<std::pair<HMODULE, int>, TextureInfo> moduleTextures_;
  std::map<std::pair<vki_string, int>, TextureInfo> entryTextures_;
  std::map<int, std::vector<MeshResource>> meshes_;
  std::map<vki_string, HMODULE> modules_;
};
