# Run by CPack after it has made the Debian package, for what CPack does not
# do: the executable loses its .comment section (the compilers' versions),
# as Debian's dh_strip removes it, with its line in md5sums updated, and
# the package gets a Built-Using field after its Architecture where
# CPACK_DEBIAN_PACKAGE_BUILT_USING gives one. The package is unpacked,
# changed and packed again with dpkg-deb, every file owned by root; under
# SOURCE_DATE_EPOCH every time in it is that one, so the same files give
# the same bytes.
foreach(deb ${CPACK_PACKAGE_FILES})
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)

  set(binary usr/bin/examscores)
  execute_process(COMMAND ${CPACK_EXAMSCORES_OBJCOPY} --remove-section=.comment ${tree}/${binary}
    COMMAND_ERROR_IS_FATAL ANY)
  file(MD5 ${tree}/${binary} md5)
  file(READ ${tree}/DEBIAN/md5sums md5sums)
  string(REGEX REPLACE "[0-9a-f]+(  ${binary}\n)" "${md5}\\1" md5sums "${md5sums}")
  file(WRITE ${tree}/DEBIAN/md5sums "${md5sums}")

  if(CPACK_DEBIAN_PACKAGE_BUILT_USING)
    file(READ ${tree}/DEBIAN/control control)
    string(REGEX REPLACE "(\nArchitecture: [^\n]*\n|^Architecture: [^\n]*\n)"
      "\\1Built-Using: ${CPACK_DEBIAN_PACKAGE_BUILT_USING}\n" control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
  endif()

  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND find ${tree} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
