/*
 * Builds sample documents in memory: images, a PDF, plain text formats and Office packages. The
 * low-level writers at the top append integers in a fixed byte order, and crc32() serves both the
 * PNG chunks and the ZIP entries. The Office builders write their XML parts as strings from small
 * helpers, embed a picture from png() where they need one, and hand the list of named parts to
 * storedZip(). Parts refer to each other by relationship ids and part names, so a name changed in
 * one place must change wherever it is referred to. Text is inserted into the XML without
 * escaping.
 */
#include "tools/fake_service/file_fixtures.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <vector>

namespace vudozor::fake {

namespace {

// Big-endian, as PNG requires for its lengths, sizes and checksums; the le helpers below serve
// ZIP, which is little-endian.
void put32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

void le16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void le32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// Writes one PNG chunk: length, type, data, checksum. The type must have at least four characters,
// since exactly four bytes are read from it.
void chunk(QByteArray& out, const char* type, const QByteArray& data) {
    // The length counts the data alone, while the checksum also covers the type. A 13-byte IHDR
    // therefore takes 4 + 4 + 13 + 4 = 25 bytes.
    put32(out, quint32(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    out.append(typed);
    put32(out, FileFixtures::crc32(typed));
}

} // namespace

// The usual CRC-32 of PNG and ZIP, one table lookup per byte. Passing an earlier result as the
// seed continues it, so crc32(b, crc32(a)) equals the checksum of a followed by b. Empty data
// returns the seed unchanged.
quint32 FileFixtures::crc32(const QByteArray& data, quint32 seed) {
    // Filled on the first call and kept; initialization of a local static is thread-safe in C++.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            // Runs the eight bits of the index through the reflected polynomial. Index 128 shifts
            // right seven times to 1, and the eighth step turns that into 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Undoes the inversion of the return value, which is what makes continuing from a seed work.
    quint32 crc = seed ^ 0xFFFFFFFFu;
    for (char byte : data) crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// An RGB picture in two flat colours, the upper half red and the rest blue. With an odd height the
// extra row goes to the lower part: at height 3, row 0 is red and rows 1 and 2 are blue.
QByteArray FileFixtures::png(int width, int height) {
    QByteArray raw;
    // Three bytes per pixel plus one filter byte per row; 480 by 240 needs 1441 * 240 = 345840
    // bytes.
    raw.reserve((width * 3 + 1) * height);
    for (int y = 0; y < height; ++y) {
        // Each row starts with its filter type; zero means the pixels follow unfiltered.
        raw.append('\0');
        const bool top = y < height / 2;
        for (int x = 0; x < width; ++x) {
            raw.append(char(top ? 0xE2 : 0x3C));
            raw.append(char(top ? 0x5C : 0x7D));
            raw.append(char(top ? 0x4B : 0xD9));
        }
    }
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    put32(header, quint32(width));
    put32(header, quint32(height));
    // Eight bits per channel, colour type 2 for RGB without alpha or palette, then the standard
    // compression and filter methods and no interlacing. With the two sizes this makes the 13
    // bytes of IHDR.
    header.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    chunk(out, "IHDR", header);
    // qCompress gives a zlib stream after a four-byte length of its own.
    chunk(out, "IDAT", qCompress(raw).mid(4));
    chunk(out, "IEND", {});
    return out;
}

// Uses the same two colours as png(): a red circle on a blue rounded rectangle.
QByteArray FileFixtures::svg() {
    return QByteArrayLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"120\" viewBox=\"0 0 200 120\">"
        "<rect width=\"200\" height=\"120\" rx=\"16\" fill=\"#3C7DD9\"/>"
        "<circle cx=\"60\" cy=\"60\" r=\"30\" fill=\"#E25C4B\"/></svg>");
}

// A single-page PDF with one line of text. The page asks for a standard font, Helvetica, so no
// font data is embedded.
QByteArray FileFixtures::pdf() {
    // An object's number is its position here plus one, and the references such as "4 0 R" are
    // written by hand. Inserting or reordering objects means renumbering them.
    const std::vector<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        [] {
            const QByteArray text = "BT /F1 24 Tf 40 100 Td (Quarterly) Tj ET";
            // The length covers the text alone, 40 bytes here, and not the line break before
            // endstream.
            return "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream";
        }(),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray out("%PDF-1.4\n");
    std::vector<qsizetype> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at the object's number. The first
        // object lies at 9, right after the header line, and the second at 9 + 8 + 33 + 8 = 58.
        offsets.push_back(out.size());
        out += QByteArray::number(qsizetype(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // Must be read before the table is appended, because startxref has to give the position of the
    // xref keyword.
    const qsizetype xref = out.size();
    // Entry 0 is the head of the free list and has no object, hence one more entry than there are
    // objects: 6 for the 5 above.
    out += "xref\n0 " + QByteArray::number(qsizetype(objects.size() + 1)) + "\n0000000000 65535 f \n";
    // Entries have a fixed width of 20 bytes, which readers rely on to jump to one. Offset 9
    // becomes 0000000009, and the space before the line break belongs to the width.
    for (qsizetype offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(qsizetype(objects.size() + 1)) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// Holds a heading, a numbered list, bold text and inline code, so that a renderer has several
// kinds of markup to show.
QByteArray FileFixtures::markdown() {
    return QByteArrayLiteral("# Launch notes\n\nThree things:\n\n1. Sales **rose**\n2. Costs fell\n\n`ship --friday`\n");
}

QByteArray FileFixtures::json() {
    return QByteArrayLiteral("{\n  \"quarter\": \"Q3\",\n  \"sales\": [12, 15, 19]\n}\n");
}

// Writes a ZIP archive without compression: each entry with its header, then the central
// directory, then the end record. Entries keep their order and duplicates are not checked; an
// empty list gives just the 22-byte end record. Entry counts and name lengths are narrowed to 16
// bits, and sizes and offsets to 32, so the input must stay within those limits.
QByteArray FileFixtures::storedZip(const std::vector<std::pair<QByteArray, QByteArray>>& entries) {
    QByteArray out;
    QByteArray directory;
    for (const auto& [name, data] : entries) {
        // Where the local header of this entry begins, recorded before anything is written. After
        // a first entry with a 5-byte name and 10 bytes of data, the next offset is 30 + 5 + 10 =
        // 45.
        const quint32 offset = quint32(out.size());
        const quint32 crc = crc32(data);
        // These 26 bytes appear identically in the local header and in the central directory, so
        // they are built once and added to both, each time after that record's own signature.
        QByteArray head;
        le16(head, 20);  // version needed
        // No flag is set: sizes and checksum stand in the header itself, and names are not marked
        // as UTF-8, so they should be plain ASCII.
        le16(head, 0);   // flags
        le16(head, 0);   // stored
        le16(head, 0);   // time
        // The day sits in the low five bits and the month above it: 1 * 32 + 1 = 0x21, with year 0
        // standing for 1980. Zero would mean month 0 and day 0, which is no date.
        le16(head, 0x21); // date: 1980-01-01
        le32(head, crc);
        // Compressed and uncompressed size, equal because the data is stored as it is.
        le32(head, quint32(data.size()));
        le32(head, quint32(data.size()));
        le16(head, quint16(name.size()));
        // No extra field, so the data follows directly after the name.
        le16(head, 0);
        le32(out, 0x04034b50);
        out += head + name + data;
        le32(directory, 0x02014b50);
        // The directory record has one more version field, the version made by, before the shared
        // bytes.
        le16(directory, 20);
        directory += head;
        le16(directory, 0); // comment
        le16(directory, 0); // disk
        le16(directory, 0); // internal attributes
        le32(directory, 0); // external attributes
        le32(directory, offset);
        directory += name;
    }
    // Has to be read before the directory is appended; the end record gives readers this position.
    const quint32 start = quint32(out.size());
    out += directory;
    le32(out, 0x06054b50);
    // Two disk numbers, both zero for an archive in one piece. The entry count then appears twice,
    // for this disk and for the whole archive.
    le16(out, 0);
    le16(out, 0);
    le16(out, quint16(entries.size()));
    le16(out, quint16(entries.size()));
    le32(out, quint32(directory.size()));
    le32(out, start);
    le16(out, 0);
    return out;
}

namespace {

// The XML declaration and the namespaces shared by the Word and PowerPoint builders. They are
// filled during static initialization, so the builders must not be called from another file's
// static initializers.
const QByteArray kXml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
const QByteArray kRels = "http://schemas.openxmlformats.org/package/2006/relationships";
// Used in two ways: as the namespace of the r: prefix, and as the start of each relationship type
// in relationships().
const QByteArray kOfficeRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const QByteArray kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const QByteArray kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const QByteArray kP = "http://schemas.openxmlformats.org/presentationml/2006/main";
const QByteArray kPic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
const QByteArray kWp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";

// Each triple is id, type and target. The type is the last part of the address, so "image" ends up
// after kOfficeRel and a slash. Ids need to be unique within one list only; targets are relative
// to the folder of the part that owns the list.
QByteArray relationships(const std::vector<std::array<QByteArray, 3>>& rels) {
    QByteArray out = kXml + "<Relationships xmlns=\"" + kRels + "\">";
    for (const auto& [id, type, target] : rels)
        out += "<Relationship Id=\"" + id + "\" Type=\"" + kOfficeRel + "/" + type + "\" Target=\"" + target + "\"/>";
    return out + "</Relationships>";
}

// Takes the distinctive middle of each content type: "theme" becomes
// application/vnd.openxmlformats-officedocument.theme+xml. Part names start with a slash here,
// unlike the entry names in the archive. Pictures need no override because the png default covers
// them.
QByteArray contentTypes(const std::vector<std::pair<QByteArray, QByteArray>>& overrides) {
    QByteArray out = kXml + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                            "<Default Extension=\"png\" ContentType=\"image/png\"/>";
    for (const auto& [part, type] : overrides)
        out += "<Override PartName=\"" + part + "\" ContentType=\"application/vnd.openxmlformats-officedocument." +
               type + "+xml\"/>";
    return out + "</Types>";
}

QByteArray wordRun(const QByteArray& text, const QByteArray& props = {}) {
    return "<w:r>" + (props.isEmpty() ? QByteArray() : "<w:rPr>" + props + "</w:rPr>") +
           "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

QByteArray wordParagraph(const QByteArray& text, const QByteArray& props = {}) {
    // The properties go to the paragraph and not to its run, so they should be paragraph elements
    // such as a style, a list reference or an alignment.
    return "<w:p>" + (props.isEmpty() ? QByteArray() : "<w:pPr>" + props + "</w:pPr>") + wordRun(text) + "</w:p>";
}

// A PAGE field in a paragraph: "Page " and the number.
QByteArray pageNumberParagraph(const QByteArray& align) {
    // A field is a sequence of runs whose order matters: begin, the instruction, separate, the
    // stored result, end. The "1" is that stored result, which is shown until a program works out
    // the real page number.
    return "<w:p><w:pPr><w:jc w:val=\"" + align + "\"/></w:pPr>" + wordRun("Page ") +
           "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> PAGE "
           "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + wordRun("1") +
           "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
}

// docx() picks from these with an index modulo 3, so that number has to change with the count of
// texts.
const char* const kProse[] = {
    "The third quarter closed with revenue up eleven percent on the second, led by the hosted models "
    "and a steady rise in support contracts. Costs grew more slowly than sales for the first time this year.",
    "Hosting remains the largest cost. Moving the batch work to the night window cut the peak load by a "
    "fifth, and the new storage tier halved the price of keeping old runs.",
    "Customers asked most often for shared memory between bots and for clearer usage reports; both are "
    "planned for the next release, together with the voice input that the pilot group tested.",
};

// A picture 180 × 90 pt, inline, with its relationship id.
QByteArray wordPicture(const QByteArray& rid) {
    // Office measures drawings in units of 1/12700 point, so 180 by 90 points become 2286000 by
    // 1143000. The size is written twice below, for the space in the text and for the picture
    // itself, and both must agree.
    const QByteArray cx = QByteArray::number(180 * 12700), cy = QByteArray::number(90 * 12700);
    return "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:drawing><wp:inline><wp:extent cx=\"" + cx +
           "\" cy=\"" + cy + "\"/><wp:docPr id=\"1\" name=\"Chart\"/><a:graphic xmlns:a=\"" + kA +
           "\"><a:graphicData uri=\"" + kPic + "\"><pic:pic xmlns:pic=\"" + kPic +
           "\"><pic:nvPicPr><pic:cNvPr id=\"1\" name=\"chart.png\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>"
           "<a:blip r:embed=\"" + rid + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>"
           "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + cx + "\" cy=\"" + cy + "\"/></a:xfrm><a:prstGeom prst=\"rect\">"
           "<a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
}

// Five rows of three cells. The column width of 2600 is given per cell and in the grid, and three
// of them make the table's 7800; the unit is a twentieth of a point, so a column is 130 points
// wide.
QByteArray wordTable() {
    QByteArray rows;
    const char* cells[][3] = {{"Item", "Q2", "Q3"}, {"Hosting", "118", "120"}, {"Models", "301", "340"},
                              {"Storage", "61", "45"}, {"Support", "72", "80"}};
    // The bounds 5 and 3 repeat the shape of the array above and must follow it when rows or
    // columns are added.
    for (int r = 0; r < 5; ++r) {
        rows += "<w:tr>";
        for (int c = 0; c < 3; ++c)
            rows += "<w:tc><w:tcPr><w:tcW w:w=\"2600\" w:type=\"dxa\"/></w:tcPr>" +
                    wordParagraph(cells[r][c], r == 0 ? "<w:rPr><w:b/></w:rPr>" : QByteArray()) + "</w:tc>";
        rows += "</w:tr>";
    }
    return "<w:tbl><w:tblPr><w:tblW w:w=\"7800\" w:type=\"dxa\"/><w:tblBorders>"
           "<w:top w:val=\"single\" w:sz=\"4\" w:color=\"808080\"/><w:left w:val=\"single\" w:sz=\"4\" w:color=\"808080\"/>"
           "<w:bottom w:val=\"single\" w:sz=\"4\" w:color=\"808080\"/><w:right w:val=\"single\" w:sz=\"4\" w:color=\"808080\"/>"
           "<w:insideH w:val=\"single\" w:sz=\"4\" w:color=\"808080\"/><w:insideV w:val=\"single\" w:sz=\"4\" w:color=\"808080\"/>"
           "</w:tblBorders></w:tblPr><w:tblGrid><w:gridCol w:w=\"2600\"/><w:gridCol w:w=\"2600\"/><w:gridCol w:w=\"2600\"/>"
           "</w:tblGrid>" + rows + "</w:tbl>";
}

} // namespace

// Builds a Word document of three sections with headings, prose, a bullet list, a picture and a
// table, plus a running header and a page number in the footer. The body is written first; the
// package at the end supplies the parts its ids refer to.
QByteArray FileFixtures::docx() {
    QByteArray body;
    const char* headings[] = {"Summary", "Costs", "Plans"};
    for (int section = 0; section < 3; ++section) {
        body += wordParagraph(headings[section], "<w:pStyle w:val=\"Heading1\"/>");
        // Rotates through the three texts from a different start per section: section 1 takes 1,
        // 2, 0, 1. The second loop below goes on with 2, so no text directly follows itself.
        for (int i = 0; i < 4; ++i) body += wordParagraph(kProse[(section + i) % 3]);
        if (section == 0) {
            // The list id 1 refers to the w:num element in the numbering part, which leads on to
            // the bullet definition.
            for (const char* point : {"Revenue up 11%", "Costs up 4%", "Two new regions"})
                body += wordParagraph(point, "<w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:ilvl w:val=\"0\"/>"
                                             "<w:numId w:val=\"1\"/></w:numPr>");
            body += wordPicture("rIdImage");
        }
        if (section == 1) body += wordTable();
        for (int i = 0; i < 6; ++i) body += wordParagraph(kProse[(section + i + 1) % 3]);
        // A page break after the first two sections; leaving it out after the last one avoids a
        // trailing empty page.
        if (section < 2) body += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    }
    // The page setup must be the last element of the body. The page is A4 with margins of 1440,
    // one inch, which leaves 11906 - 2880 = 9026 for text, enough for the table's 7800.
    body += "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdHeader\"/><w:footerReference w:type=\"default\" "
            "r:id=\"rIdFooter\"/><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
            "w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr>";
    // The body, header and footer share these prefixes. The drawing prefixes a and pic are missing
    // here because wordPicture() declares them itself.
    const QByteArray ns = "xmlns:w=\"" + kW + "\" xmlns:r=\"" + kOfficeRel + "\" xmlns:wp=\"" + kWp + "\"";
    // The style ids have to match the names used in the body. Font sizes are in half points, so 22
    // is 11 points and the heading's 32 is 16 points.
    const QByteArray styles =
        kXml + "<w:styles xmlns:w=\"" + kW + "\"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Liberation Sans\" "
        "w:hAnsi=\"Liberation Sans\"/><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing "
        "w:after=\"160\" w:line=\"276\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/>"
        "<w:pPr><w:keepNext/><w:spacing w:before=\"240\" w:after=\"120\"/><w:outlineLvl w:val=\"0\"/></w:pPr>"
        "<w:rPr><w:b/><w:color w:val=\"2E75B6\"/><w:sz w:val=\"32\"/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:name w:val=\"List Paragraph\"/>"
        "<w:basedOn w:val=\"Normal\"/><w:pPr><w:ind w:left=\"720\"/></w:pPr></w:style></w:styles>";
    // The bullet sign is given as its three UTF-8 bytes, matching the encoding named in the XML
    // declaration.
    const QByteArray numbering =
        kXml + "<w:numbering xmlns:w=\"" + kW + "\"><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\">"
        "<w:start w:val=\"1\"/><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"\xE2\x80\xA2\"/><w:lvlJc w:val=\"left\"/>"
        "<w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr></w:lvl></w:abstractNum><w:num w:numId=\"1\">"
        "<w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";
    // The relationship list of the document must hold each id that the body uses: header, footer
    // and image. The picture is 480 by 240 pixels, the same two-to-one shape as its frame, so it
    // is not distorted.
    return storedZip({
        {"[Content_Types].xml",
         contentTypes({{"/word/document.xml", "wordprocessingml.document.main"},
                       {"/word/styles.xml", "wordprocessingml.styles"},
                       {"/word/numbering.xml", "wordprocessingml.numbering"},
                       {"/word/header1.xml", "wordprocessingml.header"},
                       {"/word/footer1.xml", "wordprocessingml.footer"}})},
        {"_rels/.rels", relationships({{"rId1", "officeDocument", "word/document.xml"}})},
        {"word/document.xml", kXml + "<w:document " + ns + "><w:body>" + body + "</w:body></w:document>"},
        {"word/_rels/document.xml.rels",
         relationships({{"rIdStyles", "styles", "styles.xml"},
                        {"rIdNumbering", "numbering", "numbering.xml"},
                        {"rIdHeader", "header", "header1.xml"},
                        {"rIdFooter", "footer", "footer1.xml"},
                        {"rIdImage", "image", "media/image1.png"}})},
        {"word/styles.xml", styles},
        {"word/numbering.xml", numbering},
        {"word/header1.xml", kXml + "<w:hdr " + ns + ">" + wordParagraph("Quarterly report", "<w:jc w:val=\"right\"/>") +
                                 "</w:hdr>"},
        {"word/footer1.xml", kXml + "<w:ftr " + ns + ">" + pageNumberParagraph("center") + "</w:ftr>"},
        {"word/media/image1.png", png(480, 240)},
    });
}

namespace {

// Positions and sizes are in points on a slide of 720 by 405. The id must be unique within its
// slide: 1 is the shape tree, 2 the title, 3 the body text, 4 the table and 5 the picture.
QByteArray slideText(int id, const QByteArray& name, int x, int y, int w, int h, const QByteArray& paragraphs) {
    auto emu = [](int pt) { return QByteArray::number(qint64(pt) * 12700); };
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + QByteArray::number(id) + "\" name=\"" + name +
           "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"" + emu(x) + "\" y=\"" + emu(y) +
           "\"/><a:ext cx=\"" + emu(w) + "\" cy=\"" + emu(h) + "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
           "</a:prstGeom></p:spPr><p:txBody><a:bodyPr wrap=\"square\"/><a:lstStyle/>" + paragraphs + "</p:txBody></p:sp>";
}

QByteArray slideParagraph(const QByteArray& text, int size, bool bold = false) {
    // Font sizes here are in hundredths of a point, so 32 is written as 3200.
    return "<a:p><a:r><a:rPr lang=\"en-US\" sz=\"" + QByteArray::number(size * 100) + "\"" + (bold ? " b=\"1\"" : "") +
           "/><a:t>" + text + "</a:t></a:r></a:p>";
}

// Two columns of 200 points and four rows of 40 give the frame's 400 by 160. Its left edge at 160
// centres it on the 720-point slide.
QByteArray slideTable() {
    QByteArray rows;
    const char* cells[][2] = {{"Region", "Growth"}, {"North", "12%"}, {"South", "9%"}, {"West", "14%"}};
    for (const auto& row : cells) {
        rows += "<a:tr h=\"" + QByteArray::number(40 * 12700) + "\">";
        for (const char* cell : row)
            rows += "<a:tc><a:txBody><a:bodyPr/><a:lstStyle/>" + slideParagraph(cell, 18) + "</a:txBody><a:tcPr/></a:tc>";
        rows += "</a:tr>";
    }
    const QByteArray col = QByteArray::number(200 * 12700);
    return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"Table\"/><p:cNvGraphicFramePr/><p:nvPr/>"
           "</p:nvGraphicFramePr><p:xfrm><a:off x=\"" + QByteArray::number(160 * 12700) + "\" y=\"" +
           QByteArray::number(150 * 12700) + "\"/><a:ext cx=\"" + QByteArray::number(400 * 12700) + "\" cy=\"" +
           QByteArray::number(160 * 12700) + "\"/></p:xfrm><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats."
           "org/drawingml/2006/table\"><a:tbl><a:tblPr firstRow=\"1\"/><a:tblGrid><a:gridCol w=\"" + col +
           "\"/><a:gridCol w=\"" + col + "\"/></a:tblGrid>" + rows + "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}

// 320 by 160 points starting at 200, which centres it: 200 + 320 + 200 = 720. The slide that
// contains it must have a rIdImage relationship.
QByteArray slidePicture() {
    return "<p:pic><p:nvPicPr><p:cNvPr id=\"5\" name=\"Chart\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill>"
           "<a:blip r:embed=\"rIdImage\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"" +
           QByteArray::number(200 * 12700) + "\" y=\"" + QByteArray::number(140 * 12700) + "\"/><a:ext cx=\"" +
           QByteArray::number(320 * 12700) + "\" cy=\"" + QByteArray::number(160 * 12700) +
           "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>";
}

} // namespace

// Builds a presentation whose slides repeat four layouts of content: text, table, picture, text.
// Each slide brings its own relationships and a notes page, while all share one master, layout,
// theme and picture. Zero or a negative count gives one slide.
QByteArray FileFixtures::pptx(int slides) {
    slides = std::max(1, slides);
    const QByteArray ns = "xmlns:a=\"" + kA + "\" xmlns:r=\"" + kOfficeRel + "\" xmlns:p=\"" + kP + "\"";
    // The shape tree with nothing in it, used by both the master and the layout; a tree needs its
    // group properties even when empty.
    const QByteArray emptyTree = "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
                                 "</p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld>";
    // Starts with the fixed parts; the loop adds a slide and a notes page per turn. This list, the
    // presentation's relationships and the slide ids are complete only after the loop.
    std::vector<std::pair<QByteArray, QByteArray>> overrides = {
        {"/ppt/presentation.xml", "presentationml.presentation.main"},
        {"/ppt/slideMasters/slideMaster1.xml", "presentationml.slideMaster"},
        {"/ppt/slideLayouts/slideLayout1.xml", "presentationml.slideLayout"},
        {"/ppt/theme/theme1.xml", "theme"},
    };
    std::vector<std::pair<QByteArray, QByteArray>> parts;
    std::vector<std::array<QByteArray, 3>> presentationRels = {{"rIdMaster", "slideMaster", "slideMasters/slideMaster1.xml"},
                                                               {"rIdTheme", "theme", "theme/theme1.xml"}};
    QByteArray slideIds;
    const char* titles[] = {"Quarterly review", "Growth by region", "Usage over the quarter", "Next steps"};
    const char* transitions[] = {"<p:fade/>", "<p:push dir=\"l\"/>", "<p:wipe dir=\"r\"/>", "<p:fade/>"};
    for (int i = 1; i <= slides; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Picks title, transition and content together, so the two arrays above need four entries
        // each. Slide 5 gives (5 - 1) % 4 = 0 and looks like slide 1.
        const int kind = (i - 1) % 4;
        QByteArray shapes = slideText(2, "Title", 40, 30, 640, 60, slideParagraph(titles[kind], 32, true));
        if (kind == 0)
            shapes += slideText(3, "Body", 40, 120, 640, 200,
                                slideParagraph("Revenue up 11% on the second quarter", 24) +
                                    slideParagraph("Costs up 4%", 24) + slideParagraph("Two new regions opened", 24));
        else if (kind == 1)
            shapes += slideTable();
        else if (kind == 2)
            shapes += slidePicture();
        else
            shapes += slideText(3, "Body", 40, 120, 640, 200,
                                slideParagraph("Shared memory between bots", 24) + slideParagraph("Voice input", 24));
        const QByteArray tree = "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
                                "</p:nvGrpSpPr><p:grpSpPr/>" + shapes + "</p:spTree></p:cSld>";
        parts.push_back({"ppt/slides/slide" + n + ".xml",
                         kXml + "<p:sld " + ns + ">" + tree + "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>" +
                             "<p:transition spd=\"med\">" + transitions[kind] + "</p:transition></p:sld>"});
        // Targets are relative to ppt/slides, hence the leading "../". The slide points to its
        // notes page, and the notes page points back through its own list below.
        std::vector<std::array<QByteArray, 3>> rels = {{"rIdLayout", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                                                       {"rIdNotes", "notesSlide", "../notesSlides/notesSlide" + n + ".xml"}};
        // Only the third kind of slide embeds the picture, so the others go without this
        // relationship.
        if (kind == 2) rels.push_back({"rIdImage", "image", "../media/image1.png"});
        parts.push_back({"ppt/slides/_rels/slide" + n + ".xml.rels", relationships(rels)});
        parts.push_back({"ppt/notesSlides/notesSlide" + n + ".xml",
                         kXml + "<p:notes " + ns + "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/>"
                                "<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id=\"2\" "
                                "name=\"Notes\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"body\" idx=\"1\"/></p:nvPr></p:nvSpPr>"
                                "<p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/>" +
                             slideParagraph("Speaker notes for slide " + n, 12) +
                             "</p:txBody></p:sp></p:spTree></p:cSld></p:notes>"});
        parts.push_back({"ppt/notesSlides/_rels/notesSlide" + n + ".xml.rels",
                         relationships({{"rIdSlide", "slide", "../slides/slide" + n + ".xml"}})});
        overrides.push_back({"/ppt/slides/slide" + n + ".xml", "presentationml.slide"});
        overrides.push_back({"/ppt/notesSlides/notesSlide" + n + ".xml", "presentationml.notesSlide"});
        presentationRels.push_back({"rIdSlide" + n, "slide", "slides/slide" + n + ".xml"});
        // Slide ids start at 256, the lowest value the format allows, so slide 1 gets 255 + 1. The
        // order of these elements is the order in which slides are shown.
        slideIds += "<p:sldId id=\"" + QByteArray::number(255 + i) + "\" r:id=\"rIdSlide" + n + "\"/>";
    }
    // A theme needs at least three fills, lines, effects and background fills, which is why the
    // same simple ones repeat. The line widths 6350, 12700 and 19050 are 0.5, 1 and 1.5 points.
    const QByteArray theme =
        kXml + "<a:theme xmlns:a=\"" + kA + "\" name=\"Office\"><a:themeElements><a:clrScheme name=\"Office\">"
        "<a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1><a:dk2><a:srgbClr "
        "val=\"1F3864\"/></a:dk2><a:lt2><a:srgbClr val=\"E7E6E6\"/></a:lt2><a:accent1><a:srgbClr val=\"2E75B6\"/>"
        "</a:accent1><a:accent2><a:srgbClr val=\"ED7D31\"/></a:accent2><a:accent3><a:srgbClr val=\"A5A5A5\"/></a:accent3>"
        "<a:accent4><a:srgbClr val=\"FFC000\"/></a:accent4><a:accent5><a:srgbClr val=\"5B9BD5\"/></a:accent5><a:accent6>"
        "<a:srgbClr val=\"70AD47\"/></a:accent6><a:hlink><a:srgbClr val=\"0563C1\"/></a:hlink><a:folHlink><a:srgbClr "
        "val=\"954F72\"/></a:folHlink></a:clrScheme><a:fontScheme name=\"Office\"><a:majorFont><a:latin "
        "typeface=\"Liberation Sans\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont><a:minorFont><a:latin "
        "typeface=\"Liberation Sans\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont></a:fontScheme>"
        "<a:fmtScheme name=\"Office\"><a:fillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill>"
        "<a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:fillStyleLst>"
        "<a:lnStyleLst><a:ln w=\"6350\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln><a:ln w=\"12700\">"
        "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln><a:ln w=\"19050\"><a:solidFill><a:schemeClr "
        "val=\"phClr\"/></a:solidFill></a:ln></a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle>"
        "<a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst>"
        "<a:bgFillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/>"
        "</a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:bgFillStyleLst></a:fmtScheme>"
        "</a:themeElements></a:theme>";
    // Put in front once the loop has finished, since the content types and the presentation part
    // depend on all slides. Master and layout ids share one range that begins at 2147483648, so
    // they must differ from each other. Master and layout also refer to each other through their
    // relationship lists.
    parts.insert(parts.begin(),
                 {{"[Content_Types].xml", contentTypes(overrides)},
                  {"_rels/.rels", relationships({{"rId1", "officeDocument", "ppt/presentation.xml"}})},
                  {"ppt/presentation.xml",
                   kXml + "<p:presentation " + ns + "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" "
                          "r:id=\"rIdMaster\"/></p:sldMasterIdLst><p:sldIdLst>" + slideIds +
                       "</p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"5143500\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>"
                       "</p:presentation>"},
                  {"ppt/_rels/presentation.xml.rels", relationships(presentationRels)},
                  {"ppt/slideMasters/slideMaster1.xml",
                   kXml + "<p:sldMaster " + ns + ">" + emptyTree +
                       "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
                       "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
                       "folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rIdLayout\"/>"
                       "</p:sldLayoutIdLst></p:sldMaster>"},
                  {"ppt/slideMasters/_rels/slideMaster1.xml.rels",
                   relationships({{"rIdLayout", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                                  {"rIdTheme", "theme", "../theme/theme1.xml"}})},
                  {"ppt/slideLayouts/slideLayout1.xml",
                   kXml + "<p:sldLayout " + ns + " type=\"blank\">" + emptyTree +
                       "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>"},
                  {"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                   relationships({{"rIdMaster", "slideMaster", "../slideMasters/slideMaster1.xml"}})},
                  {"ppt/theme/theme1.xml", theme},
                  {"ppt/media/image1.png", png(640, 320)}});
    return storedZip(parts);
}

// Builds a workbook with a budget sheet and a notes sheet. Texts are stored inline in their cells,
// so the package needs no shared string part, and it has no styles part either.
QByteArray FileFixtures::xlsx() {
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray sheetType = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
    QByteArray budget = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + main +
                        "\"><cols><col min=\"1\" max=\"1\" width=\"18\" customWidth=\"1\"/></cols><sheetData>"
                        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Item</t></is></c>"
                        "<c r=\"B1\" t=\"inlineStr\"><is><t>Amount</t></is></c></row>";
    // Names and amounts are matched by index, and the loop runs over exactly four.
    const char* items[] = {"Hosting", "Models", "Storage", "Support"};
    const int amounts[] = {120, 340, 45, 80};
    for (int i = 0; i < 4; ++i) {
        // Row 1 holds the headings, so index 0 goes to row 2 and the last item to row 5.
        const QByteArray r = QByteArray::number(i + 2);
        budget += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>" + items[i] +
                  "</t></is></c><c r=\"B" + r + "\"><v>" + QByteArray::number(amounts[i]) + "</v></c></row>";
    }
    // The stored result must agree with the amounts, 120 + 340 + 45 + 80 = 585, because a viewer
    // that does not calculate shows it as it is. A further item would also change the formula's
    // range and this row's number.
    budget += "<row r=\"6\"><c r=\"A6\" t=\"inlineStr\"><is><t>Total</t></is></c>"
              "<c r=\"B6\"><f>SUM(B2:B5)</f><v>585</v></c></row></sheetData></worksheet>";
    const QByteArray notes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + main +
                             "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Prepared by the "
                             "demo bot</t></is></c></row></sheetData></worksheet>";
    // Relationship ids count per list: rId1 means the workbook in the package's list but the first
    // sheet in the workbook's own. There rId1 and rId2 tie the names Budget and Notes to their
    // sheet files.
    return storedZip({
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
         "content-types\"><Default Extension=\"rels\" ContentType=\"application/"
         "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override PartName=\"/xl/worksheets/"
         "sheet1.xml\" ContentType=\"" + sheetType + "\"/><Override PartName=\"/xl/worksheets/sheet2.xml\" "
         "ContentType=\"" + sheetType + "\"/></Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
         "2006/relationships\"><Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" "
         "Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
         "\"><sheets><sheet name=\"Budget\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Notes\" sheetId=\"2\" "
         "r:id=\"rId2\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
         "2006/relationships\"><Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/"
         "sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet2.xml\"/>"
         "</Relationships>"},
        {"xl/worksheets/sheet1.xml", budget},
        {"xl/worksheets/sheet2.xml", notes},
    });
}

} // namespace vudozor::fake
