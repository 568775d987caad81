# Puts the web page together in PAGE_DIR, from the files in web/ and the tool
# compiled to JavaScript (CORE): examscores-worker.js holds the tool, the
# runner and the worker's code inside one function, whose source the page
# gives the worker it starts (a page opened from a disk may start a worker
# from its own text, not from a file), and example.js the bundled example
# scores file, byte for byte. The version the page shows, @VERSION@ in
# index.html and page.js, is the project's (VERSION).
# Usage: cmake -DSOURCE_DIR=DIR -DCORE=FILE -DPAGE_DIR=DIR -DVERSION=X.Y.Z -P web-page.cmake
if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "web-page.cmake: VERSION must be the project's version, not '${VERSION}'")
endif()
file(MAKE_DIRECTORY ${PAGE_DIR})
configure_file(${SOURCE_DIR}/web/index.html ${PAGE_DIR}/index.html @ONLY)
configure_file(${SOURCE_DIR}/web/page.js ${PAGE_DIR}/page.js @ONLY)
file(COPY ${SOURCE_DIR}/web/style.css DESTINATION ${PAGE_DIR})
file(READ ${CORE} core)
file(READ ${SOURCE_DIR}/web/run-tool.js runner)
file(READ ${SOURCE_DIR}/web/worker.js worker)
# The module moves out of the loader's data: URL into examscoresWasm, which
# the worker compiles and hands to the loader: a browser logs the loader's
# attempt to fetch a data: URL as an error where the page allows no
# connection. The URL is left empty, so that nothing can load it.
set(prefix "data:application/octet-stream;base64,")
string(REGEX MATCH "\"${prefix}[A-Za-z0-9+/=]+\"" url "${core}")
if(NOT url)
  message(FATAL_ERROR "${CORE}: no WebAssembly module in a data: URL")
endif()
string(REPLACE "${url}" "\"${prefix}\"" core "${core}")
string(REGEX REPLACE "^\"${prefix}|\"$" "" wasm "${url}")
file(WRITE ${PAGE_DIR}/examscores-worker.js
  "// The worker of the examscores page (built from web/worker.js, web/run-tool.js\n"
  "// and the tool compiled to WebAssembly): page.js starts it from this source.\n"
  "function examscoresWorker() {\n${core}\nvar examscoresWasm = \"${wasm}\";\n${runner}\n${worker}\n}\n")
file(READ ${SOURCE_DIR}/examples/scores.txt example HEX)
string(REGEX REPLACE "(..)" "\\\\x\\1" example "${example}")
file(WRITE ${PAGE_DIR}/example.js
  "// The example scores file that comes with examscores, byte for byte.\n"
  "var examscoresExample = \"${example}\";\n")
