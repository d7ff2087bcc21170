# Third-party libraries. A native build with the system's own standard library takes Debian's packages. A build
# that cannot link the host's binaries (a cross build, another standard library) sets DEPENDENCIES_FROM_SOURCE
# and compiles each library here from sources on this machine: header-only ones from the host's headers, the
# others from the source trees that scripts/deps.sh installs. A new library adds one branch to each side.
option(DEPENDENCIES_FROM_SOURCE "Build the third-party libraries from their sources" ${CMAKE_CROSSCOMPILING})
set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
set(SIMDJSON_SOURCE_DIR ${PROJECT_SOURCE_DIR}/../build-deps/simdjson CACHE PATH
    "simdjson sources (Debian source package simdjson, unpacked by scripts/deps.sh)")
set(UTF8PROC_SOURCE_DIR ${PROJECT_SOURCE_DIR}/../build-deps/utf8proc CACHE PATH
    "utf8proc sources (Debian source package utf8proc, unpacked by scripts/deps.sh)")
set(HOST_INCLUDE_DIR /usr/include CACHE PATH "Where the host's header-only libraries are")

# zlib is C, so one binary serves every standard library: each build links the system's package (in a cross build,
# the MinGW tree's static one, as the programs are linked statically).
if(MINGW)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)

if(NOT DEPENDENCIES_FROM_SOURCE)
  find_package(nlohmann_json 3.10 REQUIRED)
  find_package(simdjson REQUIRED)
  # Debian's package has neither a CMake package file nor a CMake find module.
  find_path(UTF8PROC_INCLUDE_DIR utf8proc.h REQUIRED)
  find_library(UTF8PROC_LIBRARY utf8proc REQUIRED)
  add_library(utf8proc::utf8proc UNKNOWN IMPORTED)
  set_target_properties(utf8proc::utf8proc PROPERTIES IMPORTED_LOCATION ${UTF8PROC_LIBRARY}
                        INTERFACE_INCLUDE_DIRECTORIES ${UTF8PROC_INCLUDE_DIR})
  # Used header-only (XXH_INLINE_ALL), so that every kind of build compiles the same hash.
  find_path(XXHASH_INCLUDE_DIR xxhash.h REQUIRED)
  add_library(xxhash INTERFACE)
  target_include_directories(xxhash SYSTEM INTERFACE ${XXHASH_INCLUDE_DIR})
  if(BUILD_TESTING)
    find_package(GTest REQUIRED)
  endif()
  return()
endif()

# A header-only library: a directory holding only its headers (or its one header), so that the host's system headers stay out of
# a cross build's search path.
function(header_only_library target header_dir)
  set(include_dir ${CMAKE_BINARY_DIR}/third_party/${target})
  file(MAKE_DIRECTORY ${include_dir})
  file(CREATE_LINK ${HOST_INCLUDE_DIR}/${header_dir} ${include_dir}/${header_dir} SYMBOLIC)
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${include_dir})
endfunction()

header_only_library(nlohmann_json nlohmann)
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
header_only_library(xxhash xxhash.h)

# The amalgamation: one source and one header.
add_library(simdjson STATIC ${SIMDJSON_SOURCE_DIR}/singleheader/simdjson.cpp)
target_include_directories(simdjson SYSTEM PUBLIC ${SIMDJSON_SOURCE_DIR}/singleheader)
add_library(simdjson::simdjson ALIAS simdjson)

# One C source, which includes the Unicode tables.
enable_language(C)
add_library(utf8proc STATIC ${UTF8PROC_SOURCE_DIR}/utf8proc.c)
target_include_directories(utf8proc SYSTEM PUBLIC ${UTF8PROC_SOURCE_DIR})
target_compile_definitions(utf8proc PUBLIC UTF8PROC_STATIC)
add_library(utf8proc::utf8proc ALIAS utf8proc)

if(BUILD_TESTING)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${GOOGLETEST_SOURCE_DIR} third_party/googletest EXCLUDE_FROM_ALL)
  # Included as system headers, like an installed package's, so that our warning flags do not reach them.
  get_target_property(gtest_include_dirs gtest INTERFACE_INCLUDE_DIRECTORIES)
  set_target_properties(gtest PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${gtest_include_dirs}")
endif()
