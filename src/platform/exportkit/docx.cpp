/*
 * Builds a Word document from a Sheet as a zip package of three parts: content types, package
 * relationships and the body. The body XML goes to one temporary file and the archive to another
 * beside the target, which is renamed into place only once the archive has closed. Texts are
 * escaped by AppendXml, and row values first go through CellOf and CellText. A failure returns a
 * reason in Spanish while the guards on the stack clear up what was begun; success returns an
 * empty string.
 */
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/exportkit/files.h"
#include "platform/exportkit/writers.h"
#include "platform/rt/codepage.h"

namespace exportkit {

namespace {

// The default for xml is the generic type, so the body needs its own Override for a reader to know
// it as the main document. The part name here and the target in kPackageRels must both match the
// name the body gets in the archive.
constexpr const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>";

constexpr const char* kPackageRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "</Relationships>";

// A4 in twentieths of a point, with 1 cm margins.
constexpr int kA4Short = 11906;
constexpr int kA4Long = 16838;
constexpr int kMargin = 567;

// Sizes are in half points: 28 gives the title 14 pt, 16 gives the cells 8 pt. The preserve
// attribute keeps leading and trailing blanks of the text.
void Run(std::string& out, const std::string& text, bool bold, int halfPoints) {
  out += "<w:r><w:rPr>";
  if (bold) out += "<w:b/>";
  out += "<w:sz w:val=\"" + std::to_string(halfPoints) + "\"/></w:rPr><w:t xml:space=\"preserve\">";
  detail::AppendXml(out, text);
  out += "</w:t></w:r>";
}

void CellXml(std::string& out, int width, const std::string& text, bool bold, bool right) {
  out += "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(width) + "\" w:type=\"dxa\"/></w:tcPr><w:p>";
  out += "<w:pPr><w:spacing w:before=\"0\" w:after=\"0\"/>";
  if (right) out += "<w:jc w:val=\"right\"/>";
  out += "</w:pPr>";
  // An empty text gets no run, but the paragraph stays, because a table cell must hold at least
  // one.
  if (!text.empty()) Run(out, text, bold, 16);
  out += "</w:p></w:tc>";
}

struct ZipHandle {
  zip_t* zip = nullptr;
  // Drops an archive that was not closed, without writing it.
  ~ZipHandle() {
    if (zip) zip_discard(zip);
  }
};

std::string ZipReason(zip_t* z) { return z ? zip_strerror(z) : "zip"; }

}  // namespace

std::string WriteDocx(const Sheet& sheet, const std::filesystem::path& path, bool landscape) {
  detail::PendingFile out(path);
  if (std::string why = out.Check(); !why.empty()) return why;

  // The document body is streamed to a file of its own first, so that memory does not grow with
  // the rows; the archive then takes it from there.
  detail::PendingFile body(out.temporary().string() + ".xml");
  {
    std::ofstream xml(body.temporary(), std::ios::binary | std::ios::trunc);
    if (!xml) return detail::WriteFailure(path);
    const std::size_t n = sheet.columns.size();
    std::vector<ColumnFormat> formats(n);
    std::vector<int> widths(n);
    const int usable = (landscape ? kA4Long : kA4Short) - 2 * kMargin;
    double total = 0;
    for (std::size_t c = 0; c < n; ++c) {
      formats[c] = ColumnFormat::Of(sheet.columns[c].PICT);
      // The floor of 1 gives a share to a column with no width and no heading, and keeps total
      // above zero for the division below.
      total += std::max<double>({1.0, static_cast<double>(sheet.columns[c].LONGITUD),
                                 static_cast<double>(rt::Utf8Length(sheet.columns[c].NOMBRE))});
    }
    for (std::size_t c = 0; c < n; ++c) {
      const double w = std::max<double>({1.0, static_cast<double>(sheet.columns[c].LONGITUD),
                                         static_cast<double>(rt::Utf8Length(sheet.columns[c].NOMBRE))});
      // Columns share the usable width in proportion: portrait leaves 11906 - 1134 = 10772, so
      // weights of 10 and 30 get 2693 and 8079.
      widths[c] = std::max(1, static_cast<int>(usable * w / total));
    }

    std::string s;
    s.reserve(1 << 16);
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    s += "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>";
    Run(s, sheet.title, true, 28);
    s += "</w:p>";
    if (n > 0) {
      s += "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>";
      for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        s += std::string("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"808080\"/>";
      s += "</w:tblBorders><w:tblLayout w:type=\"fixed\"/></w:tblPr><w:tblGrid>";
      for (int w : widths) s += "<w:gridCol w:w=\"" + std::to_string(w) + "\"/>";
      s += "</w:tblGrid><w:tr><w:trPr><w:tblHeader/></w:trPr>";
      for (std::size_t c = 0; c < n; ++c) CellXml(s, widths[c], sheet.columns[c].NOMBRE, true, false);
      s += "</w:tr>";
      const std::size_t records = sheet.rows ? sheet.rows->Records() : 0;
      for (std::size_t r = 0; r < records; ++r) {
        s += "<w:tr><w:trPr><w:cantSplit/></w:trPr>";
        for (std::size_t c = 0; c < n; ++c) {
          const Cell cell = CellOf(formats[c], sheet.rows->Field(r, sheet.columns[c].ID));
          const bool right = cell.kind == Cell::Kind::Number || cell.kind == Cell::Kind::Date;
          CellXml(s, widths[c], CellText(formats[c], cell), false, right);
        }
        s += "</w:tr>";
        // Flushes between rows once past 61440 bytes, so a row of up to 4096 more still fits the
        // 65536 reserved; a longer one just makes the string grow.
        if (s.size() > (1 << 16) - 4096) {
          xml.write(s.data(), static_cast<std::streamsize>(s.size()));
          s.clear();
        }
      }
      s += "</w:tbl><w:p/>";  // a body never ends on a table
    }
    const int pageWidth = landscape ? kA4Long : kA4Short;
    const int pageHeight = landscape ? kA4Short : kA4Long;
    s += "<w:sectPr><w:pgSz w:w=\"" + std::to_string(pageWidth) + "\" w:h=\"" + std::to_string(pageHeight) + "\"";
    if (landscape) s += " w:orient=\"landscape\"";
    const std::string m = std::to_string(kMargin);
    s += "/><w:pgMar w:top=\"" + m + "\" w:right=\"" + m + "\" w:bottom=\"" + m + "\" w:left=\"" + m +
         "\" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
    xml.write(s.data(), static_cast<std::streamsize>(s.size()));
    // Closing flushes the stream's buffer, so the test after it catches both an earlier failed
    // write and one that fails only now.
    xml.close();
    if (!xml) return detail::WriteFailure(path, "no hay lugar en el disco");
  }

  int error = 0;
  ZipHandle z;
  z.zip = zip_open(out.temporary().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z.zip) return detail::WriteFailure(path);
  // The archive owns a source once zip_file_add succeeds; until then it is still ours and must be
  // freed here.
  auto add = [&](const char* name, zip_source_t* src) -> bool {
    if (!src) return false;
    if (zip_file_add(z.zip, name, src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(src);
      return false;
    }
    return true;
  };
  const std::string bodyPath = body.temporary().string();
  // libzip reads the sources only in zip_close, so the two constants and the body file must last
  // until then.
  if (!add("[Content_Types].xml", zip_source_buffer(z.zip, kContentTypes, std::char_traits<char>::length(kContentTypes), 0)) ||
      !add("_rels/.rels", zip_source_buffer(z.zip, kPackageRels, std::char_traits<char>::length(kPackageRels), 0)) ||
      !add("word/document.xml", zip_source_file(z.zip, bodyPath.c_str(), 0, -1)))
    return detail::WriteFailure(path, ZipReason(z.zip));
  // Taken out of the guard because a successful zip_close frees the archive. A failed one leaves
  // it open, so it is discarded by hand, after its reason has been copied.
  zip_t* zip = z.zip;
  z.zip = nullptr;
  if (zip_close(zip) != 0) {
    const std::string why = ZipReason(zip);
    zip_discard(zip);
    return detail::WriteFailure(path, why);
  }
  return out.Commit();
}

}  // namespace exportkit
