# Bundles the client's fonts into the program as Qt resources, taken from Debian's font packages
# at configure time (fonts-quicksand, fonts-jetbrains-mono, fonts-material-design-icons-iconfont),
# and generates the icon-name table from the icon font's code-point list. The folders can be
# pointed elsewhere (a Windows build supplies the same files).
include(FontResources)

set(VUDOZOR_UI_FONT_DIR "/usr/share/fonts/truetype/quicksand" CACHE PATH "Folder of the Quicksand TTF files")
set(VUDOZOR_CODE_FONT_DIR "/usr/share/fonts/truetype/jetbrains-mono" CACHE PATH "Folder of the JetBrains Mono TTF files")
set(VUDOZOR_ICON_FONT "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"
    CACHE FILEPATH "The Material Icons font")
set(VUDOZOR_ICON_CODEPOINTS "/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss"
    CACHE FILEPATH "The Material Icons code-point list")

function(vudozor_add_app_assets target)
  set(fonts
    ${VUDOZOR_UI_FONT_DIR}/Quicksand-Regular.ttf
    ${VUDOZOR_UI_FONT_DIR}/Quicksand-Medium.ttf
    ${VUDOZOR_UI_FONT_DIR}/Quicksand-Bold.ttf
    ${VUDOZOR_CODE_FONT_DIR}/JetBrainsMono-Regular.ttf
    ${VUDOZOR_CODE_FONT_DIR}/JetBrainsMono-Medium.ttf
    ${VUDOZOR_CODE_FONT_DIR}/JetBrainsMono-Bold.ttf
    ${VUDOZOR_ICON_FONT})
  vudozor_add_font_resources(${target} FOLDER assets QRC app_fonts.qrc PREFIX /vudozor
    HINT "Debian font packages" FONTS ${fonts})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/assets)

  if(NOT EXISTS ${VUDOZOR_ICON_CODEPOINTS})
    message(FATAL_ERROR "Icon code points ${VUDOZOR_ICON_CODEPOINTS} are missing: run scripts/setup.sh")
  endif()
  file(STRINGS ${VUDOZOR_ICON_CODEPOINTS} lines REGEX "^[ \t]*\"[a-z0-9_]+\": [0-9a-f]+,?$")
  set(table "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*\"([a-z0-9_]+)\": ([0-9a-f]+),?$" "{\"\\1\", 0x\\2}," entry "${line}")
    string(APPEND table "${entry}\n")
  endforeach()
  file(WRITE ${out}/material_icon_names.inc.in "${table}")
  configure_file(${out}/material_icon_names.inc.in ${out}/material_icon_names.inc COPYONLY)

  target_include_directories(${target} PRIVATE ${out})
endfunction()
