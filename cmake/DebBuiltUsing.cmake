# Run by CPack after it has made the Debian package: CPack writes no
# Built-Using field, so the package is unpacked, given the field
# (CPACK_DEBIAN_PACKAGE_BUILT_USING) after its Architecture, and packed again
# with dpkg-deb, every file owned by root. Under SOURCE_DATE_EPOCH every time
# in the package is that one, so the same files give the same bytes.
if(NOT CPACK_DEBIAN_PACKAGE_BUILT_USING)
  return()
endif()
foreach(deb ${CPACK_PACKAGE_FILES})
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${tree}/DEBIAN/control control)
  string(REGEX REPLACE "(\nArchitecture: [^\n]*\n|^Architecture: [^\n]*\n)"
    "\\1Built-Using: ${CPACK_DEBIAN_PACKAGE_BUILT_USING}\n" control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND find ${tree} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
