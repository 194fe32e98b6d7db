# Read by ctest after each test program's discovered tests, while <program>_TESTS lists them:
# gives the known long tests a cost, so that ctest starts them first and the run does not end in
# one long tail. Costs are relative: the seconds each took on two busy cores. After a run ctest
# keeps measured costs of its own (Testing/Temporary/CTestCostData.txt), which take over from these.
#
# Each entry: a regular expression over the test's full name, then its cost.
set(vudozor_long_tests
  # Corpus sweeps against peer programs (libxml2, pdftotext, LibreOffice) and full recalculations.
  "^XmlPullReaderCorpus\\.EventStreamsEqualLibxml2$" 75
  "^PdfTextCorpusTest\\." 70
  "^FormulaIncrementalRecalc\\.CorpusEditsEqualAFullRecalculation$" 70
  "^Shards/WordCanvasCorpusTest\\." 60
  "^WordNumberingCorpus\\." 60
  "^SlideEditorCorpus\\." 45
  "^Shards/SheetGridCorpusPaintTest\\." 30
  "^WordEditorControllerTest\\.BlockRelayoutTakesPagesOverAtAnotherIndexAndEqualsAFullLayout$" 30
  "^RawDeflate\\.InflatesFiftyMegabytes$" 28
  "^PdfInteractiveTest\\.CorpusLinksFieldsAndAttachments$" 22
  "^PdfFiltersTest\\.BombsStopAtTheCap$" 21
  "^WordEditorControllerTest\\.ParagraphFastPathEqualsTheEngineLocalRelayoutOverRandomEdits$" 20
  "^PdfCorpusTest\\.EveryFileOpensOrFailsByNameAndAgreesWithQpdf$" 18
  "^PdfCorpusTest\\.MutatedFilesEndInAFileOrANamedError$" 15
  "^PdfDisplayListsTest\\.CorpusPagesUnderLimits$" 18
  "^FileScenarioTest\\.OfficeFixturesConvertWithLibreOffice$" 13
  "^Kinds/OfficeIsolateOpenCorpusTest\\." 10
  "^WordEditorControllerTest\\.BlockRelayoutEqualsAFullLayoutOverRandomAddsAndRemoves$" 12
  "^OfficeClipboardTest\\.HtmlFromLibreOffice" 12
  "^WordLayoutCorpus\\.EveryReadablePackageLaysOut$" 12
  "^SheetDeserializerCorpus\\.EveryWorkbookReadsItsCachedValues$" 11
  "^PdfCffHostFontTools\\.PreparesEveryFontProgramOfTheCorpus$" 11
  "^SheetGridPainter\\.ScrollingALongSheetEndToEndStoresNothing$" 11
  "^RawDeflate\\.InflatesWhatZlibWritesAtEveryLevel$" 10
)
foreach(vudozor_list IN ITEMS kivo_engine_tests_TESTS kivo_editor_tests_TESTS vudozor_core_tests_TESTS
        vudozor_ui_tests_TESTS vudozor_screen_tests_TESTS)
  foreach(vudozor_test IN LISTS ${vudozor_list})
    set(vudozor_rest ${vudozor_long_tests})
    while(vudozor_rest)
      list(POP_FRONT vudozor_rest vudozor_pattern vudozor_cost)
      if(vudozor_test MATCHES "${vudozor_pattern}")
        set_tests_properties("${vudozor_test}" PROPERTIES COST ${vudozor_cost})
        break()
      endif()
    endwhile()
  endforeach()
endforeach()
