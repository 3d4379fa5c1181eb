/*
 * Turns the bytes of a GLFX1 text effect into an EffectDesc, or into a one-line error that carries
 * a line number. ParseContainer checks size, signature and control characters on the raw bytes,
 * then hands the text to a Parser that runs once. The parser moves one cursor forward through the
 * lines and dispatches on the first word, while shader and common blocks consume their lines
 * through the same cursor. States and shaders go to the last pass of the last technique, so file
 * order decides where they belong. A pass or technique is checked for completeness only when the
 * next one starts or the text ends.
 */
#include "platform/src/d3dx/glfx_container.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace platform::fx {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The carriage return is dropped only at the end, which makes CRLF and LF lines compare equal. The
// result is a view into the same text, not a copy.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Runs of blanks count as one separator, so no empty words come out. The words are views into the
// effect text and must not outlive it.
std::vector<std::string_view> SplitWords(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    std::size_t start = i;
    while (i < s.size() && !IsBlank(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

bool IsIdentifier(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(s[0])) return false;
  for (char c : s)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  // Names become GLSL identifiers: keep clear of the reserved prefixes.
  if (s.starts_with("gl_") || s.starts_with("fx_") || s.starts_with("has_")) return false;
  return true;
}

// The whole word must be a number: "1.0f" fails because parsing stops before the end of the word.
bool ParseFloat(std::string_view s, float& out) {
  const char* b = s.data();
  const char* e = b + s.size();
  // from_chars accepts a leading minus but not a plus, so the plus is skipped here.
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, out);
  // from_chars also reads "inf" and "nan", which the finite test rejects.
  return r.ec == std::errc() && r.ptr == e && std::isfinite(out);
}

struct Named {
  std::string_view name;
  DWORD value;
};

// Matching is exact and case-sensitive. On a miss the output keeps its previous value.
bool Lookup(std::span<const Named> table, std::string_view word, DWORD& out) {
  for (const Named& n : table)
    if (n.name == word) {
      out = n.value;
      return true;
    }
  return false;
}

constexpr Named kFilters[] = {{"none", 0}, {"point", 1}, {"linear", 2}};
constexpr Named kAddress[] = {{"wrap", 1}, {"mirror", 2}, {"clamp", 3}, {"border", 4}};
constexpr Named kOnOff[] = {{"off", 0}, {"on", 1}};
// These numbers are stored unchanged in StateDesc::value, so they have to stay equal to Direct3D's
// D3DBLEND values.
constexpr Named kBlend[] = {{"zero", 1},        {"one", 2},          {"srccolor", 3}, {"invsrccolor", 4},
                            {"srcalpha", 5},    {"invsrcalpha", 6},  {"destalpha", 7}, {"invdestalpha", 8},
                            {"destcolor", 9},   {"invdestcolor", 10}};
constexpr Named kBlendOp[] = {{"add", 1}, {"subtract", 2}, {"revsubtract", 3}, {"min", 4}, {"max", 5}};
constexpr Named kCull[] = {{"none", 1}, {"cw", 2}, {"ccw", 3}};

// Ties a state keyword to its render-state id and to the table of value words allowed for it.
struct StateKind {
  std::string_view name;
  DWORD id;
  std::span<const Named> values;
};

// A new state needs only a row here plus its id and value table, since State() finds everything
// through this list.
const StateKind kStates[] = {
    {"blend", rs::ALPHABLENDENABLE, kOnOff}, {"srcblend", rs::SRCBLEND, kBlend},
    {"destblend", rs::DESTBLEND, kBlend},    {"blendop", rs::BLENDOP, kBlendOp},
    {"cull", rs::CULLMODE, kCull},           {"zenable", rs::ZENABLE, kOnOff},
    {"zwrite", rs::ZWRITEENABLE, kOnOff},
};

bool ParseParamType(std::string_view w, ParamType& t) {
  if (w == "float") t = ParamType::Float;
  else if (w == "float2") t = ParamType::Float2;
  else if (w == "float3") t = ParamType::Float3;
  else if (w == "float4") t = ParamType::Float4;
  else if (w == "float4x4") t = ParamType::Float4x4;
  else if (w == "texture") t = ParamType::Texture;
  else return false;
  return true;
}

// Line-based parser holding the cursor, the description built so far and the first error. Handlers
// return false after calling Err, and Run stops at the first false.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<EffectDesc> Run(std::string& error) {
    if (!Header()) return Fail(error);
    while (NextLine()) {
      std::string_view line = Trim(line_);
      if (line.empty() || line.starts_with("#") || line.starts_with("//")) continue;
      // The trimmed line is not empty here, so there is at least one word and words[0] exists.
      auto words = SplitWords(line);
      std::string_view kw = words[0];
      bool ok;
      if (kw == "param") ok = Param(words);
      else if (kw == "common") ok = Common(words);
      else if (kw == "technique") ok = Technique(words);
      else if (kw == "pass") ok = Pass(words);
      else if (kw == "state") ok = State(words);
      else if (kw == "vertex" || kw == "fragment") ok = Shader(words);
      else ok = Err("unknown keyword '" + std::string(kw.substr(0, 32)) + "'");
      if (!ok) return Fail(error);
    }
    if (!Finish()) return Fail(error);
    // The description is moved out, which leaves the parser unfit for a second run.
    return std::move(desc_);
  }

 private:
  std::optional<EffectDesc> Fail(std::string& error) {
    error = error_;
    return std::nullopt;
  }

  // Returns false so that a handler can report and fail in one statement. The message takes the
  // current lineNo_, so callers that want to blame an earlier line set lineNo_ first.
  bool Err(std::string msg) {
    error_ = "line " + std::to_string(lineNo_) + ": " + msg;
    return false;
  }

  bool NextLine() {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line_ = text_.substr(pos_, end - pos_);
    // Stepping past the newline means that text ending in a newline yields no extra empty line.
    // For a last line without one, the cursor lands beyond the end, which the test at the top
    // handles.
    pos_ = end + 1;
    ++lineNo_;
    return true;
  }

  bool Header() {
    if (!NextLine() || Trim(line_) != "GLFX1") {
      lineNo_ = 1;
      return Err("not a GLFX1 effect (the first line must be GLFX1)");
    }
    return true;
  }

  bool Param(const std::vector<std::string_view>& w) {
    if (!desc_.techniques.empty()) return Err("parameters must come before the techniques");
    if (w.size() < 3) return Err("param needs a type and a name");
    ParamDesc p;
    if (!ParseParamType(w[1], p.type)) return Err("unknown parameter type '" + std::string(w[1].substr(0, 32)) + "'");
    if (!IsIdentifier(w[2])) return Err("bad parameter name");
    p.name = std::string(w[2]);
    if (desc_.FindParam(p.name)) return Err("parameter '" + p.name + "' declared twice");
    if (desc_.params.size() >= kMaxParams) return Err("too many parameters");
    std::size_t n = FloatCount(p.type);
    p.initial.assign(n, 0.0f);
    // Steps of 5 hit elements 0, 5, 10 and 15, the diagonal of the 4 by 4 matrix.
    if (p.type == ParamType::Float4x4)
      for (int i = 0; i < 4; ++i) p.initial[static_cast<std::size_t>(i * 5)] = 1.0f;
    if (p.type == ParamType::Texture) {
      for (std::size_t i = 3; i < w.size(); ++i)
        if (!SamplerState(w[i], p.sampler)) return false;
    } else if (w.size() > 3) {
      // The first three words are keyword, type and name. "param float3 tint 1 0.5 0" has six
      // words, leaving the three values a float3 needs.
      if (w.size() - 3 != n) return Err("parameter '" + p.name + "' needs " + std::to_string(n) + " values");
      for (std::size_t i = 0; i < n; ++i)
        if (!ParseFloat(w[3 + i], p.initial[i])) return Err("bad number in parameter '" + p.name + "'");
    }
    desc_.params.push_back(std::move(p));
    return true;
  }

  // Words are applied in order and later ones win: "filter=linear magfilter=point" gives linear
  // minification and point magnification.
  bool SamplerState(std::string_view word, SamplerDesc& s) {
    std::size_t eq = word.find('=');
    if (eq == std::string_view::npos) return Err("sampler state must be key=value");
    std::string_view key = word.substr(0, eq), val = word.substr(eq + 1);
    DWORD v = 0;
    if (key == "filter" || key == "minfilter" || key == "magfilter" || key == "mipfilter") {
      if (!Lookup(kFilters, val, v)) return Err("bad filter '" + std::string(val.substr(0, 32)) + "'");
      if (key == "filter" || key == "minfilter") s.minFilter = v;
      if (key == "filter" || key == "magfilter") s.magFilter = v;
      if (key == "mipfilter") s.mipFilter = v;
    } else if (key == "address" || key == "addressu" || key == "addressv") {
      if (!Lookup(kAddress, val, v)) return Err("bad address mode '" + std::string(val.substr(0, 32)) + "'");
      // The tests are negative so that plain "address" passes both and sets u and v together.
      if (key != "addressv") s.addressU = v;
      if (key != "addressu") s.addressV = v;
    } else {
      return Err("unknown sampler state '" + std::string(key.substr(0, 32)) + "'");
    }
    return true;
  }

  bool Technique(const std::vector<std::string_view>& w) {
    if (w.size() != 2 || !IsIdentifier(w[1])) return Err("technique needs one name");
    // The previous technique is checked while it is still the last one in the list; after the push
    // its passes would no longer be reachable through CurrentPass.
    if (!CloseTechnique()) return false;
    if (desc_.FindTechnique(std::string(w[1])) >= 0) return Err("technique '" + std::string(w[1]) + "' declared twice");
    if (desc_.techniques.size() >= kMaxTechniques) return Err("too many techniques");
    desc_.techniques.push_back(TechniqueDesc{std::string(w[1]), {}});
    return true;
  }

  bool Pass(const std::vector<std::string_view>& w) {
    if (w.size() != 2 || !IsIdentifier(w[1])) return Err("pass needs one name");
    if (desc_.techniques.empty()) return Err("pass outside a technique");
    // Must run before the push, because it judges the last pass and clears fragmentSeen_ for the
    // new one.
    if (!ClosePass()) return false;
    auto& passes = desc_.techniques.back().passes;
    if (passes.size() >= kMaxPassesPerTechnique) return Err("too many passes");
    passes.push_back(PassDesc{});
    passes.back().name = std::string(w[1]);
    passLine_ = lineNo_;
    return true;
  }

  // Returns null before the first pass of a technique. The pointer goes into a vector, so it is
  // valid only until another pass or technique is added.
  PassDesc* CurrentPass() {
    if (desc_.techniques.empty() || desc_.techniques.back().passes.empty()) return nullptr;
    return &desc_.techniques.back().passes.back();
  }

  bool State(const std::vector<std::string_view>& w) {
    PassDesc* p = CurrentPass();
    if (!p) return Err("state outside a pass");
    if (w.size() != 3) return Err("state needs a name and a value");
    for (const StateKind& k : kStates) {
      if (k.name != w[1]) continue;
      DWORD v = 0;
      if (!Lookup(k.values, w[2], v)) return Err("bad value '" + std::string(w[2].substr(0, 32)) + "' for state " + std::string(k.name));
      if (p->states.size() >= kMaxStatesPerPass) return Err("too many states");
      // Repeated states are not merged: both entries stay, in file order. "state srcblend
      // srcalpha" is stored as id 19 with value 5.
      p->states.push_back(StateDesc{k.id, v});
      return true;
    }
    return Err("unknown state '" + std::string(w[1].substr(0, 32)) + "'");
  }

  // Reads lines up to a line "end" into `out`.
  bool Block(std::string& out, int& firstLine) {
    int start = lineNo_;
    firstLine = lineNo_ + 1;
    while (NextLine()) {
      if (Trim(line_) == "end") return true;
      out.append(line_.data(), line_.size());
      if (!out.empty() && out.back() == '\r') out.pop_back();
      out.push_back('\n');
    }
    // The text has run out by now, so the error is moved back to the line that opened the block.
    lineNo_ = start;
    return Err("block without its closing 'end'");
  }

  bool Common(const std::vector<std::string_view>& w) {
    if (w.size() != 1) return Err("common takes no arguments");
    if (commonSeen_) return Err("second common block");
    commonSeen_ = true;
    return Block(desc_.common, desc_.commonLine);
  }

  bool Shader(const std::vector<std::string_view>& w) {
    PassDesc* p = CurrentPass();
    if (!p) return Err(std::string(w[0]) + " shader outside a pass");
    if (w.size() != 1) return Err(std::string(w[0]) + " takes no arguments");
    bool vertex = w[0] == "vertex";
    // A second block is detected by flags, not by looking at the source text, so an empty block
    // also counts as the pass's shader.
    if (vertex ? p->hasVertexShader : fragmentSeen_)
      return Err("second " + std::string(w[0]) + " shader in a pass");
    if (vertex) {
      p->hasVertexShader = true;
      return Block(p->vertexSource, p->vertexLine);
    }
    fragmentSeen_ = true;
    return Block(p->fragmentSource, p->fragmentLine);
  }

  bool ClosePass() {
    PassDesc* p = CurrentPass();
    if (p && !fragmentSeen_) {
      // The gap is noticed only at a later keyword or at the end of the text, so the error points
      // back to the line of the pass.
      lineNo_ = passLine_;
      return Err("pass '" + p->name + "' has no fragment shader");
    }
    fragmentSeen_ = false;
    return true;
  }

  // Succeeds when no technique exists yet, which lets the first "technique" line and Finish call
  // it without a special case.
  bool CloseTechnique() {
    if (desc_.techniques.empty()) return true;
    if (!ClosePass()) return false;
    if (desc_.techniques.back().passes.empty()) return Err("technique '" + desc_.techniques.back().name + "' has no pass");
    return true;
  }

  // The last pass and technique have no successor to trigger their checks, so they are closed
  // here.
  bool Finish() {
    if (!CloseTechnique()) return false;
    if (desc_.techniques.empty()) return Err("the effect has no technique");
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string_view line_;
  int lineNo_ = 0;
  int passLine_ = 0;
  bool commonSeen_ = false;
  // Describes the current pass only; ClosePass clears it.
  bool fragmentSeen_ = false;
  std::string error_;
  EffectDesc desc_;
};

}  // namespace

std::size_t FloatCount(ParamType t) {
  switch (t) {
    case ParamType::Float: return 1;
    case ParamType::Float2: return 2;
    case ParamType::Float3: return 3;
    case ParamType::Float4: return 4;
    case ParamType::Float4x4: return 16;
    case ParamType::Texture: return 0;
  }
  return 0;
}

// The result points into params and is invalidated when that vector grows.
const ParamDesc* EffectDesc::FindParam(const std::string& name) const {
  for (const ParamDesc& p : params)
    if (p.name == name) return &p;
  return nullptr;
}

int EffectDesc::FindTechnique(const std::string& name) const {
  for (std::size_t i = 0; i < techniques.size(); ++i)
    if (techniques[i].name == name) return static_cast<int>(i);
  return -1;
}

std::optional<EffectDesc> ParseContainer(std::span<const BYTE> bytes, std::string& error) {
  if (bytes.size() > kMaxContainerBytes) {
    error = "effect larger than " + std::to_string(kMaxContainerBytes) + " bytes";
    return std::nullopt;
  }
  // The header first, so that other formats (compiled effects among them) are named as such.
  static constexpr std::string_view kMagic = "GLFX1";
  // Takes one byte more than the signature, so that "GLFX12" can be told from "GLFX1" followed by
  // a line end or blank.
  std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), kMagic.size() + 1));
  if (!head.starts_with(kMagic) || (head.size() > kMagic.size() && head.back() != '\n' && head.back() != '\r' &&
                                    head.back() != ' ' && head.back() != '\t')) {
    error = "line 1: not a GLFX1 effect (the first line must be GLFX1)";
    return std::nullopt;
  }
  // Text only: control characters other than tab, CR and LF (NUL among them) are refused.
  int line = 1;
  // Bytes from 0x80 up pass, so UTF-8 text is accepted. The line count is kept here because the
  // parser has not started yet.
  for (BYTE b : bytes) {
    if (b == '\n') ++line;
    else if (b < 0x20 && b != '\t' && b != '\r') {
      error = "line " + std::to_string(line) + ": control character in effect text";
      return std::nullopt;
    }
  }
  // The parser works on views into the caller's bytes, but the returned description holds its own
  // strings and does not depend on them afterwards.
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return Parser(text).Run(error);
}

}  // namespace platform::fx
