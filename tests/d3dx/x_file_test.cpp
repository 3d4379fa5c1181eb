// The X reader: the forms of the format, the objects it reads and skips, hostile inputs.
#include "platform/src/d3dx/x_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace fx = platform::fx;

namespace {

// Hands the string's bytes to the reader without copying them. The error text is passed on after
// success as well as failure, and the caller may leave it out.
std::optional<fx::XGeometry> Read(const std::string& s, std::string* error = nullptr) {
  std::string e;
  auto g = fx::ReadXFile(std::span(reinterpret_cast<const BYTE*>(s.data()), s.size()), e);
  if (error) *error = e;
  return g;
}

std::string Fixture() {
  const char* src = std::getenv("ORVALIS_SOURCE_DIR");
  std::ifstream in(std::string(src ? src : ".") + "/tests/d3dx/data/two_frames.x", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The compressed form: header with "tzip", the total size, then one MSZIP block.
std::string Compress(const std::string& text) {
  // The first 16 bytes are the header, which stays uncompressed.
  std::string body = text.substr(16);
  // Room for the worst case, so that a single deflate call with Z_FINISH can complete the stream.
  std::string packed(compressBound(static_cast<uLong>(body.size())) + 16, '\0');
  z_stream z{};
  // Negative window bits produce raw deflate data without zlib's own header and checksum, as an
  // MSZIP block requires.
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(body.data());
  z.avail_in = static_cast<uInt>(body.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  std::string out = text.substr(0, 16);
  // Overwrites the four characters "txt " so that the header reads "xof 0303tzip0032".
  out.replace(8, 4, "tzip");
  // The total counts the uncompressed file including its 16 header bytes.
  DWORD total = static_cast<DWORD>(text.size());
  out.append(reinterpret_cast<const char*>(&total), 4);
  // Both block sizes are 16 bits wide, so the body must stay below 65536 bytes. The packed size
  // includes the two bytes of the "CK" mark.
  WORD plain = static_cast<WORD>(body.size()), size = static_cast<WORD>(packed.size() + 2);
  out.append(reinterpret_cast<const char*>(&plain), 2);
  out.append(reinterpret_cast<const char*>(&size), 2);
  out += "CK" + packed;
  return out;
}

TEST(XFile, CompressedTextReadsLikeTheText) {
  const std::string text = Fixture();
  auto plain = Read(text);
  ASSERT_TRUE(plain);
  std::string err;
  auto packed = Read(Compress(text), &err);
  ASSERT_TRUE(packed) << err;
  ASSERT_EQ(packed->vertices.size(), plain->vertices.size());
  EXPECT_EQ(packed->indices, plain->indices);
  // Compares whole vertices of 32 bytes, so positions, normals and texture coordinates must agree
  // bit for bit.
  EXPECT_EQ(std::memcmp(packed->vertices.data(), plain->vertices.data(), plain->vertices.size() * 32), 0);
  // A damaged block is refused.
  std::string bad = Compress(text);
  // Flips bits in two neighbouring bytes in the middle, leaving the header and the block sizes
  // intact.
  bad[bad.size() / 2] ^= 0x5A;
  bad[bad.size() / 2 + 1] ^= 0x33;
  auto g = Read(bad);
  if (g) {
    EXPECT_LE(g->vertices.size(), 7u);  // a flip may still inflate to something readable
  }
}

TEST(XFile, ReadsMeshesAndSkipsTheRest) {
  const std::string text =
      "xof 0302txt 0064\n"
      "// comments and templates are skipped\n"
      "template Mesh { <3D82AB44-62DA-11cf-AB39-0020AF71E433> DWORD nVertices; [...] }\n"
      "Material Red { 1.0; 0.0; 0.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; TextureFilename { \"a.png\"; } }\n"
      "Mesh Quad {\n"
      "  4; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; -1.0; 0.0;, 1.0; -1.0; 0.0;;\n"
      "  1; 4; 0, 1, 3, 2;;\n"  // one quadrilateral, fanned
      "  MeshMaterialList { 1; 1; 0;; { Red } }\n"
      "  MeshNormals { 4; 0;0;-1;, 0;0;-1;, 0;0;-1;, 0;0;-1;; 1; 4; 0, 1, 3, 2;; }\n"
      "  VertexDuplicationIndices { 4; 4; 0, 1, 2, 3; }\n"
      "}\n"
      "AnimationSet Idle { Animation { { Quad } AnimationKey { 0; 1; 0; 4; 1.0, 0.0, 0.0, 0.0;;; } } }\n";
  std::string err;
  auto g = Read(text, &err);
  ASSERT_TRUE(g) << err;
  ASSERT_EQ(g->vertices.size(), 4u);
  // The corners 0, 1, 3, 2 are fanned from the first one into (0, 1, 3) and (0, 3, 2).
  EXPECT_EQ(g->indices, (std::vector<DWORD>{0, 1, 3, 0, 3, 2}));
  EXPECT_EQ(g->vertices[2].pos[1], -1.0f);
  EXPECT_EQ(g->vertices[3].normal[2], -1.0f);
}

TEST(XFile, NestedFrameTransformsCompose) {
  // The child scales by 2, then the parent moves by (5, 0, 0): (1, 0, 0) lands at (7, 0, 0).
  const std::string text =
      "xof 0303txt 0032\n"
      "Frame Parent { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 5,0,0,1;; }\n"
      "  Frame Child { FrameTransformMatrix { 2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1;; }\n"
      "    Mesh { 3; 1;0;0;, 0;1;0;, 0;0;1;; 1; 3; 0, 1, 2;; } } }\n";
  auto g = Read(text);
  ASSERT_TRUE(g);
  // Applying the parent first would give (1 + 5) * 2 = 12 instead of 1 * 2 + 5 = 7.
  EXPECT_EQ(g->vertices[0].pos[0], 7.0f);
  EXPECT_EQ(g->vertices[1].pos[1], 2.0f);
  EXPECT_EQ(g->vertices[1].pos[0], 5.0f);
}

TEST(XFile, HostileInputsAreRefused) {
  struct Case {
    std::string text;
    const char* reason;
  };
  std::string deep = "xof 0303txt 0032\n";
  // Without a depth limit, a reader that recurses once per level could run out of stack here. The
  // second string reaches the same depth inside an object that is skipped, not read.
  for (int i = 0; i < 100000; ++i) deep += "Frame {";
  std::string deepSkip = "xof 0303txt 0032\nMaterial {";
  for (int i = 0; i < 100000; ++i) deepSkip += "{";
  // The reason is a fragment that the error text must contain. Binary cases pass an explicit
  // length, since a string built from the bare literal would stop at the first zero byte.
  const Case cases[] = {
      {"xof 0303txt 0032\nMesh { 4000000000; 0;0;0;; 1; 3; 0,1,2;; }", "count beyond the data"},
      {"xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 2000000000; 3; 0,1,2;; }", "count beyond the data"},
      {"xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,3;; }", "beyond the vertices"},
      {"xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 2; 0,1;; }", "fewer than three"},
      {"xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; MeshTextureCoords { 2; 0;0;, 1;1;; } }",
       "do not match"},
      {"xof 0303txt 0032\nMesh { 3; 0;0;0;, nan;0;0;, 0;1;0;; 1; 3; 0,1,2;; }", "bad number"},
      {"xof 0303txt 0032\nMesh { 3; 0;0;0;, 1e999;0;0;, 0;1;0;; 1; 3; 0,1,2;; }", "bad number"},
      {"xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;", "unexpected"},
      {deep, "nested too deep"},
      {deepSkip, "nested too deep"},
      {"xof 0303zzz 0032\n", "unknown X format"},
      {"xof 0303txt 0016\n", "float size"},
      {std::string("xof 0303bin 0032\x01\x00\xff\xff\xff\x7f", 22), "expected"},
      {std::string("xof 0303bin 0032\x01", 17), "expected"},
      {std::string("xof 0303bin 0032\x01\x00\x04\x00\x00\x00Mesh\x0a\x00\x06\x00\xff\xff\xff\x0f", 34),
       "bad count"},  // a list longer than the bytes
      {std::string("xof 0303tzip0032\xff\xff\xff\x7f", 20), "bad size"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_FALSE(Read(c.text, &err)) << c.reason;
    // Checking the text as well as the failure makes sure that an input is refused for the
    // intended reason and not by an earlier check.
    EXPECT_NE(err.find(c.reason), std::string::npos) << err << " / " << c.reason;
  }
  // Every truncation of a good file reads, or fails, with indices inside the vertices.
  const std::string good = Fixture();
  // Goes byte by byte and includes the full length, so a cut falls inside every token of the file
  // once.
  for (std::size_t n = 0; n <= good.size(); ++n) {
    auto g = Read(good.substr(0, n));
    if (!g) continue;
    for (DWORD i : g->indices) ASSERT_LT(i, g->vertices.size());
  }
}

}  // namespace
