# Bundles the editors' fourteen font files (the Liberation families and Noto Naskh Arabic) into
# the editor library as Qt resources under /packages/kivo_office_editor/fonts/, taken from Debian's
# fonts-liberation2 and fonts-noto-core at configure time. The folders can be pointed elsewhere
# (a Windows build supplies the same files).
include(FontResources)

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
  vudozor_add_font_resources(${target} FOLDER editor_assets QRC office_editor_fonts.qrc
    PREFIX /packages/kivo_office_editor HINT "fonts-liberation2, fonts-noto-core" FONTS ${fonts})
endfunction()
