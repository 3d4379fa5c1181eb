/*
 * Turns the bytes of an X file into one merged XGeometry. ReadXFile checks the 16-byte header,
 * inflates compressed data, then places a Lexer behind the header and lets Reader pull tokens from
 * it. Tokens cannot be put back, so one that was read to make a decision is handed on as an
 * argument. Reader descends through nested objects recursively, passing the accumulated frame
 * matrix down and appending to one shared output. Text and binary input yield the same kinds of
 * token, so the object code is written once. Failure travels up as false, with the reason in the
 * shared error string.
 */
#include "platform/src/d3dx/x_file.h"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace platform::fx {

namespace {

// ---- Decompression of "tzip" / "bzip" files --------------------------------------------------
// After the 16-byte header: the total size (DWORD, header included), then blocks of
// { WORD uncompressed size, WORD compressed size, "CK", raw deflate data }, each block using the
// previous output as its dictionary.
bool Inflate(std::span<const BYTE> in, std::vector<BYTE>& out, std::string& error) {
  if (in.size() < 20) return (error = "compressed X file too short", false);
  DWORD total;
  std::memcpy(&total, in.data() + 16, 4);
  if (total < 16 || total > kMaxXBytes) return (error = "compressed X file of a bad size", false);
  // The header goes to the front of the output because the total counts it, and because ReadXFile
  // skips 16 bytes in plain and inflated data alike.
  out.assign(in.begin(), in.begin() + 16);
  std::size_t pos = 20;
  // Each pass consumes at least 6 bytes, so the loop ends even when a block adds no output. Input
  // left over once the total is reached is ignored.
  while (pos < in.size() && out.size() < total) {
    if (in.size() - pos < 6) return (error = "truncated compressed block", false);
    WORD plain, packed;
    std::memcpy(&plain, in.data() + pos, 2);
    std::memcpy(&packed, in.data() + pos + 2, 2);
    pos += 4;
    // The compressed size counts the "CK" mark, so it is at least 2 and the deflate data is two
    // bytes shorter than it.
    if (packed < 2 || in.size() - pos < packed || in[pos] != 'C' || in[pos + 1] != 'K')
      return (error = "bad compressed block", false);
    // Checked before the resize, so the output cannot grow past the total, which is itself at most
    // kMaxXBytes.
    if (out.size() + plain > total) return (error = "compressed blocks larger than the file", false);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return (error = "inflate failed", false);
    // Deflate looks back at most 32768 bytes, and the copied header is not part of that history.
    // With 40016 bytes of output there are 40000 of history, so the dictionary starts at 7248; for
    // the first block the result is 0 and no dictionary is set.
    const std::size_t dict = std::min<std::size_t>(out.size() - 16, 32768);
    if (dict) inflateSetDictionary(&z, out.data() + out.size() - dict, static_cast<uInt>(dict));
    std::size_t start = out.size();
    out.resize(start + plain);
    z.next_in = const_cast<Bytef*>(in.data() + pos + 2);
    z.avail_in = packed - 2u;
    z.next_out = out.data() + start;
    z.avail_out = plain;
    int rc = inflate(&z, Z_FINISH);
    // What counts is that the block filled exactly the space it announced. Z_BUF_ERROR is accepted
    // because inflate may return it when the output is full before the end of the stream was seen.
    bool ok = (rc == Z_STREAM_END || rc == Z_OK || rc == Z_BUF_ERROR) && z.avail_out == 0;
    // Released before the result is tested, so the failing path frees the zlib state too.
    inflateEnd(&z);
    if (!ok) return (error = "corrupt compressed block", false);
    pos += packed;
  }
  if (out.size() != total) return (error = "compressed X file shorter than its size", false);
  return true;
}

// ---- Tokens ------------------------------------------------------------------------------------
enum class Tok { End, Name, Number, String, Open, Close, Guid, Bad };

// The text is a view into the bytes given to the Lexer, so a token must not outlive them. A later
// call to Next leaves it valid.
struct Token {
  Tok kind = Tok::End;
  std::string_view text;  // names and strings
  double number = 0;
  bool integral = false;
};

// Splits the body into tokens, moving forward only. A binary number list is one record in the data
// but comes out as separate Number tokens, so the pending fields remember how much of the current
// list is still to be delivered.
class Lexer {
 public:
  Lexer(std::span<const BYTE> body, bool binary, bool doubles)
      : p_(body), binary_(binary), doubles_(doubles) {}

  // Bytes not yet read, and the fewest bytes a number takes: bounds on what a count may claim.
  std::size_t Remaining() const { return p_.size() - pos_; }
  // Text needs a digit and something to separate it from what follows. In binary, 4 is the lower
  // bound for integers, floats and doubles.
  std::size_t MinNumberBytes() const { return binary_ ? 4 : 2; }

  // A list that has been started must be emptied first: its numbers carry no token ids, so reading
  // on as ordinary tokens would misinterpret them.
  Token Next() {
    if (pendingCount_) return NextPending();
    return binary_ ? NextBinary() : NextText();
  }

 private:
  Token NextText() {
    for (;;) {
      while (pos_ < p_.size() && (std::isspace(p_[pos_]) || p_[pos_] == ',' || p_[pos_] == ';')) ++pos_;
      if (pos_ >= p_.size()) return {};
      BYTE c = p_[pos_];
      if (c == '#' || (c == '/' && pos_ + 1 < p_.size() && p_[pos_ + 1] == '/')) {
        while (pos_ < p_.size() && p_[pos_] != '\n') ++pos_;
        continue;
      }
      break;
    }
    BYTE c = p_[pos_];
    Token t;
    if (c == '{') { ++pos_; t.kind = Tok::Open; return t; }
    if (c == '}') { ++pos_; t.kind = Tok::Close; return t; }
    if (c == '<') {
      std::size_t e = pos_;
      while (e < p_.size() && p_[e] != '>') ++e;
      if (e >= p_.size()) return Bad();
      pos_ = e + 1;
      t.kind = Tok::Guid;
      return t;
    }
    if (c == '"') {
      std::size_t e = pos_ + 1;
      while (e < p_.size() && p_[e] != '"') ++e;
      if (e >= p_.size()) return Bad();
      t.kind = Tok::String;
      t.text = View(pos_ + 1, e);
      pos_ = e + 1;
      return t;
    }
    std::size_t e = pos_;
    auto word = [](BYTE b) {
      return !(std::isspace(b) || b == ',' || b == ';' || b == '{' || b == '}' || b == '"' || b == '<');
    };
    while (e < p_.size() && word(p_[e])) ++e;
    std::string_view w = View(pos_, e);
    pos_ = e;
    if (w.empty()) return Bad();
    if (std::isdigit(static_cast<unsigned char>(w[0])) || w[0] == '-' || w[0] == '+' || w[0] == '.') {
      // std::from_chars does not accept a leading plus, so it is cut off. The whole word must be
      // used up, which makes "12abc" Bad instead of 12.
      std::string_view num = w[0] == '+' ? w.substr(1) : w;
      double d = 0;
      auto r = std::from_chars(num.data(), num.data() + num.size(), d);
      if (r.ec != std::errc() || r.ptr != num.data() + num.size() || !std::isfinite(d)) return Bad();
      t.kind = Tok::Number;
      t.number = d;
      // Decided by spelling, not value: "3" can serve as a count, while "3.0" and "3e0" cannot.
      t.integral = num.find_first_of(".eE") == std::string_view::npos;
      return t;
    }
    t.kind = Tok::Name;
    t.text = w;
    return t;
  }

  Token NextBinary() {
    WORD id;
    if (pos_ == p_.size()) return {};
    if (!Read(&id, 2)) return Bad();
    Token t;
    DWORD n;
    switch (id) {
      case 1:    // name
      case 2: {  // string, followed by its terminator token
        if (!Read(&n, 4) || p_.size() - pos_ < n) return Bad();
        t.kind = id == 1 ? Tok::Name : Tok::String;
        t.text = View(pos_, pos_ + n);
        pos_ += n;
        // The terminator is consumed here so that it never reaches the reader as a token of its
        // own.
        if (id == 2) {
          WORD term;
          if (!Read(&term, 2)) return Bad();
        }
        return t;
      }
      case 3:  // integer
        if (!Read(&n, 4)) return Bad();
        t.kind = Tok::Number;
        t.number = n;
        t.integral = true;
        return t;
      case 5:  // GUID
        if (p_.size() - pos_ < 16) return Bad();
        pos_ += 16;
        t.kind = Tok::Guid;
        return t;
      case 6:    // integer list
      case 7: {  // float list
        if (!Read(&n, 4)) return Bad();
        std::size_t size = id == 6 ? 4 : (doubles_ ? 8 : 4);
        // Dividing the bytes left avoids an overflow in n * size. With 39 bytes left, 39 / 4 gives
        // 9, so a list of 10 floats is Bad. An empty list has no number to deliver, so the token
        // after it is returned instead.
        if (n == 0 || (p_.size() - pos_) / size < n) return n == 0 ? NextBinary() : Bad();
        pendingCount_ = n;
        pendingSize_ = size;
        pendingInts_ = id == 6;
        return NextPending();
      }
      case 10: t.kind = Tok::Open; return t;
      case 11: t.kind = Tok::Close; return t;
      default:
        // Punctuation and the template keywords: names the object reader never asks for.
        if (id >= 12 && id <= 20) return NextBinary();
        if (id >= 31 && id <= 53) {
          t.kind = Tok::Name;
          t.text = id == 31 ? "template" : "";
          return t;
        }
        return Bad();
    }
  }

  // The results of Read are not tested because NextBinary has already made sure that the whole
  // list fits. Values of a float list are never marked integral, so Int refuses them as counts
  // even when they are whole.
  Token NextPending() {
    Token t;
    t.kind = Tok::Number;
    if (pendingInts_) {
      DWORD v = 0;
      Read(&v, 4);
      t.number = v;
      t.integral = true;
    } else if (pendingSize_ == 8) {
      double v = 0;
      Read(&v, 8);
      t.number = v;
    } else {
      float v = 0;
      Read(&v, 4);
      t.number = v;
    }
    --pendingCount_;
    if (!std::isfinite(t.number)) return Bad();
    return t;
  }

  bool Read(void* out, std::size_t n) {
    if (p_.size() - pos_ < n) return false;
    std::memcpy(out, p_.data() + pos_, n);
    pos_ += n;
    return true;
  }

  std::string_view View(std::size_t b, std::size_t e) const {
    return std::string_view(reinterpret_cast<const char*>(p_.data()) + b, e - b);
  }

  static Token Bad() {
    Token t;
    t.kind = Tok::Bad;
    return t;
  }

  std::span<const BYTE> p_;
  std::size_t pos_ = 0;
  bool binary_, doubles_;
  std::size_t pendingCount_ = 0, pendingSize_ = 4;
  bool pendingInts_ = false;
};

// ---- Objects -----------------------------------------------------------------------------------
struct Matrix {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// Row vectors: a x b applies a first.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  // Built in a separate matrix, since a and b are needed unchanged until the last element. The
  // translation sits in m[12] to m[14]: combining a shift of (1,0,0) with one of (0,2,0) gives
  // (1,2,0) there.
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i * 4 + k] * b.m[k * 4 + j];
      r.m[i * 4 + j] = s;
    }
  return r;
}

// Recursive descent over the tokens. Methods that take a Token expect the first one after the
// opening brace, and return true only once the matching closing brace has been consumed.
class Reader {
 public:
  Reader(Lexer& lex, std::string& error) : lex_(lex), error_(error) {}

  bool File(XGeometry& out) {
    out_ = &out;
    for (;;) {
      Token t = lex_.Next();
      // The end of the data is a success only here, between top-level objects. Inside an object it
      // is an error. A file with no objects gives empty geometry, which is left for the caller to
      // judge.
      if (t.kind == Tok::End) return true;
      if (t.kind != Tok::Name) return Fail("expected an object");
      if (!Object(t.text, Matrix{}, 0)) return false;
    }
  }

 private:
  bool Fail(const char* why) {
    // The first reason is kept, so a caller that fails in turn cannot replace the more precise
    // one.
    if (error_.empty()) error_ = why;
    return false;
  }

  // After an object's identifier: an optional name, the brace, an optional GUID.
  bool Head(Token& first) {
    Token t = lex_.Next();
    if (t.kind == Tok::Name || t.kind == Tok::String) t = lex_.Next();
    if (t.kind != Tok::Open) return Fail("expected '{'");
    // `first` may already be the closing brace of an empty object, so callers have to examine it
    // before reading on.
    first = lex_.Next();
    if (first.kind == Tok::Guid) first = lex_.Next();
    return true;
  }

  // Skips to the end of the object whose '{' was read; `t` is its first token.
  bool SkipBody(Token t, int depth) {
    // Starts at 1 for the brace already read. For the body "a { b } }" the level goes 1, 2, 1, 0
    // and the skip ends at the last brace. The loop tests `t` before fetching another token, so an
    // empty body ends at once.
    int level = 1;
    for (;; t = lex_.Next()) {
      switch (t.kind) {
        case Tok::End:
        case Tok::Bad: return Fail("unterminated object");
        case Tok::Open:
          if (++level + depth > kMaxXDepth) return Fail("objects nested too deep");
          break;
        case Tok::Close:
          if (--level == 0) return true;
          break;
        default: break;
      }
    }
  }

  bool Object(std::string_view kind, const Matrix& parent, int depth) {
    // Bounds the recursion through Frame, since each nested frame comes back here with a depth one
    // higher.
    if (depth > kMaxXDepth) return Fail("objects nested too deep");
    Token first;
    if (!Head(first)) return false;
    if (kind == "Frame") return Frame(first, parent, depth);
    if (kind == "Mesh") return Mesh(first, parent, depth);
    return SkipBody(first, depth);
  }

  bool Frame(Token t, const Matrix& parent, int depth) {
    Matrix local;
    // Until a matrix is read, the frame's objects are placed by the parent's transform alone.
    Matrix world = parent;
    for (;; t = lex_.Next()) {
      if (t.kind == Tok::Close) return true;
      if (t.kind == Tok::Open) {  // a reference to an object by name
        if (!SkipBody(lex_.Next(), depth + 1)) return false;
        continue;
      }
      if (t.kind != Tok::Name) return Fail("unexpected value in a frame");
      if (t.text == "FrameTransformMatrix") {
        Token v;
        if (!Head(v)) return false;
        for (int i = 0; i < 16; ++i) {
          if (i) v = lex_.Next();
          if (v.kind != Tok::Number) return Fail("bad frame matrix");
          local.m[i] = static_cast<float>(v.number);
        }
        if (lex_.Next().kind != Tok::Close) return Fail("bad frame matrix");
        // Computed from the parent and not from the current world, so a second matrix in the same
        // frame replaces the first instead of adding to it. It applies to the objects that follow.
        world = Multiply(local, parent);
        continue;
      }
      if (!Object(t.text, world, depth + 1)) return false;
    }
  }

  bool Int(DWORD& out, Token* t = nullptr) {
    Token v = t ? *t : lex_.Next();
    // The range test has to precede the cast, because converting a double outside the DWORD range
    // is undefined.
    if (v.kind != Tok::Number || !v.integral || v.number < 0 || v.number > 4294967295.0) return Fail("bad count");
    out = static_cast<DWORD>(v.number);
    return true;
  }

  bool Float(float& out) {
    Token v = lex_.Next();
    if (v.kind != Tok::Number) return Fail("bad number");
    out = static_cast<float>(v.number);
    return true;
  }

  // A count of items of `per` numbers each: the bytes left must be able to hold them.
  bool Count(DWORD& n, std::size_t per, Token* t = nullptr) {
    if (!Int(n, t)) return false;
    // Keeps a small file from causing a huge allocation. With 600 bytes of text left and 3 numbers
    // an item, at most 600 / (3 * 2) = 100 items are accepted.
    if (n > lex_.Remaining() / (per * lex_.MinNumberBytes())) return Fail("count beyond the data");
    return true;
  }

  bool Mesh(Token t, const Matrix& world, int depth) {
    DWORD nv;
    if (!Count(nv, 3, &t)) return false;
    // Meshes are appended to one vertex list. This mesh's own indices start at 0, so `base` is
    // what shifts them to its part of the list.
    const std::size_t base = out_->vertices.size();
    if (base + nv > kMaxXVertices) return Fail("too many vertices");
    // Zeroed, so normals and texture coordinates stay at 0 when the mesh has no such object.
    out_->vertices.resize(base + nv, XVertex{});
    for (DWORD v = 0; v < nv; ++v) {
      float p[3];
      for (float& c : p)
        if (!Float(c)) return false;
      XVertex& x = out_->vertices[base + v];
      for (int j = 0; j < 3; ++j)
        x.pos[j] = p[0] * world.m[0 + j] + p[1] * world.m[4 + j] + p[2] * world.m[8 + j] + world.m[12 + j];
    }
    DWORD nf;
    // A face takes at least four numbers: its corner count and three corners.
    if (!Count(nf, 4)) return false;
    for (DWORD f = 0; f < nf; ++f) {
      DWORD n;
      if (!Count(n, 1)) return false;
      if (n < 3) return Fail("face with fewer than three corners");
      // Only the first and the previous corner are needed for the fan. Corners a b c d e give
      // (a,b,c), (a,c,d), (a,d,e): n corners make n - 2 triangles, and each keeps the file's
      // winding.
      DWORD first = 0, prev = 0;
      for (DWORD k = 0; k < n; ++k) {
        DWORD idx;
        if (!Int(idx)) return false;
        if (idx >= nv) return Fail("face index beyond the vertices");
        // Shifted only after the check against nv, which applies to the mesh's own numbering. With
        // a base of 8, index 2 becomes 10.
        idx += static_cast<DWORD>(base);
        if (k == 0) first = idx;
        else if (k >= 2) {
          if (out_->indices.size() + 3 > kMaxXIndices) return Fail("too many faces");
          out_->indices.insert(out_->indices.end(), {first, prev, idx});
        }
        prev = idx;
      }
    }
    // Nested objects: texture coordinates, normals; the rest is skipped.
    for (t = lex_.Next();; t = lex_.Next()) {
      if (t.kind == Tok::Close) return true;
      if (t.kind == Tok::Open) {
        if (!SkipBody(lex_.Next(), depth + 1)) return false;
        continue;
      }
      if (t.kind != Tok::Name) return Fail("unexpected value in a mesh");
      Token first;
      if (t.text == "MeshTextureCoords") {
        if (!Head(first)) return false;
        DWORD n;
        if (!Count(n, 2, &first)) return false;
        if (n != nv) return Fail("texture coordinates do not match the vertices");
        for (DWORD v = 0; v < n; ++v) {
          XVertex& x = out_->vertices[base + v];
          if (!Float(x.uv[0]) || !Float(x.uv[1])) return false;
        }
        if (lex_.Next().kind != Tok::Close) return Fail("bad texture coordinates");
      } else if (t.text == "MeshNormals") {
        if (!Head(first) || !Normals(first, base, nv)) return false;
      } else {
        if (!Head(first) || !SkipBody(first, depth + 1)) return false;
      }
    }
  }

  // The file's normals: vertex i takes normal i when the counts agree (the usual layout);
  // otherwise they are left at zero. Loaders compute their own normals in any case.
  bool Normals(Token t, std::size_t base, DWORD nv) {
    DWORD nn;
    if (!Count(nn, 3, &t)) return false;
    std::vector<float> normals(static_cast<std::size_t>(nn) * 3);
    for (float& c : normals)
      if (!Float(c)) return false;
    DWORD nf;
    if (!Count(nf, 4)) return false;
    // The faces' normal indices are checked but not stored. They must still be read to reach the
    // closing brace.
    for (DWORD f = 0; f < nf; ++f) {
      DWORD n;
      if (!Count(n, 1)) return false;
      for (DWORD k = 0; k < n; ++k) {
        DWORD idx;
        if (!Int(idx)) return false;
        if (idx >= nn) return Fail("normal index beyond the normals");
      }
    }
    if (nn == nv)
      for (DWORD v = 0; v < nv; ++v) std::memcpy(out_->vertices[base + v].normal, &normals[v * 3], 12);
    if (lex_.Next().kind != Tok::Close) return Fail("bad normals");
    return true;
  }

  Lexer& lex_;
  std::string& error_;
  XGeometry* out_ = nullptr;
};

}  // namespace

std::optional<XGeometry> ReadXFile(std::span<const BYTE> bytes, std::string& error) {
  error.clear();
  if (bytes.size() > kMaxXBytes) return (error = "X file too large", std::nullopt);
  if (bytes.size() < 16 || std::memcmp(bytes.data(), "xof ", 4) != 0)
    return (error = "not an X file", std::nullopt);
  // In "xof 0303txt 0032" the format is the four bytes at 8, "txt " with its space, and the float
  // size the four at 12. The size changes only how binary float lists are read.
  std::string_view format(reinterpret_cast<const char*>(bytes.data()) + 8, 4);
  std::string_view floats(reinterpret_cast<const char*>(bytes.data()) + 12, 4);
  if (floats != "0032" && floats != "0064") return (error = "bad float size", std::nullopt);
  std::vector<BYTE> inflated;
  std::span<const BYTE> data = bytes;
  bool binary;
  if (format == "txt ") binary = false;
  else if (format == "bin ") binary = true;
  else if (format == "tzip" || format == "bzip") {
    if (!Inflate(bytes, inflated, error)) return std::nullopt;
    // The lexer and its tokens point into `inflated`, so that vector is declared outside this
    // branch and must stay unchanged while they are in use.
    data = inflated;
    binary = format == "bzip";
  } else {
    return (error = "unknown X format", std::nullopt);
  }
  Lexer lex(data.subspan(16), binary, floats == "0064");
  XGeometry out;
  if (!Reader(lex, error).File(out)) {
    if (error.empty()) error = "malformed X file";
    return std::nullopt;
  }
  return out;
}

}  // namespace platform::fx
