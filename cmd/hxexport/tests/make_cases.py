#!/usr/bin/env python3
"""Writes md_cases.json: Markdown in, exact fragment out. The unit tests run
the table through the converter, the end-to-end suite through /api/preview.
Run it after editing the table."""
import json
from pathlib import Path

CB = '<input type="checkbox" disabled>'
CBX = '<input type="checkbox" disabled checked>'
A = ' target="_blank" rel="noopener">'

MD = [
    # name, markdown, image base, fragment
    ("empty", "", "", ""),
    ("blank lines only", "  \n\t\n\u3000\n", "", ""),
    ("one line", "x", "", "<p>x</p>\n"),
    ("crlf lines", "a\r\nb", "", "<p>a\nb</p>\n"),
    ("bom stays before a heading", "\ufeff# T", "", "<p>\ufeff# T</p>\n"),
    ("heading levels", "# a\n###### f", "", "<h1>a</h1>\n<h6>f</h6>\n"),
    ("closing hashes go", "## Title ##", "", "<h2>Title</h2>\n"),
    ("C# loses its hash", "# C#", "", "<h1>C</h1>\n"),
    ("hash without space", "#x", "", "<p>#x</p>\n"),
    ("indented hash", "  # x", "", "<p>  # x</p>\n"),
    ("seven hashes", "####### x", "", "<p>####### x</p>\n"),
    ("rules", "---\n* * *\n___", "", "<hr>\n<hr>\n<hr>\n"),
    ("rule under a paragraph", "text\n---", "", "<p>text</p>\n<hr>\n"),
    ("fence with language", "```go\na < b\n```", "", '<pre><code class="language-go">a &lt; b</code></pre>\n'),
    ("fence body stays raw", "```\n**x** `y`\n```", "", "<pre><code>**x** `y`</code></pre>\n"),
    ("unclosed fence takes the rest", "```\na\n\nb", "", "<pre><code>a\n\nb</code></pre>\n"),
    ("backtick line with a language closes", "```\na\n```js\nb", "", "<pre><code>a</code></pre>\n<p>b</p>\n"),
    ("tilde fence not closed by backticks", "~~~\na\n```\n~~~", "", "<pre><code>a\n```</code></pre>\n"),
    ("tilde line continues a paragraph", "p\n~~~", "", "<p>p\n~~~</p>\n"),
    ("backtick line ends a paragraph", "p\n```\nc\n```", "", "<p>p</p>\n<pre><code>c</code></pre>\n"),
    ("quote with two paragraphs", "> a\n>\n> b", "", "<blockquote>\n<p>a</p>\n<p>b</p>\n</blockquote>\n"),
    ("quote then paragraph", "> a\n\nb", "", "<blockquote>\n<p>a</p>\n</blockquote>\n<p>b</p>\n"),
    ("blank inside a quote", "> a\n\n> b", "", "<blockquote>\n<p>a</p>\n<p>b</p>\n</blockquote>\n"),
    ("nested quote", ">> a", "", "<blockquote>\n<blockquote>\n<p>a</p>\n</blockquote>\n</blockquote>\n"),
    ("no lazy quote continuation", "> a\nb", "", "<blockquote>\n<p>a</p>\n</blockquote>\n<p>b</p>\n"),
    ("two bullets", "- a\n- b", "", "<ul><li>a</li><li>b</li></ul>\n"),
    ("bullets around a blank", "- a\n\n- b", "", "<ul><li>a</li><li>b</li></ul>\n"),
    ("mixed bullet characters", "- a\n* b\n+ c", "", "<ul><li>a</li><li>b</li><li>c</li></ul>\n"),
    ("bullet then number", "- a\n1. b", "", "<ul><li>a</li></ul><ol><li>b</li></ol>\n"),
    ("numbers from 3", "3. a\n4. b", "", '<ol start="3"><li>a</li><li>b</li></ol>\n'),
    ("1) has no start", "1) a", "", "<ol><li>a</li></ol>\n"),
    ("nested by two", "- a\n  - b\n- c", "", "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>\n"),
    ("back from a third level lands on the first", "- a\n    - b\n        - c\n    - d", "",
     "<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li><li>d</li></ul>\n"),
    ("continuation line", "- a\n    more", "", "<ul><li>a\nmore</li></ul>\n"),
    ("plain line ends a list", "- a\nb", "", "<ul><li>a</li></ul>\n<p>b</p>\n"),
    ("task items", "- [ ] todo\n- [x] done\n- [X] Done\n- [y] other", "",
     "<ul><li>" + CB + " todo</li><li><span class=\"done\">" + CBX + " done</span></li>"
     "<li><span class=\"done\">" + CBX + " Done</span></li><li>[y] other</li></ul>\n"),
    ("table with alignment", "| a | b | c |\n|---|:--:|--:|\n| 1 | 2 |\n| 1 | 2 | 3 | 4 |", "",
     '<table><thead><tr><th>a</th><th style="text-align:center">b</th><th style="text-align:right">c</th></tr></thead>'
     '<tbody><tr><td>1</td><td style="text-align:center">2</td><td style="text-align:right"></td></tr>'
     '<tr><td>1</td><td style="text-align:center">2</td><td style="text-align:right">3</td></tr></tbody></table>\n'),
    ("left alignment", "a|b\n:--|--", "",
     '<table><thead><tr><th style="text-align:left">a</th><th>b</th></tr></thead><tbody></tbody></table>\n'),
    ("one column is no table", "| a |\n|---|", "", "<p>| a |\n|---|</p>\n"),
    ("single dashes are no separator", "a | b\n-|-", "", "<p>a | b\n-|-</p>\n"),
    ("paragraph before a table", "p\na | b\n--|--\n1 | 2", "",
     "<p>p</p>\n<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>\n"),
    ("typed tags are text", "<b>x</b> & y", "", "<p>&lt;b&gt;x&lt;/b&gt; &amp; y</p>\n"),
    ("code span keeps stars", "`**a**` and `<i>`", "", "<p><code>**a**</code> and <code>&lt;i&gt;</code></p>\n"),
    ("identifier keeps underscores", "my_var_name is _x_", "", "<p>my_var_name is <em>x</em></p>\n"),
    ("single underscore is not protected", "snake_case and _x_", "", "<p>snake<em>case and </em>x_</p>\n"),
    ("underscore emphasis spans lines", "_a\nb_", "", "<p><em>a\nb</em></p>\n"),
    ("star emphasis stays on one line", "*a\nb*", "", "<p>*a\nb*</p>\n"),
    ("strong forms", "**a** __b__", "", "<p><strong>a</strong> <strong>b</strong></p>\n"),
    ("strike", "~~gone~~", "", "<p><del>gone</del></p>\n"),
    ("image relative to base", r"![p](img\a.png)", "file:///D:/docs",
     '<p><img src="file:///D:/docs/img/a.png" alt="p"></p>\n'),
    ("absolute images stay", "![a](http://x/a.png) ![b](/a.png) ![c](Data:Image/png;base64,AA==) ![d](FILE:///a)",
     "file:///D:/docs",
     '<p><img src="http://x/a.png" alt="a"> <img src="/a.png" alt="b"> <img src="Data:Image/png;base64,AA==" alt="c"> '
     '<img src="FILE:///a" alt="d"></p>\n'),
    # Scripts in any case, behind controls a browser skips, or behind a data
    # address that is not a picture: the image leaves only its alt text.
    ("script images keep only their alt text",
     "![a](javascript:alert(1)) ![b](JaVaScRiPt:x) ![c](vbscript:x) ![d](data:text/html,x) ![e](data:x)"
     " ![f](\x0bjava\x01script:x) ![g](ftp:x) ![h](:x)", "",
     "<p>a) b c d e f g h</p>\n"),
    # Entities stay text in the address: the browser reads a relative name.
    ("entity in an image address is no scheme", "![a](&#106;avascript:x) ![b](javascript&#58;x)", "",
     '<p><img src="&amp;#106;avascript:x" alt="a"> <img src="javascript&amp;#58;x" alt="b"></p>\n'),
    ("no base keeps relative", "![a](b.png)", "", '<p><img src="b.png" alt="a"></p>\n'),
    ("image title dropped", '![a](b.png "T")', "", '<p><img src="b.png" alt="a"></p>\n'),
    ("link with ampersand", "[x](http://a/?b=1&c=2)", "", '<p><a href="http://a/?b=1&amp;c=2"' + A + "x</a></p>\n"),
    ("link title dropped", '[x](http://a "title")', "", '<p><a href="http://a"' + A + "x</a></p>\n"),
    ("two links", "[a](http://a) [b](#b)", "",
     '<p><a href="http://a"' + A + 'a</a> <a href="#b"' + A + "b</a></p>\n"),
    ("emphasised link", "*[a](http://x_y*z)*", "", '<p><em><a href="http://x_y*z"' + A + "a</a></em></p>\n"),
    ("relative and mail links", "[r](a/b.md) [m](mailto:a@b) [f](file:///c)", "",
     '<p><a href="a/b.md"' + A + 'r</a> <a href="mailto:a@b"' + A + 'm</a> <a href="file:///c"' + A + "f</a></p>\n"),
    ("script links keep only their text", "[a](javascript:alert(1)) [b](JavaScript:x) [c](data:text/html,x) [d](vbscript:x)", "",
     "<p>a) b c d</p>\n"),
    ("image alt cannot hide a link", "![a [b](c)](d)", "", '<p><img src="c" alt="a [b">](d)</p>\n'),
    ("nul bytes cannot pose as placeholders", "a\x00CODE0\x00 `x`", "", "<p>a\ufffdCODE0\ufffd <code>x</code></p>\n"),
    ("heading inline", "# **b** `c`", "", "<h1><strong>b</strong> <code>c</code></h1>\n"),
    ("quote holds a list", "> - a\n> - b", "", "<blockquote>\n<ul><li>a</li><li>b</li></ul>\n</blockquote>\n"),
    ("chinese text", "# 标题\n\n中文段落", "", "<h1>标题</h1>\n<p>中文段落</p>\n"),
]

P = 'margin:10px 0;font-size:15px;line-height:1.85;letter-spacing:.3px;'
CODE = 'background:#f2f3f7;border-radius:3px;padding:1px 5px;font-family:Consolas,monospace;font-size:13px;color:#c7254e;'
TABLE = 'border-collapse:collapse;margin:12px 0;width:100%;font-size:14px;'
TH = 'border:1px solid #e0e2ea;padding:7px 10px;font-weight:600;text-align:left;'
TD = 'border:1px solid #e0e2ea;padding:7px 10px;'
LI = 'margin:5px 0;font-size:15px;line-height:1.8;'
LINK = 'color:#4a7dff;text-decoration:none;border-bottom:1px solid #c9d8ff;'

CLIP = [
    # name, markdown, styled fragment (inside the wrapper)
    ("paragraph", "x", f'<p style="{P}">x</p>\n'),
    ("two code spans", "`a` `b`", f'<p style="{P}"><code style="{CODE}">a</code> <code style="{CODE}">b</code></p>\n'),
    ("two tables", "a|b\n--|--\n\n\nc|d\n--|--",
     (f'<table style="{TABLE}"><thead style="background:#f5f6fa;"><tr><th style="{TH}">a</th><th style="{TH}">b</th>'
      '</tr></thead><tbody></tbody></table>\n') +
     (f'<table style="{TABLE}"><thead style="background:#f5f6fa;"><tr><th style="{TH}">c</th><th style="{TH}">d</th>'
      '</tr></thead><tbody></tbody></table>\n')),
    ("aligned cells get one style", "a|b\n:--:|--\n1|2",
     f'<table style="{TABLE}"><thead style="background:#f5f6fa;"><tr>'
     '<th style="border:1px solid #e0e2ea;padding:7px 10px;font-weight:600;text-align:center;">a</th>'
     f'<th style="{TH}">b</th></tr></thead><tbody><tr>'
     '<td style="border:1px solid #e0e2ea;padding:7px 10px;text-align:center;">1</td>'
     f'<td style="{TD}">2</td></tr></tbody></table>\n'),
    ("numbered from 3 keeps its start", "3. a", f'<ol start="3"><li style="{LI}">a</li></ol>\n'),
    ("link with markup stays", "[**a**](http://x) [b](http://y)",
     f'<p style="{P}"><a href="http://x" target="_blank" rel="noopener"><strong style="font-weight:700;color:#0f1629;">a'
     f'</strong></a> <a href="http://y" style="{LINK}">b</a></p>\n'),
    ("task boxes", "- [ ] a\n- [x] b",
     f'<ul style="margin:10px 0;padding-left:24px;list-style:disc;"><li style="{LI}">\u2610 a</li>'
     f'<li style="{LI}"><span style="color:#999;">\u2611 b</span></li></ul>\n'),
    ("code block", "```js\nx\n```",
     '<pre style="background:#282c34;border-radius:6px;padding:14px 16px;overflow-x:auto;margin:12px 0;">'
     '<code class="language-js" style="background:none;border:0;color:#abb2bf;padding:0;font-family:Consolas,monospace;'
     'font-size:13px;line-height:1.6;white-space:pre;">x</code></pre>\n'),
    ("image", "![a](http://x/a.png)",
     f'<p style="{P}"><img src="http://x/a.png" alt="a" style="max-width:100%;border-radius:4px;display:block;margin:10px auto;"></p>\n'),
]

out = {
    "md": [{"name": n, "md": m, "base": b, "html": h} for n, m, b, h in MD],
    "clip": [{"name": n, "md": m, "styled": s} for n, m, s in CLIP],
}
Path(__file__).with_name("md_cases.json").write_text(json.dumps(out, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")
