# The program's icon set, made at build time from berthlark.svg: the PNG sizes the desktop asks
# for and the ones the configuration lists as bundle icons, the window's default icon (compiled
# into the program as a GResource) and the Linux desktop entry, with install rules for both.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

set(ICON_SVG ${CMAKE_CURRENT_LIST_DIR}/berthlark.svg)
set(ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(APP_JSON ${CMAKE_SOURCE_DIR}/core/config/app.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${APP_JSON})
file(READ ${APP_JSON} app_json)
string(JSON ICON_ID GET "${app_json}" identifier)
string(JSON PRODUCT_NAME GET "${app_json}" product_name)

# file name -> pixel size. Desktop sizes first; then every bundle icon, which must be one of
# NxN.png or NxN@2x.png under icons/ (a path the build cannot make fails here, not at packaging).
set(DESKTOP_SIZES 16 24 32 48 64 128 256 512)
set(WINDOW_SIZES 16 32 48 64 128 256)
set(icon_names)
set(icon_sizes)
foreach(size IN LISTS DESKTOP_SIZES)
  list(APPEND icon_names "${size}x${size}.png")
  list(APPEND icon_sizes ${size})
endforeach()
string(JSON bundle_count LENGTH "${app_json}" bundle_icons)
math(EXPR bundle_last "${bundle_count} - 1")
foreach(i RANGE ${bundle_last})
  string(JSON path GET "${app_json}" bundle_icons ${i})
  if(NOT path MATCHES "^icons/([0-9]+)x([0-9]+)(@2x)?\\.png$" OR NOT CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
    message(FATAL_ERROR "bundle icon ${path}: the build makes icons/NxN.png and icons/NxN@2x.png only")
  endif()
  set(size ${CMAKE_MATCH_1})
  if(CMAKE_MATCH_3)
    math(EXPR size "${size} * 2")
  endif()
  get_filename_component(name ${path} NAME)
  if(NOT name IN_LIST icon_names)
    list(APPEND icon_names ${name})
    list(APPEND icon_sizes ${size})
  endif()
endforeach()

set(icon_files)
list(LENGTH icon_names icon_count)
math(EXPR icon_last "${icon_count} - 1")
foreach(i RANGE ${icon_last})
  list(GET icon_names ${i} name)
  list(GET icon_sizes ${i} size)
  add_custom_command(OUTPUT ${ICON_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ICON_DIR}
    COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${ICON_DIR}/${name} ${ICON_SVG}
    DEPENDS ${ICON_SVG} VERBATIM)
  list(APPEND icon_files ${ICON_DIR}/${name})
endforeach()
add_custom_target(berthlark_icon_files ALL DEPENDS ${icon_files})

# The window icons, compiled in: the program shows its icon without being installed.
set(resource_xml ${CMAKE_BINARY_DIR}/generated/icons.gresource.xml)
set(resource_c ${CMAKE_BINARY_DIR}/generated/icon_resources.c)
set(resource_entries "")
set(window_files)
foreach(size IN LISTS WINDOW_SIZES)
  string(APPEND resource_entries "    <file>${size}x${size}.png</file>\n")
  list(APPEND window_files ${ICON_DIR}/${size}x${size}.png)
endforeach()
file(GENERATE OUTPUT ${resource_xml} CONTENT
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<gresources>
  <gresource prefix=\"/com/zt5corp/berthlark/icons\">
${resource_entries}  </gresource>
</gresources>
")
add_custom_command(OUTPUT ${resource_c}
  COMMAND ${GLIB_COMPILE_RESOURCES} --generate-source --manual-register --c-name berthlark_icons
    --sourcedir=${ICON_DIR} --target=${resource_c} ${resource_xml}
  DEPENDS ${window_files} ${resource_xml} VERBATIM)
add_library(berthlark_icon STATIC ${resource_c})
set_source_files_properties(${resource_c} PROPERTIES COMPILE_OPTIONS "-Wno-error;-Wno-extra")
target_link_libraries(berthlark_icon PUBLIC PkgConfig::GTK)

# The desktop entry of an installed build, and the icons where the desktop looks for them.
set(EXEC berthlark)
set(IDENTIFIER ${ICON_ID})
configure_file(${CMAKE_CURRENT_LIST_DIR}/com.zt5corp.berthlark.desktop.in
  ${CMAKE_BINARY_DIR}/${ICON_ID}.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${ICON_ID}.desktop DESTINATION share/applications)
install(FILES ${ICON_SVG} DESTINATION share/icons/hicolor/scalable/apps RENAME ${ICON_ID}.svg)
foreach(size IN LISTS DESKTOP_SIZES)
  install(FILES ${ICON_DIR}/${size}x${size}.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${ICON_ID}.png)
endforeach()
