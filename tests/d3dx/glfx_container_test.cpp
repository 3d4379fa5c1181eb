/*
 * Runs container text through the parser and checks both the description it builds and the errors
 * it reports. One well-formed container is compared field by field, then cut at every length short
 * of its full size to show that a refusal always carries a message. Malformed texts are each
 * matched against a fragment of the expected error, and oversized input is refused on its size. No
 * device or effect object is involved.
 */
#include "platform/src/d3dx/glfx_container.h"

#include <gtest/gtest.h>

#include <string>

namespace fx = platform::fx;

namespace {

// Passes the bytes with their length, so an embedded zero byte reaches the parser instead of
// ending the text. The span only views text, which must stay alive during the call.
std::optional<fx::EffectDesc> Parse(const std::string& text, std::string& err) {
  return fx::ParseContainer(std::span(reinterpret_cast<const BYTE*>(text.data()), text.size()), err);
}

// Mixes forms the parser must accept: a CRLF line ending, a comment line, signed numbers, indented
// keywords, and parameters with and without values. Adding or removing a line before the first
// shader shifts the fragmentLine expected below.
const char* kGood =
    "GLFX1\r\n"
    "# a comment\n"
    "param float TexW 256\n"
    "param float4 Color 1 0.5 -2 +3\n"
    "param float4x4 wvp\n"
    "param texture Texture filter=linear mipfilter=none address=clamp addressv=mirror\n"
    "param texture Other\n"
    "common\n"
    "float twice(float x) { return 2.0 * x; }\n"
    "end\n"
    "technique First\n"
    "  pass P0\n"
    "    state blend off\n"
    "    state destblend one\n"
    "    state blendop max\n"
    "    state cull none\n"
    "    fragment\n"
    "void main() { fx_FragColor = vec4(1.0); }\n"
    "    end\n"
    "  pass P1\n"
    "    vertex\n"
    "void main() { gl_Position = fx_Position; }\n"
    "    end\n"
    "    fragment\n"
    "void main() { fx_FragColor = vec4(0.0); }\n"
    "    end\n"
    "technique Second\n"
    "  pass Only\n"
    "    fragment\n"
    "void main() { fx_FragColor = vec4(0.5); }\n"
    "    end\n";

TEST(GlfxContainer, ParsesParametersTechniquesPassesAndStates) {
  std::string err;
  auto d = Parse(kGood, err);
  ASSERT_TRUE(d) << err;
  ASSERT_EQ(d->params.size(), 5u);
  EXPECT_EQ(d->params[0].name, "TexW");
  EXPECT_EQ(d->params[0].initial, std::vector<float>{256.0f});
  EXPECT_EQ(d->params[1].initial, (std::vector<float>{1.0f, 0.5f, -2.0f, 3.0f}));
  // An unset matrix is the identity.
  EXPECT_EQ(d->params[2].initial[0], 1.0f);
  EXPECT_EQ(d->params[2].initial[1], 0.0f);
  EXPECT_EQ(d->params[2].initial[15], 1.0f);
  // "filter" sets both the min and mag filters, here to linear (2), while "mipfilter" is separate.
  // "address" sets both axes to clamp (3), and "addressv" then replaces V alone with mirror (2).
  const fx::SamplerDesc& s = d->params[3].sampler;
  EXPECT_EQ(s.minFilter, 2u);
  EXPECT_EQ(s.magFilter, 2u);
  EXPECT_EQ(s.mipFilter, 0u);
  EXPECT_EQ(s.addressU, 3u);
  EXPECT_EQ(s.addressV, 2u);
  // Unnamed sampler states are the device defaults.
  EXPECT_EQ(d->params[4].sampler.minFilter, 1u);
  EXPECT_EQ(d->params[4].sampler.addressU, 1u);
  // A block's text excludes its opening keyword and its "end" line but keeps the last newline.
  EXPECT_EQ(d->common, "float twice(float x) { return 2.0 * x; }\n");

  ASSERT_EQ(d->techniques.size(), 2u);
  EXPECT_EQ(d->techniques[0].name, "First");
  EXPECT_EQ(d->FindTechnique("Second"), 1);
  // Lookup is case-sensitive and returns -1 when nothing matches.
  EXPECT_EQ(d->FindTechnique("second"), -1);
  const auto& p0 = d->techniques[0].passes[0];
  EXPECT_FALSE(p0.hasVertexShader);
  // States keep the order of the text, and "blend off" is stored as an explicit 0 rather than left
  // out, hence four entries.
  ASSERT_EQ(p0.states.size(), 4u);
  EXPECT_EQ(p0.states[0].state, fx::rs::ALPHABLENDENABLE);
  EXPECT_EQ(p0.states[0].value, 0u);
  EXPECT_EQ(p0.states[1].state, fx::rs::DESTBLEND);
  EXPECT_EQ(p0.states[1].value, 2u);  // D3DBLEND_ONE
  EXPECT_EQ(p0.states[2].value, 5u);  // D3DBLENDOP_MAX
  EXPECT_EQ(p0.states[3].value, 1u);  // D3DCULL_NONE
  EXPECT_EQ(p0.fragmentLine, 18);
  const auto& p1 = d->techniques[0].passes[1];
  EXPECT_TRUE(p1.hasVertexShader);
  EXPECT_EQ(p1.vertexSource, "void main() { gl_Position = fx_Position; }\n");
  EXPECT_EQ(d->techniques[1].passes.size(), 1u);
}

// The text is a std::string so that it can hold zero bytes; expectInError needs to be only a part
// of the message.
struct BadCase {
  const char* what;
  std::string text;
  const char* expectInError;
};

std::string Tech(const std::string& body) {
  return "GLFX1\ntechnique T\npass P\n" + body + "fragment\nvoid main(){}\nend\n";
}

TEST(GlfxContainer, RefusesMalformedContainersWithALineNumber) {
  const BadCase cases[] = {
      {"empty", "", "line 1: not a GLFX1"},
      {"compiled effect bytes", std::string("\x01\x09\xFF\xFE", 4), "line 1: not a GLFX1"},
      {"wrong magic", "GLFX2\ntechnique T\n", "line 1: not a GLFX1"},
      {"no technique", "GLFX1\nparam float a\n", "no technique"},
      {"technique without pass", "GLFX1\ntechnique T\ntechnique U\n", "line 3: technique 'T' has no pass"},
      {"pass without fragment", "GLFX1\ntechnique T\npass P\nstate blend on\n", "line 3: pass 'P' has no fragment"},
      {"unclosed block", "GLFX1\ntechnique T\npass P\nfragment\nvoid main(){}\n", "line 4: block without"},
      {"unknown keyword", "GLFX1\nbogus\n", "line 2: unknown keyword 'bogus'"},
      {"unknown type", "GLFX1\nparam double x\n", "unknown parameter type"},
      {"value count", "GLFX1\nparam float2 x 1\n", "needs 2 values"},
      {"bad number", "GLFX1\nparam float x 1e999\n", "bad number"},
      {"nan", "GLFX1\nparam float x nan\n", "bad number"},
      {"duplicate param", "GLFX1\nparam float x\nparam float2 x\n", "declared twice"},
      {"reserved name", "GLFX1\nparam float gl_x\n", "bad parameter name"},
      {"bad sampler", "GLFX1\nparam texture t filter=cubic\n", "bad filter"},
      {"bad state", Tech("state blend maybe\n"), "bad value 'maybe'"},
      {"unknown state", Tech("state fog on\n"), "unknown state"},
      {"state outside pass", "GLFX1\nstate blend on\n", "state outside a pass"},
      {"pass outside technique", "GLFX1\npass P\n", "pass outside a technique"},
      {"two fragment shaders", Tech("fragment\nx\nend\n"), "second fragment"},
      {"param after technique", Tech("") + "param float late\n", "before the techniques"},
      {"duplicate technique", Tech("") + "technique T\npass P\nfragment\nend\n", "declared twice"},
      {"nul byte", std::string("GLFX1\ntechnique T\0\n", 18), "line 2: control character"},
  };
  for (const BadCase& c : cases) {
    std::string err;
    auto d = Parse(c.text, err);
    EXPECT_FALSE(d) << c.what;
    EXPECT_NE(err.find(c.expectInError), std::string::npos) << c.what << ": " << err;
  }
}

TEST(GlfxContainer, RefusesOversizedInput) {
  // The header makes this six bytes longer than the limit. It would also fail for having no
  // technique, so the message check is what proves the size was the reason.
  std::string big = "GLFX1\n" + std::string(fx::kMaxContainerBytes, ' ');
  std::string err;
  EXPECT_FALSE(Parse(big, err));
  EXPECT_NE(err.find("larger"), std::string::npos);
}

TEST(GlfxContainer, SurvivesEveryTruncationOfAGoodContainer) {
  std::string good = kGood;
  for (std::size_t n = 0; n < good.size(); ++n) {
    std::string err;
    auto d = Parse(good.substr(0, n), err);
    // Some prefixes are complete containers, such as one cut right after the first pass, so
    // success is allowed; only a failure must explain itself.
    if (!d) {
      EXPECT_FALSE(err.empty()) << n;
    }
  }
}

}  // namespace
