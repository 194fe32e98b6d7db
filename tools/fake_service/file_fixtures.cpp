#include "tools/fake_service/file_fixtures.h"

#include <QtEndian>
#include <array>
#include <vector>

namespace vudozor::fake {

namespace {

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

void chunk(QByteArray& out, const char* type, const QByteArray& data) {
    put32(out, quint32(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    out.append(typed);
    put32(out, FileFixtures::crc32(typed));
}

} // namespace

quint32 FileFixtures::crc32(const QByteArray& data, quint32 seed) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = seed ^ 0xFFFFFFFFu;
    for (char byte : data) crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QByteArray FileFixtures::png(int width, int height) {
    QByteArray raw;
    raw.reserve((width * 3 + 1) * height);
    for (int y = 0; y < height; ++y) {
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
    header.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    chunk(out, "IHDR", header);
    // qCompress gives a zlib stream after a four-byte length of its own.
    chunk(out, "IDAT", qCompress(raw).mid(4));
    chunk(out, "IEND", {});
    return out;
}

QByteArray FileFixtures::svg() {
    return QByteArrayLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"120\" viewBox=\"0 0 200 120\">"
        "<rect width=\"200\" height=\"120\" rx=\"16\" fill=\"#3C7DD9\"/>"
        "<circle cx=\"60\" cy=\"60\" r=\"30\" fill=\"#E25C4B\"/></svg>");
}

QByteArray FileFixtures::pdf() {
    const std::vector<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        [] {
            const QByteArray text = "BT /F1 24 Tf 40 100 Td (Quarterly) Tj ET";
            return "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream";
        }(),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray out("%PDF-1.4\n");
    std::vector<qsizetype> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += QByteArray::number(qsizetype(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(qsizetype(objects.size() + 1)) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(qsizetype(objects.size() + 1)) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

QByteArray FileFixtures::markdown() {
    return QByteArrayLiteral("# Launch notes\n\nThree things:\n\n1. Sales **rose**\n2. Costs fell\n\n`ship --friday`\n");
}

QByteArray FileFixtures::json() {
    return QByteArrayLiteral("{\n  \"quarter\": \"Q3\",\n  \"sales\": [12, 15, 19]\n}\n");
}

QByteArray FileFixtures::storedZip(const std::vector<std::pair<QByteArray, QByteArray>>& entries) {
    QByteArray out;
    QByteArray directory;
    for (const auto& [name, data] : entries) {
        const quint32 offset = quint32(out.size());
        const quint32 crc = crc32(data);
        QByteArray head;
        le16(head, 20);  // version needed
        le16(head, 0);   // flags
        le16(head, 0);   // stored
        le16(head, 0);   // time
        le16(head, 0x21); // date: 1980-01-01
        le32(head, crc);
        le32(head, quint32(data.size()));
        le32(head, quint32(data.size()));
        le16(head, quint16(name.size()));
        le16(head, 0);
        le32(out, 0x04034b50);
        out += head + name + data;
        le32(directory, 0x02014b50);
        le16(directory, 20);
        directory += head;
        le16(directory, 0); // comment
        le16(directory, 0); // disk
        le16(directory, 0); // internal attributes
        le32(directory, 0); // external attributes
        le32(directory, offset);
        directory += name;
    }
    const quint32 start = quint32(out.size());
    out += directory;
    le32(out, 0x06054b50);
    le16(out, 0);
    le16(out, 0);
    le16(out, quint16(entries.size()));
    le16(out, quint16(entries.size()));
    le32(out, quint32(directory.size()));
    le32(out, start);
    le16(out, 0);
    return out;
}

QByteArray FileFixtures::docx() {
    return storedZip({
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
         "content-types\"><Default Extension=\"rels\" ContentType=\"application/"
         "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
         "2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
         "wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>Quarterly report</w:t></w:r></w:p></w:body>"
         "</w:document>"},
    });
}

QByteArray FileFixtures::xlsx() {
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray sheetType = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
    QByteArray budget = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + main +
                        "\"><cols><col min=\"1\" max=\"1\" width=\"18\" customWidth=\"1\"/></cols><sheetData>"
                        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Item</t></is></c>"
                        "<c r=\"B1\" t=\"inlineStr\"><is><t>Amount</t></is></c></row>";
    const char* items[] = {"Hosting", "Models", "Storage", "Support"};
    const int amounts[] = {120, 340, 45, 80};
    for (int i = 0; i < 4; ++i) {
        const QByteArray r = QByteArray::number(i + 2);
        budget += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>" + items[i] +
                  "</t></is></c><c r=\"B" + r + "\"><v>" + QByteArray::number(amounts[i]) + "</v></c></row>";
    }
    budget += "<row r=\"6\"><c r=\"A6\" t=\"inlineStr\"><is><t>Total</t></is></c>"
              "<c r=\"B6\"><f>SUM(B2:B5)</f><v>585</v></c></row></sheetData></worksheet>";
    const QByteArray notes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + main +
                             "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Prepared by the "
                             "demo bot</t></is></c></row></sheetData></worksheet>";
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
