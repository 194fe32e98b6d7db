// The opening worker: the model comes back from a thread of its own with every stage reported on
// the caller's thread while that thread stays free; a failure arrives as the exception the opening
// raised; a receiver that goes away mid-opening drops the result and stops the worker; no thread,
// no opening.
#include "office_editor/core/office_isolate_open.h"

#include "bench/office_open_packages.h"
#include "office_engine/crypto/office_crypto.h"
#include "office_engine/opc/office_repair.h"
#include "office_engine/pdf/io/pdf_open_payload.h"
#include "office_engine/sheet/model/sml_workbook.h"
#include "office_engine/slide/model/pml_presentation.h"
#include "office_engine/word/wml_document.h"
#include "tests/office_engine/support/pdf_builder.h"
#include "tests/support/async_test.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <time.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace kivo;
using vudozor::test::runTask;
using vudozor::test::start;

namespace {

using Stages = std::vector<std::pair<double, std::string>>;

// Records each stage and whether it arrived on the caller's thread.
struct StageLog {
    Stages stages;
    bool offThread = false;
    OfficeIsolateOpen::Progress callback() {
        return [this](const OfficeOpenProgress& p) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) offThread = true;
            stages.emplace_back(p.fraction, std::string(p.stage));
        };
    }
};

double cpuMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double threadCpuMs() { return cpuMs(CLOCK_THREAD_CPUTIME_ID); }

// Runs a task to its end in a blocking event loop: the thread sleeps until an event arrives, so
// its processor time is what the events cost.
template <typename T>
T runInEventLoop(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    [](QCoro::Task<T> t, std::optional<T>& v, std::exception_ptr& e, bool& d, QEventLoop& l) -> QCoro::Task<void> {
        try {
            v.emplace(co_await std::move(t));
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
        l.quit();
    }(std::move(task), value, error, done, loop);
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}

// How busy the caller's thread was while an opening ran: the longest stretch of its processor time
// between two ticks of a 10 ms timer on it, against the processor time the whole opening took (all
// threads). Both are processor time, which a loaded or slow machine stretches alike, so their
// ratio says how much of the work held the caller's thread at once whatever the machine.
struct Busy {
    double longestMs = 0;
    double openingMs = 0;
    double share() const { return openingMs > 0 ? longestMs / openingMs : 1; }
};

template <typename T>
T openWhileTicking(QCoro::Task<T> task, Busy& busy) {
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    double lastCpu = threadCpuMs();
    const double processStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    busy = {};
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double cpu = threadCpuMs();
        busy.longestMs = std::max(busy.longestMs, cpu - lastCpu);
        lastCpu = cpu;
    });
    ticker.start(10);
    T result = runInEventLoop(std::move(task));
    busy.longestMs = std::max(busy.longestMs, threadCpuMs() - lastCpu);
    busy.openingMs = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    std::printf("[ longest busy stretch of the caller's thread: %.1f ms of the opening's %.1f ms processor time ]\n",
                busy.longestMs, busy.openingMs);
    return result;
}

std::shared_ptr<ByteBuffer> corpusFile(const char* relative) {
    const auto path = std::filesystem::path(VUDOZOR_CORPUS_DIR) / relative;
    if (!std::filesystem::exists(path)) return nullptr;
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(OfficeIsolateOpenTest, AThousandPageDocumentReportsEveryStageOnTheCallersThreadWhileItStaysFree) {
    OfficeIsolateOpen service;
    QObject receiver;
    StageLog log;
    Busy busy;
    WordOpenPayload payload = openWhileTicking(service.word(&receiver, bench::open::wordDocument(1000), log.callback()), busy);
    ASSERT_TRUE(payload.document);
    EXPECT_EQ(log.stages, (Stages{{0.16, "archive"}, {0.42, "document"}, {0.72, "layout"}, {0.92, "apply"}}));
    EXPECT_FALSE(log.offThread);
    // Never held for more than a twentieth of the opening at once (opening here would hold it all).
    EXPECT_LE(busy.share(), 0.05);
}

TEST(OfficeIsolateOpenTest, AHundredThousandFormulaWorkbookReportsEveryStageWhileTheCallersThreadStaysFree) {
    OfficeIsolateOpen service;
    QObject receiver;
    StageLog log;
    Busy busy;
    auto workbook = openWhileTicking(service.sheet(&receiver, bench::open::formulaWorkbook(), log.callback()), busy);
    ASSERT_TRUE(workbook);
    EXPECT_EQ(log.stages, (Stages{{0.16, "archive"}, {0.42, "document"}, {0.72, "formulas"}, {0.92, "apply"}}));
    EXPECT_FALSE(log.offThread);
    EXPECT_LE(busy.share(), 0.05);
    const auto* cell = workbook->sheets[0]->findCell(sheet::SmlCellRef::parse("E3"));
    ASSERT_NE(cell, nullptr);
    EXPECT_NEAR(*cell->asNumber(), 1.05 * 3 + 4.5, 1e-9); // Rate × A3 + D3, D3 = Data!A3 × 3
}

TEST(OfficeIsolateOpenTest, EachKindComesBackWithItsModel) {
    OfficeIsolateOpen service;
    QObject receiver;
    auto deck = runTask(service.presentation(&receiver, bench::open::deck(3)));
    ASSERT_TRUE(deck);
    EXPECT_EQ(deck->slides.size(), 3u);
    StageLog log;
    kivo::testing::PdfBuilder pdf;
    pdf.pageDocument(1);
    auto result = runTask(service.open(&receiver, std::make_shared<ByteBuffer>(pdf.build()), "pdf", log.callback()));
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<pdf::PdfOpenPayload>>(result));
    EXPECT_EQ(log.stages, (Stages{{0.16, "archive"}, {0.42, "xref"}, {0.72, "display"}, {0.92, "apply"}}));
    // Without a receiver the opening belongs to the caller alone.
    EXPECT_TRUE(runTask(service.word(nullptr, bench::open::wordDocument(1))).document);
}

TEST(OfficeIsolateOpenTest, AFailureArrivesAsTheExceptionTheOpeningRaised) {
    OfficeIsolateOpen service;
    QObject receiver;
    const std::string text = "no package";
    EXPECT_THROW(runTask(service.word(&receiver, std::make_shared<ByteBuffer>(text.begin(), text.end()))), OfficeRepairException);

    StageLog log;
    try {
        runTask(service.open(&receiver, bench::open::wordDocument(1), "Word", log.callback()));
        ADD_FAILURE() << "opened";
    } catch (const StateError& e) {
        EXPECT_EQ(e.toString(), "Bad state: Unknown open kind: Word");
    }
    EXPECT_EQ(log.stages, (Stages{{0.16, "archive"}, {0.42, "document"}}));

    if (auto encrypted = corpusFile("docx/msoffcrypto-tool/inputs/example_password.docx")) {
        EXPECT_THROW(runTask(service.word(&receiver, encrypted)), OfficePasswordRequiredException);
    }
}

TEST(OfficeIsolateOpenTest, AReceiverDestroyedMidOpeningDropsTheResultAndStopsTheWorker) {
    OfficeIsolateOpen service;
    auto* receiver = new QObject;
    StageLog log;
    int afterDispose = 0;
    bool disposed = false;
    auto progress = [&](const OfficeOpenProgress& p) {
        if (disposed) ++afterDispose;
        log.stages.emplace_back(p.fraction, std::string(p.stage));
        if (p.stage == "archive") {
            delete receiver;
            disposed = true;
        }
    };
    auto outcome = start(service.word(receiver, bench::open::wordDocument(300), progress));
    ASSERT_TRUE(vudozor::test::waitFor([&] { return outcome->done; }, 600000));
    ASSERT_TRUE(outcome->error);
    EXPECT_THROW(std::rethrow_exception(outcome->error), OfficeOpenCancelled);
    EXPECT_FALSE(outcome->value);
    // The worker stops at its next stage and its thread is collected.
    ASSERT_TRUE(vudozor::test::waitFor([&] { return service.runningCount() == 0; }, 600000));
    EXPECT_EQ(afterDispose, 0);
    EXPECT_EQ(log.stages, (Stages{{0.16, "archive"}}));
}

TEST(OfficeIsolateOpenTest, DestroyingTheServiceGivesUpItsOpenings) {
    std::shared_ptr<vudozor::test::Outcome<WordOpenPayload>> outcome;
    QObject receiver;
    {
        OfficeIsolateOpen service;
        outcome = start(service.word(&receiver, bench::open::wordDocument(200)));
    }
    ASSERT_TRUE(vudozor::test::waitFor([&] { return outcome->done; }, 600000));
    EXPECT_THROW(std::rethrow_exception(outcome->error), OfficeOpenCancelled);
}

TEST(OfficeIsolateOpenTest, WithoutAThreadTheOpeningFailsInsteadOfRunningOnTheCallersThread) {
    bool decodedHere = false;
    OfficeIsolateOpen service([](QThread&) { return false; });
    QObject receiver;
    try {
        runTask(service.word(&receiver, bench::open::wordDocument(1), [&](const OfficeOpenProgress&) { decodedHere = true; }));
        ADD_FAILURE() << "opened";
    } catch (const StateError& e) {
        EXPECT_EQ(e.toString(), "Bad state: The document could not be opened: no worker thread could be started");
    }
    EXPECT_FALSE(decodedHere);
    EXPECT_EQ(service.runningCount(), 0u);
}
