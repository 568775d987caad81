# The notices of the libraries linked statically into the tool: the C
# library, GCC's runtime libraries, Boost.JSON and, on Windows, mingw-w64's
# runtime; in the WebAssembly build, Emscripten's libraries and Boost.JSON.
# packaging/third-party-notices finds the Debian package of each file the
# link takes them from and writes, in the build folder:
#   third-party-notices       for the Debian package (the GNU licences are in
#                             /usr/share/common-licenses there)
#   third-party-notices.full  the same with those licences' texts, for the
#                             archives and the zip
# and sets EXAMSCORES_BUILT_USING to the sources Debian's Built-Using field
# names for them. A tool linked dynamically contains none of them: no notices.
set(linked_files)
if(EMSCRIPTEN)
  # Emscripten's C library, C++ library with exceptions, runtime and
  # allocator, from its folder of prebuilt libraries.
  set(system "WebAssembly (the web page)")
  foreach(library libc.a libc++-except.a libc++abi-except.a libcompiler_rt.a libdlmalloc.a)
    list(APPEND linked_files ${EMSCRIPTEN_ROOT_PATH}/cache/sysroot/lib/wasm32-emscripten/${library})
  endforeach()
else()
  if(WIN32)
    set(system "Windows x86-64")
    set(libraries libstdc++.a libgcc.a libmingw32.a libwinpthread.a)
  else()
    set(system "Linux ${CMAKE_SYSTEM_PROCESSOR}")
    set(libraries libc.a libstdc++.a libgcc.a)
  endif()
  foreach(library ${libraries})
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
      OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND linked_files ${file})
  endforeach()
endif()
if(EXAMSCORES_BOOST_JSON_HEADER_ONLY)
  list(APPEND linked_files ${EXAMSCORES_BOOST_INCLUDE_DIR}/boost/json/src.hpp)
else()
  get_target_property(boost_json_library Boost::json LOCATION)
  list(APPEND linked_files ${boost_json_library})
endif()
set(notices_script ${PROJECT_SOURCE_DIR}/packaging/third-party-notices)
execute_process(COMMAND ${notices_script} ${PROJECT_VERSION} ${system}
    ${PROJECT_BINARY_DIR}/third-party-notices ${PROJECT_BINARY_DIR}/built-using ${linked_files}
  COMMAND_ERROR_IS_FATAL ANY)
file(STRINGS ${PROJECT_BINARY_DIR}/built-using EXAMSCORES_BUILT_USING)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${notices_script})
