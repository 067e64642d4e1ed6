# Decides QUILLFEN_TESTS and QUILLFEN_BENCH from QUILLFEN_BUILD_TESTS and
# QUILLFEN_BUILD_BENCH. AUTO builds the tests where the programs they run are
# installed and the benchmarks where Google Benchmark is too, so that a build
# after `scripts/setup` alone succeeds; it says once what it leaves out.

# The programs the tests run, each with the Debian package that holds it (the
# --test part of scripts/setup).
set(quillfen_test_tools
  gnome-keyring-daemon=gnome-keyring secret-tool=libsecret-tools
  dbus-daemon=dbus dbus-run-session=dbus dbus-send=dbus
  Xvfb=xvfb xwininfo=x11-utils xprop=x11-utils openbox=openbox xwd=x11-apps xdotool=xdotool trayer=trayer
  desktop-file-validate=desktop-file-utils dpkg-shlibdeps=dpkg-dev file=file lintian=lintian)

set(quillfen_missing_test_packages)
foreach(entry ${quillfen_test_tools})
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 program)
  list(GET entry 1 package)
  find_program(QUILLFEN_TOOL_${program} ${program})
  mark_as_advanced(QUILLFEN_TOOL_${program})
  if(NOT QUILLFEN_TOOL_${program})
    list(APPEND quillfen_missing_test_packages ${package})
  endif()
endforeach()
list(REMOVE_DUPLICATES quillfen_missing_test_packages)

if(QUILLFEN_BUILD_TESTS STREQUAL "AUTO")
  if(quillfen_missing_test_packages)
    set(QUILLFEN_TESTS OFF)
  else()
    set(QUILLFEN_TESTS ON)
  endif()
elseif(QUILLFEN_BUILD_TESTS)
  # Built anyway: a test whose program is missing fails and names its package.
  set(QUILLFEN_TESTS ON)
else()
  set(QUILLFEN_TESTS OFF)
endif()

set(quillfen_missing_bench_packages)
if(QUILLFEN_BUILD_BENCH STREQUAL "AUTO")
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    set(quillfen_missing_bench_packages libbenchmark-dev)
  endif()
  if(QUILLFEN_TESTS AND benchmark_FOUND)
    set(QUILLFEN_BENCH ON)
  else()
    set(QUILLFEN_BENCH OFF)
  endif()
elseif(QUILLFEN_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    message(FATAL_ERROR "The benchmarks need Google Benchmark: install libbenchmark-dev (scripts/setup --test)")
  endif()
  set(QUILLFEN_BENCH ON)
else()
  set(QUILLFEN_BENCH OFF)
endif()

# Said when what AUTO leaves out changes, not on every configure.
set(left_out)
set(packages)
if(QUILLFEN_BUILD_TESTS STREQUAL "AUTO" AND NOT QUILLFEN_TESTS)
  list(APPEND left_out tests)
  list(APPEND packages ${quillfen_missing_test_packages})
endif()
if(QUILLFEN_BUILD_BENCH STREQUAL "AUTO" AND NOT QUILLFEN_BENCH AND QUILLFEN_BUILD_TESTS)
  list(APPEND left_out benchmarks)
  list(APPEND packages ${quillfen_missing_bench_packages})
endif()
if(NOT "${left_out}" STREQUAL "${QUILLFEN_LEFT_OUT_SAID}")
  if(left_out)
    list(JOIN packages " " packages)
    list(JOIN left_out " and " what)
    message(NOTICE "Quillfen: the ${what} are left out, as these packages are missing: ${packages} "
      "(scripts/setup --test installs them).")
  endif()
  set(QUILLFEN_LEFT_OUT_SAID "${left_out}" CACHE INTERNAL "What AUTO left out at the last configure")
endif()
