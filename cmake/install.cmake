# cmake --install: programs to bin, the libraries to lib, the comm control's
# headers to include/fernlink, language files to share/fernlink/lang and the
# desktop files of the programs with windows to share/applications. Every
# target is optional: what this build does not make is left out.

set(FL_INSTALL_PROGRAMS ovCommX ovConMan FLKeytap flcomm flreg flphonesim ovInstallDrivers ov3gallery)
set(FL_INSTALLED_PROGRAMS "")
foreach(program IN LISTS FL_INSTALL_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
    list(APPEND FL_INSTALLED_PROGRAMS ${program})
  endif()
endforeach()

# The comm control (libovcommctrl) and the control library (libov3 and its
# Qt-free core libov3core), static or shared as they are built; a static
# comm control needs the support libraries it links with, so they go along.
set(FL_INSTALL_LIBRARIES fl_commctrl fl_common fl_platform fl_controls fl_controls_core)
foreach(library IN LISTS FL_INSTALL_LIBRARIES)
  if(TARGET ${library})
    install(TARGETS ${library} ARCHIVE DESTINATION lib LIBRARY DESTINATION lib)
  endif()
endforeach()

# Plugins that programs load at run time (ovCommX's status window view).
set(FL_INSTALLED_PLUGINS "")
if(TARGET ovcommx_views)
  install(TARGETS ovcommx_views LIBRARY DESTINATION lib/fernlink)
  list(APPEND FL_INSTALLED_PLUGINS $<TARGET_FILE_NAME:ovcommx_views>)
endif()

# The comm control's headers (not the flcomm program's) and every header of
# this tree they include, under their own folders, so that
# -I<prefix>/include/fernlink compiles them.
function(fl_header_closure out)
  file(GLOB pending RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/commctrl/*.h)
  list(FILTER pending EXCLUDE REGEX "^commctrl/flcomm_")
  set(done "")
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST done OR NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
      continue()
    endif()
    list(APPEND done ${header})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} includes REGEX "^#include \"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      list(APPEND pending ${included})
    endforeach()
  endwhile()
  set(${out} ${done} PARENT_SCOPE)
endfunction()
fl_header_closure(FL_INSTALL_HEADERS)
foreach(header IN LISTS FL_INSTALL_HEADERS)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${header} DESTINATION include/fernlink/${folder})
endforeach()

file(GLOB FL_LANGUAGE_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/common/lang/*.lng)
if(FL_LANGUAGE_FILES)
  install(FILES ${FL_LANGUAGE_FILES} DESTINATION share/fernlink/lang)
endif()

# desktop/<program>.desktop, for the programs this build makes.
set(FL_INSTALLED_DESKTOP_FILES "")
file(GLOB desktop_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/desktop/*.desktop)
foreach(file IN LISTS desktop_files)
  get_filename_component(program ${file} NAME_WE)
  if(program IN_LIST FL_INSTALLED_PROGRAMS)
    install(FILES ${file} DESTINATION share/applications)
    list(APPEND FL_INSTALLED_DESKTOP_FILES ${program}.desktop)
  endif()
endforeach()

# The check: install into a fresh prefix and look at the tree.
set(FL_INSTALLED_LIBRARY_FILES "")
foreach(library IN LISTS FL_INSTALL_LIBRARIES)
  if(TARGET ${library})
    list(APPEND FL_INSTALLED_LIBRARY_FILES $<TARGET_FILE_NAME:${library}>)
  endif()
endforeach()
file(GLOB FL_LANGUAGE_NAMES RELATIVE ${PROJECT_SOURCE_DIR}/common/lang CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/common/lang/*.lng)
add_test(NAME install_tree
  COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${CMAKE_BINARY_DIR}
    -DPREFIX=${CMAKE_BINARY_DIR}/install-check
    "-DPROGRAMS=${FL_INSTALLED_PROGRAMS}"
    "-DLIBRARIES=${FL_INSTALLED_LIBRARY_FILES}"
    "-DPLUGINS=${FL_INSTALLED_PLUGINS}"
    "-DHEADERS=${FL_INSTALL_HEADERS}"
    "-DLANGUAGES=${FL_LANGUAGE_NAMES}"
    "-DDESKTOP_FILES=${FL_INSTALLED_DESKTOP_FILES}"
    -P ${PROJECT_SOURCE_DIR}/cmake/install_check.cmake)
