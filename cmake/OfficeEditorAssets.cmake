# Bundles the editors' fourteen font files (the Liberation families and Noto Naskh Arabic) into
# the editor library as Qt resources under /packages/kivo_office_editor/fonts/, taken from Debian's
# fonts-liberation2 and fonts-noto-core at configure time. The folders can be pointed elsewhere
# (a Windows build supplies the same files).
set(KIVO_LIBERATION_FONT_DIR "/usr/share/fonts/truetype/liberation2" CACHE PATH "Folder of the Liberation TTF files")
set(KIVO_NOTO_FONT_DIR "/usr/share/fonts/truetype/noto" CACHE PATH "Folder of the Noto Naskh Arabic TTF files")

function(kivo_add_editor_fonts target)
  set(fonts)
  foreach(family Sans Serif Mono)
    foreach(face Regular Bold Italic BoldItalic)
      list(APPEND fonts ${KIVO_LIBERATION_FONT_DIR}/Liberation${family}-${face}.ttf)
    endforeach()
  endforeach()
  list(APPEND fonts ${KIVO_NOTO_FONT_DIR}/NotoNaskhArabic-Regular.ttf ${KIVO_NOTO_FONT_DIR}/NotoNaskhArabic-Bold.ttf)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/editor_assets)
  file(MAKE_DIRECTORY ${out}/fonts)
  set(entries "")
  foreach(font IN LISTS fonts)
    if(NOT EXISTS ${font})
      message(FATAL_ERROR "Font ${font} is missing: run scripts/setup.sh (fonts-liberation2, fonts-noto-core)")
    endif()
    get_filename_component(name ${font} NAME)
    configure_file(${font} ${out}/fonts/${name} COPYONLY)
    string(APPEND entries "    <file>fonts/${name}</file>\n")
  endforeach()
  file(WRITE ${out}/office_editor_fonts.qrc.in
    "<RCC>\n  <qresource prefix=\"/packages/kivo_office_editor\">\n${entries}  </qresource>\n</RCC>\n")
  configure_file(${out}/office_editor_fonts.qrc.in ${out}/office_editor_fonts.qrc COPYONLY)
  target_sources(${target} PRIVATE ${out}/office_editor_fonts.qrc)
endfunction()
