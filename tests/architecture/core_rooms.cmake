cmake_minimum_required(VERSION 3.20)
# The engine's rooms and what each may include, checked against the code:
#   cmake -DPW_ROOT=<source dir> -P core_rooms.cmake
# The rooms stand on one another in one direction: base at the bottom, the
# PDF layer on it, page reading on that, then the checks and the detection;
# the writers draw pages; the order fields read pages and write the pick
# list through the writers; analysis and the split loop at the top use them
# all. settings.h and page_result.h are the words every room speaks. The window, the command line and the printing code see
# only the public headers.

set(allowed_base "base")
set(allowed_vocabulary "base;vocabulary")
set(allowed_pdf "base;vocabulary;pdf")
set(allowed_reading "base;vocabulary;pdf;reading")
set(allowed_checks "base;vocabulary;pdf;reading;checks")
set(allowed_detection "base;vocabulary;pdf;reading;checks;detection")
set(allowed_fields "base;vocabulary;pdf;reading;writing;fields")
set(allowed_writing "base;vocabulary;pdf;writing")
set(allowed_top "base;vocabulary;pdf;reading;checks;detection;fields;writing;top")

set(public_headers
  analysis.h page_feed.h split.h settings.h page_result.h
  base/errors.h base/geometry.h base/rgb_image.h base/text_util.h base/version.h
  pdf/document.h
  reading/page_evidence.h
  checks/checks.h checks/barcode_size.h
  fields/order_fields.h fields/pick_list.h
  writing/layout.h writing/writer_options.h)

function(room_of path out)
  if(path MATCHES "^(base|pdf|reading|checks|detection|fields|writing)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(path MATCHES "^(settings|page_result)\\.(h|cpp)$")
    set(${out} "vocabulary" PARENT_SCOPE)
  else()
    set(${out} "top" PARENT_SCOPE)
  endif()
endfunction()

function(core_includes file out)
  file(STRINGS "${file}" lines REGEX "^#include \"")
  set(found "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" inc "${line}")
    if(EXISTS "${PW_ROOT}/core/${inc}")
      list(APPEND found "${inc}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(faults "")
file(GLOB_RECURSE core_files RELATIVE "${PW_ROOT}/core" "${PW_ROOT}/core/*.h" "${PW_ROOT}/core/*.cpp")
foreach(f IN LISTS core_files)
  room_of("${f}" room)
  core_includes("${PW_ROOT}/core/${f}" incs)
  foreach(inc IN LISTS incs)
    room_of("${inc}" to)
    if(NOT to IN_LIST allowed_${room})
      list(APPEND faults "core/${f} (${room}) includes ${inc} (${to})")
    endif()
    if(f IN_LIST public_headers AND NOT inc IN_LIST public_headers)
      list(APPEND faults "public core/${f} includes the engine's inner ${inc}")
    endif()
  endforeach()
  # Every source has a header of its own name, included first.
  if(f MATCHES "\\.cpp$")
    string(REGEX REPLACE "\\.cpp$" ".h" own "${f}")
    if(EXISTS "${PW_ROOT}/core/${own}")
      list(GET incs 0 first)
      if(NOT first STREQUAL own)
        list(APPEND faults "core/${f} does not include its own header first")
      endif()
    endif()
  endif()
endforeach()

foreach(dir app cli printing)
  file(GLOB_RECURSE files "${PW_ROOT}/${dir}/*.h" "${PW_ROOT}/${dir}/*.cpp")
  foreach(f IN LISTS files)
    core_includes("${f}" incs)
    foreach(inc IN LISTS incs)
      if(NOT inc IN_LIST public_headers)
        file(RELATIVE_PATH shown "${PW_ROOT}" "${f}")
        list(APPEND faults "${shown} includes the engine's inner ${inc}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The engine's rooms are crossed:\n  ${text}")
endif()
