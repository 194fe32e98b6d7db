/*
 * Exports a two-row summary to CSV, has LibreOffice turn that file into a workbook, and reads the
 * workbook back with openpyxl to see what a spreadsheet user would get. The steps share a
 * temporary folder, and the later ones need the file left there by the one before. The Python
 * script prints the cells as JSON with value and type, and the final checks run on that JSON.
 */
#include "app/data/usage/usage_csv.h"
#include "app/data/usage/usage_summary.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vudozor;

namespace {

// An owner decides the kind: with one the row is a routine, without one a bot. The total is also
// stored as input, so the same number shows up in two columns.
Json row(const char* date, const char* nodeName, const char* name, int64_t total, const char* owner = nullptr) {
    Json entity{{"kind", owner ? "routine" : "bot"}, {"id", "e1"}, {"name", name}};
    if (owner) entity["ownerName"] = owner;
    return Json{{"entity", entity},
                {"nodeId", "n1"},
                {"nodeName", nodeName},
                {"date", date},
                {"tokens", {{"input", total}, {"output", 0}, {"cacheRead", 0}, {"cacheWrite", 0}}},
                {"total", total},
                {"unavailable", 0}};
}

// A Python with openpyxl: the one on the path, else the system's (where python3-openpyxl goes).
QString pythonWithOpenpyxl() {
    for (const QString& candidate : {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}) {
        QProcess python;
        python.start(candidate, {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
        // A program that is missing, hangs for 30 seconds, crashes or lacks the module fails one
        // of these conditions, and the loop goes on to the next candidate.
        if (python.waitForFinished(30000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0)
            return candidate;
    }
    // An empty name means no usable Python was found; the test then skips itself.
    return {};
}

} // namespace

// The exported file as a spreadsheet program reads it: LibreOffice converts it to a workbook,
// which openpyxl reads back. Needs LibreOffice (bench/install_libreoffice.sh); skipped without it.
TEST(UsageExportFile, LibreOfficeReadsTheColumns) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    const QString pythonProgram = pythonWithOpenpyxl();
    if (soffice.isEmpty() || pythonProgram.isEmpty()) GTEST_SKIP() << "LibreOffice or python3-openpyxl is not installed";

    Json json{{"from", "2026-01-01"},
              {"to", "2026-01-30"},
              {"totals", {{"tokens", {{"input", 0}, {"output", 0}, {"cacheRead", 0}, {"cacheWrite", 0}}},
                          {"total", 0},
                          {"unavailable", 0}}}};
    json["rows"] = Json::array({row("2026-01-02", "书房笔记本", "研究助理", 1234567),
                                row("2026-01-03", "Desk", "=1+1", 42, "Mia")});
    const UsageSummary summary(json);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString csvPath = dir.filePath(usageCsvFileName(summary));
    {
        // The inner block closes the file, which flushes it before LibreOffice opens it.
        QFile file(csvPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(usageCsv(summary));
    }
    QProcess convert;
    convert.setProcessChannelMode(QProcess::MergedChannels);
    // A profile of its own: no first-start wizard and no lock shared with another run.
    convert.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                            QStringLiteral("--headless"), QStringLiteral("--infilter=CSV:44,34,76,1"),
                            QStringLiteral("--convert-to"), QStringLiteral("xlsx"), QStringLiteral("--outdir"),
                            dir.path(), csvPath});
    ASSERT_TRUE(convert.waitForFinished(300000)) << "LibreOffice did not finish";
    // The converter keeps the base name of the CSV, here built from the from and to dates, and
    // changes the extension.
    const QString xlsx = dir.filePath(QStringLiteral("vudozor-2026-01-01-2026-01-30.xlsx"));
    ASSERT_TRUE(QFile::exists(xlsx)) << convert.readAll().toStdString();

    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(pythonProgram,
                 {QStringLiteral("-c"), QStringLiteral(R"PY(
import json, sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).active
rows = [[{"v": c.value, "t": c.data_type} for c in r] for r in sheet.iter_rows()]
print(json.dumps({"columns": sheet.max_column, "rows": rows}, ensure_ascii=False, default=str))
)PY"),
                  xlsx});
    ASSERT_TRUE(python.waitForFinished(60000));
    // Error output is merged in, so a Python traceback shows in the failure message below; a
    // successful run has to print nothing but the JSON.
    const QByteArray out = python.readAll();
    ASSERT_EQ(python.exitCode(), 0) << out.toStdString();
    const Json read = Json::parse(out.toStdString());
    EXPECT_EQ(read["columns"], 13);
    const Json& rows = read["rows"];
    ASSERT_EQ(rows.size(), 3u);
    const char* headers[] = {"date", "node_id", "node", "kind", "entity_id", "owner", "name",
                             "input", "output", "cache_read", "cache_write", "total", "unavailable"};
    // The first header must be plain date, which also shows that the byte order mark was not taken
    // into the cell.
    for (size_t i = 0; i < 13; ++i) EXPECT_EQ(rows[0][i]["v"], headers[i]) << i;
    EXPECT_EQ(rows[1][2]["v"], "书房笔记本");
    EXPECT_EQ(rows[1][6]["v"], "研究助理");
    // Counts are numbers; the formula-like name stays text.
    EXPECT_EQ(rows[1][7]["t"], "n");
    EXPECT_EQ(rows[1][7]["v"], 1234567);
    EXPECT_EQ(rows[2][11]["v"], 42);
    EXPECT_EQ(rows[2][6]["t"], "s");
    // The CSV carries an apostrophe before =1+1, which the import may keep as part of the text, so
    // the check looks for the name inside the value.
    EXPECT_NE(rows[2][6]["v"].get<std::string>().find("=1+1"), std::string::npos);
    EXPECT_EQ(rows[2][5]["v"], "Mia");
}
