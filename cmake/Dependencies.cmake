# System packages (Debian); scripts/setup installs them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(simdjson REQUIRED)
# simdjson's On-Demand API runs the kernel the compiler may use: without these
# flags that is its portable scalar one. SSE4.2 and carry-less multiply are in
# every x86-64 processor of the last fifteen years; only the files that parse
# JSON get them.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  set(GR_SIMDJSON_FLAGS -msse4.2 -mpclmul -mpopcnt)
else()
  set(GR_SIMDJSON_FLAGS "")
endif()

# SOCI ships no CMake config on Debian: one imported target per piece.
find_path(SOCI_INCLUDE_DIR soci/soci.h REQUIRED)
find_library(SOCI_CORE_LIB soci_core REQUIRED)
find_library(SOCI_SQLITE_LIB soci_sqlite3 REQUIRED)
find_library(SOCI_PG_LIB soci_postgresql REQUIRED)
# SQLite itself, for the process-wide settings SOCI does not reach.
find_library(SQLITE3_LIB sqlite3 REQUIRED)
find_library(PQ_LIB pq REQUIRED)
add_library(soci INTERFACE)
target_include_directories(soci INTERFACE ${SOCI_INCLUDE_DIR} ${SOCI_INCLUDE_DIR}/soci /usr/include/postgresql)
target_link_libraries(soci INTERFACE ${SOCI_CORE_LIB} ${SOCI_SQLITE_LIB} ${SOCI_PG_LIB} ${CMAKE_DL_LIBS})

# Boost.Asio and Boost.Beast, header-only: the server side of remote/.
find_package(Boost 1.74 REQUIRED)

# cpp-httplib's own flags (TLS, zlib, brotli) must match the compiled library.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# The report engine writes its PDFs with cairo.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)

if(GR_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(GR_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
if(GR_BUILD_DESKTOP)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Gui PrintSupport)
endif()
