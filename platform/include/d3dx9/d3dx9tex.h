// D3DX textures: loading pictures into textures, creating textures, copying surfaces and
// building normal maps.
#pragma once

#include <memory>
#include <vector>

#include "d3d9/d3d9.h"

constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr UINT D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
constexpr UINT D3DX_DEFAULT_FLOAT = 0xFFFFFFFFu;
constexpr UINT D3DX_FROM_FILE = 0xFFFFFFFDu;
constexpr D3DFORMAT D3DFMT_FROM_FILE = static_cast<D3DFORMAT>(0xFFFFFFFDu);

constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
constexpr DWORD D3DX_FILTER_BOX = 5;
constexpr DWORD D3DX_FILTER_MIRROR_U = 1 << 16;
constexpr DWORD D3DX_FILTER_MIRROR_V = 2 << 16;
constexpr DWORD D3DX_FILTER_MIRROR_W = 4 << 16;
constexpr DWORD D3DX_FILTER_MIRROR = 7 << 16;
constexpr DWORD D3DX_FILTER_DITHER = 1 << 19;
constexpr DWORD D3DX_FILTER_SRGB_IN = 1 << 21;
constexpr DWORD D3DX_FILTER_SRGB_OUT = 2 << 21;
constexpr DWORD D3DX_FILTER_SRGB = 3 << 21;

constexpr DWORD D3DX_NORMALMAP_MIRROR_U = 1 << 16;
constexpr DWORD D3DX_NORMALMAP_MIRROR_V = 2 << 16;
constexpr DWORD D3DX_NORMALMAP_MIRROR = 3 << 16;
constexpr DWORD D3DX_NORMALMAP_INVERTSIGN = 8 << 16;
constexpr DWORD D3DX_NORMALMAP_COMPUTE_OCCLUSION = 16 << 16;

constexpr DWORD D3DX_CHANNEL_RED = 1 << 0;
constexpr DWORD D3DX_CHANNEL_BLUE = 1 << 1;
constexpr DWORD D3DX_CHANNEL_GREEN = 1 << 2;
constexpr DWORD D3DX_CHANNEL_ALPHA = 1 << 3;
constexpr DWORD D3DX_CHANNEL_LUMINANCE = 1 << 4;

constexpr HRESULT D3DXERR_INVALIDDATA = MAKE_D3DHRESULT(2905);

enum D3DXIMAGE_FILEFORMAT : DWORD {
  D3DXIFF_BMP = 0,
  D3DXIFF_JPG = 1,
  D3DXIFF_TGA = 2,
  D3DXIFF_PNG = 3,
  D3DXIFF_DDS = 4,
  D3DXIFF_PPM = 5,
  D3DXIFF_DIB = 6,
  D3DXIFF_HDR = 7,
  D3DXIFF_PFM = 8,
};

struct D3DXIMAGE_INFO {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT MipLevels;
  D3DFORMAT Format;
  D3DRESOURCETYPE ResourceType;
  D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};

// Pictures are decoded from the bytes given (PNG, JPEG, BMP, TGA, GIF's first frame, PNM,
// HDR). Width and height D3DX_DEFAULT (or 0) take the picture's size rounded up to a power of
// two, D3DX_DEFAULT_NONPOW2 the picture's own size. The filter decides how the picture fills
// the texture: D3DX_FILTER_NONE copies it unscaled to the top-left corner and leaves the rest
// transparent black; the other filters stretch it over the whole texture. Levels 0 or
// D3DX_DEFAULT make a full chain. Format D3DFMT_UNKNOWN takes A8R8G8B8 for a picture with
// alpha and X8R8G8B8 otherwise. A colour key (0xAARRGGBB, 0 = none) turns matching texels into
// transparent black. A picture that cannot be decoded, or whose sides exceed 16384 or whose
// pixels exceed 64 million, or whose bytes end before its pixels do, fails with
// D3DXERR_INVALIDDATA.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mip_levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mip_filter, D3DCOLOR color_key,
                                            D3DXIMAGE_INFO* src_info, PALETTEENTRY* palette,
                                            IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                          IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromFileExW(IDirect3DDevice9* device, LPCWSTR path, UINT width, UINT height,
                                     UINT mip_levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mip_filter, D3DCOLOR color_key, D3DXIMAGE_INFO* src_info,
                                     PALETTEENTRY* palette, IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromFileW(IDirect3DDevice9* device, LPCWSTR path, IDirect3DTexture9** texture);
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info);

// This layer's own addition: decoding apart from the making of the texture, so that a loader
// can decode many pictures at once (decoding touches no device) and make their textures on the
// device's thread afterwards. A decoded picture holds the picture's size and RGBA bytes.
struct D3DXDecodedPicture;
struct D3DXPictureBytes {
  const void* data = nullptr;
  UINT size = 0;
};
// Decodes the pictures on worker threads, taking them in the order given (the first are ready
// first); out[i] is null when bytes i are not a picture that D3DXCreateTextureFromFileInMemoryEx
// would read.
void D3DXDecodePicturesInMemory(const D3DXPictureBytes* pictures, UINT count,
                                std::vector<std::shared_ptr<const D3DXDecodedPicture>>* out);
// The texture D3DXCreateTextureFromFileInMemoryEx makes from the bytes the picture was decoded
// from, with the same arguments.
HRESULT D3DXCreateTextureFromDecodedPicture(IDirect3DDevice9* device, const D3DXDecodedPicture& picture, UINT width,
                                            UINT height, UINT mip_levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mip_filter, D3DCOLOR color_key,
                                            D3DXIMAGE_INFO* src_info, PALETTEENTRY* palette,
                                            IDirect3DTexture9** texture);

// Sizes 0 become 1 and D3DX_DEFAULT 256 (the device takes any size); D3DFMT_UNKNOWN becomes
// A8R8G8B8; levels 0 or D3DX_DEFAULT make a full chain.
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mip_levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture);

// Copies (a rectangle of) one surface into (a rectangle of) another, converting the format and
// scaling with the filter (D3DX_DEFAULT = triangle). The source may be a render target.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dst, const PALETTEENTRY* dst_palette, const RECT* dst_rect,
                                   IDirect3DSurface9* src, const PALETTEENTRY* src_palette, const RECT* src_rect,
                                   DWORD filter, D3DCOLOR color_key);

// Loads a surface from memory laid out in the given format (rows pitch bytes apart).
HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* dst, const PALETTEENTRY* dst_palette, const RECT* dst_rect,
                                  const void* src, D3DFORMAT src_format, UINT src_pitch,
                                  const PALETTEENTRY* src_palette, const RECT* src_rect, DWORD filter,
                                  D3DCOLOR color_key);

// Fills the top level of dst with the normals of the height field in one channel of src's top
// level (sizes must agree): RGB = normal x 0.5 + 0.5, alpha 1. The height differences are
// scaled by the amplitude; the edges wrap unless mirrored.
HRESULT D3DXComputeNormalMap(IDirect3DTexture9* dst, IDirect3DTexture9* src, const PALETTEENTRY* palette,
                             DWORD flags, DWORD channel, float amplitude);

// Writes level 0 of a texture (or a surface) as a PNG file (D3DXIFF_PNG only).
HRESULT D3DXSaveSurfaceToFileW(LPCWSTR path, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const PALETTEENTRY* palette, const RECT* rect);
