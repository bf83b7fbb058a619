#include <gtest/gtest.h>

#include "engine.h"
#include "frame/html_entities.h"

namespace hx::tool {
namespace {

struct CodecCase {
  const char* action;
  std::string text;
  std::string want;
  const char* error;  // nullptr: success
};

TEST(CodecRun, EncodingsAndTheirErrors) {
  std::string wrapped;  // 57 bytes per 76-character line, as MIME writes it
  for (int i = 0; i < 3; ++i)
    wrapped += "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsuTWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsuTWFu\r\n";
  const CodecCase cases[] = {
      // RFC 4648 test vectors.
      {"b64enc", "f", "Zg==", nullptr},
      {"b64enc", "fo", "Zm8=", nullptr},
      {"b64enc", "foobar", "Zm9vYmFy", nullptr},
      {"b64enc", "禾岫", "56a+5bKr", nullptr},
      {"b64dec", "Zm9vYg==", "foob", nullptr},
      {"b64dec", "YWI", "ab", nullptr},                // unpadded
      {"b64dec", "-_8", "\xfb\xff", nullptr},          // URL-safe, unpadded
      {"b64dec", "+/8=", "\xfb\xff", nullptr},         // standard, padded
      {"b64dec", " Zm9v\tYmFy\n", "foobar", nullptr},  // blanks and breaks are dropped
      {"b64dec", wrapped,
       "Many hands make light work.Many hands make light work.ManMany hands make light work.Many hands make light "
       "work.ManMany hands make light work.Many hands make light work.Man",
       nullptr},
      {"b64dec", "Y", "", "Base64 解码失败：不是合法的 Base64 字符串"},
      {"b64dec", "Zm9=v", "", "Base64 解码失败：不是合法的 Base64 字符串"},
      {"b64dec", "Zg=", "", "Base64 解码失败：不是合法的 Base64 字符串"},
      {"b64dec", "Zm+_", "", "Base64 解码失败：不是合法的 Base64 字符串"},  // mixed alphabets
      {"urlenc", "a b&c", "a+b%26c", nullptr},
      {"urlenc", "-_.~!*'()/禾", "-_.~%21%2A%27%28%29%2F%E7%A6%BE", nullptr},
      {"urldec", "a+b%26c%e7%a6%BE", "a b&c禾", nullptr},
      {"urldec", "100%zz", "", "URL 解码失败：invalid URL escape \"%zz\""},
      {"urldec", "x%4", "", "URL 解码失败：invalid URL escape \"%4\""},
      {"urldec", "%", "", "URL 解码失败：invalid URL escape \"%\""},
      {"b64enc", "", "", "输入为空"},
      {"urldec", "", "", "输入为空"},
      {"rot13", "x", "", "action 仅支持 b64enc | b64dec | urlenc | urldec，收到 \"rot13\""},
  };
  for (const auto& c : cases) {
    auto r = codecRun(c.action, c.text);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.action << " " << c.text;
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r.ok()) << c.action << " " << c.text << ": " << r.error().text();
      EXPECT_EQ(*r, c.want) << c.action << " " << c.text;
    }
  }
}

TEST(Html, EscapeAndUnescape) {
  EXPECT_EQ(HtmlEscape("<a href=\"x\">Tom & Jerry's</a>"), "&lt;a href=&#34;x&#34;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;");
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"&lt;b&gt; &amp;amp; &quot;q&quot; &#39;", "<b> &amp; \"q\" '"},
      {"&#x4E2D;&#25991; &#X1F600;", "中文 😀"},
      {"&copy 2024 &copy;", "© 2024 ©"},  // legacy name without ";"
      {"&notit; &notin;", "¬it; ∉"},      // longest legacy prefix; full name
      {"&ampx &amp", "&x &"},
      {"&NotEqualTilde; &fjlig;", "\u2242\u0338 fj"},  // two code points
      {"&#128; &#x9F; &#0; &#xD800; &#1114112;", "€ Ÿ \uFFFD \uFFFD \uFFFD"},
      {"&#99999999999999999999;", "\uFFFD"},
      {"&#; &#x; &# &", "&#; &#x; &# &"},  // no digits: not a reference
      {"&unknown; &;", "&unknown; &;"},
      {"a&b", "a&b"},
      {"&#65", "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlUnescape(c.in), c.want) << c.in;
}

// The generated table of HTML names, checked against the size of the published
// list of named references and values looked up by hand.
TEST(HtmlEntities, PublishedListAndSpotValues) {
  // 2231 names: 2125 with ";" and the 106 legacy names again without it.
  EXPECT_EQ(HtmlEntityNames(), 2231u);
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"&AElig", "Æ"},
      {"&yuml;", "ÿ"},
      {"&zwnj;", "\u200C"},
      {"&bne;", "=\u20E5"},
      {"&Cconint;", "\u2230"},
      {"&nGt;", "\u226B\u20D2"},
      {"&lang;&rang;", "⟨⟩"},
      {"&Tab;&NewLine;", "\t\n"},
      {"&dollar;&euro;", "$€"},
      {"&yuml", "ÿ"},
      {"&lt", "<"},
      {"&LT;", "<"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlUnescape(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace hx::tool
