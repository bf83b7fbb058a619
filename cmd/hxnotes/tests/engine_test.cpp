// The notes engine on buffers and on a temporary notes folder: name rule,
// snippets, tags, trash naming, metadata bytes and the kept copy of a corrupt
// file, the Markdown converters and their link filter, the document readers,
// the zip reader's refusals and the batch import's caps.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "../batch.h"
#include "../markdown.h"
#include "../readers.h"
#include "../store.h"
#include "frame/tests/testdir.h"
#include "frame/archive/zip_read.h"
#include "frame/archive/zip_write.h"
#include "frame/file.h"

namespace hx::notes {
namespace {

using hx::testing::TempDir;

// The normalized name is the trimmed input with .md added unless it already ends that way in
// either case, so "A.MD" stays as typed. Reserved Windows names are matched against what remains
// without the .md ending, ignoring case: "Con.md" leaves CON and is refused, while "aux.txt"
// becomes "aux.txt.md", leaves "aux.txt" and passes. Two dots in a row are refused with the path
// separator message, yet a single leading dot is accepted.
TEST(NoteName, Rule) {
  struct Case {
    const char* in;
    const char* norm;
    const char* err;
  } cases[] = {
      {"日记", "日记.md", ""},
      {"  a  ", "a.md", ""},
      {"aux.txt", "aux.txt.md", ""},
      {"A.MD", "A.MD", ""},
      {"con.txt.md", "con.txt.md", ""},
      {".plan", ".plan.md", ""},
      {"aux", "", "笔记名不能使用 Windows 保留名: AUX"},
      {"Con.md", "", "笔记名不能使用 Windows 保留名: CON"},
      {"a..b", "", "笔记名不能包含路径分隔符等非法字符"},
      {"a/b", "", "笔记名不能包含路径分隔符等非法字符"},
      {"c:x", "", "笔记名不能包含路径分隔符等非法字符"},
      {"a?b", "", "笔记名不能包含 Windows 非法字符: < > \" | ? *"},
      {"a\tb", "", "笔记名包含非法控制字符"},
      {"   ", "", "笔记名不能为空"},
  };
  for (const Case& c : cases) {
    std::string norm;
    EXPECT_EQ(validNoteName(c.in, &norm), c.err) << c.in;
    // An empty err marks an accepted name; norm is compared just for those rows, so the table
    // promises nothing about its value after a refusal.
    if (!*c.err) EXPECT_EQ(norm, c.norm) << c.in;
  }
}

// The limit is 80 characters of text and the ellipsis comes on top of it: 80 pass unchanged, 81
// give the first 80 plus the mark. Markdown marks go and each run of white space becomes one
// blank, so a snippet fits on one line.
TEST(Snippet, EightyCharactersAndWhiteSpace) {
  std::string eighty(80, 'x');
  EXPECT_EQ(makeSnippet(eighty), eighty);
  EXPECT_EQ(makeSnippet(eighty + "y"), eighty + "…");
  EXPECT_EQ(makeSnippet("# 标题\n\n- **粗** 项\n\t尾"), "标题 粗 项 尾");
}

// ASCII and full-width commas both separate tags, and a repeated tag keeps its first place. Limits
// shorten instead of failing: a tag of 25 characters is cut to 24, and of the 21 tags t0 to t20
// the first 20 stay, which makes t19 the last.
TEST(Tags, Parse) {
  EXPECT_EQ(parseTags("工作，灵感, 工作"), (std::vector<std::string>{"工作", "灵感"}));
  std::string long25(25, 't');
  EXPECT_EQ(parseTags(long25), (std::vector<std::string>{std::string(24, 't')}));
  std::string many;
  for (int i = 0; i < 21; ++i) many += "t" + std::to_string(i) + ",";
  auto t = parseTags(many);
  ASSERT_EQ(t.size(), 20u);
  EXPECT_EQ(t.back(), "t19");
  // The first count leaves white space out and the second includes it, so a blank and a newline
  // give 0 and 2.
  EXPECT_EQ(countStats(" \n"), (std::pair<int64_t, int64_t>{0, 2}));
  EXPECT_EQ(countStats(""), (std::pair<int64_t, int64_t>{0, 0}));
}

// Follows one note through deletion, restoring and purging while names collide at both ends. The
// trash starts with an a.md that has no metadata entry, so the checks also cover trashed files the
// metadata knows nothing about.
TEST(Store, TrashRestoreAndPurge) {
  TempDir d;
  std::string dir = d.str(), n;
  std::filesystem::create_directories(std::filesystem::path(d.file(".trash")));
  d.write(".trash/a.md", "old");
  ASSERT_EQ(saveNote(dir, "a", "one", &n), "");
  ASSERT_EQ(setNoteTags(dir, "a.md", "x, y"), "");
  ASSERT_EQ(togglePin(dir, "a.md"), "");
  // The padded name is normalized as in saveNote, so " a " finds a.md.
  ASSERT_EQ(deleteNote(dir, " a "), "");
  // The trash held a.md: the note and its entry move to a (2).md.
  EXPECT_EQ(d.read(".trash/a (2).md"), "one");
  NoteMeta m = GetMeta(dir, "a (2).md");
  EXPECT_TRUE(m.deleted && m.pinned && m.deletedAt > 0);
  EXPECT_EQ(m.tags, (std::vector<std::string>{"x", "y"}));
  // The entry has to leave the key a.md along with the file. Were it left behind, the older a.md
  // in the trash would take on the deletion state, pin and tags of another note.
  EXPECT_FALSE(GetMeta(dir, "a.md").deleted);
  EXPECT_TRUE(allTags(dir).empty());  // tags of trashed notes are not offered
  std::vector<NoteRow> rows;
  ASSERT_EQ(listTrash(dir, &rows), "");
  ASSERT_EQ(rows.size(), 2u);
  // For a trashed note the row's time is when it was deleted, not when the file was last modified.
  // deletedAt holds seconds and mtimeNs nanoseconds, hence the factor of 1000000000.
  for (const NoteRow& r : rows)
    if (r.name == "a (2).md") EXPECT_EQ(r.mtimeNs, m.deletedAt * 1000000000);

  // Restoring a.md while a live a.md exists: a (2).md, the live file untouched.
  ASSERT_EQ(saveNote(dir, "a", "live", &n), "");
  std::string restored;
  ASSERT_EQ(restoreNote(dir, "a.md", &restored), "");
  EXPECT_EQ(restored, "a (2).md");
  EXPECT_EQ(d.read("a (2).md"), "old");
  EXPECT_EQ(d.read("a.md"), "live");
  EXPECT_EQ(restoreNote(dir, "nope", &restored), "回收站中不存在: nope.md");
  // Two files are now called a (2).md: the live one just restored and the one in the trash from
  // the earlier deletion. Purging acts on the trash copy, and a second purge reports it missing
  // although the live file still has that name.
  ASSERT_EQ(purgeNote(dir, "a (2).md"), "");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(d.file(".trash/a (2).md"))));
  EXPECT_EQ(purgeNote(dir, "a (2).md"), "回收站中不存在: a (2).md");
}

// Fixes the exact bytes of the metadata file: keys in map order whatever the order of writing,
// two-blank indents, fields at their zero value left out, angle brackets escaped, and no newline
// at the end. An entry with nothing set remains as an empty object.
TEST(Store, MetadataFileBytes) {
  TempDir d;
  std::string dir = d.str();
  ASSERT_EQ(togglePin(dir, "c.md"), "");
  ASSERT_EQ(togglePin(dir, "c.md"), "");  // twice: neither "pinned" nor "pinnedAt"
  // The initializer is positional: pinned, pinnedAt, deleted, deletedAt, tags, created. A field
  // inserted in the middle of NoteMeta would shift these values.
  ASSERT_EQ(SetMeta(dir, "b.md", NoteMeta{true, 5, false, 0, {"<t>"}, 7}), "");
  EXPECT_EQ(d.read(".meta.json"), R"({
  "notes": {
    "b.md": {
      "pinned": true,
      "pinnedAt": 5,
      "tags": [
        "\u003ct\u003e"
      ],
      "created": 7
    },
    "c.md": {}
  }
})");
  // No temporary file may remain beside the metadata after a successful write.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(d.file(".meta.json.tmp"))));
}

// A metadata file cut off in the middle of a value must not block work on notes: saving and
// listing go on as if there were no entries. The write made by togglePin would destroy the old
// bytes, so they have to be in the .bad copy by then.
TEST(Store, CorruptMetadataIsKeptBeforeTheNextWrite) {
  TempDir d;
  std::string dir = d.str(), n;
  d.write(".meta.json", "{\"notes\": {\"a.md\": {\"pinned\": tru");
  ASSERT_EQ(saveNote(dir, "a", "x", &n), "");
  std::vector<NoteRow> rows;
  ASSERT_EQ(listNotes(dir, &rows), "");  // reads as empty, reports nothing
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].pinned);
  ASSERT_EQ(togglePin(dir, "a.md"), "");
  EXPECT_EQ(d.read(".meta.json.bad"), "{\"notes\": {\"a.md\": {\"pinned\": tru");
  EXPECT_TRUE(GetMeta(dir, "a.md").pinned);
}

TEST(Store, ListOrderSearchAndRename) {
  TempDir d;
  std::string dir = d.str(), n;
  for (const char* name : {"b", "a", "c"}) ASSERT_EQ(saveNote(dir, name, std::string("body ") + name, &n), "");
  // These bytes are not valid UTF-8. The note is still listed, but with an empty snippet, and its
  // readable "word" is not found by the search further down. The dot file is left out of both the
  // listing and the search.
  d.write("bad.md", "\xff\xfe word");
  d.write(".plan.md", "hidden word");
  // One shared modification time takes age out of the ordering, leaving the pin first and then the
  // name: c.md, a.md, b.md, bad.md.
  auto at = std::filesystem::file_time_type::clock::now();
  for (const char* name : {"a.md", "b.md", "c.md", "bad.md"})
    std::filesystem::last_write_time(std::filesystem::path(d.file(name)), at);
  ASSERT_EQ(togglePin(dir, "c.md"), "");
  std::vector<NoteRow> rows;
  ASSERT_EQ(listNotes(dir, &rows), "");
  std::vector<std::string> names;
  for (auto& r : rows) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"c.md", "a.md", "b.md", "bad.md"}));
  EXPECT_EQ(rows[3].snippet, "");
  // The query is matched against names too, ignoring case, so "MD" hits the extension of all four
  // listed notes, including the one whose body cannot be read.
  ASSERT_EQ(searchNotes(dir, "MD", &rows), "");
  EXPECT_EQ(rows.size(), 4u);
  ASSERT_EQ(searchNotes(dir, "word", &rows), "");
  EXPECT_TRUE(rows.empty());
  // The names differ just in case and mean the same file on Windows, so the existing a.md must not
  // count as an occupied target.
  ASSERT_EQ(renameNote(dir, "A.md", "a.md", &n), "");
  EXPECT_EQ(n, "a.md");
  EXPECT_EQ(renameNote(dir, "a", "b", &n), "目标笔记已存在: b.md");
  EXPECT_EQ(renameNote(dir, "zz", "y", &n), "笔记不存在: zz.md");
  ASSERT_EQ(renameNote(dir, "c", "d", &n), "");
  EXPECT_TRUE(GetMeta(dir, "d.md").pinned);
}

// One leading block mark is removed per line, so a heading inside a quote keeps its number sign.
// Fenced lines keep their marks and indent while the fences go, and a run of blank lines shrinks
// to one.
TEST(Markdown, ToText) {
  struct Case {
    const char* md;
    const char* text;
  } cases[] = {
      {"# H\n> q\n- b\n1. n", "H\nq\nb\nn"},      {"---", "———"},
      {"x\n```\n  **k**\n```", "x\n  **k**"},     {"> # h", "# h"},
      {"[t](http://x) ![alt](p.png)", "t alt"},   {"a\n\n\n\n\n\nb", "a\n\nb"},
      {"**b** *i* `c` ~~s~~ __u__", "b i c s u"},
  };
  for (const Case& c : cases) EXPECT_EQ(mdToText(c.md), c.text) << c.md;
}

// Cuts out what lies between the main tags so the table need not repeat the page frame. The 7 is
// the length of the opening tag and its newline.
std::string bodyOf(const std::string& page) {
  size_t a = page.find("<main>\n") + 7, b = page.find("</main>");
  return page.substr(a, b - a);
}

// Blocks close when the kind of line changes, so a bullet followed by a numbered item gives two
// lists, and a fence still open at the end of the text is closed there. A heading mark counts at
// the very start of a line; after a blank it is plain text.
TEST(Markdown, ToHTML) {
  struct Case {
    const char* md;
    const char* body;
  } cases[] = {
      {"a\nb", "<p>a<br>b</p>\n\n"},
      {"- x\n1. y", "<ul><li>x</li></ul>\n<ol><li>y</li></ol>\n\n"},
      {"- x\nplain", "<ul><li>x</li></ul>\n<p>plain</p>\n\n"},
      {"a < b\n```\n<x>", "<p>a &lt; b</p>\n<pre><code>&lt;x&gt;</code></pre>\n\n"},
      {" # not", "<p> # not</p>\n\n"},
      {"## T ##", "<h2>T ##</h2>\n\n"},
      {"> q1\n> q2\n***", "<blockquote>q1<br>q2</blockquote>\n<hr>\n\n"},
      {"'\"&", "<p>&#39;&#34;&amp;</p>\n\n"},
      {"[ok](https://a.b/?x=1&y=2) [rel](../n.md) [m](mailto:a@b)",
       "<p><a href=\"https://a.b/?x=1&amp;y=2\">ok</a> <a href=\"../n.md\">rel</a> <a href=\"mailto:a@b\">m</a></p>\n\n"},
      // Addresses that would run script stay text only.
      {"[x](javascript:alert(1)) [y]( JaVa\tScript:alert(1)) ![i](data:text/html,x) [v](vbscript:x)",
       "<p>x) y) i v</p>\n\n"},
      {"![a](http://h/[b](javascript:alert(1)", "<p><img alt=\"a\" src=\"http://h/[b](javascript:alert(1\"></p>\n\n"},
  };
  // An address ends at the first closing parenthesis. For the script link that is the one after
  // the 1, so the second stays behind as text and the result reads "x)". In the last row the whole
  // remainder is the image's address, and the link pattern inside it must not be converted again
  // within the attribute.
  for (const Case& c : cases) EXPECT_EQ(bodyOf(mdToHTML("t", c.md)), c.body) << c.md;
  std::string page = mdToHTML("<T>", "x");
  EXPECT_EQ(page.substr(0, 16), "<!DOCTYPE html>\n");
  EXPECT_NE(page.find("<title>&lt;T&gt;</title>"), std::string::npos);
  EXPECT_NE(page.find("  img { max-width: 100%; border-radius: 8px; }\n"), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 24), "</main>\n</body>\n</html>\n");
}

// Characters illegal in file names become underscores, and blanks and dots at the ends are trimmed
// together with a .md ending. A title of dots alone comes back empty, so a caller needs a name of
// its own for that case.
TEST(Markdown, SanitizeAndFrontMatter) {
  EXPECT_EQ(sanitizeTitle(" a:b?.md "), "a_b_");
  EXPECT_EQ(sanitizeTitle(" . a . "), "a");
  EXPECT_EQ(sanitizeTitle("..."), "");
  EXPECT_EQ(sanitizeTitle(std::string(90, 'x')), std::string(80, 'x'));
  EXPECT_EQ(buildFrontMatter("a<b", {}, "c", "u"),
            "---\ntitle: \"a\\u003cb\"\ncreated: \"c\"\nupdated: \"u\"\ntags: []\n---\n\n");
  // The offset is the length of the lines before the tags: 4 for the fence, 11 for the title, 13
  // each for created and updated, 41 in all.
  EXPECT_EQ(buildFrontMatter("t", {"x", "y"}, "c", "u").find("tags: [\"x\", \"y\"]\n"), 41u);
}

TEST(Export, SingleNoteForms) {
  TempDir d;
  std::string dir = d.str(), n, path;
  std::string md = "# T\r\n[x](javascript:go) **b**\r\n";
  ASSERT_EQ(saveNote(dir, "plan", md, &n), "");
  struct Case {
    const char* format;
    std::string want;
  } cases[] = {
      {"md", md},
      {"txt", "T\nx b"},
      {"html", mdToHTML("plan", md)},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(exportNote(dir, "plan.md", c.format, &path), "") << c.format;
    // Exported paths use backslashes. The name is the note's stem, a hyphen, the 15 characters of
    // a local time stamp such as 20240501-093000, a dot and the format; the size check below adds
    // up these parts.
    std::string file = path.substr(path.find_last_of('\\') + 1);
    EXPECT_EQ(file.substr(0, 5), "plan-");
    EXPECT_EQ(file.size(), 5 + 15 + 1 + std::string(c.format).size()) << file;
    EXPECT_EQ(file.substr(file.size() - std::string(c.format).size() - 1), "." + std::string(c.format));
    EXPECT_EQ(d.read("export/" + file), c.want) << c.format;
  }
  EXPECT_EQ(cases[2].want.find("javascript"), std::string::npos);
  EXPECT_NE(cases[2].want.find("<h1>T</h1>\n<p>x <strong>b</strong></p>\n"), std::string::npos);
  // Formats are matched exactly, so neither upper case nor the long word is accepted.
  EXPECT_EQ(exportNote(dir, "plan", "TXT", &path), "未知导出格式: TXT");
  EXPECT_EQ(exportNote(dir, "plan", "Markdown", &path), "未知导出格式: Markdown");
  EXPECT_EQ(exportNote(dir, "none", "md", &path), "笔记不存在: none.md");
}

// A numbered name can meet a note's own ("x-2.md" beside a second "x"): the
// later one takes the next free number and every note is in the archive.
TEST(Export, MarkdownZipGivesACollidingMemberTheNextFreeName) {
  TempDir d;
  std::string dir = d.str(), n, path;
  for (const char* name : {"x", "x.md.md", "x-2"})
    ASSERT_EQ(saveNote(dir, name, std::string("body of ") + name, &n), "");
  // Listed newest first, ties by name: x-2.md, x.md, x.md.md.
  int age = 0;
  // The ages of one, two and three minutes settle who picks a name first. x-2.md and x.md get
  // their own; x.md.md, whose title also comes down to x, then finds x.md and x-2.md taken and
  // becomes x-3.md.
  for (const char* name : {"x-2.md", "x.md", "x.md.md"})
    std::filesystem::last_write_time(std::filesystem::path(dir) / name,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(++age));
  ASSERT_EQ(batchExportMarkdownZip(dir, &path), "");
  std::string bytes, err;
  ASSERT_TRUE(ReadFileBytes(path, &bytes, &err)) << err;
  archive::MemorySource src(bytes);
  std::vector<archive::ZipEntry> entries;
  ASSERT_TRUE(archive::readCentral(src, &entries, &err)) << err;
  std::vector<std::pair<std::string, std::string>> got;
  archive::MemberReader r;
  for (const archive::ZipEntry& e : entries) {
    std::string body;
    bool cut = false;
    ASSERT_TRUE(archive::readMember(r, src, e, 1 << 20, &body, &cut, &err)) << err;
    // Each member starts with front matter. The opening fence has no newline before it, so the
    // search lands on the closing one, and 6 skips that fence with its blank line.
    got.emplace_back(e.raw, body.substr(body.find("\n---\n\n") + 6));
  }
  std::vector<std::pair<std::string, std::string>> want = {
      {"x-2.md", "body of x-2"}, {"x.md", "body of x"}, {"x-3.md", "body of x.md.md"}};
  EXPECT_EQ(got, want);
}

// Builds an archive in memory for the reader tests. The checks are EXPECT because ASSERT needs a
// function returning void. The string is complete only once finish has run.
std::string zipOf(std::vector<std::pair<std::string, std::string>> members) {
  std::string z;
  archive::StringSink out(&z);
  archive::ZipWriter w(out);
  for (auto& [n, b] : members) EXPECT_TRUE(w.add(n, b, archive::Method::Deflate));
  EXPECT_TRUE(w.finish());
  return z;
}

// Breaks and tabs inside a paragraph become their characters, and empty paragraphs survive as
// blank lines, self-closed or not. An element whose name merely begins like the paragraph's, such
// as w:pPr, adds no text. The member name is matched by case, so "Word/" counts as missing.
TEST(Readers, Docx) {
  std::string xml =
      "<w:document><w:body><w:p><w:r><w:t>a</w:t><w:br/><w:t>b &amp; c</w:t></w:r></w:p>"
      "<w:p/><w:p></w:p><w:p w:x=\"1\"><w:t>d</w:t><w:tab/><w:t>e</w:t></w:p><w:pPr>no</w:pPr></w:body></w:document>";
  std::string text;
  ASSERT_EQ(docxToText(zipOf({{"word/document.xml", xml}}), &text), "");
  EXPECT_EQ(text, "a\nb & c\n\n\n\nd\te");
  EXPECT_EQ(docxToText("not a zip", &text), "不是有效的 docx 文件");
  EXPECT_EQ(docxToText(zipOf({{"Word/document.xml", xml}}), &text), "docx 中缺少 word/document.xml");
}

// Note bodies are decoded twice, first as XML and then as markup, so CDATA and escaped content
// both work. A byte order mark and an external DOCTYPE are accepted, but an internal subset is
// refused, which leaves a document no way to declare entities. An empty title is passed on, and a
// well-formed file without notes is an error.
TEST(Readers, EnexAndHtml) {
  std::string enex =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE en-export SYSTEM \"http://xml.evernote.com/x.dtd\">"
      "<en-export><note><title> T1 </title><content><![CDATA[<en-note><div>a<br/>b</div><div><b>x</b></div>"
      "<en-todo checked=\"true\"/>done<en-todo/>open<en-media hash=\"1\"/>&amp;</en-note>]]></content></note>"
      "<other/><note><title></title><content>&lt;p&gt;p&lt;/p&gt;</content></note></en-export>";
  std::vector<EnexNote> notes;
  ASSERT_EQ(parseEnex(enex, &notes), "");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].title, "T1");
  EXPECT_EQ(notes[0].content, "a\nb\n\n**x**\n☑ done☐ open\n[附件已省略]\n&");
  EXPECT_EQ(notes[1].content, "p");
  struct Bad {
    const char* doc;
    const char* err;
  } bad[] = {
      {"<!DOCTYPE x [<!ENTITY e \"boom\">]><x>&e;</x>",
       "不是有效的 enex 文件: XML syntax error on line 1: internal DTD subset not supported"},
      {"<x>&e;</x>", "不是有效的 enex 文件: XML syntax error on line 1: invalid character entity &e;"},
      {"<x><y></x>", "不是有效的 enex 文件: XML syntax error on line 1: element <y> closed by </x>"},
      {"<x/>", "enex 中没有找到笔记"},
  };
  for (const Bad& b : bad) EXPECT_EQ(parseEnex(b.doc, &notes), b.err) << b.doc;
  // The 300 elements are never closed, yet the error must be about depth: the limit has to stop
  // the parser before it reaches the end of the input.
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<a>";
  EXPECT_NE(parseEnex(deep, &notes).text().find("nested too deeply"), std::string::npos);
}

TEST(BatchImport, ZipEntriesCapsAndNames) {
  // A path is refused for a ".." component with either separator, a leading slash or a drive
  // letter. Two dots that merely begin a longer name, as in "..b", are allowed.
  EXPECT_TRUE(unsafeZipPath("../x.md"));
  EXPECT_TRUE(unsafeZipPath("a\\..\\x.md"));
  EXPECT_TRUE(unsafeZipPath("/x.md"));
  EXPECT_TRUE(unsafeZipPath("C:/x.md"));
  EXPECT_FALSE(unsafeZipPath("a/..b/x.md"));
  // A dot in a folder name is no extension; both separators end the search, and the result is in
  // lower case.
  EXPECT_EQ(pathExt("a.b/c"), "");
  EXPECT_EQ(pathExt("a\\B.ZIP"), ".zip");

  TempDir d, src;
  std::string inner2 = zipOf({{"deep.md", "d"}});
  std::string inner = zipOf({{"n.md", "nested"}, {"in2.zip", inner2}});
  src.write("a.zip", zipOf({{"ok.md", "fine"},
                            {"../evil.md", "x"},
                            {"dir/", ""},
                            {"big.md", std::string(5000, 'b')},
                            {"in.zip", inner}}));
  // The entry cap of 4096 bytes lets ok.md through and stops big.md with its 5000. The message
  // gives the cap in whole megabytes, hence its 0 MB.
  BatchCaps caps;
  caps.entry = 4096;
  caps.file = int64_t(1) << 20;
  BatchSummary s = batchImport(d.str(), {src.file("a.zip")}, false, {}, caps);
  ASSERT_TRUE(s.details);
  // Refusals come before imports although ok.md is the first member, and the folder entry gets no
  // line. An archive inside the archive is opened, but one more level down is refused. n.md lands
  // directly in the notes folder.
  std::vector<std::string> want = {
      "a.zip → ../evil.md → 已拒绝：压缩包内路径非法（疑似路径穿越）",
      "a.zip → big.md → 超过 0 MB 上限，已跳过",
      "a.zip → in.zip → in2.zip → zip 嵌套过深，已跳过",
      "a.zip → ok.md → 已导入为 ok.md",
      "a.zip → in.zip → n.md → 已导入为 n.md",
  };
  EXPECT_EQ(*s.details, want);
  EXPECT_EQ(s.imported, 2);
  EXPECT_EQ(s.failed, 3);
  EXPECT_EQ(d.read("n.md"), "nested");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(d.file("evil.md"))));

  // A file over the per-file cap is refused before it is read; the run goes on.
  src.write("huge.md", std::string(2 << 20, 'h'));
  src.write("small.md", "s");
  caps.file = 1 << 20;
  s = batchImport(d.str(), {src.file("huge.md"), src.file("small.md")}, false, {}, caps);
  EXPECT_EQ(*s.details, (std::vector<std::string>{"huge.md → 超过 1 MB 上限，已跳过", "small.md → 已导入为 small.md"}));
}

TEST(BatchImport, FrontMatterDedupAndForce) {
  TempDir d, src;
  src.write("x.md", "---\ntitle: \"T\"\ntags: [a, 'b']\ncreated: 2024-05-01T09:30:00+08:00\n---\nbody\r\n");
  // These two bytes are not valid UTF-8; the file is refused with advice to convert it instead of
  // being stored garbled.
  src.write("y.txt", "\xB0\xA1");  // GBK text
  src.write("c.md", "---\ntitle: CON\n---\nc");
  // Given a folder, the import takes its files in name order, and the failure of c.md does not
  // stop the others.
  BatchSummary s = batchImport(d.str(), {src.str()}, false);
  EXPECT_EQ(*s.details, (std::vector<std::string>{
                            "c.md → 失败: 笔记名不能使用 Windows 保留名: CON",
                            "x.md → 已导入为 T.md",
                            "y.txt → 失败: 编码不支持（疑似 GBK/GB18030），请先转码为 UTF-8 后重试",
                        }));
  // The front matter is gone from the stored note and CR LF has become LF.
  EXPECT_EQ(d.read("T.md"), "body\n");
  NoteMeta m = GetMeta(d.str(), "T.md");
  EXPECT_EQ(m.tags, (std::vector<std::string>{"a", "b"}));
  // 09:30 at +08:00 is 01:30 UTC, which is 1714527000 seconds; created holds nanoseconds.
  EXPECT_EQ(m.created, int64_t(1714527000) * 1000000000);
  EXPECT_FALSE(s.logPath.empty());
  // The same title with the same content is skipped as a duplicate. With the third argument true
  // it is imported anyway under the next free name, numbered "-2" here and not " (2)" as in the
  // trash.
  s = batchImport(d.str(), {src.file("x.md")}, false);
  EXPECT_EQ(*s.details, (std::vector<std::string>{"x.md → 重复（标题+内容一致），跳过"}));
  s = batchImport(d.str(), {src.file("x.md")}, true);
  EXPECT_EQ(*s.details, (std::vector<std::string>{"x.md → 已导入为 T-2.md"}));
  s = batchImport(d.str(), {src.file("none.md")}, false);
  EXPECT_EQ(s.failed, 1);
  // rfind with position 0 tests for a prefix, leaving the reason after it unchecked.
  EXPECT_EQ((*s.details)[0].rfind("none.md → 无法访问: ", 0), 0u);
}

}  // namespace
}  // namespace hx::notes
