// Inputs shaped like the attachments an office user sends, whose first bytes anyone can guess
// from the kind of file: a PDF, an Office document (a ZIP container of deflated XML, written by
// Python's zipfile), a JPEG, a CSV line and a small XML file. Their bodies are as incompressible
// as the real files' (random bytes, or deflated data). For the tests of every layer that must
// not give such a header away.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DeflateTestUtil.h"
#include "support/Tools.h"

namespace deflate_test {

inline void Append(Bytes& aOut, const std::string& aText) {
  aOut.insert(aOut.end(), aText.begin(), aText.end());
}

// "%PDF-1.7", the binary-marker comment, a catalog, a page tree, one page and a content
// stream of aStreamBytes random bytes compressed with zlib (as a PDF's FlateDecode stream),
// then the cross-reference table and the trailer.
inline Bytes PdfLike(size_t aStreamBytes, uint32_t aSeed) {
  const Bytes raw = RandomBytes(aStreamBytes, aSeed);
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(packedSize);
  compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6);
  packed.resize(packedSize);

  Bytes out;
  std::vector<size_t> offsets;
  Append(out, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  offsets.push_back(out.size());
  Append(out, "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  offsets.push_back(out.size());
  Append(out, "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
  offsets.push_back(out.size());
  Append(out,
         "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>\n"
         "endobj\n");
  offsets.push_back(out.size());
  Append(out, "4 0 obj\n<< /Length " + std::to_string(packed.size()) +
                  " /Filter /FlateDecode >>\nstream\n");
  out.insert(out.end(), packed.begin(), packed.end());
  Append(out, "\nendstream\nendobj\n");
  const size_t xref = out.size();
  Append(out, "xref\n0 5\n0000000000 65535 f \n");
  for (size_t offset : offsets) {
    std::string entry = std::to_string(offset);
    entry.insert(0, 10 - entry.size(), '0');
    Append(out, entry + " 00000 n \n");
  }
  Append(out,
         "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  return out;
}

// SOI, a JFIF APP0 segment, a quantisation table, a frame header, a scan header, aScanBytes of
// random entropy-coded data (every 0xFF followed by a stuffed 0x00, as in a real scan), EOI.
inline Bytes JpegLike(size_t aScanBytes, uint32_t aSeed) {
  Bytes out = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
               0x00, 0x01, 0x01, 0x00, 0x00, 0x48, 0x00, 0x48, 0x00, 0x00};
  const Bytes dqt = {0xFF, 0xDB, 0x00, 0x43, 0x00};
  out.insert(out.end(), dqt.begin(), dqt.end());
  for (int i = 0; i < 64; ++i) out.push_back(static_cast<uint8_t>(2 + (i * 7) % 60));
  const Bytes sof = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x04, 0x38, 0x07, 0x80, 0x03,
                     0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
  out.insert(out.end(), sof.begin(), sof.end());
  const Bytes sos = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00,
                     0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};
  out.insert(out.end(), sos.begin(), sos.end());
  for (uint8_t b : RandomBytes(aScanBytes, aSeed)) {
    out.push_back(b);
    if (b == 0xFF) out.push_back(0x00);
  }
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

// A CSV header line of 43 bytes, as a small export begins.
inline Bytes CsvLine43() {
  const std::string line = "customer_id,name,amount,due_date,paid,memo\n";
  return Bytes(line.begin(), line.end());
}

// An XML file of 77 bytes: the declaration and one short element.
inline Bytes XmlFile77() {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<invoice><no>2024-0042</no></invoice>\n";
  return Bytes(text.begin(), text.end());
}

// A .docx-like container: Python's zipfile writes [Content_Types].xml, _rels/.rels and a
// word/document.xml of about aXmlBytes of paragraphs, all deflated, with fixed dates so that the
// bytes depend only on the seed (and zlib). Nothing when python3 is not there.
inline std::optional<Bytes> OfficeLike(size_t aXmlBytes, uint32_t aSeed) {
  if (!test_support::HaveTool("python3")) return std::nullopt;
  const std::string script =
      "import io, random, sys, zipfile\n"
      "r = random.Random(int(sys.argv[1]))\n"
      "words = ('Quarterly report sales region office meeting budget customer invoice total '\n"
      "         'amount payment due April revenue cost plan project schedule team').split()\n"
      "ns = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'\n"
      "body = ['<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\\r\\n'\n"
      "        '<w:document xmlns:w=\"%s\"><w:body>' % ns]\n"
      "size = sum(map(len, body))\n"
      "while size < int(sys.argv[2]):\n"
      "    text = ' '.join(r.choice(words) for _ in range(r.randint(4, 24)))\n"
      "    p = '<w:p><w:r><w:rPr><w:sz w:val=\"%d\"/></w:rPr><w:t>%s %d</w:t></w:r></w:p>' % (\n"
      "        r.choice((20, 22, 24)), text, r.randint(0, 99999))\n"
      "    body.append(p)\n"
      "    size += len(p)\n"
      "body.append('</w:body></w:document>')\n"
      "parts = [\n"
      "  ('[Content_Types].xml', '<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>'\n"
      "   '<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">'\n"
      "   '<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>'),\n"
      "  ('_rels/.rels', '<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>'\n"
      "   '<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">'\n"
      "   '<Relationship Id=\"rId1\" Target=\"word/document.xml\"/></Relationships>'),\n"
      "  ('word/document.xml', ''.join(body)),\n"
      "]\n"
      "out = io.BytesIO()\n"
      "with zipfile.ZipFile(out, 'w') as z:\n"
      "    for name, text in parts:\n"
      "        info = zipfile.ZipInfo(name, (2024, 4, 1, 9, 30, 0))\n"
      "        info.compress_type = zipfile.ZIP_DEFLATED\n"
      "        z.writestr(info, text)\n"
      "sys.stdout.buffer.write(out.getvalue())\n";
  std::string quoted = "'";
  for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  std::string output;
  const std::string args = " " + std::to_string(aSeed) + " " + std::to_string(aXmlBytes);
  if (test_support::RunCommand("python3 -c " + quoted + args, &output) != 0 || output.size() < 4)
    return std::nullopt;
  return Bytes(output.begin(), output.end());
}

}  // namespace deflate_test
