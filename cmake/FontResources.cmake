# Copies font files into the build folder at configure time and adds them to a target as one Qt
# resource file: FOLDER under the current binary folder, QRC the resource file's name, PREFIX the
# resource prefix, HINT what to install when a font is missing, FONTS the files.
function(vudozor_add_font_resources target)
  cmake_parse_arguments(ARG "" "FOLDER;QRC;PREFIX;HINT" "FONTS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${ARG_FOLDER})
  file(MAKE_DIRECTORY ${out}/fonts)
  set(entries "")
  foreach(font IN LISTS ARG_FONTS)
    if(NOT EXISTS ${font})
      message(FATAL_ERROR "Font ${font} is missing: run scripts/setup.sh (${ARG_HINT})")
    endif()
    get_filename_component(name ${font} NAME)
    configure_file(${font} ${out}/fonts/${name} COPYONLY)
    string(APPEND entries "    <file>fonts/${name}</file>\n")
  endforeach()
  file(WRITE ${out}/${ARG_QRC}.in "<RCC>\n  <qresource prefix=\"${ARG_PREFIX}\">\n${entries}  </qresource>\n</RCC>\n")
  configure_file(${out}/${ARG_QRC}.in ${out}/${ARG_QRC} COPYONLY)
  # Megabytes of font data compiled as a C++ array keep one core busy for tens of seconds; rcc's
  # second pass writes them into an object file of its own instead, in well under a second.
  qt6_add_big_resources(objects ${out}/${ARG_QRC})
  target_sources(${target} PRIVATE ${objects})
endfunction()
