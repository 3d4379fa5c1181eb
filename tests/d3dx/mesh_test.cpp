/*
 * Exercises the D3DX mesh calls on real and damaged X data, checking the results vertex by vertex.
 * Most tests go through one helper that loads, clones, computes normals, optimises and measures a
 * mesh, then copies the buffers out so that a test can inspect them without holding a lock.
 * Because optimising may renumber vertices, expectations are matched by position and never by a
 * vertex's place in the buffer. Damaged input goes straight to the loader instead, and a small
 * builder writes the token form of the format so that binary input can be held to the same
 * expectations as text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "d3dx9/d3dx9mesh.h"

namespace {

// Without the environment variable the path starts at the current directory. A missing file
// records a test failure but does not stop the caller, which then goes on with an empty string.
std::string ReadFixture(const char* name) {
  const char* src = std::getenv("ORVALIS_SOURCE_DIR");
  std::string path = std::string(src ? src : ".") + "/tests/d3dx/data/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct V {  // XYZ | NORMAL | TEX1
  float x, y, z, nx, ny, nz, u, v;
};
// The locked vertex buffer is read through a V pointer, so the struct must match the vertex stride
// exactly: 12 bytes of position, 12 of normal and 8 of texture coordinates make 32. Padding or an
// extra field would shift every vertex after the first.
static_assert(sizeof(V) == 32);

// The resource manager's sequence: load, clone to position-normal-uv, normals, compaction,
// bounding sphere.
struct Loaded {
  ID3DXMesh* mesh = nullptr;
  std::vector<V> vertices;
  std::vector<WORD> indices;
  D3DXVECTOR3 centre{0, 0, 0};
  // No computed sphere has a negative radius, so a value that was never written stands out.
  float radius = -1.0f;
  // Releases the mesh even when an ASSERT leaves the test early. The struct owns one reference, so
  // hand it on by reference: a copy would release the same mesh twice.
  ~Loaded() {
    if (mesh) mesh->Release();
  }
};

// Returns the loader's result and leaves out untouched when loading fails. The checks are EXPECTs
// because gtest's ASSERT macros need a function that returns void; a failed step is therefore
// recorded and the sequence carries on.
HRESULT LoadLikeTheManager(const std::string& bytes, Loaded& out) {
  ID3DXBuffer* adjacency = nullptr;
  ID3DXMesh* raw = nullptr;
  HRESULT hr = D3DXLoadMeshFromXInMemory(bytes.data(), static_cast<DWORD>(bytes.size()), D3DXMESH_SYSTEMMEM,
                                         nullptr, &adjacency, nullptr, nullptr, nullptr, &raw);
  if (FAILED(hr)) {
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(adjacency, nullptr);
    return hr;
  }
  // Adjacency holds one 4-byte entry for each of a face's three edges, so 3 faces need 36 bytes.
  EXPECT_EQ(adjacency->GetBufferSize(), raw->GetNumFaces() * 3 * 4);
  // The clone is a mesh of its own, so the raw one can be released at once. The adjacency buffer
  // has to live on until the optimise call below has read it.
  EXPECT_EQ(raw->CloneMeshFVF(D3DXMESH_SYSTEMMEM, 0x112, nullptr, &out.mesh), S_OK);
  raw->Release();
  // Normals follow the clone because only then is the vertex format certain to have a normal field
  // to write to.
  EXPECT_EQ(D3DXComputeNormals(out.mesh, nullptr), S_OK);
  EXPECT_EQ(out.mesh->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
                                      static_cast<const DWORD*>(adjacency->GetBufferPointer()), nullptr, nullptr,
                                      nullptr),
            S_OK);
  adjacency->Release();
  void* p = nullptr;
  EXPECT_EQ(out.mesh->LockVertexBuffer(D3DLOCK_READONLY, &p), S_OK);
  // The pointer is valid only until the unlock, hence the copy into the vector.
  out.vertices.assign(static_cast<V*>(p), static_cast<V*>(p) + out.mesh->GetNumVertices());
  // The position is the first member of a vertex, so the buffer's start serves as the first
  // position and the stride of 32 steps over the normal and texture coordinates.
  EXPECT_EQ(D3DXComputeBoundingSphere(static_cast<D3DXVECTOR3*>(p), out.mesh->GetNumVertices(), 32, &out.centre,
                                      &out.radius),
            S_OK);
  out.mesh->UnlockVertexBuffer();
  EXPECT_EQ(out.mesh->LockIndexBuffer(D3DLOCK_READONLY, &p), S_OK);
  out.indices.assign(static_cast<WORD*>(p), static_cast<WORD*>(p) + out.mesh->GetNumFaces() * 3);
  out.mesh->UnlockIndexBuffer();
  return hr;
}

// Returns the index of the first vertex within 1e-5 of the position on each axis, or -1. Callers
// must check for -1 before they index with the result.
int FindVertex(const std::vector<V>& vs, float x, float y, float z) {
  for (std::size_t i = 0; i < vs.size(); ++i)
    if (std::fabs(vs[i].x - x) < 1e-5f && std::fabs(vs[i].y - y) < 1e-5f && std::fabs(vs[i].z - z) < 1e-5f)
      return static_cast<int>(i);
  return -1;
}

TEST(XMesh, TwoFramesLoadAsOneMergedMesh) {
  Loaded m;
  ASSERT_EQ(LoadLikeTheManager(ReadFixture("two_frames.x"), m), S_OK);
  ASSERT_EQ(m.mesh->GetFVF(), 0x112u);
  EXPECT_EQ(m.mesh->GetNumBytesPerVertex(), 32u);
  // The file's 4 + 3 vertices, each once, and its 3 faces.
  ASSERT_EQ(m.mesh->GetNumVertices(), 7u);
  ASSERT_EQ(m.mesh->GetNumFaces(), 3u);

  // Positions: the second frame's translation (10, 0, 4) moved the triangle; uv as in the file
  // (Direct3D's orientation: v grows downwards).
  struct Want { float x, y, z, u, v; };
  // Rows 0 to 3 are the quad's corners and rows 4 to 6 the moved triangle's. The face table
  // further down refers to these row numbers.
  const Want want[] = {{0, 0, 0, 0, 1},  {2, 0, 0, 1, 1},  {0, 2, 0, 0, 0},      {2, 2, 0, 1, 0},
                       {10, 0, 4, 0.25f, 0.75f}, {11, 0, 4, 0.5f, 0.75f}, {10, 1, 4, 0.25f, 0.5f}};
  // Maps a row of the expected table to the place where that vertex ended up in the loaded mesh.
  int at[7];
  for (int i = 0; i < 7; ++i) {
    at[i] = FindVertex(m.vertices, want[i].x, want[i].y, want[i].z);
    ASSERT_GE(at[i], 0) << "vertex " << i;
    EXPECT_FLOAT_EQ(m.vertices[at[i]].u, want[i].u) << i;
    EXPECT_FLOAT_EQ(m.vertices[at[i]].v, want[i].v) << i;
    // Unit normals towards -z: the file's clockwise faces seen from the front.
    EXPECT_NEAR(m.vertices[at[i]].nx, 0.0f, 1e-6f);
    EXPECT_NEAR(m.vertices[at[i]].ny, 0.0f, 1e-6f);
    EXPECT_NEAR(m.vertices[at[i]].nz, -1.0f, 1e-6f);
  }
  // Faces in file order with the file's winding.
  const int faces[3][3] = {{0, 2, 1}, {1, 2, 3}, {4, 6, 5}};
  // Faces are compared through the map, so vertex renumbering is allowed but a changed face order
  // or winding is not. For f = 2 and k = 1 the index at position 7 must be the place of row 6.
  for (int f = 0; f < 3; ++f)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(m.indices[f * 3 + k], at[faces[f][k]]) << f << "," << k;

  // Bounding sphere: the mean of the vertices and the farthest vertex from it.
  EXPECT_NEAR(m.centre.x, 35.0f / 7, 1e-5f);
  // The centre is the plain mean of seven positions: x sums to 0+2+0+2+10+11+10 = 35, y to 2+2+1 =
  // 5 and z to 4+4+4 = 12.
  EXPECT_NEAR(m.centre.y, 5.0f / 7, 1e-5f);
  EXPECT_NEAR(m.centre.z, 12.0f / 7, 1e-5f);
  // Works out the radius independently from the expected table. The farthest point is (11, 0, 4),
  // at offsets of 6, -5/7 and 16/7 from the centre, which gives about 6.46.
  float far = 0;
  for (const Want& w : want) {
    float dx = w.x - 35.0f / 7, dy = w.y - 5.0f / 7, dz = w.z - 12.0f / 7;
    far = std::max(far, std::sqrt(dx * dx + dy * dy + dz * dz));
  }
  EXPECT_NEAR(m.radius, far, 1e-4f);
}

TEST(XMesh, SharedVerticesGetTheNormalisedSumOfTheirFaces) {
  // A roof: two faces meeting at a ridge, at right angles.
  const std::string x =
      "xof 0303txt 0032\n"
      "Mesh Roof {\n 4;\n -1.0; 0.0; 0.0;,\n 0.0; 1.0; 0.0;,\n 0.0; 1.0; 1.0;,\n 1.0; 0.0; 0.0;;\n"
      " 2;\n 3; 0, 1, 2;,\n 3; 1, 3, 2;;\n}\n";
  Loaded m;
  ASSERT_EQ(LoadLikeTheManager(x, m), S_OK);
  ASSERT_EQ(m.mesh->GetNumVertices(), 4u);
  int ridge = FindVertex(m.vertices, 0, 1, 0);
  int left = FindVertex(m.vertices, -1, 0, 0);
  ASSERT_GE(ridge, 0);
  ASSERT_GE(left, 0);
  // The left face's edges (1, 1, 0) and (1, 1, 1) have the cross product (1, -1, 0), which at unit
  // length has components of size sqrt(0.5). Only sizes are compared where the sign would depend
  // on the winding.
  const float h = std::sqrt(0.5f);
  // The left face's normal alone at its outer vertex; the ridge sums both and is unit length.
  EXPECT_NEAR(std::fabs(m.vertices[left].nx), h, 1e-5f);
  EXPECT_NEAR(std::fabs(m.vertices[left].ny), h, 1e-5f);
  // The right face gives (-1, -1, 0), so the sum with the left one is (0, -2, 0): x cancels and y
  // becomes 1 in size after normalising. Both normals are equally long, so weighting by area would
  // not change this result.
  EXPECT_NEAR(m.vertices[ridge].nx, 0.0f, 1e-5f);
  EXPECT_NEAR(std::fabs(m.vertices[ridge].ny), 1.0f, 1e-5f);
  EXPECT_NEAR(m.vertices[ridge].nz, 0.0f, 1e-5f);
}

TEST(XMesh, CompactionDropsUnusedVerticesAndKeepsFaceOrder) {
  Loaded m;
  ASSERT_EQ(LoadLikeTheManager(ReadFixture("two_frames.x"), m), S_OK);
  // Re-point the triangle at the quad's vertices: the triangle's three go unused.
  void* p = nullptr;
  ASSERT_EQ(m.mesh->LockIndexBuffer(0, &p), S_OK);
  WORD* idx = static_cast<WORD*>(p);
  // Faces 0 and 1 use the corners in the order 0, 2, 1 and 1, 2, 3, so positions 0, 2, 1 and 5
  // yield corners 0 to 3. This relies on the first optimise having kept the face order.
  const WORD quad[4] = {idx[0], idx[2], idx[1], idx[5]};
  idx[6] = quad[3];
  idx[7] = quad[2];
  idx[8] = quad[0];
  m.mesh->UnlockIndexBuffer();
  ID3DXBuffer* remap = nullptr;
  DWORD faceRemap[3] = {};
  // Compaction alone is requested, without adjacency. The three faces must keep their places, so
  // the face remap is expected to be the identity.
  ASSERT_EQ(m.mesh->OptimizeInplace(D3DXMESHOPT_COMPACT, nullptr, nullptr, faceRemap, &remap), S_OK);
  EXPECT_EQ(m.mesh->GetNumVertices(), 4u);
  EXPECT_EQ(m.mesh->GetNumFaces(), 3u);
  EXPECT_EQ(faceRemap[0], 0u);
  EXPECT_EQ(faceRemap[2], 2u);
  ASSERT_NE(remap, nullptr);
  // The vertex remap has one 4-byte entry for each vertex that remains: 4 * 4 = 16.
  EXPECT_EQ(remap->GetBufferSize(), 16u);
  remap->Release();
  ASSERT_EQ(m.mesh->LockIndexBuffer(0, &p), S_OK);
  for (int i = 0; i < 9; ++i) EXPECT_LT(static_cast<WORD*>(p)[i], 4) << i;
  m.mesh->UnlockIndexBuffer();
}

TEST(XMesh, DamagedDataFailsTheLoad) {
  const std::string good = ReadFixture("two_frames.x");
  const std::string cases[] = {
      "",
      "not an x file at all, but long enough",
      "xof 0303txt 0032\n",                                   // no mesh
      "xof 0303txt 0032\nMesh M { 99999999; 0.0; 0.0; 0.0;; 1; 3; 0, 1, 2;; }\n",  // counts beyond the bytes
      "xof 0303txt 0032\nMesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0, 1, 7;; }\n",  // index beyond the vertices
      "xof 0303bin 0032\x01\x02\x03\x04\x05\x06\x07\x08",
      good.substr(0, good.size() / 3),
  };
  for (const std::string& c : cases) {
    // Starts as a non-null marker that must not be dereferenced, so the null check below proves
    // that the loader itself clears the output on failure.
    ID3DXMesh* mesh = reinterpret_cast<ID3DXMesh*>(1);
    HRESULT hr = D3DXLoadMeshFromXInMemory(c.data(), static_cast<DWORD>(c.size()), D3DXMESH_SYSTEMMEM, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, &mesh);
    EXPECT_TRUE(FAILED(hr)) << c.substr(0, 60);
    EXPECT_EQ(mesh, nullptr);
  }
  // Every truncation either fails or gives a mesh whose indices stay inside its vertices.
  for (std::size_t n = 0; n < good.size(); n += 7) {
    ID3DXMesh* mesh = nullptr;
    // A prefix that happens to end after a complete mesh may load, so success is accepted here and
    // only the index range is checked.
    if (SUCCEEDED(D3DXLoadMeshFromXInMemory(good.data(), static_cast<DWORD>(n), D3DXMESH_SYSTEMMEM, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, &mesh))) {
      void* p = nullptr;
      mesh->LockIndexBuffer(0, &p);
      for (DWORD i = 0; i < mesh->GetNumFaces() * 3; ++i)
        EXPECT_LT(static_cast<WORD*>(p)[i], mesh->GetNumVertices());
      mesh->Release();
    }
  }
}

// A binary X file: the same triangle as tokens (names, braces, integer and float lists).
class BinaryX {
 public:
  // The same 16-byte header as a text file, with the format field saying bin.
  BinaryX() { bytes_ = "xof 0303bin 0032"; }
  // A name token is the word 1, a 4-byte length and the characters without a terminator. Like the
  // other token methods it returns the builder, so calls chain in file order.
  BinaryX& Name(const std::string& n) {
    Word(1);
    Dword(static_cast<DWORD>(n.size()));
    bytes_ += n;
    return *this;
  }
  BinaryX& Open() { Word(10); return *this; }
  BinaryX& Close() { Word(11); return *this; }
  // A list token is followed by its element count and then the values; Floats has the same shape
  // under token 7.
  BinaryX& Ints(std::initializer_list<DWORD> v) {
    Word(6);
    Dword(static_cast<DWORD>(v.size()));
    for (DWORD d : v) Dword(d);
    return *this;
  }
  BinaryX& Floats(std::initializer_list<float> v) {
    Word(7);
    Dword(static_cast<DWORD>(v.size()));
    for (float f : v) {
      char b[4];
      std::memcpy(b, &f, 4);
      bytes_.append(b, 4);
    }
    return *this;
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  // Appends the value's bytes as they lie in memory, which gives the low byte first on a
  // little-endian machine.
  void Word(WORD w) { bytes_.append(reinterpret_cast<const char*>(&w), 2); }
  void Dword(DWORD d) { bytes_.append(reinterpret_cast<const char*>(&d), 4); }
  std::string bytes_;
};

TEST(XMesh, BinaryFilesLoadLikeText) {
  BinaryX x;
  // One integer list may carry several fields in a row: {1, 3, 0, 2, 1} is one face with three
  // corners, then its indices.
  x.Name("Mesh").Name("Tri").Open()
      .Ints({3}).Floats({0, 0, 0, 1, 0, 0, 0, 1, 0})
      .Ints({1, 3, 0, 2, 1})
      .Name("MeshTextureCoords").Open().Ints({3}).Floats({0, 1, 1, 1, 0, 0}).Close()
      .Close();
  Loaded m;
  ASSERT_EQ(LoadLikeTheManager(x.Bytes(), m), S_OK);
  ASSERT_EQ(m.mesh->GetNumVertices(), 3u);
  ASSERT_EQ(m.mesh->GetNumFaces(), 1u);
  int top = FindVertex(m.vertices, 0, 1, 0);
  ASSERT_GE(top, 0);
  EXPECT_FLOAT_EQ(m.vertices[top].u, 0.0f);
  EXPECT_FLOAT_EQ(m.vertices[top].v, 0.0f);
  EXPECT_NEAR(m.vertices[top].nz, -1.0f, 1e-6f);
  // The face is listed as 0, 2, 1, so its second index must lead to file vertex 2, the one at (0,
  // 1, 0).
  EXPECT_EQ(m.indices[1], top);
}

TEST(XMesh, BoundingSphereOfNothingAndBadArguments) {
  D3DXVECTOR3 c(9, 9, 9), p(1, 2, 3);
  float r = 9;
  // An empty set of points is a success with radius 0. The starting value of 9 shows that the call
  // wrote it.
  EXPECT_EQ(D3DXComputeBoundingSphere(&p, 0, 12, &c, &r), S_OK);
  EXPECT_EQ(r, 0.0f);
  // A stride of 8 cannot hold a 12-byte position.
  EXPECT_EQ(D3DXComputeBoundingSphere(&p, 1, 8, &c, &r), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXComputeBoundingSphere(nullptr, 1, 12, &c, &r), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXGetFVFVertexSize(0x112), 32u);
  // Position, diffuse colour and one texture coordinate pair: 12 + 4 + 8 = 24 bytes.
  EXPECT_EQ(D3DXGetFVFVertexSize(0x142), 24u);
  // A pre-transformed position cannot be combined with a normal, so the size is reported as 0.
  EXPECT_EQ(D3DXGetFVFVertexSize(0x004 | 0x010), 0u);
}

}  // namespace
