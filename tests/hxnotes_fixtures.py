"""Small source files for the notes program's imports, made the way other
programs write them: Word documents, Evernote exports, zip archives with
nested and hostile entries, and GBK text."""
import io
import zipfile


def docx(paragraphs):
    """A .docx whose body holds one w:p per paragraph; a paragraph is a list of
    runs, where "\\n" stands for a line-break element."""
    body = []
    for runs in paragraphs:
        parts = []
        for r in runs:
            parts.append("<w:r><w:br/></w:r>" if r == "\n" else
                         "<w:r><w:t xml:space=\"preserve\">%s</w:t></w:r>" % _xml(r))
        body.append("<w:p>%s</w:p>" % "".join(parts))
    doc = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
           '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
           "<w:body>%s</w:body></w:document>" % "".join(body))
    return zip_bytes([
        ("[Content_Types].xml", '<?xml version="1.0"?><Types/>'),
        ("word/document.xml", doc),
    ])


def enex(notes):
    """An Evernote export of (title, HTML body) notes."""
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n'
           '<!DOCTYPE en-export SYSTEM "http://xml.evernote.com/pub/evernote-export3.dtd">\n'
           '<en-export application="Evernote" version="10">']
    for title, html in notes:
        out.append("<note><title>%s</title><content><![CDATA[<?xml version=\"1.0\"?>"
                   "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">"
                   "<en-note>%s</en-note>]]></content></note>" % (_xml(title), html))
    out.append("</en-export>")
    return "".join(out).encode("utf-8")


# An export that declares an entity of its own: the reader must refuse it.
ENEX_WITH_ENTITY = (b'<?xml version="1.0"?><!DOCTYPE en-export [<!ENTITY x "boom">]>'
                    b"<en-export><note><title>&x;</title><content>c</content></note></en-export>")


def zip_bytes(members):
    """members: (name, bytes or text) in order; names are written as given,
    hostile ones included."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=(2024, 5, 1, 9, 30, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data.encode("utf-8") if isinstance(data, str) else data)
    return buf.getvalue()


def gbk_text(text):
    return text.encode("gbk")


def _xml(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
