# SQLite, the cookie stores' database library, as one target qx_sqlite.
# Natively it is the system library (libsqlite3-dev). The Windows builds
# compile the amalgamation that scripts/setup made from the distribution's
# source, once per toolchain, as a static library: no DLL to ship.
if(QX_FUZZ)
  return()  # no fuzz target uses it
endif()
if(WIN32)
  set(QX_SQLITE_SRC "${QX_DEPS_DIR}/sqlite" CACHE PATH "Folder with the SQLite amalgamation")
  if(NOT EXISTS "${QX_SQLITE_SRC}/sqlite3.c")
    message(FATAL_ERROR "SQLite amalgamation not found in ${QX_SQLITE_SRC}; run scripts/setup")
  endif()
  add_library(qx_sqlite STATIC ${QX_SQLITE_SRC}/sqlite3.c)
  target_include_directories(qx_sqlite SYSTEM PUBLIC ${QX_SQLITE_SRC})
  # Thread-safe (the watch thread and tests share the library); no loadable
  # extensions (a store must never bring code with it); no deprecated or
  # shared-cache interfaces.
  target_compile_definitions(qx_sqlite PRIVATE
    SQLITE_THREADSAFE=1
    SQLITE_OMIT_LOAD_EXTENSION
    SQLITE_OMIT_DEPRECATED
    SQLITE_OMIT_SHARED_CACHE
    SQLITE_DQS=0
    SQLITE_DEFAULT_MEMSTATUS=0
    SQLITE_LIKE_DOESNT_MATCH_BLOBS)
  # Third-party code: its own warnings are not ours to fix.
  target_compile_options(qx_sqlite PRIVATE -w)
else()
  find_package(SQLite3 REQUIRED)
  add_library(qx_sqlite INTERFACE)
  target_link_libraries(qx_sqlite INTERFACE SQLite::SQLite3)
endif()
